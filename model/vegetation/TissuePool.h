#pragma once
// What the foliage and the stem share: each is a carbon pool that passes
// carbon to a litter pool at a rate set by a residence time, has a temperature
// of its own, and opens its table with temperature, carbon and litter.
#include <cmath>
#include <string>
#include <vector>

#include "io/NumberFormat.h"

// Share of a pool lost in one step of dt seconds when 1 % of it would remain
// after the residence time (counted in units of seconds_per_unit seconds).
// It changes only with the step length and the residence time, so the last
// share is kept and a step costs no exp().
class ResidenceLoss {
public:
    explicit ResidenceLoss(double seconds_per_unit) : seconds_per_unit_(seconds_per_unit) {}

    double perStep(int dt, double residence_time) {
        if (dt != dt_ || residence_time != residence_time_) {
            dt_ = dt;
            residence_time_ = residence_time;
            share_ = 1 - std::exp(-(kLn100 / (residence_time * seconds_per_unit_)) * dt);
        }
        return share_;
    }

private:
    static constexpr double kLn100 = 4.605170185988092;  // -ln 0.01

    double seconds_per_unit_;
    int dt_ = 0;
    double residence_time_ = 0, share_ = 0;
};

// Restores from the last row of the table: temperature (written in C, held in
// K), carbon and litter, the columns after day, hour and minute. False when the
// row is too short.
inline bool restoreTemperatureCarbonLitter(const std::vector<std::string>& fields, double& temperature,
                                           double& carbon, double& litter) {
    if (fields.size() < 6) return false;
    temperature = leadingReal(fields[3]) + 273.15;
    carbon = leadingReal(fields[4]);
    litter = leadingReal(fields[5]);
    return true;
}
