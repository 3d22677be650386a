// The canopy's backward-Euler energy balance: whatever the step, each
// tissue's heat gain is its net radiation less the sensible and latent heat
// it gives off at the step's end, the canopy air passes on what it receives,
// the intercepted water stays within its store, and a long step lands near
// where many short ones go.
#include <gtest/gtest.h>

#include <cmath>

#include "physics/Constants.h"
#include "physics/Vapour.h"
#include "vegetation/CanopyEnergy.h"

namespace {

constexpr double kPressure = 100;

// A summer foliage (small heat capacity, wet or dry) and stems (large heat
// capacity) under air at 20 C and 60 % relative humidity.
struct Setting {
    double leaf_capacity, wet, store;  // J m-2 K-1; wetted share; water held, kg m-2
};

TissueExchange leaves(const Setting &s, double t)
{
    TissueExchange x;
    x.temperature = t;
    x.capacity = s.leaf_capacity;
    x.net_radiation = 450;
    x.heat = 400;
    x.wet_vapour = s.wet * 30;
    x.dew_vapour = (1 - s.wet) * 30;
    x.dry_vapour = (1 - s.wet) * 4;
    x.max_evaporation = s.store / 1800;
    x.max_dew = 1;
    x.saturation = saturationVapourPressureAtKelvin(t);
    return x;
}

TissueExchange stems(double t)
{
    TissueExchange x;
    x.temperature = t;
    x.capacity = 40000;
    x.net_radiation = 60;
    x.heat = 60;
    x.saturation = saturationVapourPressureAtKelvin(t);
    return x;
}

CanopyAirLinks airAbove()
{
    CanopyAirLinks air;
    air.pressure = kPressure;
    const double ta = 293.15;
    const double qa = 0.6 * 0.622 * saturationVapourPressureAtKelvin(ta) / kPressure;
    air.heat = 1.2 * 1010 * 0.05;
    air.heat_source = air.heat * ta + 20;  // and 20 W m-2 from the soil
    air.vapour = 1.2 * 0.05;
    air.vapour_source = air.vapour * qa + 2e-5;
    return air;
}

// Steps the two tissues n times over `seconds`; returns the last result.
CanopyEnergyResult run(const Setting &s, double seconds, int n)
{
    double t_leaf = 291, t_stem = 290, store = s.store;
    CanopyEnergyResult r;
    for (int k = 0; k < n; ++k) {
        const Setting now{s.leaf_capacity, s.wet, store};
        const TissueExchange tissue[2] = {leaves(now, t_leaf), stems(t_stem)};
        r = solveCanopyEnergy(tissue, airAbove(), seconds / n);
        t_leaf = r.tissue[0].temperature;
        t_stem = r.tissue[1].temperature;
        store -= r.tissue[0].evaporation * seconds / n;
    }
    return r;
}

}  // namespace

TEST(CanopyEnergy, EveryStepClosesTheTissuesAndTheCanopyAir)
{
    const Setting settings[] = {{100, 0, 0}, {6000, 0, 0}, {6000, 0.4, 1}, {6000, 0.4, 0.002}};
    for (const Setting &s : settings)
        for (double dt : {10.0, 60.0, 1800.0}) {
            SCOPED_TRACE("capacity " + std::to_string(s.leaf_capacity) + ", store " +
                         std::to_string(s.store) + ", dt " + std::to_string(dt));
            const TissueExchange tissue[2] = {leaves(s, 291), stems(290)};
            const CanopyAirLinks air = airAbove();
            const CanopyEnergyResult r = solveCanopyEnergy(tissue, air, dt);
            double received = 0;
            for (int j = 0; j < 2; ++j) {
                const TissueFluxes &out = r.tissue[j];
                const double latent = kLatentHeat * (out.evaporation + out.transpiration);
                EXPECT_NEAR(out.heat_gain, tissue[j].net_radiation - out.sensible - latent, 1e-9);
                EXPECT_NEAR(out.heat_gain,
                            tissue[j].capacity * (out.temperature - tissue[j].temperature) / dt,
                            1e-6 * (1 + std::fabs(out.heat_gain)));
                EXPECT_NEAR(out.sensible, tissue[j].heat * (out.temperature - r.air_temperature), 1e-6);
                // The store gives at most what it holds.
                EXPECT_LE(out.evaporation, tissue[j].max_evaporation * (1 + 1e-12));
                received += out.sensible;
            }
            // What the air receives it passes on upwards.
            EXPECT_NEAR(air.heat * r.air_temperature - (air.heat_source - 20), received + 20, 1e-6);
        }
}

TEST(CanopyEnergy, LongStepsLandNearWhereManyShortOnesGo)
{
    for (const Setting &s : {Setting{100, 0, 0}, Setting{6000, 0.4, 1}}) {
        SCOPED_TRACE(s.leaf_capacity);
        const CanopyEnergyResult fine = run(s, 1800, 180);
        const CanopyEnergyResult minute = run(s, 1800, 30);
        const CanopyEnergyResult coarse = run(s, 1800, 1);
        // The leaves settle within seconds and follow the stems and the air.
        // The stems (40 kJ m-2 K-1, about ten minutes to settle) take a
        // backward-Euler step: of a warming that 180 short steps carry
        // through, one step of the record makes about three quarters.
        for (const CanopyEnergyResult *r : {&minute, &coarse}) {
            const double tolerance = r == &minute ? 0.05 : 0.25;
            EXPECT_NEAR(r->tissue[0].temperature, fine.tissue[0].temperature, tolerance);
            EXPECT_NEAR(r->air_temperature, fine.air_temperature, tolerance);
            EXPECT_NEAR(r->tissue[1].temperature, fine.tissue[1].temperature, 3 * tolerance);
        }
        EXPECT_TRUE(std::isfinite(coarse.air_humidity));
    }
}
