// Rain interception: transpiration of a dry canopy, the limits on
// evaporation, dew and interception, the empty store and a layer without area.
#include "vegetation/InterceptionWater.h"
#include "driver/FormulaSetChoice.h"
#include "physics/SurfaceExchange.h"
#include "physics/Vapour.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

ForcingRecord record()
{
    ForcingRecord f;
    f.ta = 20;
    f.ta_k = 293.15;
    f.pressure = 100;
    f.rho = 1.19;
    return f;
}

InterceptionInputs inputs(double humidity)
{
    InterceptionInputs in;
    in.humidity = humidity;
    in.stomatal = 0.004;
    in.cover = 1;
    in.fpr = 1;
    in.dt = 10;
    return in;
}

WetSurface surface(double area, double t = 293.15)
{
    WetSurface s;
    s.area = area;
    s.temperature = t;
    s.vapour_conductance =
        vapourConductance(5, 0.1, 1.19, OriginalFormulas{});  // a leaf of 0.1 m in 5 m s-1 of wind
    return s;
}

double saturationHumidity(double t_kelvin, double pressure)
{
    return 0.622 * saturationVapourPressure(t_kelvin - 273.15) / pressure;
}

}  // namespace

TEST(InterceptionWater, DryCanopyTranspiresAndPassesNothing)
{
    const ForcingRecord f = record();
    const double q_air = saturationHumidity(293.15, 100) - 0.004;    // drier than the leaves
    const double gv = 0.147 * std::sqrt(5 / 0.1) * 0.018016 / 1.19;  // above its floor
    struct Case {
        int physics;
        double transpiration;
    };
    const Case cases[] = {
        // Stomata in series with the boundary layers of both sides of the leaves.
        {1, 1.19 * 0.004 / (1 / 0.004 + 1 / (2 * 4 * gv))},
        // The original formulas count the leaf area a second time.
        {0, 2 * 4 * 1.19 * 0.004 / (1 / 0.004 + 1 / gv)},
    };
    for (const Case &c : cases) {
        InterceptionWater w;
        const InterceptionInputs in = inputs(q_air);
        ASSERT_TRUE(withFormulaSet(c.physics, [&](auto set) {
            w.intercept(f, in, surface(4), InterceptionWater::FOLIAGE, 0, set);
            return true;
        }));
        EXPECT_EQ(w.passed_below[InterceptionWater::FOLIAGE], 0);
        EXPECT_EQ(w.evaporation[InterceptionWater::FOLIAGE], 0);
        EXPECT_NEAR(w.transpiration(), c.transpiration, 1e-15) << c.physics;
        w.update_stores(10);
        EXPECT_EQ(w.stored[InterceptionWater::FOLIAGE], 0);
    }
}

// The stomatal conductance of the leaf is already per ground area: with a
// boundary layer that offers no resistance, transpiration is rho dq gsv,
// whatever the leaf area.
TEST(InterceptionWater, TranspirationTendsToTheStomatalLimit)
{
    const ForcingRecord f = record();
    const double deficit = 0.004;
    for (double lai : {0.5, 2.0, 6.0}) {
        for (double gsv : {0.001, 0.004, 0.02}) {
            InterceptionInputs in = inputs(saturationHumidity(293.15, 100) - deficit);
            in.stomatal = gsv;
            WetSurface leaves = surface(lai);
            leaves.vapour_conductance = 1e6;  // a boundary layer that offers no resistance
            InterceptionWater w;
            w.intercept(f, in, leaves, InterceptionWater::FOLIAGE, 0, ConservingFormulas{});
            EXPECT_NEAR(w.transpiration(), 1.19 * deficit * gsv, 1e-6 * 1.19 * deficit * gsv)
                << "lai " << lai << ", gsv " << gsv;
        }
    }
}

TEST(InterceptionWater, InterceptionIsBoundedByCoverAndCapacity)
{
    const ForcingRecord f = record();
    InterceptionInputs in = inputs(saturationHumidity(293.15, 100));  // no evaporation
    in.cover = 0.65;
    const double rain = 0.002;  // kg m-2 s-1
    const double lai = 3;

    InterceptionWater w;
    w.intercept(f, in, surface(lai), InterceptionWater::FOLIAGE, 0.65 * rain, ConservingFormulas{});
    const double most = (1 - std::exp(-0.5 * 0.65 * lai)) * 0.65 * rain;
    EXPECT_NEAR(w.interception[0], most, 1e-18);
    EXPECT_NEAR(w.passed_below[0], 0.65 * rain - most, 1e-18);

    // A store above one side's capacity gives a negative interception.
    w.stored[0] = lai * 1.2;
    w.intercept(f, in, surface(lai), InterceptionWater::FOLIAGE, 0.65 * rain, ConservingFormulas{});
    EXPECT_NEAR(w.interception[0], (lai - lai * 1.2) / 10, 1e-15);
    EXPECT_LT(w.interception[0], 0);
}

TEST(InterceptionWater, EvaporationTakesAtMostHalfTheStore)
{
    const ForcingRecord f = record();
    InterceptionWater w;
    w.stored[1] = 0.02;  // a thin film on wet stems in very dry air, over a long step
    InterceptionInputs in = inputs(0.0001);
    in.dt = 3600;
    w.intercept(f, in, surface(1), InterceptionWater::STEM, 0, ConservingFormulas{});
    EXPECT_DOUBLE_EQ(w.evaporation[1], 0.5 * 0.02 / 3600);
    w.update_stores(3600);
    EXPECT_GE(w.stored[1], 0.0);
    EXPECT_LE(w.stored[1], 0.01 + 1e-15);
}

TEST(InterceptionWater, DewFillsAtMostHalfTheFreeRoomAndNeverAnEmptyStore)
{
    const ForcingRecord f = record();
    const double humid = saturationHumidity(293.15, 100) + 0.01;  // air wetter than saturation at the leaf

    InterceptionWater nearly_full;
    nearly_full.stored[0] = 2 * 2 * 0.999;  // LAI 2: capacity 4 kg m-2
    InterceptionInputs long_step = inputs(humid);
    long_step.dt = 3600;
    nearly_full.intercept(f, long_step, surface(2), InterceptionWater::FOLIAGE, 0, ConservingFormulas{});
    EXPECT_DOUBLE_EQ(nearly_full.evaporation[0], -0.5 * (4 - 4 * 0.999) / 3600);
    EXPECT_EQ(nearly_full.transpiration(), 0);

    InterceptionWater empty;
    empty.intercept(f, inputs(humid), surface(2), InterceptionWater::FOLIAGE, 0, ConservingFormulas{});
    EXPECT_LT(empty.evaporation[0], 0);  // reported
    empty.update_stores(10);
    EXPECT_EQ(empty.stored[0], 0);  // but not stored
}

TEST(InterceptionWater, PartWithoutAreaPassesNothingOn)
{
    const ForcingRecord f = record();
    InterceptionWater w;
    w.stored[0] = 0.3;
    w.foliage_transpiration = 1;
    w.intercept(f, inputs(0.005), surface(0), InterceptionWater::FOLIAGE, 0.001, ConservingFormulas{});
    EXPECT_EQ(w.passed_below[0], 0);
    EXPECT_EQ(w.stored[0], 0);
    EXPECT_EQ(w.transpiration(), 0);
    EXPECT_EQ(w.interception[0], 0);
}

TEST(InterceptionWater, DripDrainsTheStoreSlowly)
{
    const ForcingRecord f = record();
    InterceptionWater w;
    w.stored[0] = 3;
    w.intercept(f, inputs(saturationHumidity(293.15, 100)), surface(4), InterceptionWater::FOLIAGE, 0,
                ConservingFormulas{});
    EXPECT_NEAR(w.drip[0], 3.0 / 43200, 1e-15);
    EXPECT_NEAR(w.wet_fraction[0], 3.0 / 8, 1e-15);
    w.update_stores(10);
    EXPECT_NEAR(w.stored[0], 3 + w.interception[0] * 10 - w.drip[0] * 10, 1e-12);
}
