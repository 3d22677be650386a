#pragma once
// canopia's files of a folder as canopia's start reads them, for the other
// programs (canopia-files): every parameter file line by line, the tables'
// columns, whether the start would go through, and edits of parameter
// files that canopia would accept. Nothing here writes except setValues.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "io/Inspection.h"

// The folder as canopia names it: ending in a separator ("" is ".").
std::string folderPath(const std::string &folder);

struct FolderReading {
    std::string folder;  // ending in a separator, as the site's output path
    // Every parameter file in the order canopia reads them. A file canopia
    // would refuse keeps what its own reading found; the files after it are
    // read with it at its defaults, so that every file is read.
    std::vector<InspectedFile> files;
    std::vector<InspectedTable> tables;  // every table, declared for these files
    std::string message;                 // what canopia's start stops with; empty when none
    int physics = 0;                     // the formula set the site file chooses
    // The foliage files' leaf-area tables (day 1 first) as canopia holds them
    // once it has read the folder: the file's "_lai" lines over the defaults.
    std::map<std::string, std::vector<double>> lai_tables;  // by file name: "tree.foliage.par"

    const InspectedFile *file(const std::string &name) const;  // by file name: "tree.leaf.par"
};

// Reads the parameter files of folder, each with texts[path] in its place
// where given (path as canopia names it: folder + "tree.par").
FolderReading readFolder(const std::string &folder, const std::map<std::string, std::string> &texts = {});

// What canopia's start would say about folder (parameters, then the restart
// tables when _restart asks for them), with forcing's first record when given.
struct StartCheck {
    int status = 0;  // canopia's exit status: 0 it would start, 1 forcing unreadable, 2 refused
    std::string message;
    bool restart = false;
    std::vector<std::string> missing;  // parameter files canopia would write with their defaults
};
StartCheck checkStart(const std::string &folder, const std::optional<std::string> &forcing);

// One edit: the parameter (or a component's own line, "_lai10") and its new value.
struct ValueEdit {
    std::string name;
    std::string value;
};

// The text of a parameter file with the edits made in place: the line that
// names each (every line naming a parameter; the one line of an own line)
// gets the new value as its second field, everything else on it and every
// other line is kept; a parameter without a line gets one at the end, as
// canopia writes it, and so does a component's own line ("_lai10"). A value must be one field that canopia reads whole as a
// number ("2.5kg" would be read as 2.5, "5.9" for an integer as 5: refused).
// The result is one of the statuses below, with message set for a failure.
inline constexpr int kEditMade = 0;
inline constexpr int kEditRefused = 2;       // as canopia's start refusing the file
inline constexpr int kEditUnknownName = 64;  // a name or file that is not canopia's: a usage error
int editParameterText(const InspectedFile &file, const std::string &text, const std::vector<ValueEdit> &edits,
                      std::string &edited, std::string &message);

// Sets the values in the parameter file at path (one of the folder's), in
// place and atomically, without following a link; nothing is written when
// canopia would refuse the result (message: canopia's sentence, status 2) or
// the edits cannot be made (the statuses above).
struct SetResult {
    int status = 0;
    std::string message;
    FolderReading reading;  // the folder as read with the new values
};
SetResult setValues(const std::string &path, const std::vector<ValueEdit> &edits);
// Several files of one folder at once, checked together (a reference height
// and a tree top that only go together): every file is written or none is
// (unless a write fails on the way).
struct FileEdits {
    std::string path;
    std::vector<ValueEdit> edits;
};
SetResult setValues(const std::vector<FileEdits> &files);

// JSON of the answers (the formats are in README.md).
std::string readingJson(const FolderReading &reading);
std::string startJson(const std::string &folder, const StartCheck &check);
std::string columnsJson(const FolderReading &reading, const std::vector<std::string> &table_files);
std::string setJson(const SetResult &result, const std::vector<FileEdits> &files);
