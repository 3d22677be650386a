// Stem: the shrub's defaults in its file, checks, respiration and turnover in
// both carbon modes, the temperature limits and restart.
#include "vegetation/Stem.h"

#include <gtest/gtest.h>

#include <cmath>

#include "CanopySite.h"
#include "io/Parameters.h"

TEST(Stem, ShrubDefaultsAreWrittenWithSixDigits)
{
    CanopySite s;
    ASSERT_TRUE(s.init()) << s.site->message;
    const std::vector<std::string> shrub = s.lines("shrub.stem.par");
    ASSERT_EQ(shrub.size(), 16u);
    EXPECT_EQ(shrub[0], "Parameters (name, value, remark):");
    EXPECT_EQ(shrub[6], "_carbon   1.5    ->carbon (kg m-2)");
    EXPECT_EQ(shrub[7], "_ssa      0.666667    ->specific stem area (m2 kg-1)");
    EXPECT_EQ(shrub[12], "_erd      50    ->activation energy of _rd25 (KJ mol-1)");
    EXPECT_EQ(shrub[14], "_nirabs   0.61    ->absorptivity of near-infrared");
    EXPECT_EQ(shrub[15], "_nirrefl  0.39    ->reflectivity of near-infrared");
    EXPECT_EQ(s.lines("tree.stem.par")[6], "_carbon   10    ->carbon (kg m-2)");
    // Read back from the file: six digits, not two thirds.
    EXPECT_EQ(s.site->shrub.stem._ssa, 0.666667);
    EXPECT_NEAR(s.site->shrub.sai(), 1, 1e-6);
    EXPECT_EQ(s.site->tree.sai(), 1);
}

TEST(Stem, ChecksOfValuesAndTheirSum)
{
    struct Case {
        const char *lines;
        const char *message;  // empty: accepted
    };
    const Case cases[] = {
        {"_erd 0\n", ": Bad _rd value."},
        {"_ere 0\n", ": Bad _ere value."},
        {"_abs 0.75\n_refl 0.3\n", ": _abs+_refl > 1."},
        {"_abs 0.7\n_refl 0.3\n", ""},
        {"_carbon 0\n", ": Bad _carbon value."},
        {"_ssa 0\n", ": Bad _ssa value."},
        {"_re25 0\n", ""},
        {"_re25 -1\n", ": Bad _re25 value."},
        {"_litter 0\n", ": Bad _litter value."},
        {"_rt 0\n", ": Bad _rt value."},
    };
    for (const Case &c : cases) {
        Stem stem;
        TempDir dir;
        const std::string path = dir.write("s.par", c.lines);
        std::string message;
        const bool ok = readParameters(stem.parameterFile(), path, message);
        if (*c.message == 0) {
            EXPECT_TRUE(ok) << c.lines << message;
        } else {
            EXPECT_FALSE(ok) << c.lines;
            EXPECT_EQ(message, path + c.message);
        }
    }
}

TEST(Stem, ReflectivityFromTheFileReachesTheRadiation)
{
    CanopySite s;
    s.write("tree.stem.par", "_refl 0.2\n");
    ASSERT_TRUE(s.init()) << s.site->message;
    EXPECT_EQ(s.site->tree.stem._refl, 0.2);
    // The transfer of the layer uses it: the same as with explicit optics.
    Plant &tree = s.site->tree;
    tree.radiation.visible_down = 300;
    tree.radiation.transfer(tree, ConservingFormulas{});
    RadiationBalance explicit_optics;
    explicit_optics.visible_down = 300;
    CanopyOptics o;
    o.lai = tree.lai();
    o.sai = tree.sai();
    o.cover = tree.cover_fraction();
    o.stem_refl = 0.2;
    o.t_foliage = tree.foliage.temperature;
    o.t_stem = tree.stem.temperature;
    explicit_optics.transfer(o, ConservingFormulas{});
    EXPECT_EQ(tree.radiation.stem_net, explicit_optics.stem_net);
    EXPECT_EQ(tree.radiation.visible_transmitted_up, explicit_optics.visible_transmitted_up);
    RadiationBalance default_optics;
    default_optics.visible_down = 300;
    o.stem_refl = 0.3;
    default_optics.transfer(o, ConservingFormulas{});
    EXPECT_NE(default_optics.visible_transmitted_up, explicit_optics.visible_transmitted_up);
}

TEST(Stem, RespirationAtReferenceTemperature)
{
    CanopySite s;
    s.write("tree.stem.par", "_dynamic 1\n");
    ASSERT_TRUE(s.init()) << s.site->message;
    Site &site = *s.site;
    Stem &stem = site.tree.stem;
    stem.temperature = 298;
    site.soil.moisture_factor = 1;
    site.tree.foliage.leaf.assimilation = site.tree.foliage.leaf.dark_respiration = 0;
    stem.update_carbon(site, site.soil.surface(ConservingFormulas{}), site.tree);
    EXPECT_NEAR(stem.respiration, 4, 1e-12);
    EXPECT_NEAR(stem.decomposition, 0.4 * 0.5, 1e-12);
    const double after_respiration = 10 - 4 * 10 * 1.2e-8;
    const double turnover = (1 - std::exp(-(-std::log(0.01) / (25 * 31536000.0)) * 10)) * after_respiration;
    EXPECT_NEAR(stem._carbon, after_respiration - turnover, 1e-14);
    EXPECT_NEAR(stem._litter, 0.5 - 10 * 0.2 * 1.2e-8 + turnover, 1e-14);
}

TEST(Stem, StaticPoolsNeverChangeWhileTheirFluxesAreReported)
{
    CanopySite s;
    ASSERT_TRUE(s.init()) << s.site->message;
    Site &site = *s.site;
    const ForcingRecord f = canopyRecord();
    for (int k = 0; k < 50; ++k)
        ASSERT_TRUE(s.modelStep(f)) << site.message;
    EXPECT_EQ(site.tree.stem._carbon, 10);
    EXPECT_EQ(site.tree.stem._litter, 0.5);
    EXPECT_GT(site.tree.stem.respiration, 0);
    EXPECT_EQ(site.tree.foliage._litter, 0.1);

    // The site's respiration gets the stem's respiration and decomposition.
    const double respiration = site.tree.stem.sums[Stem::RESPIRATION];
    const double decomposition = site.tree.stem.sums[Stem::DECOMPOSITION];
    EXPECT_GT(respiration, 0);
    site.resp_sum = 0;
    ForcingRecord record = f;
    record.substeps = 50;
    site.tree.stem.write_output(record, site);
    EXPECT_DOUBLE_EQ(site.resp_sum, respiration + decomposition);
    EXPECT_EQ(site.tree.stem.sums[Stem::RESPIRATION], 0);
}

TEST(Stem, TemperatureStaysWithinFiveKelvinOfTheAirWithTheOriginalFormulas)
{
    CanopySite s;
    ASSERT_TRUE(s.init()) << s.site->message;
    Site &site = *s.site;
    const OriginalFormulas original;
    Plant &tree = site.tree;
    const ForcingRecord f = canopyRecord();
    tree.radiation.stem_net = 1e8;
    tree.stem.update_temperature(f, site, tree, original);
    EXPECT_EQ(tree.stem.temperature, f.ta_k + 5);
    tree.radiation.stem_net = -1e8;
    tree.stem.update_temperature(f, site, tree, original);
    EXPECT_EQ(tree.stem.temperature, f.ta_k - 5);
}

// Formula set 1 sets no limit: the stems gain what the fluxes bring.
TEST(Stem, HeatGainIsTheNetOfTheFluxes)
{
    CanopySite s;
    ASSERT_TRUE(s.init()) << s.site->message;
    Site &site = *s.site;
    Plant &tree = site.tree;
    const ForcingRecord f = canopyRecord();
    for (double net : {1e8, -1e8}) {
        tree.radiation.stem_net = net;
        const double before = tree.stem.temperature;
        const double sensible = f.rho * 1010 * tree.stem_exchange.heat * 2 * tree.sai() * (before - tree.Tc);
        const double latent = tree.interception.evaporation[InterceptionWater::STEM] * 2264700;
        tree.stem.update_temperature(f, site, tree, ConservingFormulas{});
        EXPECT_NEAR(tree.stem.heat_gain, net - sensible - latent, 1e-9 * std::fabs(net));
        EXPECT_GT(std::fabs(tree.stem.temperature - f.ta_k), 5);
    }
}

TEST(Stem, RestartAndTableMessages)
{
    CanopySite s;
    s.write("tree.csv", "1, 1, 0, 15, 0.006\n");
    s.write("tree.foliage.csv", "1, 1, 0, 17.25, 0.41, 0.07\n");
    s.write("tree.stem.csv", "1, 1, 0, 16.5, 9.5, 0.75, 4, 0.2, 0, 0, 0, 0\n");
    ASSERT_FALSE(s.init(canopyRecord(), 0, 1));
    EXPECT_EQ(s.site->message,
              "Soil: failed to restart from " + s.dir.file("soil.csv") + ".");  // the soil has no table
    const Stem &stem = s.site->tree.stem;
    EXPECT_DOUBLE_EQ(stem.temperature, 16.5 + 273.15);
    EXPECT_DOUBLE_EQ(stem._carbon, 9.5);
    EXPECT_DOUBLE_EQ(stem._litter, 0.75);

    CanopySite short_row;
    short_row.write("tree.csv", "1, 1, 0, 15, 0.006\n");
    short_row.write("tree.foliage.csv", "1, 1, 0, 17.25, 0.41, 0.07\n");
    short_row.write("tree.stem.csv", "1, 1, 0, 16.5, 9.5\n");
    ASSERT_FALSE(short_row.init(canopyRecord(), 0, 1));
    EXPECT_EQ(short_row.site->message,
              "Stem: failed restart from " + short_row.dir.file("tree.stem.csv") + ".");

    // A table that cannot be created: its name is taken by a directory.
    CanopySite blocked;
    std::filesystem::create_directory(blocked.dir.file("tree.stem.csv"));
    ASSERT_FALSE(blocked.init());
    EXPECT_EQ(blocked.site->message, "Stem: Failed to open " + blocked.dir.file("tree.stem.csv"));
}
