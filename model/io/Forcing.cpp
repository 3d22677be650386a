#include "io/Forcing.h"

#include <algorithm>
#include <cmath>
#include <iterator>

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

// Fields from the fourth on hold real numbers.
constexpr std::size_t kFirstRealField = 3;

// The first of the real fields (from field 4 on) that does not read as a
// finite number ("nan", "inf", "1e999"), or -1.
int nonFiniteField(const std::vector<std::string_view> &fields)
{
    const std::size_t last = std::min(fields.size(), std::size(kForcingFields));
    for (std::size_t i = kFirstRealField; i < last; ++i)
        if (readsAsNonFinite(fields[i]))
            return static_cast<int>(i);
    return -1;
}

}  // namespace

bool readForcingFile(ForcingData &forcing, const std::string &path, std::string &message)
{
    std::ifstream in;
    if (!openTextFile(in, path)) {
        message = "Failed to open " + path;
        return false;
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
        for (char &c : line)
            if (c == ',')
                c = ' ';
        splitFields(line, fields);
        // Headers that do not start with "#", lines of blanks and empty lines.
        if (fields.size() < kForcingMinFields)
            continue;

        ForcingRecord r;
        r.day = leadingInteger(fields[0]);
        r.hour = leadingInteger(fields[1]);
        r.minute = leadingInteger(fields[2]);
        r.ta = leadingReal(fields[3]);
        r.vpd = leadingReal(fields[4]);
        r.wind = leadingReal(fields[5]);
        r.gsr = leadingReal(fields[6]);
        r.lw_down = leadingReal(fields[7]);
        r.rain = leadingReal(fields[8]);
        r.pressure = leadingReal(fields[9]);
        r.co2 = leadingReal(fields[10]);
        r.observed =
            fields.size() > kForcingMinFields ? leadingReal(fields[kForcingMinFields]) : kMissingObservation;

        // The model would run on with a value it cannot use (the C library
        // reads these as NaN or infinity): say which field of which line.
        if (const int bad = nonFiniteField(fields); bad >= 0) {
            message = "Bad " + std::string(kForcingFields[bad].quantity) + " value (" +
                      std::string(fields[bad]) + ") at line " + std::to_string(line_number) + " of " + path +
                      ": " + line;
            return false;
        }
        if (r.day < 1 || r.day > 365) {
            message = "Bad day of year value at " + line;
            return false;
        }
        if (r.hour < 0 || r.hour > 23) {
            message = "Bad hour value at " + line;
            return false;
        }
        if (r.minute < 0 || r.minute > 59) {
            message = "Bad minute value at " + line;
            return false;
        }
        if (have_previous) {
            // A smaller day number starts a new year; the previous record then
            // lies on day 0 of that year.
            const int days = r.day >= d0 ? r.day - d0 : r.day;
            r.interval = ((days * 24 + r.hour - h0) * 60 + r.minute - m0) * 60;
            if (r.interval < 1 || r.interval > 3600) {
                message = "Bad time interval at " + line;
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
