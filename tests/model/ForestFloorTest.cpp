// The forest floor of formula set 2: the air under a canopy shelters the
// floor the more the denser the canopy, and the leaf litter on the soil holds
// water of its own and slows the soil's evaporation, with every drop counted
// in the site's budgets and its water read back by a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ModelRun.h"
#include "TempDir.h"
#include "driver/Site.h"
#include "physics/UnderCanopy.h"

namespace {

// Ten summer days with a daily course of sun and air temperature, and a
// shower of 4 mm h-1 for three hours on the morning of the third.
std::string summerForcing()
{
    std::string text = "# day hour minute ta vpd wind gsr lw rain pressure co2 observed\n";
    for (int k = 0; k <= 10 * 48; ++k) {
        const int d = 180 + k / 48, hour = k % 48 / 2, minute = k % 2 * 30;
        const double phase = (hour + minute / 60.0 - 6) / 24 * 2 * 3.14159265;
        const double ta = 16 + 6 * std::sin(phase);
        const double gsr = std::max(0.0, 700 * std::sin(phase));
        const double rain = k / 48 == 2 && hour >= 6 && hour < 9 ? 4 : 0;
        std::ostringstream line;
        line << d << ", " << hour << ", " << minute << ", " << ta << ", "
             << 0.3 + 0.8 * std::max(0.0, std::sin(phase)) << ", 2, " << gsr << ", 320, " << rain
             << ", 99, 410, -1";
        text += line.str() + "\n";
    }
    return text;
}

double sum(const std::vector<double> &v)
{
    double s = 0;
    for (double x : v)
        s += x;
    return s;
}

}  // namespace

// The floor's conductance falls from that of bare ground to the dense
// canopy's as the canopy's leaf and stem area grows, at any wind; the litter
// adds a resistance to the soil's vapour that grows with its area.
TEST(UnderCanopy, ShelterGrowsWithTheCanopyAndTheLitter)
{
    const double z0 = 0.01;
    for (double ustar : {0.1, 0.3, 1.0}) {
        SCOPED_TRACE("u* " + std::to_string(ustar));
        const double bare = 0.4 / 0.13 * std::pow(z0 * ustar / 1.5e-5, -0.45) * ustar;
        EXPECT_NEAR(underCanopyConductance(0, z0, ustar), bare, 1e-12 * bare);
        double previous = bare * 1.0000001;
        for (double area : {0.0, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0}) {
            const double g = underCanopyConductance(area, z0, ustar);
            EXPECT_LT(g, previous) << "area " << area;
            previous = g;
        }
        // A closed canopy leaves the dense coefficient, 0.004, and a
        // resistance of the order of hundreds of seconds per metre.
        EXPECT_NEAR(underCanopyConductance(16, z0, ustar), 0.004 * ustar, 1e-6 * ustar);
        EXPECT_GT(1 / underCanopyConductance(16, z0, ustar), 200);

        EXPECT_EQ(litterVapourResistance(0, ustar), 0);
        double resistance = 0;
        for (double litter : {0.25, 0.5, 1.0, 2.0}) {
            const double r = litterVapourResistance(litter, ustar);
            EXPECT_GT(r, resistance) << "litter " << litter;
            EXPECT_LT(r, 1 / (0.004 * ustar));
            resistance = r;
        }
    }
}

// The same summer days under the same canopy with almost no leaf litter, the
// default and three times as much: the more litter, the less the soil below
// it evaporates; the litter fills with the shower up to what it holds and
// dries out again; the site's water and energy budgets close in every record
// at a short step and at one step per record.
TEST(ForestFloor, LitterHoldsWaterAndSlowsTheSoilsEvaporation)
{
    for (int dt : {60, 1800}) {
        double soil_evaporation_before = 1e9;
        for (double litter_carbon : {1e-6, 0.1, 0.3}) {  // kgC m-2
            SCOPED_TRACE("_dt " + std::to_string(dt) + ", leaf litter " + std::to_string(litter_carbon));
            TempDir dir;
            dir.write("forcing.txt", summerForcing());
            dir.write("site.par", "_type 0\n_dt " + std::to_string(dt) + "\n_physics 2\n");
            dir.write("tree.foliage.par", "Parameters:\n_litter " + std::to_string(litter_carbon) + "\n");
            auto site = std::make_unique<Site>();
            ASSERT_TRUE(readForcingData(*site, dir.file("forcing.txt"))) << site->message;
            CoutCapture capture;
            ASSERT_TRUE(site->init(dir.dir()) && site->run()) << site->message;
            const double capacity =
                site->soil._litcap * 2 * litter_carbon;  // kg m-2, dry mass twice the carbon
            site.reset();
            for (const char *table : {"site.csv", "soil.csv"})
                EXPECT_EQ(firstNonFiniteField(dir.file(table)), "") << table;

            auto soil = readColumns(dir.file("soil.csv"));
            const std::vector<double> &held = soil["Litter water"], &day = soil["Day of year"];
            ASSERT_EQ(held.size(), day.size());
            ASSERT_FALSE(held.empty());
            double most = 0;
            for (std::size_t k = 0; k < held.size(); ++k) {
                EXPECT_GE(held[k], 0) << "record " << k;
                EXPECT_LE(held[k], capacity * (1 + 1e-9)) << "record " << k;
                most = std::max(most, held[k]);
            }
            if (litter_carbon > 0.01) {
                EXPECT_GT(most, 0.9 * capacity);         // the shower filled it
                EXPECT_LT(held.back(), 0.5 * capacity);  // a week of sun dried it
                EXPECT_GT(sum(soil["Litter evaporation"]), 0);
            }
            const double soil_evaporation = sum(soil["Evaporation"]) - sum(soil["Litter evaporation"]);
            EXPECT_LT(soil_evaporation, soil_evaporation_before);
            // The default litter's resistance is of the order of the air's
            // under the canopy: it cuts the soil's evaporation by a quarter.
            if (litter_carbon == 0.1) {
                EXPECT_LT(soil_evaporation, 0.85 * soil_evaporation_before);
            }
            soil_evaporation_before = soil_evaporation;

            const double water = expectRecordBudgetsClose(dir.file("site.csv"), dt == 1800 ? 2.0 : 0.2);
            EXPECT_LT(std::fabs(water), 1e-3);
        }
    }
}

// The litter's water is a state the soil table keeps and a restart reads back.
TEST(ForestFloor, RestartKeepsTheLittersWater)
{
    TempDir dir;
    std::string forcing = summerForcing();
    // Up to the shower's end: the litter is wet.
    std::istringstream lines(forcing);
    std::string line, wet;
    for (int k = 0; std::getline(lines, line) && k <= 1 + 2 * 48 + 19; ++k)
        wet += line + "\n";
    dir.write("forcing.txt", wet);
    dir.write("site.par", "_type 0\n_dt 300\n_physics 2\n");
    {
        auto first = std::make_unique<Site>();
        ASSERT_TRUE(readForcingData(*first, dir.file("forcing.txt"))) << first->message;
        CoutCapture quiet;
        ASSERT_TRUE(first->init(dir.dir()) && first->run()) << first->message;
    }
    const double held = readColumns(dir.file("soil.csv"))["Litter water"].back();
    ASSERT_GT(held, 0.1);

    dir.write("forcing.txt", forcing);
    dir.write("site.par", "_type 0\n_dt 300\n_physics 2\n_restart 1\n");
    auto second = std::make_unique<Site>();
    ASSERT_TRUE(readForcingData(*second, dir.file("forcing.txt")));
    ASSERT_TRUE(second->init(dir.dir())) << second->message;
    EXPECT_NEAR(second->soil.litter_water, held, 1e-6 * held);
}
