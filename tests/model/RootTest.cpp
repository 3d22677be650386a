// The fine and coarse roots: parameters, pools, rates, restart and table.
#include "soil/Root.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ModelRun.h"
#include "TempDir.h"
#include "driver/Site.h"

namespace {

class RootTest : public ::testing::Test {
protected:
    RootTest() : site(std::make_unique<Site>()) { site->path = dir.dir(); }
    Root &fine() { return site->soil.fine_root; }
    Root &coarse() { return site->soil.coarse_root; }
    bool initBoth() { return fine().init(*site) && coarse().init(*site); }

    TempDir dir;
    std::unique_ptr<Site> site;
};

}  // namespace

TEST_F(RootTest, NewRunStartsFromTheDefaultPools)
{
    ASSERT_TRUE(initBoth()) << site->message;
    EXPECT_EQ(fine()._life, 1.5);
    EXPECT_EQ(fine()._dead, 0);
    EXPECT_EQ(coarse()._life, 1);
    EXPECT_EQ(coarse()._dead, 0.5);
    EXPECT_EQ(fine()._rt, 1);
    EXPECT_EQ(coarse()._rt, 25);
    EXPECT_EQ(readWholeFile(dir.file("root.coarse.par")),
              "Parameters (name, value, remark):\n"
              "_dynamic  0    ->carbon storage mode (0: static; 1: dynamic)\n"
              "_life     1    ->life root carbon storage (kgC m-2)\n"
              "_dead     0.5    ->dead root carbon storage (kgC m-2)\n"
              "_re25     1.5    ->respiration rate of life root at T=0C (kgC kgC-1 yr-1)\n"
              "_ere      50    ->activation energy of _re25 (KJ mol-1)\n"
              "_rd25     2    ->decomposiion rate of dead root at T=0C (kgC kgC-1 yr-1)\n"
              "_erd      50    ->activation energy of _rd25 (KJ mol-1)\n"
              "_dmc      0.5    ->dry matter content (kgDry kgWet-1)\n"
              "_rt       25    ->residence time/life expectance (year)\n");
    EXPECT_EQ(readWholeFile(dir.file("root.fine.csv")),
              "# Day of year\n# Hour\n# Minute\n# Life root carbon (kgC m-2)\n# Dead root carbon (kgC m-2)\n"
              "# Respiration (umol m-2 s-2)\n# Decomposition (umol m-2 s-2)\n");
}

TEST_F(RootTest, FineRootIgnoresItsDeadLineCoarseRootChecksIt)
{
    for (const char *value : {"0.3", "-1"}) {
        TempDir case_dir;
        auto s = std::make_unique<Site>();
        s->path = case_dir.dir();
        case_dir.write("root.fine.par", std::string("_dead, ") + value + "\n_life 2\n");
        ASSERT_TRUE(s->soil.fine_root.init(*s)) << value << ": " << s->message;
        EXPECT_EQ(s->soil.fine_root._dead, 0) << value;
        EXPECT_EQ(s->soil.fine_root._life, 2) << value;
    }
    dir.write("root.coarse.par", "_dead 0\n");
    EXPECT_FALSE(coarse().init(*site));
    EXPECT_EQ(site->message, dir.file("root.coarse.par") + ": Bad _dead value.");
}

TEST_F(RootTest, RejectedValues)
{
    struct Case {
        const char *line;
        const char *message;
    };
    const Case cases[] = {
        {"_life 0", ": Bad _life value."}, {"_re25 -1", ": Bad _re25 value."},
        {"_ere 0", ": Bad _ere value."},   {"_rd25 -0.1", ": Bad _rd25 value."},
        {"_erd 0", ": Bad _erd value."},   {"_dmc 0", ": Bad _dmc value."},
        {"_rt 0", ": Bad _rt value."},
    };
    for (const Case &c : cases) {
        TempDir case_dir;
        auto s = std::make_unique<Site>();
        s->path = case_dir.dir();
        case_dir.write("root.fine.par", std::string(c.line) + "\n");
        EXPECT_FALSE(s->soil.fine_root.init(*s)) << c.line;
        EXPECT_EQ(s->message, case_dir.file("root.fine.par") + c.message) << c.line;
    }
    // Zero rates are allowed.
    dir.write("root.fine.par", "_re25 0\n_rd25 0\n");
    EXPECT_TRUE(fine().init(*site)) << site->message;
}

TEST_F(RootTest, RatesAtTheReferenceTemperature)
{
    ASSERT_TRUE(initBoth());
    fine().computeRates(*site, 298, 0.5);
    coarse().computeRates(*site, 298, 0.5);
    EXPECT_DOUBLE_EQ(fine().respiration, 2.25);
    EXPECT_DOUBLE_EQ(fine().decomposition, 0);
    EXPECT_DOUBLE_EQ(coarse().respiration, 1.5);
    EXPECT_DOUBLE_EQ(coarse().decomposition, 2 * 0.5 * 0.5);
    EXPECT_EQ(fine().mortality, 0);  // static mode
    // Warmer soil respires faster.
    fine().computeRates(*site, 308, 0.5);
    EXPECT_NEAR(fine().respiration, 2.25 * std::exp(50 * 10 / (308 * 2.477572)), 1e-12);
}

TEST_F(RootTest, StaticPoolsNeverChangeButReportTheirFluxes)
{
    ASSERT_TRUE(initBoth());
    site->tree.foliage.leaf.assimilation = 20;
    for (int k = 0; k < 4; ++k) {
        fine().computeRates(*site, 298, 1);
        coarse().computeRates(*site, 298, 1);
        ASSERT_TRUE(fine().update(*site, site->canopyToRoots(), &coarse()));
        ASSERT_TRUE(coarse().update(*site, site->canopyToRoots()));
    }
    EXPECT_EQ(fine()._life, 1.5);
    EXPECT_EQ(coarse()._life, 1);
    EXPECT_EQ(coarse()._dead, 0.5);

    ForcingRecord r;
    r.day = 182;
    r.hour = 12;
    r.substeps = 4;
    site->resp_sum = 1;
    fine().write_output(*site, r);
    coarse().write_output(*site, r);
    fine().table.flush();
    coarse().table.flush();
    // Per-step sums reach the site: 4 steps of 2.25 (fine) and 1.5 + 1 (coarse).
    EXPECT_NEAR(site->resp_sum, 1 + 4 * 2.25 + 4 * (1.5 + 1), 1e-12);
    EXPECT_NE(readWholeFile(dir.file("root.fine.csv")).find("182, 12, 0, 1.5, 0, 2.25, 0\n"),
              std::string::npos);
    EXPECT_NE(readWholeFile(dir.file("root.coarse.csv")).find("182, 12, 0, 1, 0.5, 1.5, 1\n"),
              std::string::npos);
    EXPECT_EQ(fine().respiration_sum, 0);
}

TEST_F(RootTest, DynamicPoolsTakeTheLayersNetAssimilation)
{
    dir.write("root.fine.par", "_dynamic 1\n");
    dir.write("root.coarse.par", "_dynamic 1\n");
    ASSERT_TRUE(initBoth());
    const double dt = site->_dt;
    Plant &tree = site->tree;
    Plant &shrub = site->shrub;
    tree.foliage.leaf.assimilation = 12;
    tree.foliage.leaf.dark_respiration = 2;
    shrub.foliage.leaf.assimilation = 1000;  // must not count with site type 0
    const double allocation = tree._alloc1 + tree._alloc2 + tree._alloc3 + tree._alloc4;

    fine().computeRates(*site, 298, 1);
    coarse().computeRates(*site, 298, 1);
    const double fine_mortality = fine().mortality;
    const double coarse_mortality = coarse().mortality;
    EXPECT_NEAR(fine_mortality, 1.5 * (1 - std::exp(std::log(0.01) * dt / 31536000)), 1e-18);
    ASSERT_TRUE(fine().update(*site, site->canopyToRoots(), &coarse()));
    ASSERT_TRUE(coarse().update(*site, site->canopyToRoots()));

    const double share = 10 * dt * 1.2e-8 / allocation;
    EXPECT_NEAR(fine()._life, 1.5 - 2.25 * dt * 1.2e-8 - fine_mortality + share * tree._alloc3, 1e-15);
    EXPECT_NEAR(coarse()._life, 1 - 1.5 * dt * 1.2e-8 + fine_mortality + share * tree._alloc4, 1e-15);
    EXPECT_NEAR(coarse()._dead, 0.5 - 1 * dt * 1.2e-8 + coarse_mortality, 1e-15);
    EXPECT_EQ(fine()._dead, 0);

    // With the shrub stepped, its own fractions count as well.
    site->_type = 1;
    shrub.foliage.leaf.assimilation = 3;
    shrub.foliage.leaf.dark_respiration = 1;
    shrub._alloc3 = 0.5;
    shrub._alloc4 = 0.5;
    shrub._alloc1 = shrub._alloc2 = 0;
    const double before = fine()._life;
    fine().mortality = fine().respiration = fine().decomposition = 0;
    coarse().mortality = 0;
    ASSERT_TRUE(fine().update(*site, site->canopyToRoots(), &coarse()));
    EXPECT_NEAR(fine()._life - before, share * tree._alloc3 + 2 * 0.5 * dt * 1.2e-8, 1e-15);
}

TEST_F(RootTest, RestartFromTheLastRow)
{
    dir.write("root.fine.csv",
              "# Day of year\n182, 1, 0, 9, 9, 1, 1\n182, 1, 30, 1.25, 0.125, 2, 0\n# end\n");
    dir.write("root.coarse.csv", "# Day of year\n182, 1, 30, 1.25, 0.125\n");
    site->_restart = 1;
    ASSERT_TRUE(initBoth()) << site->message;
    EXPECT_EQ(fine()._life, 1.25);
    EXPECT_EQ(fine()._dead, 0.125);  // the fine root's dead pool comes from the table
    EXPECT_EQ(coarse()._life, 1.25);

    TempDir short_dir;
    auto s = std::make_unique<Site>();
    s->path = short_dir.dir();
    s->_restart = 1;
    short_dir.write("root.fine.csv", "182, 1, 30, 1.25\n");
    EXPECT_FALSE(s->soil.fine_root.init(*s));
    EXPECT_EQ(s->message, "Root: failed to restart from " + short_dir.file("root.fine.csv") + ".");
}

TEST_F(RootTest, TurnoverFollowsTheStepAndTheResidenceTime)
{
    dir.write("root.fine.par", "_dynamic 1\n");
    ASSERT_TRUE(fine().init(*site)) << site->message;
    const struct {
        int dt;
        double rt;
    } steps[] = {{10, 1}, {10, 1}, {1800, 1}, {1800, 0.5}, {10, 0.5}, {10, 1}};
    for (const auto &step : steps) {
        site->_dt = step.dt;
        fine()._rt = step.rt;
        fine().computeRates(*site, 290, 1);
        EXPECT_DOUBLE_EQ(fine().mortality,
                         1.5 * (1 - std::exp(std::log(0.01) * step.dt / (step.rt * 31536000))))
            << step.dt << " " << step.rt;
    }
}
