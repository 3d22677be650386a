#pragma once
// What the foliage and the stem share: each is a carbon pool that passes
// carbon to a litter pool at a rate set by a residence time (ResidenceLoss,
// physics/Turnover.h), has a temperature of its own, and opens its table with
// temperature, carbon and litter.
#include <string>
#include <vector>

#include "io/NumberFormat.h"
#include "physics/Constants.h"

// Restores from the last row of the table: temperature (written in C, held in
// K), carbon and litter, the columns after day, hour and minute. False when the
// row is too short.
inline bool restoreTemperatureCarbonLitter(const std::vector<std::string> &fields, double &temperature,
                                           double &carbon, double &litter)
{
    if (fields.size() < 6)
        return false;
    temperature = leadingReal(fields[3]) + kFreezing;
    carbon = leadingReal(fields[4]);
    litter = leadingReal(fields[5]);
    return true;
}
