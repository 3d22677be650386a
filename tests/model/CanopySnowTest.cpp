// Snow in the crowns: caught up to a capacity that grows with the areas,
// unloaded by warmth and wind, sublimated into dry air, no water made or lost.
#include "vegetation/CanopySnow.h"

#include <gtest/gtest.h>

#include <cmath>

#include "physics/Snowpack.h"

namespace {

CanopySnowInputs coldStill(double snowfall, double area)
{
    CanopySnowInputs in;
    in.snowfall = snowfall;
    in.meets = 1 - std::exp(-0.5 * area);
    in.area = area;
    in.air_temperature = in.canopy_temperature = 263.15;
    in.wind = 0;
    in.pressure = 100;
    in.air_humidity = 0.622 * iceSaturationVapourPressure(263.15) / 100;  // saturated over ice
    in.vapour = 0.05;
    in.dt = 1800;
    return in;
}

// What one step did to the water: stored change = caught - unloaded -
// sublimated, and what passes below is the snowfall less what was caught
// plus what was unloaded.
void expectConserved(const CanopySnow &s, double before, const CanopySnowInputs &in)
{
    const double scale = 1e-12 * (1 + before + in.snowfall * in.dt);
    EXPECT_NEAR(s.stored - before, (s.caught - s.unloaded - s.sublimation) * in.dt, scale);
    EXPECT_NEAR(s.passed_below, in.snowfall - s.caught + s.unloaded, scale / in.dt);
    EXPECT_GE(s.caught, 0);
    EXPECT_GE(s.unloaded, 0);
    EXPECT_GE(s.sublimation, 0);
    EXPECT_GE(s.stored, 0);
}

}  // namespace

TEST(CanopySnow, CapacityOfHedstromAndPomeroy)
{
    // 6.6 (0.27 + 46 / fresh density) kg m-2 per unit area; fresh snow of
    // 69.0 kg m-3 at -10 C, of 119.2 kg m-3 at 0 C.
    EXPECT_NEAR(CanopySnow::capacity(4, 263.15), 6.6 * (0.27 + 46 / 69.00) * 4, 0.01);
    EXPECT_NEAR(CanopySnow::capacity(1, 273.15), 6.6 * (0.27 + 46 / 119.17), 0.01);
    EXPECT_EQ(CanopySnow::capacity(0, 263.15), 0);
}

TEST(CanopySnow, CatchesUpToCapacityAndPassesTheRest)
{
    // Heavy snowfall on still, cold crowns: the load grows towards the
    // capacity, never beyond; every step conserves the water.
    for (double area : {0.5, 2.0, 6.0}) {
        SCOPED_TRACE(area);
        CanopySnow s;
        const CanopySnowInputs in = coldStill(5.0 / 3600, area);  // 5 mm an hour
        const double most = CanopySnow::capacity(area, in.air_temperature);
        double last = 0;
        for (int k = 0; k < 48; ++k) {
            const double before = s.stored;
            s.step(in);
            expectConserved(s, before, in);
            EXPECT_LE(s.stored, most * (1 + 1e-12));
            EXPECT_GE(s.stored, last);
            last = s.stored;
        }
        EXPECT_GT(s.stored, 0.95 * most);
        // A full crown lets nearly all through.
        EXPECT_GT(s.passed_below, 0.9 * in.snowfall);
    }
    // The first light snowfall: the crowns catch about what meets them.
    CanopySnow first;
    const CanopySnowInputs light = coldStill(0.2 / 3600, 4);
    first.step(light);
    EXPECT_NEAR(first.caught, light.meets * light.snowfall, 0.02 * light.snowfall);
}

TEST(CanopySnow, UnloadsByWarmthAndWindAsCLM5)
{
    // No snowfall, air saturated over ice: the load falls by exp(-rate dt),
    // rate = max(T - 270.15 K, 0) / 1.87e5 + u / 1.56e5 per second.
    struct Case {
        double canopy_temperature, wind, rate;
    } cases[] = {{263.15, 0, 0},
                 {272.15, 0, 2 / 1.87e5},
                 {263.15, 4, 4 / 1.56e5},
                 {276.15, 3, 6 / 1.87e5 + 3 / 1.56e5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.canopy_temperature);
        CanopySnow s;
        s.stored = 10;
        CanopySnowInputs in = coldStill(0, 3);
        in.canopy_temperature = c.canopy_temperature;
        in.air_humidity = 0.622 * iceSaturationVapourPressure(std::min(c.canopy_temperature, 273.15)) / 100;
        in.wind = c.wind;
        s.step(in);
        expectConserved(s, 10, in);
        EXPECT_NEAR(s.stored, 10 * std::exp(-c.rate * in.dt), 1e-9);
        EXPECT_NEAR(s.passed_below, s.unloaded, 1e-15);
    }
    // A load above what the areas now hold falls at once.
    CanopySnow s;
    s.stored = 50;
    const CanopySnowInputs in = coldStill(0, 1);
    s.step(in);
    expectConserved(s, 50, in);
    EXPECT_NEAR(s.stored, CanopySnow::capacity(1, in.air_temperature), 1e-9);
}

TEST(CanopySnow, SublimatesIntoDryAirAtMostItsLoad)
{
    CanopySnow s;
    CanopySnowInputs in = coldStill(0, 3);
    in.air_humidity = 0.5 * 0.622 * iceSaturationVapourPressure(263.15) / 100;
    s.stored = 2;
    s.step(in);
    expectConserved(s, 2, in);
    EXPECT_GT(s.sublimation, 0);
    // Bare crowns and very dry, ventilated air: all of a thin load goes.
    CanopySnow thin;
    thin.stored = 1e-4;
    in.air_humidity = 0;
    in.vapour = 10;
    thin.step(in);
    expectConserved(thin, 1e-4, in);
    EXPECT_EQ(thin.stored, 0);
    EXPECT_NEAR(thin.sublimation * in.dt, 1e-4, 1e-18);
    // Air moister than ice: no frost forms, nothing sublimates.
    CanopySnow wet;
    wet.stored = 2;
    in.air_humidity = 0.01;
    wet.step(in);
    EXPECT_EQ(wet.sublimation, 0);
}

// A load too small to matter, in a step that catches no snow, falls whole to
// the floor instead of unloading a trickle for days; a load being built by
// falling snow, or one that matters, unloads as before. Wind makes the
// exponential unloading slow but not nil.
TEST(CanopySnow, ALeftoverLoadFallsWhole)
{
    struct Case {
        double stored, snowfall;  // kg m-2, kg m-2 s-1
        bool falls_whole;
    };
    const Case cases[] = {{5e-4, 0, true}, {1e-5, 0, true}, {5e-4, 1e-6, false}, {0.5, 0, false}};
    for (const auto &[stored, snowfall, falls_whole] : cases) {
        for (double dt : {10.0, 1800.0}) {
            SCOPED_TRACE(std::to_string(stored) + " kg m-2, snowfall " + std::to_string(snowfall) + ", dt " +
                         std::to_string(dt));
            CanopySnowInputs in = coldStill(snowfall, 3);
            in.wind = 0.5;
            in.dt = dt;
            CanopySnow s;
            s.stored = stored;
            s.step(in);
            expectConserved(s, stored, in);
            if (falls_whole) {
                EXPECT_EQ(s.stored, 0);
                EXPECT_NEAR(s.unloaded * dt, stored, 1e-15);
            } else {
                EXPECT_GT(s.stored, 0.9 * stored);
            }
        }
    }
}

TEST(CanopySnow, CoveredShareGrowsAsTheLoadToTheTwoThirdsPower)
{
    struct Case {
        double stored, most, share;
    };
    const Case cases[] = {
        {0, 10, 0},        // bare crowns
        {1.25, 10, 0.25},  // (1/8)^(2/3)
        {10, 10, 1},       // full
        {15, 10, 1},       // above the capacity (the areas shrank): no more than all
        {1, 0, 0},         // no areas to cover
        {-1e-12, 10, 0},   // a rounding below zero
    };
    for (const Case &c : cases)
        EXPECT_NEAR(CanopySnow::coveredShare(c.stored, c.most), c.share, 1e-12)
            << c.stored << " of " << c.most;
}
