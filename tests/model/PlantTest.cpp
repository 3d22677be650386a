// The canopy layer: its parameter file and checks, the height chain, cover
// and element size, the boundaries of the first step, the canopy-air limits,
// the water passed below, the contributions to the site sums, restart and
// whole runs.
#include "vegetation/Plant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "CanopySite.h"
#include "ModelRun.h"
#include "io/NumberFormat.h"
#include "io/Parameters.h"

TEST(Plant, ParameterFileChecks)
{
    struct Case {
        const char *lines;
        const char *message;  // empty: accepted; a leading ':' follows the path
    };
    const Case cases[] = {
        {"_alloc1 1\n_alloc2 1\n_alloc3 1\n_alloc4 1\n", ""},
        {"_alloc1 0\n_alloc2 0\n_alloc3 0\n_alloc4 0\n", "Bad allocation values."},
        {"_alloc2 -0.1\n_alloc1 0\n_alloc3 0\n_alloc4 0\n", ": Bad _alloc2 value."},
        {"_zbot 20\n", "Bad plant height data (_zbot>=_ztop)."},
        {"_ztop 0.5\n", ": Bad _ztop value."},
        {"_zbot -1\n", ": Bad _zbot value."},
        {"_pai 1\n", ""},
        {"_pai 0\n", ": Bad _pai value."},
        {"_pai 1.01\n", ": Bad _pai value."},
        {"_fpr 0\n", ": Bad _fpr value."},
        {"_fem 0\n", ": Bad _fem value."},
        {"_ztop,25\n_zbot 19\n", ""},  // the comma stays in the name: no parameter, _ztop keeps 20
    };
    for (const Case &c : cases) {
        Plant plant(0);
        TempDir dir;
        const std::string path = dir.write("tree.par", c.lines);
        std::string message;
        const bool ok = readParameters(plant.parameterFile(), path, message);
        if (*c.message == 0) {
            EXPECT_TRUE(ok) << c.lines << message;
        } else {
            EXPECT_FALSE(ok) << c.lines;
            EXPECT_EQ(message, c.message[0] == ':' ? path + c.message : std::string(c.message)) << c.lines;
        }
    }

    Plant equal(0);
    TempDir dir;
    std::string message;
    ASSERT_TRUE(readParameters(equal.parameterFile(),
                               dir.write("p.par", "_alloc1 1\n_alloc2 1\n_alloc3 1\n_alloc4 1\n"), message));
    EXPECT_EQ(equal._alloc1, 0.25);
    EXPECT_EQ(equal._alloc4, 0.25);

    Plant comma(0);
    ASSERT_TRUE(readParameters(comma.parameterFile(), dir.write("c.par", "_ztop,25\n_zbot 19\n"), message));
    EXPECT_EQ(comma._ztop, 20);
}

TEST(Plant, DefaultFiles)
{
    CanopySite s;
    ASSERT_TRUE(s.init()) << s.site->message;
    const std::vector<std::string> tree = s.lines("tree.par");
    ASSERT_EQ(tree.size(), 11u);
    EXPECT_EQ(tree[0], "Parameters (name, value, remark):");
    EXPECT_EQ(tree[10], "_clump  1    ->clumping index of leaves and stems for light and rain (1: random)");
    EXPECT_EQ(tree[1], "_ztop   20    ->height of foliage top (m)");
    EXPECT_EQ(tree[6], "_alloc1  0.35    ->carbon allocation to folliage (fraction)");
    EXPECT_EQ(s.lines("shrub.par")[2], "_zbot   0.2    ->height of foliage bottom (m)");

    const std::vector<std::string> leaf = s.lines("tree.leaf.par");
    ASSERT_EQ(leaf.size(), 17u);
    EXPECT_EQ(leaf[1], "_vmax    75\t->carboxylation rate at optimal temperature (umol m-2 s-1)");
    EXPECT_EQ(leaf[9], "_g0      0.003    ->minimum stomatal conductance of water vapor (mol m-2 s-1)");
    EXPECT_EQ(leaf[11], "_gd      1    ->VPD coefficient ");
    EXPECT_EQ(leaf[12],
              "_vpd     1    ->use VPD (_vpd=1) or RH (_vpd=0) in surface conductivity calculation");
    EXPECT_EQ(leaf[14], "_acctau  8    ->delay of the state of acclimation to the air temperature (days)");
    EXPECT_EQ(leaf[16],
              "_accsmax 18    ->state of acclimation above _accx0 at full photosynthetic capacity (C)");

    EXPECT_EQ(s.lines("tree.csv")[3], "# Air temperature at z12 (K)");
    EXPECT_EQ(s.lines("tree.leaf.csv")[13], "# Ratio of absorbed VIS to GSR");
    EXPECT_EQ(s.lines("tree.stem.csv")[11], "# latent heat flux (W m-2)");
    EXPECT_EQ(s.lines("tree.foliage.csv").size(), 12u);
}

TEST(Plant, LeafFileChecks)
{
    struct Case {
        const char *lines;
        const char *message;
    };
    const Case cases[] = {
        {"_vmax 0\n", ""},
        {"_jmax 0\n", ": Bad leaf _jmax value."},
        {"_vmax -1\n", ": Bad leaf _vmax value."},
        {"_topt 0\n", ": Bad _topt value."},
        {"_g1 0\n", ": Bad leaf _g1 value."},
        {"_rd25 -1\n", ": Bad _rd25 value."},
        {"_stress 0\n", ": Bad leaf _stress value."},
        {"_vpd -3\n", ""},
        {"_vmax, 60\n", ""},  // the comma stays in the name: _vmax keeps its value
    };
    for (const Case &c : cases) {
        Leaf leaf;
        TempDir dir;
        const std::string path = dir.write("tree.leaf.par", c.lines);
        std::string message;
        const bool ok = readParameters(leaf.parameterFile(), path, message);
        if (*c.message == 0) {
            EXPECT_TRUE(ok) << c.lines << message;
        } else {
            EXPECT_FALSE(ok) << c.lines;
            EXPECT_EQ(message, path + c.message);
        }
        if (std::string(c.lines).find(",") != std::string::npos) {
            EXPECT_EQ(leaf._vmax, 75);
        }
    }
}

TEST(Plant, HeightChain)
{
    struct Case {
        const char *tree;
        const char *shrub;
        const char *message;
    };
    const Case cases[] = {
        {"_ztop 30\n", "", ""},  // equal to the reference height
        {"_ztop 30.5\n", "", "Tree top above site reference height."},
        {"", "_ztop 5\n", ""},  // equal to the tree's foliage bottom
        {"", "_ztop 5.5\n", "Shrub top above tree foliage bottem."},
    };
    for (const Case &c : cases) {
        CanopySite s;
        if (*c.tree)
            s.write("tree.par", c.tree);
        if (*c.shrub)
            s.write("shrub.par", c.shrub);
        const bool ok = s.init();
        EXPECT_EQ(ok, *c.message == 0) << c.tree << c.shrub;
        if (!ok) {
            EXPECT_EQ(s.site->message, c.message);
        }
    }
}

TEST(Plant, FilesThatCannotBeCreated)
{
    struct Case {
        const char *name;
        const char *prefix;
        const char *suffix;
    };
    const Case cases[] = {
        {"tree.par", "Failed to open ", "."},        {"tree.csv", "Failed to open ", "."},
        {"tree.leaf.par", "Failed to open ", "."},   {"tree.leaf.csv", "Failed to open ", ""},
        {"tree.foliage.par", "Failed to open ", ""}, {"tree.foliage.csv", "Failed to open ", ""},
        {"tree.stem.par", "Failed to open ", ""},    {"shrub.stem.csv", "Stem: Failed to open ", ""},
    };
    for (const Case &c : cases) {
        CanopySite s;
        std::filesystem::create_directory(s.dir.file(c.name));  // the name is taken
        ASSERT_FALSE(s.init()) << c.name;
        EXPECT_EQ(s.site->message, c.prefix + s.dir.file(c.name) + c.suffix);
    }
}

TEST(Plant, CoverFractionAndElementSize)
{
    Plant p(0);
    p.foliage.carbon = 6.0 / 12;  // LAI 6 over 15 m: c = 0.4
    EXPECT_EQ(p.cover_fraction(), 0.65);
    p.foliage.carbon = 30.0 / 12;  // c = 2
    EXPECT_NEAR(p.cover_fraction(), 0.8 * 0.65 + 0.2 * 2, 1e-15);
    p.foliage.carbon = 100.0 / 12;
    EXPECT_EQ(p.cover_fraction(), 1);
    p._pai = 1;
    p.foliage.carbon = 1.0 / 12;
    EXPECT_EQ(p.cover_fraction(), 1);

    p.foliage._dim = 0.05;
    p.stem._dim = 0.2;
    p.foliage.carbon = 3.0 / 12;  // LAI 3, SAI 1
    EXPECT_NEAR(p.elementSize(), (0.2 * 1 + 0.05 * 3) / 4, 1e-15);
    // No leaves and no stems: the plain mean of the two sizes, never NaN.
    p.foliage.carbon = 0;
    p.stem._carbon = 0;
    EXPECT_EQ(p.elementSize(), 0.125);
}

namespace {

// The layer's radiation equals a transfer of the given inputs.
void expectInputs(const Plant &p, double vd, double vu, double ld, double lu)
{
    RadiationBalance r;
    r.visible_down = vd;
    r.visible_up = vu;
    r.longwave_down = ld;
    r.longwave_up = lu;
    r.transfer(p, ConservingFormulas{});
    EXPECT_DOUBLE_EQ(p.radiation.longwave_down, ld);
    EXPECT_DOUBLE_EQ(p.radiation.longwave_up, lu);
    EXPECT_DOUBLE_EQ(p.radiation.foliage_visible_down, r.foliage_visible_down);
    EXPECT_DOUBLE_EQ(p.radiation.foliage_visible_up, r.foliage_visible_up);
    EXPECT_DOUBLE_EQ(p.radiation.visible_transmitted_down, r.visible_transmitted_down);
    EXPECT_DOUBLE_EQ(p.radiation.visible_transmitted_up, r.visible_transmitted_up);
    EXPECT_DOUBLE_EQ(p.radiation.longwave_transmitted_up, r.longwave_transmitted_up);
}

}  // namespace

TEST(Plant, BoundariesOfTheFirstSteps)
{
    const ForcingRecord f = canopyRecord();
    const double vd = 0.46 * f.gsr, ld = 0.54 * f.gsr + f.lw_down;

    CanopySite with_shrub;
    ASSERT_TRUE(with_shrub.init(canopyRecord(182, 11, 30), 1)) << with_shrub.site->message;
    Site &site = *with_shrub.site;
    const double ts = site.soil.surface_temperature;
    const double soil_lw = 5.6697e-8 * ts * ts * ts * ts;
    ASSERT_TRUE(site.tree.step(site, site.soil.surface(ConservingFormulas{}), f, ConservingFormulas{}));
    // The shrub has not stepped yet: nothing comes up from it.
    expectInputs(site.tree, vd, 0, ld, 0);
    ASSERT_TRUE(site.shrub.step(site, site.soil.surface(ConservingFormulas{}), f, ConservingFormulas{}));
    // The shrub's soil-reflected light starts from its own transmitted light, zero so far.
    expectInputs(site.shrub, site.tree.radiation.visible_transmitted_down, 0,
                 site.tree.radiation.longwave_transmitted_down, soil_lw);
    const double shrub_up_vis = site.shrub.radiation.visible_transmitted_up;
    const double shrub_up_lw = site.shrub.radiation.longwave_transmitted_up;
    const double shrub_down = site.shrub.radiation.visible_transmitted_down;
    ASSERT_TRUE(site.tree.step(site, site.soil.surface(ConservingFormulas{}), f, ConservingFormulas{}));
    expectInputs(site.tree, vd, shrub_up_vis, ld, shrub_up_lw);
    ASSERT_TRUE(site.shrub.step(site, site.soil.surface(ConservingFormulas{}), f, ConservingFormulas{}));
    expectInputs(site.shrub, site.tree.radiation.visible_transmitted_down, site.soil._refl * shrub_down,
                 site.tree.radiation.longwave_transmitted_down, soil_lw);

    CanopySite tree_only;
    ASSERT_TRUE(tree_only.init()) << tree_only.site->message;
    Site &lone = *tree_only.site;
    ASSERT_TRUE(lone.tree.step(lone, lone.soil.surface(ConservingFormulas{}), f, ConservingFormulas{}));
    expectInputs(lone.tree, vd, 0, ld, soil_lw);
    const double down = lone.tree.radiation.visible_transmitted_down;
    EXPECT_GT(down, 0);
    ASSERT_TRUE(lone.tree.step(lone, lone.soil.surface(ConservingFormulas{}), f, ConservingFormulas{}));
    expectInputs(lone.tree, vd, lone.soil._refl * down, ld, soil_lw);
}

TEST(Plant, CanopyAirStaysWithinFiveKelvinOfTheAirWithTheOriginalFormulas)
{
    for (double soil_t : {200.0, 400.0}) {
        CanopySite s;
        ASSERT_TRUE(s.init(canopyRecord(182, 11, 30), 1)) << s.site->message;
        Site &site = *s.site;
        const OriginalFormulas original;
        const ForcingRecord f = canopyRecord();
        for (Plant *p : {&site.tree, &site.shrub})
            ASSERT_TRUE(p->step(site, site.soil.surface(original), f, original)) << site.message;
        site.soil.surface_temperature = soil_t;
        site.shrub.foliage.temperature = site.shrub.stem.temperature = soil_t;
        ASSERT_TRUE(site.shrub.balance(site, site.soil.surface(original), f, original));
        EXPECT_EQ(site.shrub.Tc, soil_t > f.ta_k ? f.ta_k + 5 : f.ta_k - 5);
        EXPECT_GE(site.shrub.foliage.temperature, f.ta_k - 5);
        EXPECT_LE(site.shrub.foliage.temperature, f.ta_k + 5);
    }
}

// Formula set 1: the canopy air holds no heat, so what the foliage, the stems
// and the soil give it in a step is what it passes on upwards, whatever the
// temperatures; no limit takes or adds any.
TEST(Plant, CanopyAirPassesOnWhatItReceives)
{
    for (double soil_t : {200.0, 290.0, 400.0}) {
        SCOPED_TRACE(soil_t);
        CanopySite s;
        ASSERT_TRUE(s.init(canopyRecord(182, 11, 30))) << s.site->message;
        Site &site = *s.site;
        const ForcingRecord f = canopyRecord();
        Plant &tree = site.tree;
        site.soil.T[0] = site.soil.T[1] = soil_t;
        ASSERT_TRUE(tree.step(site, site.soil.surface(ConservingFormulas{}), f, ConservingFormulas{}));
        ASSERT_TRUE(site.soil.step(site, site.lowestLayer().towardSoil(), f, ConservingFormulas{}));
        tree.foliage.temperature = soil_t + 3;
        tree.stem.temperature = soil_t - 2;
        tree.foliage.sums[Foliage::SENSIBLE] = tree.stem.sums[Stem::SENSIBLE] = tree.sums[Plant::SENSIBLE] =
            0;
        ASSERT_TRUE(tree.balance(site, site.soil.surface(ConservingFormulas{}), f, ConservingFormulas{}));
        const double received =
            tree.foliage.sums[Foliage::SENSIBLE] + tree.stem.sums[Stem::SENSIBLE] + site.soil.sensible;
        EXPECT_NEAR(tree.upward_sensible, received, 1e-9 * (1 + std::fabs(received)));
        EXPECT_EQ(tree.sums[Plant::SENSIBLE], tree.upward_sensible);
        if (soil_t != 290) {
            EXPECT_GT(std::fabs(tree.Tc - f.ta_k), 5);
        }
    }
}

TEST(Plant, RainPassesThroughGapsAndFromTheStore)
{
    CanopySite s;
    ASSERT_TRUE(s.init()) << s.site->message;
    Site &site = *s.site;
    ForcingRecord f = canopyRecord();
    f.rain = 3.6;
    f.rain_rate = 0.001;
    ASSERT_TRUE(site.tree.step(site, site.soil.surface(ConservingFormulas{}), f, ConservingFormulas{}));
    const InterceptionWater &w = site.tree.interception;
    const double fc = site.tree.cover_fraction();
    EXPECT_EQ(fc, 0.65);
    const double stem_part =
        w.passed_below[InterceptionWater::FOLIAGE] - w.interception[InterceptionWater::STEM] + w.drip[1];
    EXPECT_NEAR(w.passedBelow(), stem_part + 0.35 * 0.001, 1e-18);
    EXPECT_GT(w.interception[InterceptionWater::FOLIAGE], 0);
    EXPECT_LE(w.interception[InterceptionWater::FOLIAGE], (1 - std::exp(-0.5 * 0.65 * 6)) * 0.65 * 0.001);
    ASSERT_TRUE(site.tree.balance(site, site.soil.surface(ConservingFormulas{}), f, ConservingFormulas{}));
    EXPECT_GT(w.stored[InterceptionWater::FOLIAGE], 0);
}

TEST(Plant, LeafFailureStopsTheStepWithItsMessage)
{
    CanopySite s;
    ASSERT_TRUE(s.init()) << s.site->message;
    Site &site = *s.site;
    Plant &tree = site.tree;
    Leaf &leaf = tree.foliage.leaf;
    tree.radiation.foliage_visible_down = 104.506;
    // A CO2 value that is not a number: neither the iteration nor the
    // bracketing finds a root.
    ForcingRecord f = canopyRecord();
    f.co2 = std::nan("");
    EXPECT_FALSE(leaf.step(f, site, tree, site.soil.surface(ConservingFormulas{}), ConservingFormulas{}));
    EXPECT_EQ(site.message, "Leaf iterate method failed to converge.");
}

TEST(Plant, RecordContributionsToTheSiteSums)
{
    CanopySite s;
    ASSERT_TRUE(s.init(canopyRecord(182, 11, 30), 1)) << s.site->message;
    Site &site = *s.site;
    ForcingRecord f = canopyRecord();
    for (int k = 0; k < 6; ++k)
        ASSERT_TRUE(s.modelStep(f)) << site.message;
    f.substeps = 6;

    double gpp = 0, resp = 0, latent = 0;
    for (const Plant *p : {&site.tree, &site.shrub}) {
        gpp += p->foliage.leaf.sums[Leaf::GPP];
        resp += p->foliage.sums[Foliage::DECOMPOSITION] + p->foliage.leaf.sums[Leaf::DARK_RESP] +
                p->stem.sums[Stem::RESPIRATION] + p->stem.sums[Stem::DECOMPOSITION];
        latent += p->foliage.sums[Foliage::LATENT] + p->stem.sums[Stem::LATENT];
    }
    const double tree_sensible = site.tree.sums[Plant::SENSIBLE];
    const double tree_t = site.tree.sums[Plant::AIR_TEMPERATURE];
    EXPECT_GT(gpp, 0);
    EXPECT_NE(site.shrub.sums[Plant::SENSIBLE], 0);

    site.gpp_sum = site.resp_sum = site.sensible_sum = site.latent_sum = 0;
    site.tree.write_output(site, f);
    site.shrub.write_output(site, f);
    EXPECT_NEAR(site.gpp_sum, gpp, 1e-9 * gpp);
    EXPECT_NEAR(site.resp_sum, resp, 1e-9 * std::fabs(resp));
    EXPECT_NEAR(site.latent_sum, latent, 1e-9 * std::fabs(latent) + 1e-12);
    EXPECT_EQ(site.sensible_sum, tree_sensible);  // the shrub's stays in its own table

    // One row per table, each column the average over the record's steps.
    for (Plant *p : {&site.tree, &site.shrub}) {
        p->table.flush();
        p->foliage.table.flush();
        p->foliage.leaf.table.flush();
        p->stem.table.flush();
    }
    const std::vector<std::string> rows = s.lines("tree.csv");
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows[10].rfind("182, 12, 0, " + formatReal(tree_t / 6) + ", ", 0), 0u) << rows[10];
    EXPECT_EQ(site.tree.sums[Plant::AIR_TEMPERATURE], 0);
    for (const char *table : {"tree.leaf.csv", "tree.foliage.csv", "tree.stem.csv", "shrub.csv"})
        EXPECT_EQ(dataRowCount(s.dir.file(table)), 1) << table;
}

namespace {

// Writes the synthetic forcing of ModelRun.h and runs the site over it.
bool runSite(CanopySite &s, int records, int type, int restart)
{
    const std::string input = s.write("input.txt", syntheticForcing(records));
    s.write("site.par", "_type " + std::to_string(type) + "\n_restart " + std::to_string(restart) +
                            "\n_dt 60\n_zref 30\n");
    s.site = std::make_unique<Site>();
    if (!readForcingData(*s.site, input))
        return false;
    CoutCapture quiet;
    return s.site->init(s.dir.dir()) && s.site->run();
}

std::vector<std::string> lastRow(const std::string &path) { return readLastDataLine(path); }

}  // namespace

TEST(Plant, RestartContinuesFromTheLastRows)
{
    CanopySite s;
    s.write("tree.foliage.par", "_dynamic 1\n");
    s.write("tree.stem.par", "_dynamic 1\n");
    ASSERT_TRUE(runSite(s, 30, 1, 0)) << s.site->message;
    const std::vector<std::string> plant = lastRow(s.dir.file("shrub.csv"));
    const std::vector<std::string> foliage = lastRow(s.dir.file("tree.foliage.csv"));
    const std::vector<std::string> stem = lastRow(s.dir.file("tree.stem.csv"));
    ASSERT_EQ(plant.size(), 10u);
    ASSERT_EQ(foliage.size(), 12u);
    ASSERT_EQ(stem.size(), 12u);

    // Restarting reads the rows back; init stops nowhere.
    s.write("site.par", "_type 1\n_restart 1\n_dt 60\n_zref 30\n");
    Site again;
    again.forcing.push_back(canopyRecord());
    ASSERT_TRUE(again.init(s.dir.dir())) << again.message;
    EXPECT_DOUBLE_EQ(again.shrub.Tc, leadingReal(plant[3]) + 273.15);
    EXPECT_DOUBLE_EQ(again.shrub.qc, leadingReal(plant[4]));
    EXPECT_DOUBLE_EQ(again.tree.foliage.temperature, leadingReal(foliage[3]) + 273.15);
    EXPECT_DOUBLE_EQ(again.tree.foliage.carbon, leadingReal(foliage[4]));
    EXPECT_DOUBLE_EQ(again.tree.foliage._litter, leadingReal(foliage[5]));
    EXPECT_DOUBLE_EQ(again.tree.stem.temperature, leadingReal(stem[3]) + 273.15);
    EXPECT_DOUBLE_EQ(again.tree.stem._carbon, leadingReal(stem[4]));
    EXPECT_DOUBLE_EQ(again.tree.stem._litter, leadingReal(stem[5]));
    // The radiation balance and the water stores start afresh.
    EXPECT_EQ(again.tree.radiation.visible_transmitted_down, 0);
    EXPECT_EQ(again.tree.interception.stored[0], 0);
}

TEST(Plant, TreeOnlyRestartLeavesTheUnsteppedShrubFresh)
{
    CanopySite s;
    ASSERT_TRUE(runSite(s, 4, 0, 0)) << s.site->message;
    EXPECT_EQ(dataRowCount(s.dir.file("tree.csv")), 3);
    EXPECT_EQ(dataRowCount(s.dir.file("shrub.csv")), 0);
    EXPECT_EQ(dataRowCount(s.dir.file("shrub.leaf.csv")), 0);
    // The shrub has nothing to restore from and is not stepped: it starts afresh.
    ASSERT_TRUE(runSite(s, 4, 0, 1)) << s.site->message;
    EXPECT_EQ(dataRowCount(s.dir.file("tree.csv")), 3);
    EXPECT_EQ(dataRowCount(s.dir.file("shrub.csv")), 0);
    // A site that now has a shrub layer needs its rows.
    EXPECT_FALSE(runSite(s, 4, 1, 1));
    EXPECT_EQ(s.site->message, "Plant: failed to restart from " + s.dir.file("shrub.csv") + ".");
}

TEST(Plant, TwoLayerRunGivesFiniteTablesAndStaticPools)
{
    CanopySite s;
    ASSERT_TRUE(runSite(s, 97, 1, 0)) << s.site->message;
    for (const std::string &table : tablesIn(s.dir.dir()))
        EXPECT_EQ(firstNonFiniteField(table), "");
    for (const Plant *p : {&s.site->tree, &s.site->shrub}) {
        EXPECT_EQ(p->stem._carbon, p->kind == 0 ? 10.0 : 1.5);
        EXPECT_EQ(p->stem._litter, 0.5);
        EXPECT_EQ(p->foliage._litter, 0.1);
    }
}

TEST(Plant, RealForcingMonth)
{
    const std::string data = std::string(SHARED_DATA) + "/se-svb-2019-july.txt";
    if (!std::ifstream(data).good())
        GTEST_SKIP() << "no real forcing beside the project";
    CanopySite s;
    s.write("site.par", "_type 1\n_restart 0\n_dt 10\n_zref 30\n");
    s.write("tree.foliage.par", "_dynamic 1\n");
    s.write("tree.stem.par", "_dynamic 1\n");
    ASSERT_TRUE(readForcingData(*s.site, data)) << s.site->message;
    CoutCapture quiet;
    ASSERT_TRUE(s.site->init(s.dir.dir()) && s.site->run()) << s.site->message;
    for (const std::string &table : tablesIn(s.dir.dir()))
        EXPECT_EQ(firstNonFiniteField(table), "");
    // One row per record after the first; the dynamic leaf pool stays positive.
    EXPECT_GT(s.site->tree.foliage.carbon, 0);
    EXPECT_EQ(dataRowCount(s.dir.file("tree.leaf.csv")), static_cast<int>(s.site->forcing.size()) - 1);
}

TEST(Plant, ForestWaterRainMeetsTheAreasByTheirGapFraction)
{
    // No cover fraction lets rain by: what falls through untouched is
    // exp(-0.5 clumping (LAI + SAI)), what meets the leaves and stems is
    // caught (times _fpr) while their stores have room, and the layer passes
    // on the rest, so no water is made or lost.
    struct Case {
        double clumping, fpr, rain_rate;
    } cases[] = {{1, 1, 0.001}, {0.5, 1, 0.001}, {0.7, 0.4, 0.002}, {1, 1, 0.05}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clumping);
        CanopySite s;
        ASSERT_TRUE(s.init()) << s.site->message;
        Site &site = *s.site;
        Plant &tree = site.tree;
        tree._clump = c.clumping;
        tree._fpr = c.fpr;
        ForcingRecord f = canopyRecord();
        f.rain_rate = c.rain_rate;
        f.rain = 3600 * c.rain_rate;
        const ForestWaterFormulas set;
        ASSERT_TRUE(tree.step(site, site.soil.surface(set), f, set));
        const InterceptionWater &w = tree.interception;
        const double lai = tree.lai(), sai = tree.sai();
        ASSERT_GT(lai, 1);
        ASSERT_GT(sai, 0.1);
        const double untouched = std::exp(-0.5 * c.clumping * (lai + sai));
        const double caught =
            w.interception[InterceptionWater::FOLIAGE] + w.interception[InterceptionWater::STEM];
        const double dripped = w.drip[InterceptionWater::FOLIAGE] + w.drip[InterceptionWater::STEM];
        EXPECT_NEAR(w.passedBelow() - dripped + caught, c.rain_rate, 1e-15);
        // The leaves catch _fpr of what meets them, the stems _fpr of what
        // meets them of the rest (the stores are far from full).
        const double by_leaves = c.fpr * (1 - std::exp(-0.5 * c.clumping * lai)) * c.rain_rate;
        const double by_stems = c.fpr * (1 - std::exp(-0.5 * c.clumping * sai)) *
                                (c.rain_rate - by_leaves + w.drip[InterceptionWater::FOLIAGE]);
        EXPECT_NEAR(caught, by_leaves + by_stems, 1e-12 * c.rain_rate);
        if (c.fpr == 1) {
            EXPECT_NEAR(caught, (1 - untouched) * c.rain_rate, 1e-6 * c.rain_rate);
        }
        EXPECT_GE(w.passedBelow() - dripped, untouched * c.rain_rate * (1 - 1e-12));
    }
}

TEST(Plant, ForestWaterCrownSnowIsAColumnARestartReadsBack)
{
    // Snow falling at -5 C onto the winter crowns for three hours.
    CanopySite s;
    std::string text = "# day hour minute ta vpd wind gsr lw rain pressure co2 observed\n";
    for (int k = 0; k <= 6; ++k)
        text += "10, " + std::to_string(8 + k / 2) + ", " + (k % 2 ? "30" : "0") +
                ", -5, 0.05, 1, 50, 250, " + (k > 0 ? "2" : "0") + ", 99, 410, -9999.9\n";
    const std::string input = s.write("input.txt", text);
    for (int physics : {1, 2}) {
        SCOPED_TRACE(physics);
        s.write("site.par", "_type 1\n_dt 60\n_physics " + std::to_string(physics) + "\n");
        s.site = std::make_unique<Site>();
        ASSERT_TRUE(readForcingData(*s.site, input)) << s.site->message;
        {
            CoutCapture quiet;
            ASSERT_TRUE(s.site->init(s.dir.dir()) && s.site->run()) << s.site->message;
        }
        const double held = s.site->tree.crown_snow.stored;
        const std::vector<std::string> row = lastRow(s.dir.file("tree.csv"));
        if (physics == 1) {
            EXPECT_EQ(row.size(), 10u);  // no crown snow
            EXPECT_EQ(held, 0);
            continue;
        }
        ASSERT_EQ(row.size(), 15u);
        EXPECT_GT(held, 1);  // of the 6 mm fallen
        EXPECT_LT(held, 6);
        EXPECT_NEAR(leadingReal(row[10]), held, 1e-5 * held);
        EXPECT_GT(s.site->shrub.crown_snow.stored, 0);  // the shrub catches what the tree passes
        const std::vector<std::string> shrub_row = lastRow(s.dir.file("shrub.csv"));
        ASSERT_EQ(shrub_row.size(), 15u);

        s.write("site.par", "_type 1\n_restart 1\n_dt 60\n_physics 2\n");
        Site again;
        again.forcing.push_back(canopyRecord(10, 11, 30));
        ASSERT_TRUE(again.init(s.dir.dir())) << again.message;
        EXPECT_DOUBLE_EQ(again.tree.crown_snow.stored, leadingReal(row[10]));
        EXPECT_DOUBLE_EQ(again.shrub.crown_snow.stored, leadingReal(shrub_row[10]));
    }
}
