#include "io/Forcing.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "io/NumberFormat.h"
#include "io/TextFile.h"
#include "physics/Constants.h"
#include "physics/Vapour.h"

namespace {

// The quantities derived from the values of one line, in the order that the
// model has always used (the same order gives the same rounding).
void deriveQuantities(ForcingRecord &r)
{
    r.rain_rate = r.rain / 3600 / 1000 * 1000;
    r.ta_k = r.ta + kFreezing;
    r.rho = r.pressure / (r.ta_k * kDryAirGasConstant);
    const double es = saturationVapourPressure(r.ta);
    if (r.vpd < 1e-5)
        r.vpd = 1e-5;
    const double e = es - r.vpd;
    r.rh = e / es;
    if (r.rh > 1)
        r.rh = 1;
    if (r.rh < 0.01)
        r.rh = 0.01;
    r.ea = e < 1e-5 ? 1e-5 : e;
    r.q = r.ea * kWaterAirMassRatio / r.pressure;
}

// A data line as messages quote it: its commas written as spaces and its
// control bytes escaped (a terminal would act on them).
std::string shown(std::string line)
{
    for (char &c : line)
        if (c == ',')
            c = ' ';
    return escapeControlBytes(line);
}

// Fields from the fourth on hold real numbers.
constexpr std::size_t kFirstRealField = 3;

enum class FieldFault { None, NotANumber, Outside };

// The value of a real field and what is wrong with it. The C library reads a
// field without a number ("abc") as 0 and "nan", "inf", "1e999" as values
// that are not finite; only a zero is looked at again.
FieldFault readRealField(std::string_view field, const ForcingField &kind, double &value)
{
    value = leadingReal(field);
    if (!std::isfinite(value) || (value == 0 && !startsWithFiniteNumber(field)))
        return FieldFault::NotANumber;
    if (kind.ranged && !(value >= kind.min && value <= kind.max))
        return FieldFault::Outside;
    return FieldFault::None;
}

// A day, hour or minute: digits after an optional sign, nothing else ("1.9"
// and "abc" are not). Its value through value (clamped like leadingInteger).
bool readWholeField(std::string_view field, int &value)
{
    const bool negative = !field.empty() && field[0] == '-';
    const std::size_t first = !field.empty() && (negative || field[0] == '+') ? 1 : 0;
    if (first == field.size())
        return false;
    long long magnitude = 0;
    for (std::size_t k = first; k < field.size(); ++k) {
        if (field[k] < '0' || field[k] > '9')
            return false;
        // Beyond the 32-bit range the value stays clamped, as leadingInteger's.
        if (magnitude <= std::numeric_limits<int>::max())
            magnitude = magnitude * 10 + (field[k] - '0');
    }
    const long long signed_value = negative ? -magnitude : magnitude;
    value = static_cast<int>(std::clamp<long long>(signed_value, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
    return true;
}

std::string rangeText(const ForcingField &kind)
{
    return formatReal(kind.min) + " to " + formatReal(kind.max) + (*kind.unit ? " " : "") + kind.unit;
}

// The line being counted by mostForcingRecords, which may span blocks.
class LineCount {
public:
    // Takes the next piece of the current line.
    void add(const char *first, const char *last)
    {
        if (length_ == 0 && first != last)
            comment_ = *first == kForcingComment;
        length_ += static_cast<std::size_t>(last - first);
        // Stops at the first byte that is no separator: a data line's first.
        for (const char *c = first; !content_ && c != last; ++c)
            content_ = !isFieldSpace(*c) && *c != ',';
    }
    // Ends the line; whether it can hold kForcingMinFields fields (each a
    // byte at least, with a separator between them).
    std::size_t length() const { return length_; }
    bool end()
    {
        const bool may_be_data = length_ >= 2 * kForcingMinFields - 1 && !comment_ && content_;
        *this = LineCount{};
        return may_be_data;
    }

private:
    std::size_t length_ = 0;
    bool comment_ = false, content_ = false;
};

}  // namespace

ForcingExtent measureForcing(std::istream &in)
{
    ForcingExtent extent;
    const std::streampos start = in.tellg();
    if (start == std::streampos(-1))
        return extent;
    std::size_t records = 0;
    long lines = 1;
    static constexpr std::size_t kBlock = 1 << 16;
    const auto block = std::make_unique<char[]>(kBlock);
    LineCount line;
    while (in.read(block.get(), kBlock) || in.gcount() > 0) {
        const char *first = block.get();
        const char *const end = first + in.gcount();
        while (const auto *newline = static_cast<const char *>(
                   std::memchr(first, '\n', static_cast<std::size_t>(end - first)))) {
            line.add(first, newline);
            if (line.length() > kLongestForcingLine)
                break;
            records += line.end() ? 1 : 0;
            ++lines;
            first = newline + 1;
        }
        if (line.length() <= kLongestForcingLine)
            line.add(first, end);
        if (line.length() > kLongestForcingLine) {
            extent.too_long_line = lines;
            break;
        }
    }
    records += line.end() ? 1 : 0;
    in.clear();
    in.seekg(start);
    if (in)
        extent.most_records = records;
    else
        extent = ForcingExtent{};
    return extent;
}

// Over 60 lines: one pass over the lines, each check beside the field it reads.
bool readForcingFile(ForcingData &forcing, const std::string &path, std::string &message)
{
    std::ifstream in;
    if (!openTextFile(in, path)) {
        message = "Failed to open " + path;
        return false;
    }

    // Room for every record at once: growing would copy them and touch
    // twice the memory. Should the lines that look like data be too many to
    // hold, the reading refuses the first bad one long before the room fills.
    const ForcingExtent extent = measureForcing(in);
    if (extent.too_long_line != 0) {
        message = "Line " + std::to_string(extent.too_long_line) + " of " + escapeControlBytes(path) +
                  " is longer than " + std::to_string(kLongestForcingLine) +
                  " bytes: this is no forcing file.";
        return false;
    }
    try {
        forcing.reserve(forcing.size() + extent.most_records);
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    }

    bool have_previous = false;
    int d0 = 0, h0 = 0, m0 = 0;
    std::string line;
    std::vector<std::string_view> fields;
    fields.reserve(16);
    long line_number = 0;
    while (readTextLine(in, line)) {
        ++line_number;
        if (!line.empty() && line[0] == kForcingComment)
            continue;
        splitFields(line, fields, Commas::Separate);
        // Headers that do not start with "#", lines of blanks and empty lines.
        if (fields.size() < kForcingMinFields)
            continue;

        ForcingRecord r;
        // The stamp first: a line shifted by a stray field fails on its day.
        const bool whole_day = readWholeField(fields[0], r.day);
        const bool whole_hour = readWholeField(fields[1], r.hour);
        const bool whole_minute = readWholeField(fields[2], r.minute);
        if (!whole_day || r.day < 1 || r.day > 365) {
            message = "Bad day of year value at " + shown(line);
            return false;
        }
        if (!whole_hour || r.hour < 0 || r.hour > 23) {
            message = "Bad hour value at " + shown(line);
            return false;
        }
        if (!whole_minute || r.minute < 0 || r.minute > 59) {
            message = "Bad minute value at " + shown(line);
            return false;
        }
        r.observed = kMissingObservation;
        double *const reals[] = {&r.ta,   &r.vpd,      &r.wind, &r.gsr,     &r.lw_down,
                                 &r.rain, &r.pressure, &r.co2,  &r.observed};
        static_assert(std::size(reals) == std::size(kForcingFields) - kFirstRealField);
        const std::size_t last = std::min(fields.size(), std::size(kForcingFields));
        for (std::size_t i = kFirstRealField; i < last; ++i) {
            // The model would run on with a value it cannot use: say which
            // field of which line.
            const ForcingField &kind = kForcingFields[i];
            const FieldFault fault = readRealField(fields[i], kind, *reals[i - kFirstRealField]);
            if (fault != FieldFault::None) {
                message = "Bad " + std::string(kind.quantity) + " value (" + escapeControlBytes(fields[i]) +
                          ") at line " + std::to_string(line_number) + " of " + escapeControlBytes(path) +
                          (fault == FieldFault::Outside ? ", outside " + rangeText(kind) : std::string()) +
                          ": " + shown(line);
                return false;
            }
        }
        if (have_previous) {
            // A smaller day number starts a new year; the previous record then
            // lies on day 0 of that year.
            const int days = r.day >= d0 ? r.day - d0 : r.day;
            r.interval = ((days * 24 + r.hour - h0) * 60 + r.minute - m0) * 60;
            if (r.interval < 1 || r.interval > 3600) {
                message = "Bad time interval at " + shown(line);
                return false;
            }
        }
        deriveQuantities(r);

        have_previous = true;
        d0 = r.day;
        h0 = r.hour;
        m0 = r.minute;
        forcing.push_back(r);
    }
    return true;
}

ForcingRecord interpolateForcing(const ForcingRecord &previous, const ForcingRecord &current, double t)
{
    ForcingRecord r = current;
    const double f = t / current.interval;
    const double g = 1 - f;
    r.ta = previous.ta * g + current.ta * f;
    r.vpd = previous.vpd * g + current.vpd * f;
    r.wind = previous.wind * g + current.wind * f;
    r.gsr = previous.gsr * g + current.gsr * f;
    r.lw_down = previous.lw_down * g + current.lw_down * f;
    r.rain = previous.rain * g + current.rain * f;
    r.pressure = previous.pressure * g + current.pressure * f;
    r.co2 = previous.co2 * g + current.co2 * f;
    r.q = previous.q * g + current.q * f;
    r.ea = previous.ea * g + current.ea * f;
    r.rh = previous.rh * g + current.rh * f;
    r.rain_rate = previous.rain_rate * g + current.rain_rate * f;
    r.ta_k = previous.ta_k * g + current.ta_k * f;
    r.rho = previous.rho * g + current.rho * f;
    return r;
}
