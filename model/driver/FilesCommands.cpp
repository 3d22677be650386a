#include "driver/FilesCommands.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>

#include "driver/Entry.h"
#include "driver/FolderFiles.h"
#include "io/NumberFormat.h"

static_assert(kFilesUsageStatus == kEditUnknownName, "a name that is not canopia's is a usage error");

const char *const kFilesUsage =
    "usage: canopia-files read FOLDER\n"
    "       canopia-files set FILE NAME=VALUE... [FILE NAME=VALUE...]\n"
    "       canopia-files columns TABLE... [--physics N]\n"
    "       canopia-files check FOLDER [--forcing FILE]\n"
    "       canopia-files serve\n"
    "Reads and writes canopia's files as canopia does, answering in JSON:\n"
    "  read     every parameter file of FOLDER, line by line, with canopia's values and refusals\n"
    "  set      sets values in parameter files of one folder in place, refusing what canopia would\n"
    "           refuse (the files checked together, and written only when all pass)\n"
    "  columns  the columns of each TABLE (a table's path, or a folder for all its tables) for the\n"
    "           formula set N (default: the set site.par beside the table chooses)\n"
    "  check    what canopia's start would say about FOLDER (parameters and restart tables)\n"
    "  serve    answers requests, one a line on standard input (a JSON array: a command and its\n"
    "           arguments), each with one JSON line {\"status\", \"out\", \"err\"} of what the call\n"
    "           would exit with and print\n";

namespace {

// Where one call writes: its answer, and its sentence when it fails.
struct Call {
    std::ostream &out;
    std::ostream &err;

    int fail(int status, const std::string &sentence)
    {
        err << sentence << '\n';
        return status;
    }

    int usage(const std::string &sentence)
    {
        err << "canopia-files: " << sentence << '\n' << kFilesUsage;
        return kFilesUsageStatus;
    }
};

bool isFolder(const std::string &path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

int readCommand(Call &call, const std::vector<std::string> &args)
{
    if (args.size() != 1)
        return call.usage("read takes one FOLDER.");
    if (!isFolder(args[0]))
        return call.fail(kExitNotStarted, args[0] + " is not a folder.");
    call.out << readingJson(readFolder(args[0]));
    return 0;
}

int checkCommand(Call &call, const std::vector<std::string> &args)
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
        return call.usage("check takes one FOLDER.");
    if (!isFolder(folders[0]))
        return call.fail(kExitNotStarted, folders[0] + " is not a folder.");
    const StartCheck check = checkStart(folders[0], forcing);
    call.out << startJson(folderPath(folders[0]), check);
    if (check.status != 0)
        call.err << check.message << '\n';
    return check.status;
}

std::string fileText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int columnsCommand(Call &call, const std::vector<std::string> &args)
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
        return call.usage("columns takes at least one TABLE.");
    std::string folder;
    std::vector<std::string> names;
    for (const std::string &table : tables) {
        const std::filesystem::path path(table);
        const bool whole_folder = isFolder(table);
        const std::string here = folderPath(whole_folder             ? table
                                            : path.has_parent_path() ? path.parent_path().string()
                                                                     : ".");
        if (!folder.empty() && here != folder)
            return call.usage("the tables of one call lie in one folder.");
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
                return call.fail(kExitNotStarted, line.refusal);
        if (leadingIntegerLength(*physics) != physics->size())
            return call.fail(kExitNotStarted, "--physics " + *physics + " is not a formula set number.");
    }
    for (const std::string &name : names) {
        bool known = name.empty();
        for (const InspectedTable &table : reading.tables)
            known = known || std::filesystem::path(table.path).filename().string() == name;
        if (!known)
            return call.usage(name + " is not one of canopia's tables.");
    }
    call.out << columnsJson(reading, names);
    return 0;
}

int setCommand(Call &call, const std::vector<std::string> &args)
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
            return call.usage("\"" + arg + "\" is not NAME=VALUE after a FILE.");
        files.back().edits.push_back({arg.substr(0, equals), arg.substr(equals + 1)});
    }
    if (files.empty())
        return call.usage("set takes a FILE and at least one NAME=VALUE.");
    for (const FileEdits &file : files)
        if (file.edits.empty())
            return call.usage("set takes at least one NAME=VALUE after " + file.path + ".");
    const SetResult result = setValues(files);
    if (result.status != 0)
        return call.fail(result.status, result.message);
    call.out << setJson(result, files);
    return 0;
}

}  // namespace

int runFilesCommand(const std::vector<std::string> &words, std::ostream &out, std::ostream &err)
{
    Call call{out, err};
    if (words.empty())
        return call.usage("a command is needed.");
    const std::string &command = words[0];
    const std::vector<std::string> args(words.begin() + 1, words.end());
    if (command == "-h" || command == "--help") {
        out << kFilesUsage;
        return 0;
    }
    if (command == "read")
        return readCommand(call, args);
    if (command == "set")
        return setCommand(call, args);
    if (command == "columns")
        return columnsCommand(call, args);
    if (command == "check")
        return checkCommand(call, args);
    if (command == "serve")
        return call.usage(args.empty() ? "serve is not a request to a serving canopia-files."
                                       : "serve takes no arguments.");
    return call.usage("\"" + command + "\" is no command.");
}
