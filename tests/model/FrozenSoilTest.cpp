// Frozen soil (formula set 2): water below its freezing point turns to ice
// that does not flow. The same heavy rain on the same soil soaks into the
// layers below the top when the ground is thawed, and passes none of its
// water down when it is frozen (the rain stays liquid: the rain-snow
// temperature is set far below the air's).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "ModelRun.h"
#include "TempDir.h"
#include "driver/Site.h"

namespace {

// Twenty days at a steady air temperature (C), dry but for six hours of
// 10 mm h-1 on the 16th.
std::string steadyForcing(double ta)
{
    std::string text = "# day hour minute ta vpd wind gsr lw rain pressure co2 observed\n";
    for (int k = 0; k <= 20 * 48; ++k) {
        const int d = 20 + k / 48, hour = k % 48 / 2, minute = k % 2 * 30;
        const double rain = k / 48 == 15 && hour >= 8 && hour < 14 ? 10 : 0;
        std::ostringstream line;
        line << d << ", " << hour << ", " << minute << ", " << ta << ", 0.1, 2, 0, " << (ta < 0 ? 200 : 330)
             << ", " << rain << ", 99, 410, -1";
        text += line.str() + "\n";
    }
    return text;
}

// The water, liquid and frozen, of the two layers below the top one (kg
// m-2) in each row of soil.csv: the deeper layers, unfrozen under a short
// cold spell, move water among themselves whatever falls on the top.
std::vector<double> waterBelowTop(const std::string &path)
{
    auto c = readColumns(path);
    const double dz[] = {0.05, 0.1, 0.2};
    std::vector<double> water(c["water content 1"].size(), 0.0);
    for (int layer = 2; layer <= 3; ++layer) {
        const std::vector<double> &theta = c["water content " + std::to_string(layer)];
        const std::vector<double> &frozen = c["frozen share of water " + std::to_string(layer)];
        EXPECT_EQ(frozen.size(), theta.size());
        for (std::size_t k = 0; k < theta.size() && k < frozen.size(); ++k)
            water[k] += theta[k] * dz[layer - 1] * 1000 / (1 - frozen[k]);
    }
    return water;
}

}  // namespace

TEST(FrozenSoil, AFrozenLayerPassesNoWater)
{
    struct Case {
        double ta;
        bool frozen;
    };
    for (const auto &[ta, frozen] : {Case{10, false}, Case{-15, true}}) {
        for (int dt : {60, 1800}) {
            SCOPED_TRACE("air " + std::to_string(ta) + " C, _dt " + std::to_string(dt));
            TempDir dir;
            dir.write("forcing.txt", steadyForcing(ta));
            dir.write("site.par", "_type 0\n_dt " + std::to_string(dt) + "\n_physics 2\n");
            dir.write("soil.par", "Parameters:\n_tsnow -60\n");
            auto site = std::make_unique<Site>();
            ASSERT_TRUE(readForcingData(*site, dir.file("forcing.txt"))) << site->message;
            CoutCapture capture;
            ASSERT_TRUE(site->init(dir.dir()) && site->run()) << site->message;
            site.reset();
            EXPECT_EQ(firstNonFiniteField(dir.file("soil.csv")), "");

            auto c = readColumns(dir.file("soil.csv"));
            const std::size_t before = 15 * 48 - 1, after = 17 * 48 - 1;  // the ends of days 15 and 17
            ASSERT_GT(c["frozen share of water 2"].size(), after);
            const std::vector<double> below = waterBelowTop(dir.file("soil.csv"));
            const double soaked = below[after] - below[before];
            if (frozen) {
                for (const char *layer : {"1", "2", "3"})
                    EXPECT_GT(c[std::string("frozen share of water ") + layer][before], 0.5) << layer;
                EXPECT_LT(std::fabs(soaked), 0.05) << "kg m-2 passed the frozen top layer";
            } else {
                EXPECT_EQ(c["frozen share of water 1"][before], 0);
                EXPECT_GT(soaked, 5) << "kg m-2 into the thawed layers below the top";
            }
        }
    }
}
