// The whole site's energy and water budgets (formula sets 1 and 2) on the real year:
// net radiation = sensible heat + latent heat (foliage, stems and soil) +
// ground heat flux + heat storage of foliage and stems, record by record;
// precipitation = evapotranspiration + runoff + drainage + storage change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ModelRun.h"
#include "TempDir.h"
#include "driver/Site.h"
#include "io/NumberFormat.h"
#include "io/TextFile.h"

namespace {

// Six significant digits in the tables: values that agree within their rounding.
bool agree(double a, double b, double scale) { return std::fabs(a - b) <= 2e-5 * std::fabs(scale) + 1e-15; }

// The forest-water formulas split the site's evapotranspiration into
// transpiration, interception evaporation (foliage, stems and the crowns' snow) and floor
// evaporation (the soil, or the snowpack's sublimation under snow): in every
// record the three add up to the site's evapotranspiration, and each is the
// components' own term in their tables. Returns the number of records with snow.
int expectEvapotranspirationParts(const TempDir &dir, int type)
{
    auto c = readColumns(dir.file("site.csv"));
    auto soil = readColumns(dir.file("soil.csv"));
    std::vector<std::map<std::string, std::vector<double>>> foliage, stem, crowns;
    for (const std::string layer : {"tree", "shrub"}) {
        if (layer == "shrub" && type != 1)
            continue;
        foliage.push_back(readColumns(dir.file(layer + ".foliage.csv")));
        stem.push_back(readColumns(dir.file(layer + ".stem.csv")));
        crowns.push_back(readColumns(dir.file(layer + ".csv")));
    }
    const std::vector<double> &et = c["Evapotranspiration"], &tr = c["Transpiration"],
                              &ie = c["Interception evaporation"], &fe = c["Floor evaporation"];
    EXPECT_GT(et.size(), 0u);
    EXPECT_EQ(tr.size(), et.size());
    EXPECT_EQ(ie.size(), et.size());
    EXPECT_EQ(fe.size(), et.size());
    EXPECT_EQ(soil["Evaporation"].size(), et.size());
    if (tr.size() != et.size() || ie.size() != et.size() || fe.size() != et.size() ||
        soil["Evaporation"].size() != et.size())
        return 0;
    int snowy = 0, failures = 0;
    for (std::size_t k = 0; k < et.size() && failures < 5; ++k) {
        const double scale = std::fabs(tr[k]) + std::fabs(ie[k]) + std::fabs(fe[k]);
        double transpiration = 0, interception = 0, interception_scale = 0;
        for (std::size_t layer = 0; layer < foliage.size(); ++layer) {
            transpiration += foliage[layer]["Water transpiration"][k];
            const double crown_snow = crowns[layer]["Sublimation from the crowns"][k];
            interception +=
                foliage[layer]["Water evaporation"][k] + stem[layer]["Water evaporation"][k] + crown_snow;
            interception_scale += std::fabs(foliage[layer]["Water evaporation"][k]) +
                                  std::fabs(stem[layer]["Water evaporation"][k]) + std::fabs(crown_snow);
        }
        const bool ok = agree(tr[k] + ie[k] + fe[k], et[k], scale) && agree(tr[k], transpiration, tr[k]) &&
                        agree(ie[k], interception, interception_scale) &&
                        agree(fe[k], soil["Evaporation"][k], fe[k]);
        EXPECT_TRUE(ok) << "record " << k << ": transpiration " << tr[k] << " (foliage " << transpiration
                        << "), interception " << ie[k] << " (foliage, stems and crown snow " << interception
                        << "), floor " << fe[k] << " (soil " << soil["Evaporation"][k]
                        << "), evapotranspiration " << et[k];
        failures += ok ? 0 : 1;
        if (soil["Snow water equivalent"][k] > 0)
            ++snowy;
    }
    return snowy;
}

}  // namespace

TEST(SiteBudget, EnergyAndWaterCloseEveryRecordOfARealYear)
{
    const std::string input = std::string(SHARED_DATA) + "/se-svb-2019.txt";
    if (!pathExists(input))
        GTEST_SKIP() << "real flux data not present: " << input;
    // The budgets close by construction at any step: the default and one
    // step per record.
    // An evergreen tree layer (leaf area 4 all year) holds the winter's
    // snow in its crowns; the default one sheds its leaves.
    struct Case {
        int physics, type, dt;
        bool evergreen;
    };
    const Case cases[] = {{1, 0, 10, false},  {1, 1, 10, false}, {1, 0, 1800, false}, {1, 1, 1800, false},
                          {2, 0, 10, false},  {2, 1, 10, false}, {2, 0, 1800, false}, {2, 1, 1800, false},
                          {2, 0, 1800, true}, {2, 1, 10, true}};
    for (const auto &[physics, type, dt, evergreen] : cases) {
        SCOPED_TRACE("_physics " + std::to_string(physics) + ", _type " + std::to_string(type) + ", _dt " +
                     std::to_string(dt) + (evergreen ? ", evergreen" : ""));
        TempDir dir;
        dir.write("site.par", "_type " + std::to_string(type) + "\n_dt " + std::to_string(dt) +
                                  "\n_physics " + std::to_string(physics) + "\n");
        if (evergreen) {
            std::string leaf_area;
            for (int day = 1; day <= 365; ++day)
                leaf_area += "_lai" + std::to_string(day) + " 4\n";
            dir.write("tree.foliage.par", leaf_area);
        }
        auto site = std::make_unique<Site>();
        ASSERT_TRUE(readForcingData(*site, input)) << site->message;
        CoutCapture capture;
        ASSERT_TRUE(site->init(dir.dir()) && site->run()) << site->message;
        site.reset();
        if (physics == 2) {
            EXPECT_GT(expectEvapotranspirationParts(dir, type), 1000);
        }

        auto c = readColumns(dir.file("site.csv"));
        const std::vector<double> &rn = c["Net radiation"], &h = c["Sensible heat flux"],
                                  &le = c["Letent heat flux"], &g = c["Ground heat flux"],
                                  &storage = c["Canopy heat storage change"];
        ASSERT_EQ(rn.size(), 17519u);
        for (const char *name : {"Sensible heat flux", "Letent heat flux", "Ground heat flux",
                                 "Canopy heat storage change", "Energy balance residual", "Precipitation",
                                 "Evapotranspiration", "Runoff", "Drainage", "Water storage change"})
            ASSERT_EQ(c[name].size(), rn.size()) << name;
        double sum = 0, worst = 0;
        for (std::size_t k = 0; k < rn.size(); ++k) {
            const double residual = rn[k] - h[k] - le[k] - g[k] - storage[k];
            ASSERT_TRUE(std::isfinite(residual)) << "record " << k;
            sum += residual;
            worst = std::max(worst, std::fabs(residual));
            EXPECT_NEAR(residual, c["Energy balance residual"][k], 1e-3 * (1 + std::fabs(rn[k]))) << k;
        }
        EXPECT_LT(std::fabs(sum / rn.size()), 1.0);
        EXPECT_LT(worst, 5.0);

        // The soil's latent heat is part of the site's.
        auto soil = readColumns(dir.file("soil.csv"));
        ASSERT_EQ(soil["Latent heat flux"].size(), rn.size());
        double soil_latent = 0, site_latent = 0;
        for (std::size_t k = 0; k < rn.size(); ++k) {
            soil_latent += soil["Latent heat flux"][k];
            site_latent += le[k];
        }
        EXPECT_GT(soil_latent, 0);
        EXPECT_GT(site_latent, soil_latent);

        // Water over the year and in every record, in kg m-2.
        const std::vector<double> &p = c["Precipitation"], &et = c["Evapotranspiration"],
                                  &runoff = c["Runoff"], &drainage = c["Drainage"],
                                  &stored = c["Water storage change"];
        double precipitation = 0, balance = 0;
        for (std::size_t k = 0; k < p.size(); ++k) {
            const double record = (p[k] - et[k] - runoff[k] - drainage[k] - stored[k]) * 1800;
            EXPECT_LT(std::fabs(record), 1e-3) << "record " << k;
            precipitation += p[k] * 1800;
            balance += record;
        }
        EXPECT_GT(precipitation, 300);
        EXPECT_LT(std::fabs(balance), 0.01);  // mm over the year

        // The forest-water formulas hold snow in the crowns and sublimate
        // some of it: the budgets above close with those terms.
        if (physics == 2) {
            auto tree = readColumns(dir.file("tree.csv"));
            const std::vector<double> &load = tree["Snow in the crowns"];
            ASSERT_EQ(load.size(), rn.size());
            double sublimated = 0;
            for (double e : tree["Sublimation from the crowns"])
                sublimated += e * 1800;
            EXPECT_GT(*std::max_element(load.begin(), load.end()), evergreen ? 10 : 1);
            EXPECT_GT(sublimated, evergreen ? 5 : 0.5);  // mm over the year

            // No soil layer heats beyond what a boreal floor ever reaches: a
            // pack too thin to matter must not hold the surface at 0 C while
            // the sun heats the soil under it with nowhere for the heat to go.
            for (int layer = 1; layer <= 8; ++layer) {
                const std::vector<double> &t = soil["temperature " + std::to_string(layer)];
                ASSERT_EQ(t.size(), rn.size()) << layer;
                const auto hottest = std::max_element(t.begin(), t.end());
                EXPECT_LT(*hottest, 60) << "layer " << layer << ", record " << (hottest - t.begin());
            }
        }
    }
}

// Every component turns evaporation into heat with one latent heat: the
// constant value at 100 C with formula set 1, the air temperature's with set
// 2 (2.501 - 0.002361 T MJ kg-1), so the soil's latent heat over its
// evaporation lies within what the record's air temperatures give.
TEST(SiteBudget, LatentHeatOfVaporisationOfTheFormulaSet)
{
    for (int physics : {1, 2}) {
        SCOPED_TRACE("_physics " + std::to_string(physics));
        TempDir dir;
        dir.write("site.par", "_type 0\n_physics " + std::to_string(physics) + "\n");
        auto site = std::make_unique<Site>();
        ASSERT_TRUE(readForcingData(*site, EXAMPLE_FORCING)) << site->message;
        // Each record's range of air temperature over its steps (C): a line from
        // the mean with the last record to the middle value that gives the
        // record's mean, and on to the mean with the next.
        std::vector<std::pair<double, double>> air;
        const std::vector<ForcingRecord> &records = site->forcing;
        for (std::size_t k = 1; k < records.size(); ++k) {
            const double now = records[k].ta, next = k + 1 < records.size() ? records[k + 1].ta : now;
            const double start = (records[k - 1].ta + now) / 2, end = (now + next) / 2;
            const double middle = 2 * now - (start + end) / 2;
            air.emplace_back(std::min({start, middle, end}), std::max({start, middle, end}));
        }
        CoutCapture capture;
        ASSERT_TRUE(site->init(dir.dir()) && site->run()) << site->message;
        site.reset();

        auto soil = readColumns(dir.file("soil.csv"));
        const std::vector<double> &e = soil["Evaporation"], &le = soil["Latent heat flux"];
        ASSERT_EQ(e.size(), air.size());
        int compared = 0;
        for (std::size_t k = 0; k < e.size(); ++k) {
            if (!(std::fabs(e[k]) > 1e-6))
                continue;  // too few digits in the table
            ++compared;
            const double latent = le[k] / e[k];
            if (physics == 1) {
                EXPECT_NEAR(latent, 2264700, 2264700 * 1e-4) << "record " << k;
            } else {
                EXPECT_GE(latent, 2.501e6 - 2361 * air[k].second - 2264700 * 1e-4) << "record " << k;
                EXPECT_LE(latent, 2.501e6 - 2361 * air[k].first + 2264700 * 1e-4) << "record " << k;
            }
        }
        EXPECT_GT(compared, 100);
    }
}

// Four days of winter: snow falls each afternoon on a floor that sublimates
// and melts a little at noon, and rain falls on the last day, on both site
// types at the default step and at one step per record.
TEST(SiteBudget, EvapotranspirationPartsAddUpUnderSnow)
{
    std::string forcing = "# day hour minute ta vpd wind gsr lw rain pressure co2 observed\n";
    for (int k = 0; k < 4 * 48; ++k) {
        const int hour = k % 48 / 2, minute = k % 2 * 30, day = 40 + k / 48;
        const double phase = (hour + minute / 60.0 - 6) / 24 * 2 * 3.14159265;
        const double ta = (day == 43 ? 2 : -4) + 5 * std::sin(phase);
        const double rain = hour >= 14 && hour < 17 ? 1.2 : 0;
        std::ostringstream line;
        line << day << ", " << hour << ", " << minute << ", " << ta << ", " << 0.2 << ", " << 3 << ", "
             << std::max(0.0, 350 * std::sin(phase)) << ", " << 260 << ", " << rain << ", " << 99.5 << ", "
             << 410 << ", " << -9999 << "\n";
        forcing += line.str();
    }
    for (int type : {0, 1})
        for (int dt : {10, 1800}) {
            SCOPED_TRACE("_type " + std::to_string(type) + ", _dt " + std::to_string(dt));
            TempDir dir;
            const std::string input = dir.write("forcing.txt", forcing);
            dir.write("site.par",
                      "_type " + std::to_string(type) + "\n_dt " + std::to_string(dt) + "\n_physics 2\n");
            auto site = std::make_unique<Site>();
            ASSERT_TRUE(readForcingData(*site, input)) << site->message;
            CoutCapture capture;
            ASSERT_TRUE(site->init(dir.dir()) && site->run()) << site->message;
            site.reset();
            EXPECT_GT(expectEvapotranspirationParts(dir, type), 100);
            // The floor's part is the pack's sublimation under snow.
            auto soil = readColumns(dir.file("soil.csv"));
            double sublimation = 0;
            for (double s : soil["Sublimation"])
                sublimation += std::fabs(s);
            EXPECT_GT(sublimation, 0);
        }
}
