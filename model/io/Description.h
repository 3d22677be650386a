#pragma once
// The description of canopia's files: every parameter file (names, types,
// defaults, remarks, ranges, messages, the comma and first-line rules), every
// table (header lines, units, roles) and the forcing's grammar, as JSON.
//
// It is gathered from the very declarations the components read and write
// their files with: while a FileDescription is alive, readParameters and
// OutputTable::open describe into it each file they handle, in order. Running
// a site's init (with default parameters, in a scratch folder) therefore
// describes every file, and a new parameter or column appears by itself.
// Runs of init for several formula sets (startRun before each) mark each
// table column with the sets whose tables have it.
// canopia-describe prints the result; the tools read the committed copy.
#include <string>
#include <string_view>
#include <vector>

struct ParameterFile;
class OutputTable;

class FileDescription {
public:
    FileDescription();  // starts describing (the previous description, if any, waits)
    ~FileDescription();
    FileDescription(const FileDescription &) = delete;
    FileDescription &operator=(const FileDescription &) = delete;

    // The files described from now on are those of formula set `formula_set`.
    void startRun(int formula_set);
    void addParameterFile(const ParameterFile &file, const std::string &path);
    void addTable(const OutputTable &table, const std::string &path);
    // What the tools need to know of a formula set beyond its files: the latent
    // heat of vaporisation it turns evaporated water into heat with, as
    // at_0c + per_degree * T (J kg-1, T in C).
    void addFormulaSet(int formula_set, double latent_heat_at_0c, double latent_heat_per_degree);
    std::string json() const;

private:
    // Records the file `name`; false where it was described before.
    bool firstSight(const std::string &name);

    // A table column: its heading's JSON without the closing brace, and the
    // sets whose tables have it (a repeated heading counts its occurrences).
    struct Column {
        std::string heading;
        int occurrence = 0;
        std::string json;
        std::vector<int> sets;
    };
    struct Table {
        std::string name, start;  // start: the JSON up to the columns
        std::vector<Column> columns;
    };
    void mergeColumns(Table &table, std::vector<Column> columns);

    std::vector<std::string> parameter_files_;  // JSON objects, in the order the files were read
    std::vector<std::string> parameter_file_names_;
    std::vector<Table> tables_;
    std::vector<std::string> formula_sets_;  // JSON objects, in the order of their numbers
    std::vector<std::string> files_seen_;    // in this run: a file read twice is described once
    int formula_set_ = -1;                   // none given: the columns carry no sets
    FileDescription *previous_;
};

// Describe into the live FileDescription; nothing happens without one.
void describeParameterFile(const ParameterFile &file, const std::string &path);
void describeTable(const OutputTable &table, const std::string &path);

// A parameter's remark as the description shows it:
// "    ->time step (s) to run model\n" -> "time step (s) to run model".
std::string_view remarkText(std::string_view remark);
