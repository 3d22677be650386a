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

    void addParameterFile(const ParameterFile &file, const std::string &path);
    void addTable(const OutputTable &table, const std::string &path);
    std::string json() const;

private:
    // Records the file `name`; false where it was described before.
    bool firstSight(const std::string &name);

    std::vector<std::string> parameter_files_;  // JSON objects, in the order the files were read
    std::vector<std::string> tables_;
    std::vector<std::string> files_seen_;  // a file read twice is described once
    FileDescription *previous_;
};

// Describe into the live FileDescription; nothing happens without one.
void describeParameterFile(const ParameterFile &file, const std::string &path);
void describeTable(const OutputTable &table, const std::string &path);

// A parameter's remark as the description shows it:
// "    ->time step (s) to run model\n" -> "time step (s) to run model".
std::string_view remarkText(std::string_view remark);
