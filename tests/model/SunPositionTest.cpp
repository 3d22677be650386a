// The sun's elevation over a day and the direct share of the global radiation.
#include "physics/SunPosition.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
constexpr double kDegree = 3.14159265358979323846 / 180;
}

TEST(SunPosition, HighestAtSolarNoonAsAlmanacsGiveIt)
{
    // Noon elevation 90 - latitude + declination; solar noon at the clock's
    // 12 + utc offset - longitude / 15 - equation of time (minutes: -1.6 on
    // 21 June, -14.2 on 11 February, +16.4 on 3 November).
    struct Case {
        double latitude, longitude, utc;
        int day;
        double elevation, noon;
    } cases[] = {
        {64.26, 19.77, 1, 172, 90 - 64.26 + 23.44, 12 + 1 - 19.77 / 15 + 1.6 / 60},
        {45, 0, 0, 307, 90 - 45 - 15.1, 12 - 16.4 / 60},
        {-33.9, 151.2, 10, 42, 90 - 33.9 + 14.2, 12 + 10 - 151.2 / 15 + 14.2 / 60},
        {0, -60, -4, 80, 90 - 0.2, 12 - 4 + 60 / 15.0 + 7.5 / 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.latitude);
        SitePlace place{c.latitude, c.longitude, c.utc};
        double best = -2, best_hour = 0;
        for (int minute = 0; minute < 24 * 60; ++minute) {
            const double hours = minute / 60.0;
            const double s = sunElevationSine(place, c.day, hours);
            if (s > best) {
                best = s;
                best_hour = hours;
            }
        }
        EXPECT_NEAR(std::asin(best) / kDegree, c.elevation, 0.6);
        EXPECT_NEAR(best_hour, c.noon, 3 / 60.0);
    }
    // The polar night: no sunrise at 70 N on 21 December.
    for (int hour = 0; hour < 24; ++hour)
        EXPECT_LT(sunElevationSine({70, 20, 1}, 355, hour), 0);
}

TEST(SunPosition, DirectShareFollowsTheClearnessIndex)
{
    // Erbs et al. (1982): diffuse fraction 0.991 at a clearness index of
    // 0.1, 0.66 at 0.5, 0.165 above 0.8; no beam without sun or light.
    const double top = 1361 * (1 + 0.033 * std::cos(2 * 3.14159265358979323846 * 172 / 365));
    struct Case {
        double kt, sine, beam;
    } cases[] = {{0.1, 1, 0.009}, {0.5, 1, 0.3405}, {0.5, 0.5, 0.3405}, {0.9, 1, 0.835}, {0.3, 0.03, 0.0514}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kt);
        const double global = c.kt * top * std::max(c.sine, 0.05);
        // A sun below some 2.9 degrees counts as that high.
        EXPECT_NEAR(beamShare(global, c.sine, 172), c.beam, 1e-3);
    }
    EXPECT_EQ(beamShare(300, 0, 172), 0);
    EXPECT_EQ(beamShare(300, -0.2, 172), 0);
    EXPECT_EQ(beamShare(0, 0.8, 172), 0);
}
