#pragma once
// Reading a folder as canopia's start reads it, without touching it: what
// canopia-files tells the other programs about canopia's files.
//
// While a FileInspection is alive, readParameters and OutputTable act as in a
// run, except that
//   - a missing parameter file reads as its defaults and is not written;
//   - every line of a parameter file is recorded with what canopia makes of
//     it (InspectedFile), and a refused value does not end the reading: the
//     refusal is recorded, the value stays as it was and the following lines
//     are read, so that every refusal of a file is known (the file still
//     fails, with its first refusal, as in a run);
//   - a file given a text in `texts` reads that text instead of the disk's
//     (an edit not yet written; "" reads as the defaults);
//   - restart tables are read only when restore_tables is set;
//   - tables are never created nor replaced: canCreate only checks (a
//     missing table it creates to find out is removed again); every table
//     opened is recorded with its columns.
// The inspected files are listed in the order canopia reads them.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "io/Parameters.h"
#include "io/Table.h"

// One line of a parameter file and what canopia makes of it.
struct InspectedLine {
    enum class Kind {
        Unread,     // the soil's first line, never read
        Ignored,    // fewer than two fields, or a first field that names nothing
        Parameter,  // names a declared parameter
        Other,      // a component's own kind of line ("_dz", "_lai" + day)
    };
    int number = 0;  // from 1
    std::string text;
    Kind kind = Kind::Ignored;
    std::string name;             // the first field
    std::string value_text;       // the second field
    std::optional<double> value;  // as canopia reads it, in the file's units; none when no number
    std::string refusal;          // canopia's sentence for the line; empty when accepted
};

// A declared parameter, with the line canopia takes it from.
struct InspectedParameter {
    std::string name;
    bool integer = false;
    bool stored = true;  // false: its line is recognised and its value ignored
    double default_value = 0;
    std::optional<double> value;      // as canopia reads it: its last line's, else the default
    int line = 0;                     // the last line naming it; 0 when none
    std::optional<ValueRange> range;  // in the file's units
    bool checked = false;
    std::string name_field;  // name and filler as canopia writes them: "_dt        "
    std::string remark;      // as written after the value: "    ->time step (s) to run model\n"
    std::string refusal;     // the first refusal of a line naming it
};

struct InspectedFile {
    std::string path;
    bool exists = false;
    bool commas_separate = true;
    std::vector<InspectedParameter> parameters;
    std::vector<OtherLineKind> other_line_kinds;
    std::vector<InspectedLine> lines;
    std::string message;       // the sentence canopia stops with on this file; empty when none
    std::string default_text;  // the file canopia writes when it is missing
};

// A table as canopia declares it for this folder (its columns may depend on
// the parameters: the soil's layers, the formula set).
struct InspectedTable {
    std::string path;
    std::vector<TableHeading> headings;
};

class FileInspection {
public:
    FileInspection();  // starts inspecting (an earlier inspection, if any, waits)
    ~FileInspection();
    FileInspection(const FileInspection &) = delete;
    FileInspection &operator=(const FileInspection &) = delete;

    bool restore_tables = false;
    std::map<std::string, std::string> texts;  // path -> the text read in its place
    std::vector<InspectedFile> files;
    std::vector<InspectedTable> tables;

    // The record of path, or nullptr when it was not read.
    InspectedFile *file(const std::string &path);

private:
    FileInspection *previous_;
};

// The live inspection; nullptr in a run.
FileInspection *liveInspection();
