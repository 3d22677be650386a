#include "io/Parameters.h"

#include <cerrno>
#include <fstream>
#include <utility>

#include "io/Description.h"
#include "io/NumberFormat.h"
#include "io/OutputFile.h"
#include "io/TextFile.h"

namespace {

// A parameter's description, whatever the type of the value it is bound to.
Parameter describedParameter(const char *name, const char *name_field, const char *remark,
                             std::function<bool(double)> check, const char *message)
{
    Parameter p;
    p.name = name;
    p.name_field = name_field;
    p.remark = remark;
    p.check = std::move(check);
    p.message = message;
    return p;
}

}  // namespace

Parameter integerParameter(const char *name, int &value, const char *name_field, const char *remark,
                           std::function<bool(double)> check, const char *message)
{
    Parameter p = describedParameter(name, name_field, remark, std::move(check), message);
    p.integer = &value;
    return p;
}

Parameter realParameter(const char *name, double &value, const char *name_field, const char *remark,
                        std::function<bool(double)> check, const char *message)
{
    Parameter p = describedParameter(name, name_field, remark, std::move(check), message);
    p.real = &value;
    return p;
}

ValueRange &ValueRange::atMost(double bound)
{
    max = bound;
    max_open = false;
    return *this;
}

ValueRange &ValueRange::below(double bound)
{
    max = bound;
    max_open = true;
    return *this;
}

bool ValueRange::contains(double v) const
{
    if (min && !(min_open ? v > *min : v >= *min))
        return false;
    if (max && !(max_open ? v < *max : v <= *max))
        return false;
    return v == v;
}

ValueRange atLeast(double bound)
{
    ValueRange range;
    range.min = bound;
    return range;
}

ValueRange above(double bound)
{
    ValueRange range = atLeast(bound);
    range.min_open = true;
    return range;
}

ValueRange atMost(double bound) { return ValueRange().atMost(bound); }

ValueRange below(double bound) { return ValueRange().below(bound); }

namespace {

Parameter rangedParameter(Parameter p, const ValueRange &range)
{
    p.range = range;
    p.check = [range](double v) { return range.contains(v); };
    return p;
}

}  // namespace

Parameter integerParameter(const char *name, int &value, const char *name_field, const char *remark,
                           const ValueRange &range, const char *message)
{
    return rangedParameter(
        integerParameter(name, value, name_field, remark, std::function<bool(double)>(), message), range);
}

Parameter realParameter(const char *name, double &value, const char *name_field, const char *remark,
                        const ValueRange &range, const char *message)
{
    return rangedParameter(
        realParameter(name, value, name_field, remark, std::function<bool(double)>(), message), range);
}

namespace {

const Parameter *findParameter(const ParameterFile &file, std::string_view name)
{
    for (const Parameter &p : file.parameters)
        if (name == p.name)
            return &p;
    return nullptr;
}

// Converts and stores the value; false when it is not a number (a value that
// merely starts with one reads as before: "30m" is 30) or the check rejects it.
bool storeValue(const Parameter &p, std::string_view text)
{
    if (!p.stored)
        return true;
    if (!startsWithNumber(text))
        return false;
    double held;
    if (p.integer) {
        *p.integer = leadingInteger(text);
        held = *p.integer;
    } else if (p.real) {
        if (!startsWithFiniteNumber(text))
            return false;  // "1e999"
        *p.real = leadingReal(text) + p.offset;
        held = *p.real;
    } else {
        return true;
    }
    return !p.check || p.check(held);
}

// What follows the file path when the parameter's value is refused: its own
// message, or one naming it for a parameter that has none.
std::string rejection(const Parameter &p)
{
    if (*p.message)
        return p.message;
    return std::string(": Bad ") + p.name + " value.";
}

}  // namespace

bool writeDefaultParameters(const ParameterFile &file, const std::string &path, std::string &message)
{
    OutputFile out;
    if (!out.open(path, OutputFile::Mode::Replace)) {
        message = openForWritingFailure(path, out.error(), "Failed to open ", file.open_failure_suffix);
        return false;
    }
    std::string text = file.title;
    for (const Parameter &p : file.parameters) {
        text += p.name_field;
        if (p.integer)
            appendInteger(text, *p.integer);
        else if (p.real)
            appendReal(text, *p.real - p.offset);
        text += p.remark;
    }
    if (file.write_other_lines)
        file.write_other_lines(text);
    const bool written = out.write(text.data(), text.size());
    out.close();
    if (!written) {
        const int error = out.error();
        // A cut file would read as a whole one next time, with the missing
        // parameters (and soil layers) silently at their defaults.
        removeRegularFile(path);
        message = writeFailure(path, error);
        return false;
    }
    return true;
}

bool readParameters(const ParameterFile &file, const std::string &path, std::string &message)
{
    describeParameterFile(file, path);
    std::ifstream in;
    if (!openTextFile(in, path)) {
        // Only a file that is not there is created: a file that exists but
        // cannot be read (a directory, no read permission) is never replaced.
        if (pathExists(path)) {
            message = "Failed to open " + path + file.open_failure_suffix;
            return false;
        }
        if (!writeDefaultParameters(file, path, message))
            return false;
        if (!openTextFile(in, path)) {
            message = "Failed to open " + path + file.open_failure_suffix;
            return false;
        }
    }

    std::string line;
    std::vector<std::string_view> fields;
    if (file.skip_first_line)
        readTextLine(in, line);
    while (readTextLine(in, line)) {
        splitFields(line, fields, file.commas_separate ? Commas::Separate : Commas::Kept);
        if (fields.size() < 2)
            continue;

        if (const Parameter *p = findParameter(file, fields[0])) {
            if (!storeValue(*p, fields[1])) {
                message = path + rejection(*p);
                return false;
            }
        } else if (file.other_line) {
            if (const char *rejected = file.other_line(fields[0], fields[1])) {
                message = path + rejected;
                return false;
            }
        }
    }
    in.close();
    if (file.after_read)
        return file.after_read(path, message);
    return true;
}
