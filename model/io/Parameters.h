#pragma once
// Parameter files: one plain-text file per component, "name value remark" per
// line, created with the defaults when missing. A component describes its
// parameters as data and calls the one reader and the one writer below.
//
// How a component declares its file (build the description when it is used,
// inside readParameters, so the bindings point at the live members):
//
//   ParameterFile Site::parameterFile()
//   {
//       ParameterFile file;                  // title "Parameters (name, value, remark):\n",
//       file.commas_separate = true;         // first line read, commas are separators
//       file.parameters = {
//           integerParameter("_type", _type, "_type      ",
//                            "    ->site type (0: no shrub; 1: has shrub)\n",
//                            atLeast(0).atMost(1), ": Bad site type."),
//           integerParameter("_restart", _restart, "_restart   ",
//                            "    ->restart (1) from previous run or new start (0)\n"),
//           integerParameter("_dt", _dt, "_dt        ", "    ->time step (s) to run model\n",
//                            atLeast(1), ": Bad time step."),
//           realParameter("_zref", _zref, "_zref      ",
//                         "    ->reference height of measurements above canopy (m)\n",
//                         atLeast(1), ": Bad site reference height."),
//       };
//       return file;
//   }
//   bool Site::readParameters(const std::string& path)
//   {
//       return ::readParameters(parameterFile(), path, message);  // writes the file when missing
//   }
//
// Integer parameters are written in decimal, reals in the model's number format.
// The soil skips its first line (file.skip_first_line = true, title "Parameters:\n");
// plant and leaf files keep commas inside fields (file.commas_separate = false).
// A parameter whose value must be recognised but ignored: .stored = false.
//
// A plain range is data (ValueRange: atLeast, above, atMost, below, chained as
// above(0).below(1)): it is the check, and the description of the files shows
// it (io/Description.h). Only a check that is no plain range is a function;
// it may read other members, and a check that involves another parameter sees
// that parameter's value at this moment (its default or an earlier line), e.g.
//   [this](double v) { return v >= 0.05 * _porosity && v <= _porosity; }
// Ranges and checks see the value as held (after the unit offset).
//
// A value held in other units than the file shows: realParameter(...).offset = 273.15
// holds file value + 273.15 (a temperature written in C and held in K).
//
// Component-specific lines:
//   other_line        called for a line of two or more fields whose first field
//                     names no parameter (the soil's "_dz" layer lines, the
//                     foliage's "_lai" lines). Return nullptr when the line is
//                     taken or ignored, or the message literal (": Bad _dz value.")
//                     that follows the path when its value is rejected.
//   write_other_lines appends the component's own lines after the parameters
//                     when the default file is written (use appendReal for reals).
//   after_read        whole-file checks and derived set-up, run once the file was
//                     read; on failure it stores the complete message and
//                     returns false (path given for messages that start with it).
// Messages: "Failed to open " + path + open_failure_suffix when a missing file
// cannot be created (the plant and leaf files use "."); "Failed to write " +
// path when it cannot be written whole (the cut file is removed); path +
// literal when a value is rejected. A value that does not start with a number
// ("abc", a remark where the value was deleted) or a real that is not finite
// ("1e999") is rejected too, with the parameter's literal or, for one without
// a message, ": Bad NAME value.". A value that starts with a number reads its
// leading number as always ("30m" is 30).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The values a plain range check accepts; an open bound refuses the bound
// itself. Built as atLeast(1), above(0), above(0).below(1), atLeast(0).atMost(1).
// A parameter declared with a range is checked by it and describes it.
struct ValueRange {
    std::optional<double> min, max;
    bool min_open = false, max_open = false;

    ValueRange &atMost(double bound);
    ValueRange &below(double bound);
    bool contains(double v) const;  // false for NaN, as every comparison is
};

ValueRange atLeast(double bound);
ValueRange above(double bound);
ValueRange atMost(double bound);
ValueRange below(double bound);

struct Parameter {
    const char *name = "";   // matched exactly: "_dt"
    int *integer = nullptr;  // exactly one of integer and real is bound
    double *real = nullptr;
    const char *name_field = "";        // name and filler as written: "_dt        "
    const char *remark = "";            // "    ->time step (s) to run model\n"
    std::function<bool(double)> check;  // empty: every value is valid
    const char *message = "";           // follows the file path: ": Bad time step."
    double offset = 0;                  // held = file value + offset (reals only)
    bool stored = true;                 // false: the line is recognised but its value is ignored
    std::optional<ValueRange> range;    // the check as data (held units), when it is a plain range
};

Parameter integerParameter(const char *name, int &value, const char *name_field, const char *remark,
                           std::function<bool(double)> check = {}, const char *message = "");
Parameter realParameter(const char *name, double &value, const char *name_field, const char *remark,
                        std::function<bool(double)> check = {}, const char *message = "");
Parameter integerParameter(const char *name, int &value, const char *name_field, const char *remark,
                           const ValueRange &range, const char *message);
Parameter realParameter(const char *name, double &value, const char *name_field, const char *remark,
                        const ValueRange &range, const char *message);

// A component-specific kind of line, as the description names it: "_dz"
// (a soil layer's thickness), "_lai" followed by a day number.
struct OtherLineKind {
    const char *name = "";
    const char *remark = "";
};

struct ParameterFile {
    const char *title = "Parameters (name, value, remark):\n";
    bool skip_first_line = false;  // the soil's file: its first line is never read
    bool commas_separate = true;   // false for plant and leaf files: a comma stays in its field
    const char *open_failure_suffix = "";
    std::vector<Parameter> parameters;            // the fixed order of matching and writing
    std::vector<OtherLineKind> other_line_kinds;  // what other_line takes, for the description

    std::function<const char *(std::string_view name, std::string_view value)> other_line;
    std::function<void(std::string &out)> write_other_lines;
    std::function<bool(const std::string &path, std::string &message)> after_read;
};

// Reads path into the bound members, checking each value as it is read. A
// missing file is first written with the current (default) values. On failure
// message holds one complete sentence and the result is false.
bool readParameters(const ParameterFile &file, const std::string &path, std::string &message);

// The text of the file from the current values, as it is written when missing.
std::string defaultParameterText(const ParameterFile &file);

// Writes the file from the current values, replacing any file at path.
bool writeDefaultParameters(const ParameterFile &file, const std::string &path, std::string &message);
