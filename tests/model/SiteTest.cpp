// The site: its parameter file, the initialisation order and its failures,
// the time loop with its progress lines, the correlation and the restart.
#include "driver/Site.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "ModelRun.h"
#include "TempDir.h"
#include "driver/UptakeCorrelation.h"
#include "io/TextFile.h"

namespace {

// A site whose forcing comes from text; output into its own directory.
class SiteTest : public ::testing::Test {
protected:
    SiteTest() : site(std::make_unique<Site>()) {}

    void loadForcing(const std::string &text)
    {
        const std::string path = dir.write("input.txt", text);
        ASSERT_TRUE(readForcingData(*site, path)) << site->message;
    }
    // init and run with printed output captured; false when either fails.
    bool initAndRun()
    {
        CoutCapture capture;
        const bool ok = site->init(dir.dir()) && site->run();
        printed = capture.text();
        return ok;
    }

    TempDir dir;
    std::unique_ptr<Site> site;
    std::string printed;
};

}  // namespace

TEST_F(SiteTest, DefaultParameterFile)
{
    ASSERT_TRUE(site->readParameters(dir.file("site.par"))) << site->message;
    EXPECT_EQ(readWholeFile(dir.file("site.par")),
              "Parameters (name, value, remark):\n"
              "_type      0    ->site type (0: no shrub; 1: has shrub)\n"
              "_restart   0    ->restart (1) from previous run or new start (0)\n"
              "_dt        10    ->time step (s) to run model\n"
              "_zref      30    ->reference height of measurements above canopy (m)\n"
              "_physics   1    ->formulas (0: original, tables as before; 1: energy-conserving canopy and "
              "soil; 2: 1 with forest water, still growing: its tables may change)\n"
              "_lat       45    ->site latitude (degrees north)\n"
              "_lon       0    ->site longitude (degrees east)\n"
              "_utc       0    ->hours the forcing's clock is ahead of UTC (its time zone)\n");
    EXPECT_EQ(site->_dt, 10);
    EXPECT_EQ(site->_physics, 1);
    EXPECT_EQ(site->_zref, 30);
}

TEST_F(SiteTest, ParameterLineForms)
{
    struct Case {
        const char *text;
        int dt;
        double zref;
    };
    const Case cases[] = {
        {"_dt 5 seconds\n", 5, 30},
        {"_dt\n", 10, 30},
        {"_DT 5\n", 10, 30},
        {"_dt,5\n", 5, 30},
        {"_zref 30m\n", 10, 30},
        {"_zref\t45.5 -> measured\n_dt 20\n_dt 30\n", 30, 45.5},
        {"Parameters (name, value, remark):\r\n_dt 60\r\n", 60, 30},
    };
    for (const Case &c : cases) {
        auto s = std::make_unique<Site>();
        const std::string path = dir.write("site.par", c.text);
        ASSERT_TRUE(s->readParameters(path)) << c.text << s->message;
        EXPECT_EQ(s->_dt, c.dt) << c.text;
        EXPECT_EQ(s->_zref, c.zref) << c.text;
    }
}

// A file written before the formula sets existed keeps the default set; the
// original set is one line away.
TEST_F(SiteTest, PhysicsParameter)
{
    struct Case {
        const char *text;
        int physics;
    };
    const Case cases[] = {
        {"_type 0\n_dt 10\n", 1}, {"_physics 0\n", 0},
        {"_physics,1\n", 1},      {"_physics 0 -> original\n_type 1\n", 0},
        {"_physics 2\n", 2},
    };
    for (const Case &c : cases) {
        auto s = std::make_unique<Site>();
        ASSERT_TRUE(s->readParameters(dir.write("site.par", c.text))) << c.text << s->message;
        EXPECT_EQ(s->_physics, c.physics) << c.text;
    }
}

TEST_F(SiteTest, RejectedParameters)
{
    struct Case {
        const char *text;
        const char *message;
    };
    const Case cases[] = {
        {"_type 2\n", ": Bad site type."},
        {"_type -1\n", ": Bad site type."},
        {"_dt 0\n", ": Bad time step."},
        {"_zref 0.5\n", ": Bad site reference height."},
        {"_zref tall\n", ": Bad site reference height."},
        {"_physics 3\n", ": Bad _physics value."},
        {"_physics -1\n", ": Bad _physics value."},
    };
    for (const Case &c : cases) {
        auto s = std::make_unique<Site>();
        const std::string path = dir.write("site.par", c.text);
        EXPECT_FALSE(s->readParameters(path)) << c.text;
        EXPECT_EQ(s->message, path + c.message) << c.text;
    }
    // _restart takes any value.
    auto s = std::make_unique<Site>();
    EXPECT_TRUE(s->readParameters(dir.write("site.par", "_restart -7\n")));
    EXPECT_EQ(s->_restart, -7);
}

// Each failure of init stops it at that component: the components after it
// leave no file behind, and no table is created (or replaced) by a failed
// start: tables are created only once every component has read its files.
TEST(SiteInit, FailuresStopInTheFixedOrder)
{
    struct Case {
        const char *name;
        std::function<void(const TempDir &)> prepare;
        std::function<std::string(const TempDir &)> message;
        const char *first_missing;  // the first file init must not have created
    };
    const Case cases[] = {
        {"site parameter", [](const TempDir &d) { d.write("site.par", "_dt 0\n"); },
         [](const TempDir &d) { return d.file("site.par") + ": Bad time step."; }, "site.csv"},
        {"site table", [](const TempDir &d) { std::filesystem::create_directory(d.file("site.csv")); },
         [](const TempDir &d) { return "Failed to open " + d.dir() + "site.csv"; }, nullptr},
        {"tree above reference height", [](const TempDir &d) { d.write("tree.par", "_ztop 31\n"); },
         [](const TempDir &) { return std::string("Tree top above site reference height."); }, "shrub.par"},
        {"shrub above tree foliage", [](const TempDir &d) { d.write("shrub.par", "_ztop 5.5\n"); },
         [](const TempDir &) { return std::string("Shrub top above tree foliage bottem."); }, "soil.par"},
        {"soil parameter", [](const TempDir &d) { d.write("soil.par", "Parameters:\n_porosity 0\n"); },
         [](const TempDir &d) { return d.file("soil.par") + ": Bad _porosity value."; }, "soil.csv"},
        {"fine root parameter", [](const TempDir &d) { d.write("root.fine.par", "_rt 0\n"); },
         [](const TempDir &d) { return d.file("root.fine.par") + ": Bad _rt value."; }, "root.coarse.par"},
        {"coarse root table",
         [](const TempDir &d) { std::filesystem::create_directory(d.file("root.coarse.csv")); },
         [](const TempDir &d) { return "Failed to open " + d.file("root.coarse.csv"); }, nullptr},
    };
    for (const Case &c : cases) {
        TempDir dir;
        auto site = std::make_unique<Site>();
        ASSERT_TRUE(readForcingData(*site, dir.write("input.txt", syntheticForcing(3))));
        c.prepare(dir);
        EXPECT_FALSE(site->init(dir.dir())) << c.name;
        EXPECT_EQ(site->message, c.message(dir)) << c.name;
        if (c.first_missing) {
            EXPECT_FALSE(pathExists(dir.file(c.first_missing))) << c.name;
        }
        for (const char *table : {"tree.csv", "tree.leaf.csv", "shrub.stem.csv", "soil.csv", "root.fine.csv"})
            EXPECT_FALSE(pathExists(dir.file(table))) << c.name << ": " << table;
        EXPECT_EQ(pathExists(dir.file("site.csv")), std::string(c.name) == "site table") << c.name;
    }
}

TEST_F(SiteTest, InitWithoutForcingRecords)
{
    EXPECT_FALSE(site->init(dir.dir()));
    EXPECT_EQ(site->message, "Empty input data.");
    EXPECT_FALSE(pathExists(dir.file("site.par")));
}

TEST_F(SiteTest, ShrubFilesAreWrittenWhateverTheSiteType)
{
    loadForcing(syntheticForcing(3));
    ASSERT_TRUE(initAndRun()) << site->message;
    for (const char *name : {"shrub.par", "shrub.csv", "soil.par", "root.fine.csv", "root.coarse.csv"})
        EXPECT_TRUE(pathExists(dir.file(name))) << name;
    EXPECT_EQ(dataRowCount(dir.file("shrub.csv")), 0);
    EXPECT_EQ(dataRowCount(dir.file("tree.csv")), 2);
    EXPECT_EQ(dataRowCount(dir.file("site.csv")), 2);
    EXPECT_EQ(dataRowCount(dir.file("soil.csv")), 2);
}

TEST_F(SiteTest, OutputPathSeparators)
{
    loadForcing(syntheticForcing(2));
    struct Case {
        std::string given, path;
    };
    const Case cases[] = {
        {dir.dir() + "a/", dir.dir() + "a/"},
        {dir.dir() + "b", dir.dir() + "b/"},
        {dir.dir() + "c\\", dir.dir() + "c\\"},
    };
    std::filesystem::create_directory(dir.file("a"));
    std::filesystem::create_directory(dir.file("b"));
    for (const Case &c : cases) {
        auto s = std::make_unique<Site>();
        s->forcing = site->forcing;
        EXPECT_TRUE(s->init(c.given)) << c.given << ": " << s->message;
        EXPECT_EQ(s->path, c.path);
        EXPECT_TRUE(pathExists(c.path + "site.csv")) << c.path;
    }

    // An empty output path is the working directory, never the file-system root.
    std::filesystem::create_directory(dir.file("here"));
    WorkingDirectory here(dir.file("here"));
    auto s = std::make_unique<Site>();
    s->forcing = site->forcing;
    EXPECT_TRUE(s->init("")) << s->message;
    EXPECT_EQ(s->path, "./");
    EXPECT_TRUE(pathExists(dir.file("here/site.csv")));
}

TEST_F(SiteTest, SiteTableHeaderAndOneRowPerRecordAfterTheFirst)
{
    loadForcing(syntheticForcing(3));
    ASSERT_TRUE(initAndRun()) << site->message;
    const std::string table = readWholeFile(dir.file("site.csv"));
    const std::string original =
        "#Day of the year\n#Hour\n#Minute\n#Gross primary production (umol m-2 s-1)\n"
        "#Total resperiation (umol m-2 s-1)\n#Sensible heat flux (W m-2)\n"
        "#Letent heat flux (W m-2)\n";
    // Formula set 1 (the default) appends the site's energy and water budgets.
    EXPECT_EQ(table.substr(0, table.find("182,")),
              original +
                  "#Net radiation (W m-2)\n#Ground heat flux (W m-2)\n#Canopy heat storage change (W m-2)\n"
                  "#Energy balance residual (W m-2)\n#Precipitation (kg m-2 s-1)\n"
                  "#Evapotranspiration (kg m-2 s-1)\n#Runoff (kg m-2 s-1)\n#Drainage (kg m-2 s-1)\n"
                  "#Water storage change (kg m-2 s-1)\n#Water balance residual (kg m-2 s-1)\n");
    EXPECT_EQ(dataRowCount(dir.file("site.csv")), 2);
    EXPECT_NE(table.find("\n182, 0, 30, "), std::string::npos);
    EXPECT_NE(table.find("\n182, 1, 0, "), std::string::npos);
    EXPECT_EQ(site->forcing[1].substeps, 180);
    EXPECT_EQ(site->gpp_sum, 0);
    EXPECT_EQ(site->resp_sum, 0);

    // The original formulas keep the original table.
    site = std::make_unique<Site>();
    dir.write("site.par", "_physics 0\n");
    loadForcing(syntheticForcing(3));
    ASSERT_TRUE(initAndRun()) << site->message;
    const std::string kept = readWholeFile(dir.file("site.csv"));
    EXPECT_EQ(kept.substr(0, kept.find("182,")), original);
}

TEST_F(SiteTest, DayLinesWhenTheDayChanges)
{
    // Two days and the first record of a third; then across a new year.
    loadForcing(syntheticForcing(97, 182, false));
    ASSERT_TRUE(initAndRun()) << site->message;
    EXPECT_EQ(linesStartingWith(printed, "day "),
              (std::vector<std::string>{"day 182", "day 183", "day 184"}));
    EXPECT_TRUE(linesStartingWith(printed, "Correlation").empty());

    TempDir year_end;
    auto s = std::make_unique<Site>();
    std::string text;
    for (const char *line : {"365 23 0", "365 23 30", "1 0 0", "1 0 30"})
        text += std::string(line) + " 5 0.2 1 0 300 0 100 400\n";
    ASSERT_TRUE(readForcingData(*s, year_end.write("input.txt", text)));
    CoutCapture capture;
    ASSERT_TRUE(s->init(year_end.dir()) && s->run()) << s->message;
    EXPECT_EQ(linesStartingWith(capture.text(), "day "), (std::vector<std::string>{"day 365", "day 1"}));
}

TEST_F(SiteTest, TimeStepThatDoesNotDivideTheIntervalStopsTheRun)
{
    loadForcing(syntheticForcing(4));
    dir.write("site.par", "_dt 7\n");
    EXPECT_FALSE(initAndRun());
    EXPECT_EQ(site->message, "Error: data interval and dt not compatible.");
    EXPECT_EQ(linesStartingWith(printed, "day "), std::vector<std::string>{"day 182"});
    EXPECT_EQ(dataRowCount(dir.file("site.csv")), 0);
}

TEST_F(SiteTest, RowsBeforeAnIncompatibleIntervalRemain)
{
    loadForcing(
        "182 0 0 10 0.5 2 0 300 0 100 400 1\n"
        "182 0 30 10 0.5 2 0 300 0 100 400 1\n"
        "182 1 0 10 0.5 2 0 300 0 100 400 1\n"
        "182 1 5 10 0.5 2 0 300 0 100 400 1\n");
    dir.write("site.par", "_dt 600\n");
    EXPECT_FALSE(initAndRun());
    EXPECT_EQ(site->message, "Error: data interval and dt not compatible.");
    EXPECT_EQ(dataRowCount(dir.file("site.csv")), 2);
    EXPECT_EQ(dataRowCount(dir.file("soil.csv")), 2);
    EXPECT_EQ(dataRowCount(dir.file("root.coarse.csv")), 2);
    EXPECT_EQ(site->forcing[1].substeps, 3);
    EXPECT_TRUE(linesStartingWith(printed, "Correlation").empty());
}

TEST_F(SiteTest, CorrelationIsPrintedWhenRecordsCarryObservations)
{
    loadForcing(syntheticForcing(49));
    ASSERT_TRUE(initAndRun()) << site->message;
    const auto lines = linesStartingWith(printed, "Correlation: ");
    ASSERT_EQ(lines.size(), 1u) << printed;
    const double r2 = leadingReal(lines[0].substr(13));
    EXPECT_GT(r2, 0.1);
    EXPECT_LE(r2, 1.0);
    // The correlation comes after the last day line.
    EXPECT_GT(printed.find("Correlation: "), printed.rfind("day "));
}

TEST_F(SiteTest, SingleRecordRunsNothing)
{
    loadForcing(syntheticForcing(1));
    ASSERT_TRUE(initAndRun()) << site->message;
    EXPECT_EQ(printed, "");
    EXPECT_EQ(dataRowCount(dir.file("site.csv")), 0);
}

TEST(UptakeCorrelation, SquaredPearsonCorrelation)
{
    UptakeCorrelation none;
    EXPECT_EQ(none.resultLine(), "");

    UptakeCorrelation linear;
    for (double x : {1.0, 2.0, 4.0, 8.0})
        linear.add(x, -3 * x + 1);
    EXPECT_EQ(linear.resultLine(), "Correlation: 1\n");

    UptakeCorrelation some;
    const double obs[] = {1, 2, 3, 4}, mod[] = {1, 3, 2, 4};
    for (int i = 0; i < 4; ++i)
        some.add(obs[i], mod[i]);
    EXPECT_EQ(some.resultLine(), "Correlation: 0.64\n");
}

TEST(UptakeCorrelation, UndefinedWhenASeriesDoesNotVary)
{
    const std::string undefined = "Correlation: undefined (observed or modelled values are constant)\n";
    UptakeCorrelation one;
    one.add(2.5, 1.5);
    EXPECT_EQ(one.resultLine(), undefined);

    UptakeCorrelation constant_observed;
    for (double m : {1.0, 2.0, 3.0})
        constant_observed.add(1.1, m);
    EXPECT_EQ(constant_observed.resultLine(), undefined);

    UptakeCorrelation constant_modelled;
    for (double o : {1.0, 2.0, 3.0})
        constant_modelled.add(o, 0.3);
    EXPECT_EQ(constant_modelled.resultLine(), undefined);

    UptakeCorrelation broken;
    broken.add(1, 2);
    broken.add(2, std::nan(""));
    EXPECT_EQ(broken.resultLine().find("nan"), std::string::npos);
    EXPECT_EQ(broken.resultLine().rfind("Correlation: undefined", 0), 0u);
}

TEST(SiteRestart, SecondRunContinuesFromTheLastRows)
{
    TempDir dir;
    const std::string forcing = syntheticForcing(25);
    auto first = std::make_unique<Site>();
    ASSERT_TRUE(readForcingData(*first, dir.write("input.txt", forcing)));
    dir.write("site.par", "_type 1\n");
    {
        CoutCapture quiet;
        ASSERT_TRUE(first->init(dir.dir()) && first->run()) << first->message;
    }
    const std::vector<std::string> soil_row = readLastDataLine(dir.file("soil.csv"));
    const std::vector<std::string> fine_row = readLastDataLine(dir.file("root.fine.csv"));
    const std::vector<std::string> tree_row = readLastDataLine(dir.file("tree.csv"));
    first.reset();

    dir.write("site.par", "_type 1\n_restart 1\n");
    auto second = std::make_unique<Site>();
    ASSERT_TRUE(readForcingData(*second, dir.file("input.txt")));
    ASSERT_TRUE(second->init(dir.dir())) << second->message;
    const Soil &soil = second->soil;
    const int n = soil.layerCount();
    for (int i = 0; i < n; ++i) {
        EXPECT_DOUBLE_EQ(soil.T[i], leadingReal(soil_row[4 + i]) + 273.15) << i;
        EXPECT_DOUBLE_EQ(soil.W[i], leadingReal(soil_row[4 + n + i]) * soil.dz[i] * 1000) << i;
    }
    EXPECT_DOUBLE_EQ(soil.fine_root._life, leadingReal(fine_row[3]));
    EXPECT_DOUBLE_EQ(second->tree.Tc, leadingReal(tree_row[3]) + 273.15);
    CoutCapture quiet;
    EXPECT_TRUE(second->run()) << second->message;
    EXPECT_EQ(dataRowCount(dir.file("soil.csv")), 24);
}

// A tree-only site restarts from its tree, soil and root tables; its shrub was
// never stepped, wrote no rows and starts afresh. Only a site that now has a
// shrub layer needs the shrub's rows, and fails without them.
TEST(SiteRestart, TreeOnlySiteRestartsWithoutShrubRows)
{
    struct Case {
        const char *second_site_par;
        bool restarts;
    };
    for (const Case &c : {Case{"_restart 1\n", true}, Case{"_type 1\n_restart 1\n", false}}) {
        SCOPED_TRACE(c.second_site_par);
        TempDir dir;
        auto first = std::make_unique<Site>();
        ASSERT_TRUE(readForcingData(*first, dir.write("input.txt", syntheticForcing(3))));
        {
            CoutCapture quiet;
            ASSERT_TRUE(first->init(dir.dir()) && first->run()) << first->message;
        }
        const std::vector<std::string> tree_row = readLastDataLine(dir.file("tree.csv"));
        first.reset();
        dir.write("site.par", c.second_site_par);
        auto second = std::make_unique<Site>();
        ASSERT_TRUE(readForcingData(*second, dir.file("input.txt")));
        if (c.restarts) {
            ASSERT_TRUE(second->init(dir.dir())) << second->message;
            EXPECT_DOUBLE_EQ(second->tree.Tc, leadingReal(tree_row[3]) + 273.15);
            CoutCapture quiet;
            EXPECT_TRUE(second->run()) << second->message;
            EXPECT_EQ(dataRowCount(dir.file("tree.csv")), 2);
        } else {
            EXPECT_FALSE(second->init(dir.dir()));
            EXPECT_EQ(second->message, "Plant: failed to restart from " + dir.file("shrub.csv") + ".");
        }
    }
}

TEST(SiteRestart, SoilTableWithOtherLayersFails)
{
    TempDir dir;
    auto first = std::make_unique<Site>();
    ASSERT_TRUE(readForcingData(*first, dir.write("input.txt", syntheticForcing(3))));
    dir.write("site.par", "_type 1\n");
    {
        CoutCapture quiet;
        ASSERT_TRUE(first->init(dir.dir()) && first->run()) << first->message;
    }
    first.reset();
    // Twelve layers now: the old table has other columns.
    std::string soil_par = "Parameters:\n";
    for (int i = 1; i <= 12; ++i)
        soil_par += "_dz" + std::to_string(i) + " 0.5\n";
    dir.write("soil.par", soil_par);
    dir.write("site.par", "_type 1\n_restart 1\n");
    auto second = std::make_unique<Site>();
    ASSERT_TRUE(readForcingData(*second, dir.file("input.txt")));
    EXPECT_FALSE(second->init(dir.dir()));
    EXPECT_EQ(second->message, "Failed to restart from " + dir.file("soil.csv") +
                                   ": its column \"# 8 columns of temperature (C)\" is not this run's \"# 12 "
                                   "columns of temperature (C)\".");
    // A table without its header (a row alone) is read by its fields: too short.
    dir.write("soil.csv", "182, 1, 0, 12, 13\n");
    auto third = std::make_unique<Site>();
    ASSERT_TRUE(readForcingData(*third, dir.file("input.txt")));
    EXPECT_FALSE(third->init(dir.dir()));
    EXPECT_EQ(third->message, "Soil: failed to restart from " + dir.file("soil.csv") + ".");
}

namespace {

// Every file of a directory with its bytes.
std::map<std::string, std::string> filesIn(const std::string &dir)
{
    std::map<std::string, std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        files[entry.path().filename().string()] =
            entry.is_regular_file() ? readWholeFile(entry.path().string()) : std::string("(not a file)");
    return files;
}

// The text without its last data row.
std::string withoutLastRow(const std::string &text)
{
    const std::size_t end = text.rfind('\n', text.size() - 2);
    return text.substr(0, end + 1);
}

}  // namespace

// A restart that cannot go on replaces nothing: every table it would read is
// checked (whole last lines, rows long enough, the same last record
// everywhere), every parameter file read and every table found creatable
// before the first table is replaced.
TEST(SiteRestart, FailedRestartLeavesEveryFileAsItWas)
{
    struct Case {
        const char *name;
        int first_type;  // the site type of the run restarted from
        std::function<void(const TempDir &)> spoil;
        std::function<std::string(const TempDir &)> message;
    };
    const Case cases[] = {
        {"torn soil table", 1,
         [](const TempDir &d) {
             const std::string text = readWholeFile(d.file("soil.csv"));
             d.write("soil.csv", text.substr(0, text.size() - 9));  // the end of its last row is missing
         },
         [](const TempDir &d) {
             return "Failed to restart from " + d.file("soil.csv") + ": its last line is incomplete.";
         }},
        {"torn tree table", 1,
         [](const TempDir &d) {
             const std::string text = readWholeFile(d.file("tree.csv"));
             d.write("tree.csv", text.substr(0, text.size() - 1));  // only its newline is missing
         },
         [](const TempDir &d) {
             return "Failed to restart from " + d.file("tree.csv") + ": its last line is incomplete.";
         }},
        {"a run that went wrong", 1,
         [](const TempDir &d) {
             const std::string text = readWholeFile(d.file("tree.stem.csv"));
             const std::size_t last_row = text.rfind('\n', text.size() - 2) + 1;
             const std::size_t fifth =
                 text.find(", ", text.find(", ", text.find(", ", last_row) + 2) + 2) + 2;
             d.write("tree.stem.csv", text.substr(0, fifth) + "-nan" + text.substr(text.find(',', fifth)));
         },
         [](const TempDir &d) {
             return "Failed to restart from " + d.file("tree.stem.csv") +
                    ": its last row holds a value that is not finite (-nan).";
         }},
        {"a table ends earlier", 1,
         [](const TempDir &d) {
             d.write("root.coarse.csv", withoutLastRow(readWholeFile(d.file("root.coarse.csv"))));
         },
         [](const TempDir &d) {
             return "Failed to restart: " + d.file("tree.csv") + " ends on day 182 1:00 but " +
                    d.file("root.coarse.csv") + " on day 182 0:30.";
         }},
        {"a shrub table ends earlier", 1,
         [](const TempDir &d) {
             d.write("shrub.stem.csv", withoutLastRow(readWholeFile(d.file("shrub.stem.csv"))));
         },
         [](const TempDir &d) {
             return "Failed to restart: " + d.file("tree.csv") + " ends on day 182 1:00 but " +
                    d.file("shrub.stem.csv") + " on day 182 0:30.";
         }},
        {"missing soil table", 1, [](const TempDir &d) { std::filesystem::remove(d.file("soil.csv")); },
         [](const TempDir &d) { return "Soil: failed to restart from " + d.file("soil.csv") + "."; }},
        {"header-only root table", 1, [](const TempDir &d) { d.write("root.fine.csv", "# Day of year\n"); },
         [](const TempDir &d) { return "Root: failed to restart from " + d.file("root.fine.csv") + "."; }},
        {"shrub switched on", 0, [](const TempDir &d) { d.write("site.par", "_type 1\n_restart 1\n"); },
         [](const TempDir &d) { return "Plant: failed to restart from " + d.file("shrub.csv") + "."; }},
        {"fewer soil layers", 1,
         [](const TempDir &d) { d.write("soil.par", "Parameters:\n_dz1 0.1\n_dz2 0.2\n_dz3 0.4\n"); },
         [](const TempDir &d) {
             return "Failed to restart from " + d.file("soil.csv") +
                    ": its column \"# 8 columns of temperature (C)\" is not this run's \"# 3 columns of "
                    "temperature (C)\".";
         }},
        {"bad root parameter", 1, [](const TempDir &d) { d.write("root.coarse.par", "_rt abc\n"); },
         [](const TempDir &d) { return d.file("root.coarse.par") + ": Bad _rt value."; }},
        {"a table that cannot be replaced", 1,
         [](const TempDir &d) {
             std::filesystem::remove(d.file("shrub.leaf.csv"));
             std::filesystem::create_directory(d.file("shrub.leaf.csv"));
         },
         [](const TempDir &d) { return "Failed to open " + d.file("shrub.leaf.csv"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        {
            auto first = std::make_unique<Site>();
            ASSERT_TRUE(readForcingData(*first, dir.write("input.txt", syntheticForcing(3))));
            dir.write("site.par", "_type " + std::to_string(c.first_type) + "\n");
            CoutCapture quiet;
            ASSERT_TRUE(first->init(dir.dir()) && first->run()) << first->message;
        }
        dir.write("site.par", "_type " + std::to_string(c.first_type) + "\n_restart 1\n");
        c.spoil(dir);
        const auto before = filesIn(dir.dir());
        auto second = std::make_unique<Site>();
        ASSERT_TRUE(readForcingData(*second, dir.file("input.txt")));
        EXPECT_FALSE(second->init(dir.dir()));
        EXPECT_EQ(second->message, c.message(dir));
        second.reset();
        EXPECT_EQ(filesIn(dir.dir()), before);
    }
}

// Values that are not numbers in the components' own files: each refused
// with the parameter's message, or one naming it.
TEST(SiteInit, ParameterValuesThatAreNotNumbers)
{
    struct Case {
        const char *file;
        const char *text;
        const char *literal;
    };
    const Case cases[] = {
        {"site.par", "_restart yes\n", ": Bad _restart value."},
        {"tree.leaf.par", "_vmax abc\n", ": Bad leaf _vmax value."},
        {"tree.leaf.par", "_vmax \t->carboxylation rate\n", ": Bad leaf _vmax value."},  // the value deleted
        {"tree.leaf.par", "_vpd x\n", ": Bad _vpd value."},
        {"tree.foliage.par", "_lai100 abc\n", ": Bad _lai value."},
        {"tree.foliage.par", "_lai100 1e999\n", ": Bad _lai value."},
        {"soil.par", "Parameters:\n_dz1 0.1\n_dz2 x\n", ": Bad _dz value."},
        {"root.fine.par", "_dynamic ->mode\n", ": Bad _dynamic value."},
        {"tree.stem.par", "_dynamic nan\n", ": Bad _dynamic value."},
    };
    for (const Case &c : cases) {
        TempDir dir;
        auto site = std::make_unique<Site>();
        ASSERT_TRUE(readForcingData(*site, dir.write("input.txt", syntheticForcing(3))));
        const std::string path = dir.write(c.file, c.text);
        EXPECT_FALSE(site->init(dir.dir())) << c.file << " " << c.text;
        EXPECT_EQ(site->message, path + c.literal);
    }
}

// The two-week excerpt of the real flux-site year, with and without shrubs.
TEST(SiteRealData, JulyExcerptRunsCleanWithBothSiteTypes)
{
    const std::string input = std::string(SHARED_DATA) + "/se-svb-2019-july.txt";
    if (!pathExists(input))
        GTEST_SKIP() << "real flux data not present: " << input;
    for (int type : {0, 1}) {
        TempDir dir;
        dir.write("site.par", "_type " + std::to_string(type) + "\n");
        auto site = std::make_unique<Site>();
        ASSERT_TRUE(readForcingData(*site, input)) << site->message;
        CoutCapture capture;
        ASSERT_TRUE(site->init(dir.dir()) && site->run()) << "type " << type << ": " << site->message;
        const auto correlation = linesStartingWith(capture.text(), "Correlation: ");
        ASSERT_EQ(correlation.size(), 1u) << "type " << type;
        const double r2 = leadingReal(correlation[0].substr(13));
        EXPECT_GT(r2, 0.3) << "type " << type;
        EXPECT_LE(r2, 1.0) << "type " << type;
        const auto tables = tablesIn(dir.dir());
        EXPECT_EQ(tables.size(), 12u);
        for (const std::string &table : tables) {
            EXPECT_EQ(firstNonFiniteField(table), "") << "type " << type;
            const bool shrub_table = table.find("shrub") != std::string::npos;
            EXPECT_EQ(dataRowCount(table), type == 0 && shrub_table ? 0 : 672) << table;
        }
    }
}

// Leaves of low capacity and low stomatal sensitivity on the real year: on a
// summer day the Ci iteration does not converge, and the bracketing
// fallback carries the run through to the end with either formula set.
TEST(SiteRealData, LowCapacityLeavesRunTheWholeYear)
{
    const std::string input = std::string(SHARED_DATA) + "/se-svb-2019.txt";
    if (!pathExists(input))
        GTEST_SKIP() << "real flux data not present: " << input;
    for (int physics : {0, 1}) {
        TempDir dir;
        dir.write("site.par", "_type 0\n_physics " + std::to_string(physics) + "\n");
        dir.write("tree.leaf.par", "_vmax 30\n_jmax 30\n_g1 2\n_g0 0.001\n");
        auto site = std::make_unique<Site>();
        ASSERT_TRUE(readForcingData(*site, input)) << site->message;
        CoutCapture capture;
        ASSERT_TRUE(site->init(dir.dir()) && site->run()) << "_physics " << physics << ": " << site->message;
        site.reset();
        EXPECT_EQ(dataRowCount(dir.file("site.csv")), 17519);
        for (const std::string &table : tablesIn(dir.dir()))
            EXPECT_EQ(firstNonFiniteField(table), "") << physics;
    }
}
