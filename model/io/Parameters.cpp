#include "io/Parameters.h"

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "io/Description.h"
#include "io/Inspection.h"
#include "io/NumberFormat.h"
#include "io/TextFile.h"

namespace {

// A parameter's description, whatever the type of the value it is bound to.
Parameter describedParameter(const char *name, const char *name_field, const char *remark,
                             std::function<bool(double)> check, const char *message)
{
    // Only the pointers are kept, so these texts must outlive the Parameter, as string literals
    // do.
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

// Sets the bound and its openness together, so the last upper bound chained wins:
// below(1).atMost(2) accepts 2.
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

// An unset bound limits nothing. With above(0).below(1), 0 and 1 are refused and 0.5 passes.
bool ValueRange::contains(double v) const
{
    if (min && !(min_open ? v > *min : v >= *min))
        return false;
    if (max && !(max_open ? v < *max : v <= *max))
        return false;
    // NaN already fails against either bound; this refuses it when the range has none.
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
    // Captured by value, since the caller's range may be a temporary that is gone before the file
    // is read.
    p.check = [range](double v) { return range.contains(v); };
    return p;
}

}  // namespace

Parameter integerParameter(const char *name, int &value, const char *name_field, const char *remark,
                           const ValueRange &range, const char *message)
{
    // The typed empty function selects the overload that takes a check; rangedParameter then fills
    // that check in.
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
    // Searched in list order: if two entries share a name, the first takes the line.
    for (const Parameter &p : file.parameters)
        if (name == p.name)
            return &p;
    return nullptr;
}

// Converts and stores the value; false when it is not a number (a value that
// merely starts with one reads as before: "30m" is 30) or the check rejects it.
// read receives the value in the file's units as canopia reads it, none when
// it reads no number (or ignores the value).
bool storeValue(const Parameter &p, std::string_view text, std::optional<double> &read)
{
    read.reset();
    if (!p.stored)
        return true;
    if (!startsWithNumber(text))
        return false;
    double held;
    if (p.integer) {
        *p.integer = leadingInteger(text);
        held = *p.integer;
        read = held;
    } else if (p.real) {
        if (!startsWithFiniteNumber(text))
            return false;  // "1e999"
        const double value = leadingReal(text);
        read = value;
        *p.real = value + p.offset;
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

std::string defaultParameterText(const ParameterFile &file)
{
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
    return text;
}

bool writeDefaultParameters(const ParameterFile &file, const std::string &path, std::string &message)
{
    std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out.is_open()) {
        message = "Failed to open " + path + file.open_failure_suffix;
        return false;
    }
    const std::string text = defaultParameterText(file);
    errno = 0;
    out << text;
    out.close();
    if (out.fail()) {
        const int error = errno;
        // A cut file would read as a whole one next time, with the missing
        // parameters (and soil layers) silently at their defaults.
        removeRegularFile(path);
        message = writeFailure(path, error);
        return false;
    }
    return true;
}

namespace {

// The record an inspection keeps of a file as it is read (io/Inspection.h);
// every call does nothing without one.
class FileRecord {
public:
    FileRecord(const ParameterFile &file, const std::string &path)
        : file_(file), inspection_(liveInspection())
    {
        if (!inspection_)
            return;
        InspectedFile record;
        record.path = path;
        record.commas_separate = file.commas_separate;
        record.other_line_kinds = file.other_line_kinds;
        for (const Parameter &p : file.parameters) {
            InspectedParameter d;
            d.name = p.name;
            d.integer = p.integer != nullptr;
            d.stored = p.stored;
            d.default_value = p.integer ? *p.integer : p.real ? *p.real - p.offset : 0;
            if (p.range) {
                ValueRange range = *p.range;  // in the file's units: the check sees file value + offset
                if (range.min)
                    *range.min -= p.offset;
                if (range.max)
                    *range.max -= p.offset;
                d.range = range;
            }
            d.checked = static_cast<bool>(p.check);
            d.name_field = p.name_field;
            d.remark = p.remark;
            record.parameters.push_back(std::move(d));
        }
        // A file read again (a second start under the same inspection) keeps its place.
        if (InspectedFile *earlier = inspection_->file(path)) {
            index_ = static_cast<std::size_t>(earlier - inspection_->files.data());
            *earlier = std::move(record);
        } else {
            index_ = inspection_->files.size();
            inspection_->files.push_back(std::move(record));
        }
    }

    bool active() const { return inspection_ != nullptr; }
    // The text read in place of the file's, when the inspection gives one.
    const std::string *givenText() const
    {
        if (!inspection_)
            return nullptr;
        const auto at = inspection_->texts.find(record().path);
        return at == inspection_->texts.end() ? nullptr : &at->second;
    }
    void found(bool exists)
    {
        if (inspection_)
            record().exists = exists;
    }
    void defaultText(const std::string &text)
    {
        if (inspection_)
            record().default_text = text;
    }

    void line(int number, const std::string &text, const std::vector<std::string_view> &fields,
              InspectedLine::Kind kind, std::optional<double> value, const std::string &refusal)
    {
        if (!inspection_)
            return;
        InspectedLine l;
        l.number = number;
        l.text = text;
        l.kind = kind;
        if (!fields.empty())
            l.name = fields[0];
        if (fields.size() > 1)
            l.value_text = fields[1];
        l.value = value;
        l.refusal = refusal;
        record().lines.push_back(std::move(l));
    }

    // Whether the other line is one of the component's own kinds, as its
    // reader finds them (a name containing the kind's: "x_lai10" is "_lai").
    bool isOtherKind(std::string_view name) const
    {
        for (const OtherLineKind &kind : file_.other_line_kinds)
            if (name.find(kind.name) != std::string_view::npos)
                return true;
        return false;
    }

    // Closes the record: the file's sentence, each parameter's line and value.
    void finish(const std::string &message)
    {
        if (!inspection_)
            return;
        InspectedFile &r = record();
        r.message = message;
        for (InspectedParameter &d : r.parameters) {
            d.value = d.stored ? std::optional<double>(d.default_value) : std::nullopt;
            for (const InspectedLine &l : r.lines) {
                if (l.kind != InspectedLine::Kind::Parameter || l.name != d.name)
                    continue;
                d.line = l.number;
                d.value = l.value;
                if (d.refusal.empty())
                    d.refusal = l.refusal;
            }
        }
        if (!r.exists) {
            // The values come from the text canopia would write; there are no lines yet.
            r.lines.clear();
            for (InspectedParameter &d : r.parameters)
                d.line = 0;
        }
    }

private:
    InspectedFile &record() const { return inspection_->files[index_]; }

    const ParameterFile &file_;
    FileInspection *inspection_;
    std::size_t index_ = 0;
};

}  // namespace

bool readParameters(const ParameterFile &file, const std::string &path, std::string &message)
{
    describeParameterFile(file, path);
    FileRecord record(file, path);
    std::ifstream file_in;
    std::istringstream text_in;
    std::istream *in = &file_in;
    if (const std::string *text = record.givenText()) {
        record.found(true);
        text_in.str(*text);
        skipByteOrderMark(text_in);
        in = &text_in;
    } else if (openTextFile(file_in, path)) {
        record.found(true);
    } else {
        // Only a file that is not there is created: a file that exists but
        // cannot be read (a directory, no read permission) is never replaced.
        if (pathExists(path)) {
            message = "Failed to open " + path + file.open_failure_suffix;
            record.found(true);
            record.finish(message);
            return false;
        }
        record.found(false);
        if (record.active()) {
            // Nothing is written: the defaults are read as canopia would read them back.
            const std::string defaults = defaultParameterText(file);
            text_in.str(defaults);
            record.defaultText(defaults);
            in = &text_in;
        } else {
            if (!writeDefaultParameters(file, path, message))
                return false;
            if (!openTextFile(file_in, path)) {
                message = "Failed to open " + path + file.open_failure_suffix;
                return false;
            }
        }
    }

    std::string line;
    std::vector<std::string_view> fields;
    std::string refused;  // the first refusal, when an inspection reads on
    int number = 0;
    if (file.skip_first_line && readTextLine(*in, line))
        record.line(++number, line, {}, InspectedLine::Kind::Unread, std::nullopt, "");
    while (readTextLine(*in, line)) {
        ++number;
        splitFields(line, fields, file.commas_separate ? Commas::Separate : Commas::Kept);
        if (fields.size() < 2) {
            record.line(number, line, fields, InspectedLine::Kind::Ignored, std::nullopt, "");
            continue;
        }

        std::string refusal;
        if (const Parameter *p = findParameter(file, fields[0])) {
            const int integer_before = p->integer ? *p->integer : 0;
            const double real_before = p->real ? *p->real : 0;
            std::optional<double> value;
            if (!storeValue(*p, fields[1], value)) {
                refusal = path + rejection(*p);
                if (record.active()) {
                    // An inspection reads on with the value as it was.
                    if (p->integer)
                        *p->integer = integer_before;
                    if (p->real)
                        *p->real = real_before;
                }
            }
            record.line(number, line, fields, InspectedLine::Kind::Parameter, value, refusal);
        } else if (file.other_line) {
            if (const char *rejected = file.other_line(fields[0], fields[1]))
                refusal = path + rejected;
            if (record.active()) {
                // A component's own lines hold one real each, read by the leading-number rule.
                const bool own = !refusal.empty() || record.isOtherKind(fields[0]);
                std::optional<double> value;
                if (own && startsWithFiniteNumber(fields[1]))
                    value = leadingReal(fields[1]);
                record.line(number, line, fields,
                            own ? InspectedLine::Kind::Other : InspectedLine::Kind::Ignored, value, refusal);
            }
        } else {
            record.line(number, line, fields, InspectedLine::Kind::Ignored, std::nullopt, "");
        }
        if (!refusal.empty()) {
            if (!record.active()) {
                message = refusal;
                return false;
            }
            if (refused.empty())
                refused = refusal;
        }
    }
    file_in.close();
    if (!refused.empty()) {
        message = refused;
        record.finish(message);
        return false;
    }
    if (file.after_read && !file.after_read(path, message)) {
        record.finish(message);
        return false;
    }
    record.finish("");
    return true;
}
