#include "vegetation/InterceptionWater.h"

#include <algorithm>
#include <cmath>

#include "physics/Constants.h"
#include "physics/SurfaceExchange.h"
#include "physics/Vapour.h"
#include "vegetation/Plant.h"

namespace {
constexpr double kDrainTime = 43200;            // s, time constant of drip from the store
constexpr double kSideCapacity = 0.001 * 1000;  // kg of water per m2 of surface and side
}

template <class Set>
void InterceptionWater::intercept(const ForcingRecord &f, const SiteContext &site, const Plant &plant,
                                  int part, double input, Set set)
{
    InterceptionInputs in;
    in.humidity = plant.qc;
    in.stomatal = plant.foliage.leaf.surface_conductance;
    in.cover = plant.cover_fraction();
    in.fpr = plant._fpr;
    in.clumping = plant._clump;
    in.dt = site._dt;
    WetSurface s;
    if (part == FOLIAGE) {
        s.area = plant.lai();
        s.temperature = plant.foliage.temperature;
        s.vapour_conductance = plant.foliage_exchange.vapour;
    } else {
        s.area = plant.sai();
        s.temperature = plant.stem.temperature;
        s.vapour_conductance = plant.stem_exchange.vapour;
    }
    intercept(f, in, s, part, input, set);
}

// The original formulas count the leaf area twice.
double InterceptionWater::foliageTranspiration(double wet, double a, double rho, double deficit,
                                               double stomatal, double gv, OriginalFormulas)
{
    return (1 - wet) * 2 * a * rho * deficit / (1 / stomatal + 1 / gv);
}

double InterceptionWater::foliageTranspiration(double wet, double a, double rho, double deficit,
                                               double stomatal, double gv, ConservingFormulas)
{
    return (1 - wet) * rho * deficit * dryFoliageConductance(stomatal, gv, a);
}

template <class Set>
void InterceptionWater::intercept(const ForcingRecord &f, const InterceptionInputs &in, const WetSurface &s,
                                  int part, double x, Set set)
{
    const double a = s.area;
    const double dt = in.dt;
    const double gv = s.vapour_conductance;

    if (a == 0) {
        wet_fraction[part] = evaporation[part] = stored[part] = 0;
        drip[part] = interception[part] = passed_below[part] = 0;
        if (part == FOLIAGE)
            foliage_transpiration = 0;
        return;
    }

    const double capacity = InterceptionWater::capacity(part, a);
    double &w = stored[part];
    wet_fraction[part] = w / capacity;
    const double wet = wet_fraction[part];
    const double deficit =
        kWaterAirMassRatio * saturationVapourPressureOf(part, s.temperature) / f.pressure - in.humidity;

    double e;
    if (deficit >= 0) {
        e = wet * a * 2 * gv * deficit * f.rho;
        e = std::min(e, 0.5 * w / dt);  // at most half the store in one step
        if (part == FOLIAGE)
            foliage_transpiration = foliageTranspiration(wet, a, f.rho, deficit, in.stomatal, gv, set);
    } else {
        e = (1 - wet) * a * 2 * gv * deficit * f.rho;
        e = -std::min(-e, 0.5 * (capacity - w) / dt);  // dew fills at most half the free room
        if (part == FOLIAGE)
            foliage_transpiration = 0;
    }
    evaporation[part] = e;
    drip[part] = std::max((w - dt * e) / kDrainTime, 0.0);
    double i = (1 - uncaught_[part](-rainExtinction(in, set) * a)) * in.fpr * x;
    i = std::min(i, (a * kSideCapacity - w) / dt);  // fills one side's capacity at most
    interception[part] = i;
    passed_below[part] = x - i + drip[part];
}

void InterceptionWater::update_stores(int dt)
{
    for (int part = 0; part < 2; ++part) {
        double &w = stored[part];
        const double loss = std::min((drip[part] + evaporation[part]) * dt, w);
        if (w > 0)
            w = w + interception[part] * dt - loss;
        else
            w = interception[part] * dt;  // dew is not added to an empty store
        if (w < 0)
            w = 0;
    }
}

double InterceptionWater::capacity(int, double area) { return 2 * area * kSideCapacity; }

void InterceptionWater::update_stores_in_step(int dt)
{
    for (int part = 0; part < 2; ++part) {
        double &w = stored[part];
        w += (interception[part] - drip[part] - evaporation[part]) * dt;
        if (w < 0)
            w = 0;  // rounding only
    }
}

#define CANOPIA_INSTANTIATE(Set)                                                                          \
    template void InterceptionWater::intercept(const ForcingRecord &, const SiteContext &, const Plant &, \
                                               int, double, Set);                                         \
    template void InterceptionWater::intercept(const ForcingRecord &, const InterceptionInputs &,         \
                                               const WetSurface &, int, double, Set);
CANOPIA_FORMULA_SETS(CANOPIA_INSTANTIATE)
#undef CANOPIA_INSTANTIATE
