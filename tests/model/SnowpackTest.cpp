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

        auto c = readColumns(dir.file("site.csv"));
        double worst_energy = 0, water = 0;
        for (std::size_t k = 0; k < c["Net radiation"].size(); ++k) {
            worst_energy = std::max(worst_energy, std::fabs(c["Energy balance residual"][k]));
            const double record = c["Water balance residual"][k] * 1800;
            EXPECT_LT(std::fabs(record), 1e-4) << "record " << k;
            water += record;
        }
        EXPECT_LT(worst_energy, 1.0);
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
