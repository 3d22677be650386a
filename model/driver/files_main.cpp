// canopia-files: canopia's own reading and writing of its files, for the
// programs that show and edit them (canopia-lab, the desktop). JSON on
// standard output; a failure is one sentence on standard error, with the exit
// status canopia gives for the same failure (README.md, "canopia-files").
// `serve` answers the same calls one a line, for a caller that makes many.
#include <iostream>
#include <string>
#include <vector>

#include "driver/FilesCommands.h"
#include "driver/FilesServe.h"

int main(int argc, char **argv)
{
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.size() == 1 && words[0] == "serve") {
        std::ios::sync_with_stdio(false);
        return serveFiles(std::cin, std::cout);
    }
    return runFilesCommand(words, std::cout, std::cerr);
}
