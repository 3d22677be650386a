// canopia-files: canopia's own reading and writing of its files, for the
// programs that show and edit them (canopia-lab, the desktop). JSON on
// standard output; a failure is one sentence on standard error, with the exit
// status canopia gives for the same failure (README.md, "canopia-files").
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/Entry.h"
#include "driver/FolderFiles.h"
#include "io/NumberFormat.h"

namespace {

constexpr int kExitUsage = kEditUnknownName;

const char *const kUsage =
    "usage: canopia-files read FOLDER\n"
    "       canopia-files set FILE NAME=VALUE... [FILE NAME=VALUE...]\n"
    "       canopia-files columns TABLE... [--physics N]\n"
    "       canopia-files check FOLDER [--forcing FILE]\n"
    "Reads and writes canopia's files as canopia does, answering in JSON:\n"
    "  read     every parameter file of FOLDER, line by line, with canopia's values and refusals\n"
    "  set      sets values in parameter files of one folder in place, refusing what canopia would\n"
    "           refuse (the files checked together, and written only when all pass)\n"
    "  columns  the columns of each TABLE (a table's path, or a folder for all its tables) for the\n"
    "           formula set N (default: the set site.par beside the table chooses)\n"
    "  check    what canopia's start would say about FOLDER (parameters and restart tables)\n";

int fail(int status, const std::string &sentence)
{
    std::cerr << sentence << '\n';
    return status;
}

int usage(const std::string &sentence)
{
    std::cerr << "canopia-files: " << sentence << '\n' << kUsage;
    return kExitUsage;
}

bool isFolder(const std::string &path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

int readCommand(const std::vector<std::string> &args)
{
    if (args.size() != 1)
        return usage("read takes one FOLDER.");
    if (!isFolder(args[0]))
        return fail(kExitNotStarted, args[0] + " is not a folder.");
    std::cout << readingJson(readFolder(args[0]));
    return 0;
}

int checkCommand(const std::vector<std::string> &args)
{
    std::optional<std::string> forcing;
    std::vector<std::string> folders;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--forcing" && i + 1 < args.size())
            forcing = args[++i];
        else
            folders.push_back(args[i]);
    }
    if (folders.size() != 1)
        return usage("check takes one FOLDER.");
    if (!isFolder(folders[0]))
        return fail(kExitNotStarted, folders[0] + " is not a folder.");
    const StartCheck check = checkStart(folders[0], forcing);
    std::cout << startJson(folderPath(folders[0]), check);
    if (check.status != 0)
        std::cerr << check.message << '\n';
    return check.status;
}

std::string fileText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int columnsCommand(const std::vector<std::string> &args)
{
    std::optional<std::string> physics;
    std::vector<std::string> tables;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--physics" && i + 1 < args.size())
            physics = args[++i];
        else
            tables.push_back(args[i]);
    }
    if (tables.empty())
        return usage("columns takes at least one TABLE.");
    std::string folder;
    std::vector<std::string> names;
    for (const std::string &table : tables) {
        const std::filesystem::path path(table);
        const bool whole_folder = isFolder(table);
        const std::string here = folderPath(whole_folder             ? table
                                            : path.has_parent_path() ? path.parent_path().string()
                                                                     : ".");
        if (!folder.empty() && here != folder)
            return usage("the tables of one call lie in one folder.");
        folder = here;
        names.push_back(whole_folder ? std::string() : path.filename().string());
    }
    std::map<std::string, std::string> texts;
    const std::string site_file = folder + "site.par";
    if (physics) {
        // The set given is the site file's last word, as a line of its own would be.
        std::string text = fileText(site_file);
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        texts[site_file] = text + "_physics " + *physics + "\n";
    }
    const FolderReading reading = readFolder(folder, texts);
    if (physics) {
        const InspectedFile *site = reading.file("site.par");
        for (const InspectedLine &line : site ? site->lines : std::vector<InspectedLine>{})
            if (line.name == "_physics" && !line.refusal.empty())
                return fail(kExitNotStarted, line.refusal);
        if (leadingIntegerLength(*physics) != physics->size())
            return fail(kExitNotStarted, "--physics " + *physics + " is not a formula set number.");
    }
    for (const std::string &name : names) {
        bool known = name.empty();
        for (const InspectedTable &table : reading.tables)
            known = known || std::filesystem::path(table.path).filename().string() == name;
        if (!known)
            return usage(name + " is not one of canopia's tables.");
    }
    std::cout << columnsJson(reading, names);
    return 0;
}

int setCommand(const std::vector<std::string> &args)
{
    // FILE NAME=VALUE... [FILE NAME=VALUE...]: an argument without "=" names the next file.
    std::vector<FileEdits> files;
    for (const std::string &arg : args) {
        const std::size_t equals = arg.find('=');
        if (equals == std::string::npos) {
            files.push_back({arg, {}});
            continue;
        }
        if (files.empty() || equals == 0)
            return usage("\"" + arg + "\" is not NAME=VALUE after a FILE.");
        files.back().edits.push_back({arg.substr(0, equals), arg.substr(equals + 1)});
    }
    if (files.empty())
        return usage("set takes a FILE and at least one NAME=VALUE.");
    for (const FileEdits &file : files)
        if (file.edits.empty())
            return usage("set takes at least one NAME=VALUE after " + file.path + ".");
    const SetResult result = setValues(files);
    if (result.status != 0)
        return fail(result.status, result.message);
    std::cout << setJson(result, files);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    const std::vector<std::string> all(argv + 1, argv + argc);
    if (all.empty())
        return usage("a command is needed.");
    const std::string &command = all[0];
    const std::vector<std::string> args(all.begin() + 1, all.end());
    if (command == "-h" || command == "--help") {
        std::cout << kUsage;
        return 0;
    }
    if (command == "read")
        return readCommand(args);
    if (command == "set")
        return setCommand(args);
    if (command == "columns")
        return columnsCommand(args);
    if (command == "check")
        return checkCommand(args);
    return usage("\"" + command + "\" is no command.");
}
