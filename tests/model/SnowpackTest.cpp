// Snow on the forest floor (formula set 2): the pack on its own (phase of
// precipitation, heat and water kept through melt, refreeze and outflow) and
// a whole synthetic winter in which snow falls, lies and melts, with the
// site's budgets closed at every step length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "ModelRun.h"
#include "TempDir.h"
#include "driver/Site.h"
#include "physics/Snowpack.h"

TEST(Snowpack, PrecipitationTurnsFromSnowToRainOverTheRange)
{
    const SnowParameters p;  // half at 1 C, over 2 K
    struct Case {
        double ta_c, snow;
    };
    const Case cases[] = {{-20, 1}, {0, 1}, {0.5, 0.75}, {1, 0.5}, {1.5, 0.25}, {2, 0}, {15, 0}};
    for (const auto &[ta_c, snow] : cases)
        EXPECT_NEAR(Snowpack::snowFraction(ta_c + kFreezing, p), snow, 1e-12) << ta_c << " C";
    SnowParameters sharp;
    sharp.rain_snow_range = 0;
    EXPECT_EQ(Snowpack::snowFraction(kFreezing + 0.99, sharp), 1);
    EXPECT_EQ(Snowpack::snowFraction(kFreezing + 1.01, sharp), 0);
}

// A pack under a cold then a warm air, alone over a soil held at 0 C: its
// heat content changes by exactly what enters at the skin less what it
// conducts into the soil, what the snow brings and the latent heat its
// outflow takes; its water by snowfall less outflow and sublimation.
TEST(Snowpack, KeepsItsHeatAndWaterThroughMeltAndRefreeze)
{
    for (double dt : {10.0, 300.0, 1800.0}) {
        SCOPED_TRACE("dt " + std::to_string(dt));
        const SnowParameters p;
        Snowpack pack;
        double water_in = 0, water_out = 0, heat_in = 0, most = 0, melted = 0, refrozen = 0;
        const int steps = static_cast<int>(20 * 86400 / dt);
        for (int k = 0; k < steps; ++k) {
            const double day = k * dt / 86400;
            const double ta = kFreezing + (day < 8 ? -8 : 8) + 6 * std::sin(2 * 3.14159265 * day);
            SnowExchange x;
            x.radiation = (day < 8 ? -20 : 40) + 60 * std::sin(2 * 3.14159265 * day);
            x.heat = 8;
            x.vapour = 0.005;
            x.air_temperature = ta;
            x.air_humidity = 0.003;
            x.soil_temperature = kFreezing;
            x.soil_conductance = 20;
            const double snow = day < 6 ? 3e-4 * dt : 0;  // 26 kg m-2 a day
            const double rain = day > 12 && day < 13 ? 2e-4 * dt : 0;
            const double before = pack.heatContent();
            const double temperature_of_new = std::min(ta, kFreezing);
            pack.receive(snow, pack.present() || snow > 0 ? rain : 0, ta);
            const double taken_rain = pack.present() || snow > 0 ? rain : 0;
            const double mixed = pack.heatContent();
            EXPECT_NEAR(
                mixed - before,
                kIceHeatCapacity * snow * (temperature_of_new - kFreezing) + kLatentHeatOfFusion * taken_rain,
                1e-6 * (1 + std::fabs(before)));
            if (!pack.present())
                continue;
            pack.step(x, dt, p);
            ASSERT_TRUE(std::isfinite(pack.heatContent()) && std::isfinite(pack.skin_temperature)) << k;
            EXPECT_LE(pack.skin_temperature, kFreezing + 1e-9);
            EXPECT_GE(pack.liquid, 0);
            EXPECT_LE(pack.liquid, p.holding * pack.ice + 1e-12);
            // Sublimed ice leaves with its own (sensible) heat, the outflow as liquid at 0 C.
            const double expected = (pack.into_pack - pack.into_soil) * dt - pack.sublimed_heat -
                                    kLatentHeatOfFusion * pack.outflow;
            EXPECT_NEAR(pack.heatContent() - mixed, expected, 1e-6 * (1 + std::fabs(mixed)) + 1e-3) << k;
            water_in += snow + taken_rain;
            water_out += pack.outflow + pack.sublimation * dt;
            heat_in += pack.into_pack * dt;
            most = std::max(most, pack.water());
            (pack.melt > 0 ? melted : refrozen) += std::fabs(pack.melt) * dt;
        }
        EXPECT_NEAR(pack.water(), water_in - water_out, 1e-9 * water_in);
        EXPECT_GT(most, 120);          // the snow lay
        EXPECT_FALSE(pack.present());  // and melted
        EXPECT_GT(melted, 100);
        EXPECT_GT(refrozen, 0.1);  // meltwater refroze in the cold nights
        EXPECT_GT(heat_in, 0);
    }
}

namespace {

// Half-hourly records of a winter: eight cold days with snow showers, then a
// thaw with a rain shower; a daily cycle of weak sunlight.
std::string winterForcing(int days)
{
    std::string text = "# day hour minute ta vpd wind gsr lw rain pressure co2 observed\n";
    for (int k = 0; k <= days * 48; ++k) {
        const int d = 40 + k / 48, hour = k % 48 / 2, minute = k % 2 * 30;
        const double t = k / 48.0;
        const double phase = (hour + minute / 60.0 - 6) / 24 * 2 * 3.14159265;
        const double ta = (t < 8 ? -8 : 6) + 4 * std::sin(phase);
        const double gsr = std::max(0.0, 250 * std::sin(phase));
        const double rain = (t < 6 && hour % 6 == 0) || (t > 12 && t < 12.3) ? 2 : 0;
        std::ostringstream line;
        line << d << ", " << hour << ", " << minute << ", " << ta << ", " << 0.15 << ", " << 2 << ", " << gsr
             << ", " << (t < 8 ? 230 : 300) << ", " << rain << ", " << 99 << ", " << 410 << ", -1";
        text += line.str() + "\n";
    }
    return text;
}

}  // namespace

TEST(SnowOnTheFloor, FallsLiesAndMeltsWithTheBudgetsClosedAtEveryStep)
{
    for (int dt : {10, 60, 300, 1800}) {
        SCOPED_TRACE("_dt " + std::to_string(dt));
        TempDir dir;
        dir.write("forcing.txt", winterForcing(20));
        dir.write("site.par", "_type 0\n_dt " + std::to_string(dt) + "\n_physics 2\n");
        auto site = std::make_unique<Site>();
        ASSERT_TRUE(readForcingData(*site, dir.file("forcing.txt"))) << site->message;
        CoutCapture capture;
        ASSERT_TRUE(site->init(dir.dir()) && site->run()) << site->message;
        site.reset();
        for (const char *table : {"site.csv", "soil.csv", "tree.csv"})
            EXPECT_EQ(firstNonFiniteField(dir.file(table)), "") << table;

        auto soil = readColumns(dir.file("soil.csv"));
        const std::vector<double> &swe = soil["Snow water equivalent"], &day = soil["Day of year"];
        ASSERT_FALSE(swe.empty());
        ASSERT_EQ(day.size(), swe.size());
        double most = 0, at_thaw = 0;
        for (std::size_t k = 0; k < swe.size(); ++k) {
            most = std::max(most, swe[k]);
            if (day[k] == 47)
                at_thaw = swe[k];
        }
        EXPECT_GT(most, 20);       // kg m-2: the showers' snow lay
        EXPECT_GT(at_thaw, 10);    // through the cold days
        EXPECT_EQ(swe.back(), 0);  // and melted in the thaw
        double melt = 0;
        for (double m : soil["Snowmelt"])
            melt += m * 1800;
        EXPECT_GT(melt, 10);

        const double water = expectRecordBudgetsClose(dir.file("site.csv"), 1.0);
        EXPECT_LT(std::fabs(water), 1e-3);
    }
}

// Every winter state is a column a restart reads back: the pack, the frozen
// water of the soil and the leaves' state of acclimation.
TEST(SnowOnTheFloor, RestartKeepsThePackTheFrozenSoilAndTheAcclimation)
{
    TempDir dir;
    dir.write("forcing.txt", winterForcing(7));
    dir.write("site.par", "_type 0\n_dt 300\n_physics 2\n");
    {
        auto first = std::make_unique<Site>();
        ASSERT_TRUE(readForcingData(*first, dir.file("forcing.txt"))) << first->message;
        CoutCapture quiet;
        ASSERT_TRUE(first->init(dir.dir()) && first->run()) << first->message;
    }
    auto soil_row = readColumns(dir.file("soil.csv"));
    auto leaf_row = readColumns(dir.file("tree.leaf.csv"));
    const double swe = soil_row["Snow water equivalent"].back();
    const double frozen = soil_row["frozen share of water 1"].back();
    const double state = leaf_row["State of acclimation"].back();
    ASSERT_GT(swe, 10);
    ASSERT_GT(frozen, 0.1);
    ASSERT_LT(state, 0);

    dir.write("site.par", "_type 0\n_dt 300\n_physics 2\n_restart 1\n");
    auto second = std::make_unique<Site>();
    ASSERT_TRUE(readForcingData(*second, dir.file("forcing.txt")));
    ASSERT_TRUE(second->init(dir.dir())) << second->message;
    const Soil &soil = second->soil;
    EXPECT_NEAR(soil.snow.water(), swe, 1e-4 * swe);
    EXPECT_NEAR(soil.snow.depth, soil_row["Snow depth"].back(), 1e-9);
    EXPECT_NEAR(soil.snow.temperature - kFreezing, soil_row["Snow temperature"].back(), 1e-9);
    EXPECT_NEAR(soil.ice[0] / (soil.ice[0] + soil.W[0]), frozen, 1e-4);
    EXPECT_NEAR(second->tree.foliage.leaf.acclimation.state, state, 1e-9);
    CoutCapture quiet;
    EXPECT_TRUE(second->run()) << second->message;
}

// Snow too thin for a layer of its own takes the top soil layer's heat above
// melting: first to warm it to 0 C, then to melt it, its heat content
// falling by exactly the heat taken less the latent heat its outflow
// carries; all its liquid, and nothing more, leaves as outflow.
TEST(Snowpack, ThinSnowMeltsFromTheSoilsHeatKeepingItsEnergyAndWater)
{
    struct Case {
        double ice, liquid, temperature_c, heat;  // kg m-2, kg m-2, C, J m-2 offered
        double ice_after, used;
    };
    const double lf = kLatentHeatOfFusion, ci = kIceHeatCapacity;
    const Case cases[] = {
        {0.5, 0, -2, 1e6, 0, 0.5 * ci * 2 + 0.5 * lf},  // all of it melts
        {0.5, 0, -2, 1000, 0.5, 1000},                  // only warms
        {0.5, 0.02, 0, 0, 0.5, 0},                      // no heat: the liquid drains
        {0.8, 0, 0, 0.3 * lf, 0.5, 0.3 * lf},           // part melts
        {0.5, 0, -4, 0.5 * ci * 4 + 0.1 * lf, 0.4, 0.5 * ci * 4 + 0.1 * lf},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.ice) + " kg m-2 at " + std::to_string(c.temperature_c) + " C, " +
                     std::to_string(c.heat) + " J m-2");
        Snowpack pack;
        pack.ice = c.ice;
        pack.liquid = c.liquid;
        pack.depth = c.ice / 100;
        pack.temperature = kFreezing + c.temperature_c;
        ASSERT_FALSE(pack.layered());
        const double before = pack.heatContent(), water = pack.water();
        const double used = pack.meltOnSoil(c.heat, 10);
        EXPECT_NEAR(used, c.used, 1e-9 * (1 + c.used));
        EXPECT_NEAR(pack.ice, c.ice_after, 1e-12);
        EXPECT_EQ(pack.liquid, 0);
        EXPECT_NEAR(pack.water() + pack.outflow, water, 1e-12);
        EXPECT_NEAR(pack.heatContent() - before, used - lf * pack.outflow, 1e-6);
        EXPECT_EQ(pack.present(), c.ice_after > 0);
        if (pack.present()) {
            EXPECT_NEAR(pack.depth, c.ice_after / 100, 1e-12);
        }
    }
}

// The thinnest pack that keeps a layer, in air as dry as it gets, a strong
// wind and the sun on it: over a step of any length it sublimates at most
// what it holds, and its water and heat still add up.
TEST(Snowpack, CannotSublimateMoreThanItHolds)
{
    for (double dt : {10.0, 300.0, 1800.0, 86400.0}) {
        SCOPED_TRACE("dt " + std::to_string(dt));
        const SnowParameters p;
        Snowpack pack;
        pack.receive(Snowpack::kLeastLayer * 1.01, 0, kFreezing - 1);
        SnowExchange x;
        x.radiation = 300;
        x.heat = 30;
        x.vapour = 0.5;
        x.air_temperature = kFreezing - 1;
        x.air_humidity = 0;
        x.soil_temperature = kFreezing + 2;
        x.soil_conductance = 20;
        const double water = pack.water(), heat = pack.heatContent();
        pack.step(x, dt, p);
        EXPECT_GT(pack.sublimation, 0);
        EXPECT_LE(pack.sublimation * dt, water * (1 + 1e-12));
        EXPECT_GE(pack.ice, 0);
        EXPECT_GE(pack.liquid, 0);
        EXPECT_NEAR(pack.water() + pack.sublimation * dt + pack.outflow, water, 1e-9);
        EXPECT_NEAR(
            pack.heatContent() - heat,
            (pack.into_pack - pack.into_soil) * dt - pack.sublimed_heat - kLatentHeatOfFusion * pack.outflow,
            1e-6 * (1 + std::fabs(heat)) + 1e-3);
    }
}

namespace {

// Half-hourly records from day 100: a sunny day at 8 C that warms the soil,
// an hour of snow at -1 C bringing `snow` kg m-2, then two days of mild,
// humid air (3 C, near saturation) and overcast nights: the air could
// deposit frost on any surface at 0 C.
std::string thawForcing(double snow)
{
    std::string text = "# day hour minute ta vpd wind gsr lw rain pressure co2 observed\n";
    for (int k = 0; k <= 4 * 48; ++k) {
        const int d = 100 + k / 48, hour = k % 48 / 2, minute = k % 2 * 30;
        const bool snowing = k == 49 || k == 50;
        const double ta = k < 49 ? 8 : k <= 50 ? -1 : 3;
        const double phase = (hour + minute / 60.0 - 6) / 24 * 2 * 3.14159265;
        std::ostringstream line;
        line << d << ", " << hour << ", " << minute << ", " << ta << ", "
             << (k < 49    ? 0.5
                 : k <= 50 ? 0.05
                           : 0.02)
             << ", 2, " << std::max(0.0, 150 * std::sin(phase)) << ", 320, " << (snowing ? snow : 0)
             << ", 99, 410, -1";
        text += line.str() + "\n";
    }
    return text;
}

}  // namespace

// A shower that leaves a film, a thin cover or a pack of its own on a floor
// above 0 C, then mild humid air: the snow melts away within a day of the
// shower and stays gone (frost never builds a pack from nothing), the
// surface is never held at 0 C with no pack, and the budgets close.
TEST(SnowOnTheFloor, AThinPackOnAWarmSoilMeltsAwayWithinADay)
{
    for (double snow : {0.02, 0.5, 3.0}) {
        for (int dt : {10, 1800}) {
            SCOPED_TRACE(std::to_string(snow) + " kg m-2, _dt " + std::to_string(dt));
            TempDir dir;
            dir.write("forcing.txt", thawForcing(snow));
            dir.write("site.par", "_type 0\n_dt " + std::to_string(dt) + "\n_physics 2\n");
            auto site = std::make_unique<Site>();
            ASSERT_TRUE(readForcingData(*site, dir.file("forcing.txt"))) << site->message;
            CoutCapture capture;
            ASSERT_TRUE(site->init(dir.dir()) && site->run()) << site->message;
            site.reset();

            auto soil = readColumns(dir.file("soil.csv"));
            const std::vector<double> &swe = soil["Snow water equivalent"];
            ASSERT_EQ(swe.size(), 4u * 48);
            EXPECT_GT(soil["temperature 1"][47], 0);
            double most = 0;
            for (std::size_t k = 0; k < swe.size(); ++k) {
                most = std::max(most, swe[k]);
                if (k >= 50 + 48) {
                    EXPECT_EQ(swe[k], 0) << "record " << k;
                }
                // No more sublimes in a record than lay at its start and fell in it.
                const double lay = k > 0 ? swe[k - 1] : 0;
                EXPECT_LE(soil["Sublimation"][k] * 1800, lay + soil["Snowfall"][k] * 1800 + 1e-12)
                    << "record " << k;
            }
            EXPECT_LE(most, snow * 1.0001 + 1e-9);  // frost added nothing
            expectRecordBudgetsClose(dir.file("site.csv"), 1.0);
        }
    }
}
