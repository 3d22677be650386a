#pragma once
// Meteorological forcing: one record per data line of the input file, with the
// quantities derived from it, and the interpolation that gives every model step
// its forcing.
#include <cstddef>
#include <istream>
#include <string>
#include <vector>

struct ForcingRecord {
    int day = 0, hour = 0, minute = 0;
    int substeps = 0;      // model steps run inside this record (set by the time loop)
    int interval = 0;      // seconds since the previous record; 0 for the first
    double ta = 0;         // air temperature, C
    double vpd = 0;        // vapour pressure deficit, kPa (at least 1e-5)
    double wind = 0;       // m s-1
    double gsr = 0;        // global solar radiation, W m-2
    double lw_down = 0;    // downward long-wave radiation, W m-2
    double rain = 0;       // mm h-1
    double pressure = 0;   // kPa
    double co2 = 0;        // umol mol-1
    double observed = 0;   // observed net uptake, umol m-2 s-1, or -9999.9
    double q = 0;          // specific humidity, kg kg-1
    double ea = 0;         // vapour pressure, kPa
    double rh = 0;         // relative humidity, fraction
    double rain_rate = 0;  // kg m-2 s-1
    double ta_k = 0;       // air temperature, K
    double rho = 0;        // air density, kg m-3
};

using ForcingData = std::vector<ForcingRecord>;

// The forcing file's grammar: lines starting with kForcingComment are
// comments; a data line holds at least kForcingMinFields fields (commas and
// white space separate them), the observed uptake in the last of
// kForcingFields being optional; an observation of magnitude
// kMissingMagnitude or more is missing, and a line without one reads as
// kMissingObservation.
//
// A measured quantity has a physical range (closed bounds, in the field's own
// unit): a value outside it is a missing-value marker (-9999) or a unit
// mistake, and refused with the quantity, the value, the line and the file.
// The bounds are wide enough for real data: night-time radiation a little
// below zero, a slightly negative deficit from a humidity sensor above 100 %.
struct ForcingField {
    const char *name;  // as the tools name it: "TA"
    const char *unit;
    const char *quantity;  // as messages name it: "air temperature"
    bool ranged = false;   // the time stamp and the observation have no range
    double min = 0, max = 0;
};
inline constexpr ForcingField kForcingFields[] = {
    {"day", "", "day of year"},
    {"hour", "", "hour"},
    {"minute", "", "minute"},
    {"TA", "C", "air temperature", true, -80, 60},
    {"VPD", "kPa", "vapour pressure deficit", true, -0.5, 15},
    {"WS", "m s-1", "wind speed", true, 0, 75},
    {"SW_IN", "W m-2", "global radiation", true, -50, 1500},
    {"LW_IN", "W m-2", "long-wave radiation", true, 0, 800},
    {"P", "mm h-1", "precipitation", true, 0, 500},
    {"PA", "kPa", "air pressure", true, 40, 110},
    {"CO2", "umol mol-1", "CO2", true, 100, 3000},
    {"UPTAKE", "umol m-2 s-1", "observed net uptake"},
};
inline constexpr std::size_t kForcingMinFields = 11;
inline constexpr char kForcingComment = '#';
inline constexpr double kMissingMagnitude = 999.9;
inline constexpr double kMissingObservation = -9999.9;

// Appends the records of the input file to forcing; on failure message holds
// the sentence for the caller to store. A field from the fourth on that does
// not start with a number ("abc", "NA"), reads as NaN or infinity ("nan",
// "inf", "1e999") or lies outside its quantity's range fails with the
// quantity, the value, the line number and the path; a day, hour or minute
// that is not a whole number ("1.9") fails like one out of its range.
bool readForcingFile(ForcingData &forcing, const std::string &path, std::string &message);

// The longest line a forcing file may have: a data line is some hundred
// bytes; a file without line ends (a disk image, zeros) is refused instead of
// being read into memory as one line.
inline constexpr std::size_t kLongestForcingLine = std::size_t(1) << 24;

// What the stream holds from its position on, counted without keeping
// anything: at most how many records (only a line long enough for
// kForcingMinFields fields, not a comment and not only separators, can be
// one) and the first line longer than kLongestForcingLine, where the count
// stops. The stream is put back; all zero when it cannot be (a pipe).
struct ForcingExtent {
    std::size_t most_records = 0;
    long too_long_line = 0;  // its line number, 0 when there is none
};
ForcingExtent measureForcing(std::istream &in);
inline std::size_t mostForcingRecords(std::istream &in) { return measureForcing(in).most_records; }

// The forcing t seconds after the previous record's time stamp.
ForcingRecord interpolateForcing(const ForcingRecord &previous, const ForcingRecord &current, double t);
