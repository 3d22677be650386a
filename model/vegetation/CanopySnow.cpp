#include "vegetation/CanopySnow.h"

#include <algorithm>
#include <cmath>

#include "physics/Constants.h"
#include "physics/Snowpack.h"

namespace {
// Hedstrom and Pomeroy (1998), Hydrol. Process. 12, 1611-1625: the species'
// mean maximum load per unit area, kg m-2 (pine and spruce).
constexpr double kLoadPerArea = 6.6;
// CLM5 (Lawrence et al. 2019, after Roesch et al. 2001): the crowns unload
// (T - 270.15 K) / 1.87e5 of their snow per second and K, and u / 1.56e5 per
// second and m s-1 of wind.
constexpr double kWarmUnloadingStart = 270.15;   // K
constexpr double kWarmUnloadingTime = 1.87e5;    // s K
constexpr double kWindUnloadingLength = 1.56e5;  // m
// A load this small, with no snow caught in the step, falls whole: its
// exponential unloading would otherwise pass a trickle to the floor for days.
constexpr double kLeastLoad = 1e-3;  // kg m-2
}  // namespace

double CanopySnow::capacity(double area, double air_temperature)
{
    if (!(area > 0))
        return 0;
    return kLoadPerArea * (0.27 + 46 / Snowpack::freshDensity(air_temperature)) * area;
}

double CanopySnow::coveredShare(double stored, double most)
{
    if (!(stored > 0) || !(most > 0))
        return 0;
    return std::pow(std::min(stored / most, 1.0), 2.0 / 3.0);
}

void CanopySnow::step(const CanopySnowInputs &in)
{
    const double dt = in.dt;
    if (!(stored > 0) && !(in.snowfall > 0)) {
        caught = unloaded = sublimation = 0;
        passed_below = in.snowfall;
        return;  // bare crowns and no snow: most of the year
    }
    const double most = capacity(in.area, in.air_temperature);

    // Hedstrom and Pomeroy: the load approaches the capacity exponentially
    // with the snow that meets the crowns; the rest falls through.
    double catch_amount = 0;
    if (most > stored)
        catch_amount = (most - stored) * -std::expm1(-in.meets * in.snowfall * dt / most);
    catch_amount = std::min(catch_amount, in.snowfall * dt);
    stored += catch_amount;

    // Unloading, integrated exactly over the step; a load above the
    // capacity (the areas shrank) falls at once.
    const double rate = std::max(in.canopy_temperature - kWarmUnloadingStart, 0.0) / kWarmUnloadingTime +
                        in.wind / kWindUnloadingLength;
    double unload = stored * -std::expm1(-rate * dt);
    unload = std::max(unload, stored - most);
    stored -= unload;

    // Sublimation from the covered share of the areas into air drier than
    // ice at the foliage's temperature (at most 0 C); no frost forms.
    double sublimed = 0;
    if (stored > 0 && most > 0) {
        const double covered = coveredShare(stored, most);
        const double t_ice = std::min(in.canopy_temperature, kFreezing);
        const double q_ice = kWaterAirMassRatio * iceSaturationVapourPressure(t_ice) / in.pressure;
        const double deficit = std::max(q_ice - in.air_humidity, 0.0);
        sublimed = std::min(covered * in.vapour * deficit * dt, stored);
        stored -= sublimed;
    }

    // What a step without new snow leaves of a load too small to matter
    // falls whole (after sublimation has had its share).
    if (!(catch_amount > 0) && stored < kLeastLoad) {
        unload += stored;
        stored = 0;
    }

    caught = catch_amount / dt;
    unloaded = unload / dt;
    sublimation = sublimed / dt;
    passed_below = in.snowfall - caught + unloaded;
}
