/*
 * Works out the script path by editing strings; the disk is consulted only through the caller's
 * exists, and only for a program path without the extension.
 */
#include "script_path.h"

namespace tovelwin {

namespace {

bool isExeExtension(const std::string &path)
{
    // A shorter path would put the pointer below before the start of the string.
    if (path.size() < 4)
        return false;
    const char *end = path.c_str() + path.size() - 4;
    return end[0] == '.' && (end[1] == 'e' || end[1] == 'E') && (end[2] == 'x' || end[2] == 'X') &&
           (end[3] == 'e' || end[3] == 'E');
}

}  // namespace

std::string replaceExeExtension(const std::string &path)
{
    if (!isExeExtension(path))
        return path;
    // Cuts three letters and keeps the dot, so "demo.EXE" becomes "demo.tvl".
    return path.substr(0, path.size() - 3) + "tvl";
}

std::string chooseScriptPath(const std::vector<std::string> &arguments,
                             const std::function<bool(const std::string &)> &exists)
{
    if (arguments.size() >= 2)
        return replaceExeExtension(arguments[1]);
    const std::string program = arguments.empty() ? std::string() : arguments[0];
    if (isExeExtension(program))
        return replaceExeExtension(program);
    const std::string beside = program + ".tvl";
    // With an empty program path the lookup would ask for a file named just ".tvl"; instead the
    // empty path is returned.
    if (!program.empty() && exists(beside))
        return beside;
    return program;
}

}  // namespace tovelwin
