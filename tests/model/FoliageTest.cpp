// Foliage: its parameter file with the leaf-area lines, the seasonal curve,
// the static and dynamic carbon modes, the temperature limits and restart.
#include "vegetation/Foliage.h"

#include <gtest/gtest.h>

#include <cmath>

#include "CanopySite.h"
#include "io/Parameters.h"
#include "physics/Heat.h"

TEST(Foliage, SeasonalCurveAndShedding)
{
    Foliage f;
    f.setSeasonalCurve(6);
    EXPECT_EQ(f.laiOnDay(1), 0.1);
    EXPECT_EQ(f.laiOnDay(109), 0.1);
    EXPECT_EQ(f.laiOnDay(110), 0.1);
    EXPECT_NEAR(f.laiOnDay(139), 0.1 + 29 * 5.9 / 30, 1e-12);
    EXPECT_EQ(f.laiOnDay(140), 6);
    EXPECT_EQ(f.laiOnDay(300), 6);
    EXPECT_NEAR(f.laiOnDay(315), 0.1 + 15 * 5.9 / 30, 1e-12);
    EXPECT_EQ(f.laiOnDay(330), 0.1);
    EXPECT_EQ(f.laiOnDay(365), 0.1);

    for (int d = 1; d <= 365; ++d)
        EXPECT_EQ(f.shedding(d), d >= 300 && d <= 329) << "day " << d;

    // Day 365 looks ahead to day 1, and day 1 compares with day 365.
    f.lai_table[0] = 0.05;
    EXPECT_TRUE(f.shedding(365));
    EXPECT_TRUE(f.shedding(1));
    EXPECT_FALSE(f.shedding(364));
}

TEST(Foliage, DefaultFileIsWrittenAndReadBack)
{
    CanopySite s;
    ASSERT_TRUE(s.init(canopyRecord(1, 0, 0))) << s.site->message;
    const std::vector<std::string> lines = s.lines("tree.foliage.par");
    ASSERT_EQ(lines.size(), 1u + 12 + 365);
    EXPECT_EQ(lines[0], "Parameters (name, value, remark):");
    EXPECT_EQ(lines[1], "_dynamic  0    ->carbon storage mode (0: static; 1: dynamic)");
    EXPECT_EQ(lines[2], "_abs      0.8    ->absorptivity for PAR");
    EXPECT_EQ(lines[4], "_dim      0.1    ->typical leaf with (m)");
    EXPECT_EQ(lines[10], "_rt       30    ->residence time/life expectance (day)");
    EXPECT_EQ(lines[11], "_nirabs   0.425    ->absorptivity for near-infrared");
    EXPECT_EQ(lines[12], "_nirrefl  0.4    ->reflectivity for near-infrared");
    EXPECT_EQ(lines[13], "_lai1     0.1    ->LAI on day 1");
    EXPECT_EQ(lines[13 + 138], "_lai139     5.80333    ->LAI on day 139");
    EXPECT_EQ(lines[13 + 364], "_lai365     0.1    ->LAI on day 365");
    EXPECT_EQ(s.lines("shrub.foliage.par")[13 + 199], "_lai200     3    ->LAI on day 200");

    // A tree starting on day 1 holds the day's prescribed leaf area.
    EXPECT_DOUBLE_EQ(s.site->tree.foliage.carbon, 0.1 / 12);

    // A second run reads the same table and values from the file.
    CanopySite again;
    again.write("tree.foliage.par", s.read("tree.foliage.par"));
    ASSERT_TRUE(again.init(canopyRecord(1, 0, 0)));
    const Foliage &first = s.site->tree.foliage;
    const Foliage &second = again.site->tree.foliage;
    for (int d = 0; d < Foliage::kDays; ++d)
        EXPECT_NEAR(second.lai_table[d], first.lai_table[d], 1e-5);
    EXPECT_EQ(second._sla, 12);
    EXPECT_EQ(second._rt, 30);
}

TEST(Foliage, ShrubStartsFromItsOwnCurve)
{
    CanopySite s;
    ASSERT_TRUE(s.init(canopyRecord(200, 0, 0))) << s.site->message;
    EXPECT_DOUBLE_EQ(s.site->shrub.foliage.carbon, 3.0 / 12);
    EXPECT_DOUBLE_EQ(s.site->tree.foliage.carbon, 6.0 / 12);
}

TEST(Foliage, LeafAreaLines)
{
    struct Case {
        const char *lines;
        bool ok;
        const char *message;  // follows the file path
    };
    const Case cases[] = {
        {"_lai120 2.5\n", true, ""},
        {"_lai120, 2.5\n", true, ""},                                   // commas separate fields here
        {"x_lai120 2.5 ignored\n", true, ""},                           // "_lai" anywhere in the name
        {"_lai0 9\n_lai366 9\n_lai 9\n_lai-4 9\n_laiX 9\n", true, ""},  // no day of the table: ignored
        {"_lai10 -1\n", false, ": Bad _lai value."},
    };
    for (const Case &c : cases) {
        Foliage f;
        TempDir dir;
        const std::string path = dir.write("f.par", std::string("Parameters\n") + c.lines);
        std::string message;
        EXPECT_EQ(readParameters(f.parameterFile(), path, message), c.ok) << c.lines;
        if (!c.ok) {
            EXPECT_EQ(message, path + c.message);
            continue;
        }
        Foliage reference;
        for (int d = 1; d <= Foliage::kDays; ++d) {
            const bool replaced = d == 120 && std::string(c.lines).find("120") != std::string::npos;
            EXPECT_EQ(f.laiOnDay(d), replaced ? 2.5 : reference.laiOnDay(d)) << c.lines << " day " << d;
        }
    }
}

TEST(Foliage, ChecksOfValuesAndTheirSum)
{
    struct Case {
        const char *lines;
        const char *message;  // empty: accepted
    };
    const Case cases[] = {
        {"_abs 0.87\n_refl 0.13\n", ""},
        {"_abs 0.9\n_refl 0.13\n", ": _abs+_refl > 1."},
        {"_abs 1\n", ": Bad _abs value."},
        {"_refl 0\n", ": Bad _refl value."},
        {"_dim 0\n", ": Bad _dim value."},
        {"_sla -1\n", ": Bad _sla value."},
        {"_dmc 0\n", ": Bad _dmc value."},
        {"_litter 0\n", ": Bad _litter value."},
        {"_rd25 0\n", ""},
        {"_rd25 -0.1\n", ": Bad _rd25 value."},
        {"_erd 0\n", ": Bad _erd value."},
        {"_rt 0\n", ": Bad _rt value."},
        {"_dynamic 7\n", ""},
    };
    for (const Case &c : cases) {
        Foliage f;
        TempDir dir;
        const std::string path = dir.write("f.par", c.lines);
        std::string message;
        const bool ok = readParameters(f.parameterFile(), path, message);
        if (*c.message == 0) {
            EXPECT_TRUE(ok) << c.lines << message;
        } else {
            EXPECT_FALSE(ok) << c.lines;
            EXPECT_EQ(message, path + c.message);
        }
    }
}

TEST(Foliage, StaticModeFollowsTheTableAndKeepsTheLitter)
{
    CanopySite s;
    ASSERT_TRUE(s.init(canopyRecord(120, 0, 0))) << s.site->message;
    Site &site = *s.site;
    Foliage &foliage = site.tree.foliage;
    site.soil.upper_temperature = 298;
    site.soil.surface_temperature = 250;  // the skin does not set the litter's temperature
    site.soil.moisture_factor = 0.5;
    foliage.update_carbon(canopyRecord(125), site, site.soil.surface(ConservingFormulas{}), site.tree);
    EXPECT_DOUBLE_EQ(foliage.carbon, foliage.laiOnDay(125) / 12);
    EXPECT_EQ(foliage._litter, 0.1);
    EXPECT_NEAR(foliage.decomposition, 1 * 0.1 * 0.5, 1e-15);

    site.soil.upper_temperature = 308;
    foliage.update_carbon(canopyRecord(126), site, site.soil.surface(ConservingFormulas{}), site.tree);
    EXPECT_GT(foliage.decomposition, 0.05);
    EXPECT_EQ(foliage._litter, 0.1);
}

TEST(Foliage, DynamicModeShedsOnlyWhenTheTableFalls)
{
    CanopySite s;
    s.write("tree.foliage.par", "_dynamic 1\n");
    ASSERT_TRUE(s.init(canopyRecord(200, 0, 0))) << s.site->message;
    Site &site = *s.site;
    Foliage &foliage = site.tree.foliage;
    site.soil.surface_temperature = 298;
    site.soil.moisture_factor = 0;  // no decomposition: the litter changes by shedding only
    foliage.leaf.assimilation = foliage.leaf.dark_respiration = 3;

    const double start = foliage.carbon;
    foliage.update_carbon(canopyRecord(200), site, site.soil.surface(ConservingFormulas{}), site.tree);
    EXPECT_EQ(foliage.carbon, start);

    foliage.update_carbon(canopyRecord(310), site, site.soil.surface(ConservingFormulas{}), site.tree);
    const double shed = (1 - std::exp(-(-std::log(0.01) / (30 * 86400.0)) * 10)) * start;
    EXPECT_NEAR(foliage.carbon, start - shed, 1e-15);
    EXPECT_NEAR(foliage._litter, 0.1 + shed, 1e-15);

    // Net assimilation grows the pool by the foliage's share.
    foliage.leaf.assimilation = 13;
    const double before = foliage.carbon;
    foliage.update_carbon(canopyRecord(200), site, site.soil.surface(ConservingFormulas{}), site.tree);
    EXPECT_NEAR(foliage.carbon, before + 10 * 0.35 * 10 * 1.2e-8, 1e-15);
}

TEST(Foliage, TemperatureStaysWithinFiveKelvinOfTheAirWithTheOriginalFormulas)
{
    CanopySite s;
    ASSERT_TRUE(s.init()) << s.site->message;
    Site &site = *s.site;
    const OriginalFormulas original;
    const ForcingRecord f = canopyRecord();
    Plant &tree = site.tree;
    tree.surface_layer.u1 = 1;

    tree.radiation.foliage_net = 1e7;
    tree.foliage.update_temperature(f, site, tree, original);
    EXPECT_EQ(tree.foliage.temperature, f.ta_k + 5);

    tree.radiation.foliage_net = -1e7;
    tree.foliage.update_temperature(f, site, tree, original);
    EXPECT_EQ(tree.foliage.temperature, f.ta_k - 5);

    // Without leaves the foliage takes the air temperature.
    tree.foliage.carbon = 0;
    tree.foliage.update_temperature(f, site, tree, original);
    EXPECT_EQ(tree.foliage.temperature, f.ta_k);
}

// Formula set 1 sets no limit: the leaves keep every joule they gain, and
// what they gain is what the radiation, sensible and latent heat bring.
TEST(Foliage, HeatGainIsTheNetOfTheFluxes)
{
    CanopySite s;
    ASSERT_TRUE(s.init()) << s.site->message;
    Site &site = *s.site;
    const ForcingRecord f = canopyRecord();
    Plant &tree = site.tree;
    tree.surface_layer.u1 = 1;
    for (double net : {1e5, -1e5, 300.0}) {
        SCOPED_TRACE(net);
        tree.radiation.foliage_net = net;
        tree.foliage.temperature = f.ta_k;
        const double before = tree.foliage.temperature;
        const double capacity =
            tissueHeatCapacity(tree.foliage.carbon, tree.foliage._dmc,
                               tree.interception.wet_fraction[InterceptionWater::FOLIAGE], tree.lai());
        const double sensible =
            2 * f.rho * 1010 * tree.foliage_exchange.heat * tree.lai() * (before - tree.Tc);
        const double latent = (tree.interception.foliage_transpiration +
                               tree.interception.evaporation[InterceptionWater::FOLIAGE]) *
                              2264700;
        tree.foliage.update_temperature(f, site, tree, ConservingFormulas{});
        EXPECT_NEAR(tree.foliage.heat_gain, net - sensible - latent, 1e-9 * std::fabs(net));
        EXPECT_NEAR(tree.foliage.temperature, before + (net - sensible - latent) * 10 / capacity,
                    1e-9 * before);
        if (std::fabs(net) > 1000) {
            EXPECT_GT(std::fabs(tree.foliage.temperature - f.ta_k), 5);
        }
    }
}

TEST(Foliage, RestartFromTheLastRow)
{
    CanopySite s;
    s.write("tree.csv", "1, 1, 0, 15, 0.006, 0, 0, 0, 0, 0\n");
    const std::string foliage_table =
        "# Day of year\n# Hour\n1, 0, 30, 12.5, 0.2, 0.3, 0, 0, 0, 0, 0, 0\n"
        "1, 1, 0, 17.25, 0.41, 0.07, 1, 0, 0, 0, 0, 0\n# a header line after the rows\n\n";
    s.write("tree.foliage.csv", foliage_table);
    // The stem has no table: the site stops there, after the foliage was restored.
    ASSERT_FALSE(s.init(canopyRecord(), 0, 1));
    EXPECT_EQ(s.site->message, "Stem: failed restart from " + s.dir.file("tree.stem.csv") + ".");
    const Foliage &foliage = s.site->tree.foliage;
    EXPECT_DOUBLE_EQ(foliage.temperature, 17.25 + 273.15);
    EXPECT_DOUBLE_EQ(foliage.carbon, 0.41);
    EXPECT_DOUBLE_EQ(foliage._litter, 0.07);
    // The restart failed: no table was replaced, the old rows are still there.
    EXPECT_EQ(s.read("tree.foliage.csv"), foliage_table);
    EXPECT_FALSE(s.exists("site.csv"));

    CanopySite header_only;
    header_only.write("tree.csv", "1, 1, 0, 15, 0.006, 0, 0, 0, 0, 0\n");
    header_only.write("tree.foliage.csv", "# Day of year\n# Hour\n# Minute\n");
    ASSERT_FALSE(header_only.init(canopyRecord(), 0, 1));
    EXPECT_EQ(header_only.site->message,
              "Foliage: failed to restart from " + header_only.dir.file("tree.foliage.csv") + ".");

    CanopySite short_row;
    short_row.write("tree.csv", "1, 1, 0, 15, 0.006\n");
    short_row.write("tree.foliage.csv", "1, 1, 0, 17.25, 0.41\n");
    ASSERT_FALSE(short_row.init(canopyRecord(), 0, 1));
    EXPECT_EQ(short_row.site->message,
              "Foliage: failed to restart from " + short_row.dir.file("tree.foliage.csv") + ".");
}
