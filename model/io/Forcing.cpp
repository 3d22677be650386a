#include "io/Forcing.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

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

// A data line as messages quote it: its commas written as spaces.
std::string shown(std::string line)
{
    for (char &c : line)
        if (c == ',')
            c = ' ';
    return line;
}

// Fields from the fourth on hold real numbers.
constexpr std::size_t kFirstRealField = 3;

// The value of a real field; false when the field reads as NaN or infinity
// ("nan", "inf", "1e999"). Those words read as 0, so only a zero is looked at
// again.
bool readFiniteField(std::string_view field, double &value)
{
    value = leadingReal(field);
    return std::isfinite(value) && (value != 0 || !readsAsNonFinite(field));
}

// At most how many records the stream holds from its position on: no more
// than its lines, nor than its bytes allow (a data line has kForcingMinFields
// fields of a character at least, each followed by a separator or the line
// end), counted in blocks; the stream is put back. 0 when it cannot be put
// back (a pipe).
std::size_t mostRecords(std::istream &in)
{
    const std::streampos start = in.tellg();
    if (start == std::streampos(-1))
        return 0;
    std::size_t lines = 1, bytes = 0;
    static constexpr std::size_t kBlock = 1 << 16;
    const auto block = std::make_unique<char[]>(kBlock);
    while (in.read(block.get(), kBlock) || in.gcount() > 0) {
        const auto read = static_cast<std::size_t>(in.gcount());
        lines += static_cast<std::size_t>(std::count(block.get(), block.get() + read, '\n'));
        bytes += read;
    }
    in.clear();
    in.seekg(start);
    return in ? std::min(lines, (bytes + 1) / (2 * kForcingMinFields)) : 0;
}

}  // namespace

// Over 60 lines: one pass over the lines, each check beside the field it reads.
bool readForcingFile(ForcingData &forcing, const std::string &path, std::string &message)
{
    std::ifstream in;
    if (!openTextFile(in, path)) {
        message = "Failed to open " + path;
        return false;
    }

    // Room for every record at once: growing would copy them and touch
    // twice the memory.
    forcing.reserve(forcing.size() + mostRecords(in));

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
        r.day = leadingInteger(fields[0]);
        r.hour = leadingInteger(fields[1]);
        r.minute = leadingInteger(fields[2]);
        r.observed = kMissingObservation;
        double *const reals[] = {&r.ta,   &r.vpd,      &r.wind, &r.gsr,     &r.lw_down,
                                 &r.rain, &r.pressure, &r.co2,  &r.observed};
        static_assert(std::size(reals) == std::size(kForcingFields) - kFirstRealField);
        const std::size_t last = std::min(fields.size(), std::size(kForcingFields));
        for (std::size_t i = kFirstRealField; i < last; ++i) {
            // The model would run on with a value it cannot use (the C library
            // reads these as NaN or infinity): say which field of which line.
            if (!readFiniteField(fields[i], *reals[i - kFirstRealField])) {
                message = "Bad " + std::string(kForcingFields[i].quantity) + " value (" +
                          std::string(fields[i]) + ") at line " + std::to_string(line_number) + " of " +
                          path + ": " + shown(line);
                return false;
            }
        }
        if (r.day < 1 || r.day > 365) {
            message = "Bad day of year value at " + shown(line);
            return false;
        }
        if (r.hour < 0 || r.hour > 23) {
            message = "Bad hour value at " + shown(line);
            return false;
        }
        if (r.minute < 0 || r.minute > 59) {
            message = "Bad minute value at " + shown(line);
            return false;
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
