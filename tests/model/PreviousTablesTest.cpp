// A restart never loses the state it starts from: the tables it read stay
// beside the new ones until every new table holds a record, and a start after
// a run killed before then goes on from them.
#include "driver/PreviousTables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "ModelRun.h"
#include "TempDir.h"
#include "driver/Site.h"
#include "io/Table.h"

namespace {

namespace fs = std::filesystem;

// Every file of the folder by name, with its bytes.
std::map<std::string, std::string> filesOf(const TempDir &dir)
{
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::directory_iterator(dir.dir()))
        files[entry.path().filename().string()] = readWholeFile(entry.path().string());
    return files;
}

std::vector<std::string> previousTablesOf(const TempDir &dir)
{
    std::vector<std::string> names;
    for (const auto &[name, text] : filesOf(dir))
        if (name.size() > 9 && name.compare(name.size() - 9, 9, ".previous") == 0)
            names.push_back(name);
    return names;
}

// A finished run of records half-hours, then site.par set to restart.
void finishedRun(const TempDir &dir, int records)
{
    auto site = std::make_unique<Site>();
    ASSERT_TRUE(readForcingData(*site, dir.write("input.txt", syntheticForcing(records))));
    CoutCapture quiet;
    ASSERT_TRUE(site->init(dir.dir()) && site->run()) << site->message;
    site.reset();
    dir.write("site.par", "_restart 1\n");
}

// Starts a restart with the forcing of the next day; run: also runs it.
std::unique_ptr<Site> restart(const TempDir &dir, bool run, std::string *printed = nullptr)
{
    auto site = std::make_unique<Site>();
    EXPECT_TRUE(readForcingData(*site, dir.write("next.txt", syntheticForcing(4, 183))));
    CoutCapture capture;
    EXPECT_TRUE(site->init(dir.dir())) << site->message;
    if (run) {
        EXPECT_TRUE(site->run()) << site->message;
    }
    if (printed)
        *printed = capture.text();
    return site;
}

}  // namespace

TEST(PreviousTables, KeptUntilTheNewTablesHoldARecord)
{
    TempDir dir;
    finishedRun(dir, 5);
    const auto before = filesOf(dir);
    auto site = restart(dir, false);
    // Started, no record yet: each table it read is kept as it was.
    const std::vector<std::string> kept = previousTablesOf(dir);
    // The tree, its foliage and stem, the soil and the roots (leaves keep no
    // state, the shrub is not stepped).
    EXPECT_EQ(kept.size(), 6u);
    for (const std::string &name : kept)
        EXPECT_EQ(readWholeFile(dir.file(name)), before.at(name.substr(0, name.size() - 9))) << name;
    CoutCapture quiet;
    ASSERT_TRUE(site->run()) << site->message;
    EXPECT_TRUE(previousTablesOf(dir).empty());
    EXPECT_EQ(dataRowCount(dir.file("site.csv")), 3);
}

// What a killed restart leaves, and what the next start makes of it.
TEST(PreviousTables, AStartAfterAKilledRestartGoesOnFromTheRightTables)
{
    const struct {
        const char *name;
        std::function<void(const TempDir &)> kill;  // leaves the folder as a killed restart would
        bool put_back;                              // the kept tables are the state; else the new ones
    } cases[] = {
        {"killed before its first record", [](const TempDir &d) { restart(d, false); }, true},
        {"killed while the first tables were being renamed",
         [](const TempDir &d) {
             restart(d, false);
             fs::rename(d.file("soil.csv.previous"), d.file("soil.csv"));
             fs::rename(d.file("tree.csv.previous"), d.file("tree.csv"));
         },
         true},
        {"killed while the first record was flushed",
         [](const TempDir &d) {
             const auto kept = filesOf(d);
             restart(d, true);
             for (const auto &[name, text] : kept)
                 if (name != "site.csv" && name.size() > 4 && name.compare(name.size() - 4, 4, ".csv") == 0)
                     d.write(name + ".previous", text);
             d.write("root.fine.csv", "# Day of year\n");
         },
         true},
        {"killed while the kept tables were removed",
         [](const TempDir &d) {
             const auto kept = filesOf(d);
             restart(d, true);
             d.write("soil.csv.previous", kept.at("soil.csv"));
             d.write("tree.leaf.csv.previous", kept.at("tree.leaf.csv"));
         },
         false},
    };
    for (const auto &c : cases) {
        TempDir dir, intact;
        finishedRun(dir, 5);
        for (const auto &[name, text] : filesOf(dir))
            intact.write(name, text);
        c.kill(dir);
        const auto after_kill = filesOf(dir);

        std::string printed;
        auto site = restart(dir, true, &printed);
        EXPECT_TRUE(previousTablesOf(dir).empty()) << c.name;
        if (c.put_back) {
            // The same run as a restart from the folder the killed run found.
            EXPECT_NE(printed.find("Put back the "), std::string::npos) << c.name << printed;
            restart(intact, true);
            EXPECT_EQ(readWholeFile(dir.file("site.csv")), readWholeFile(intact.file("site.csv"))) << c.name;
            EXPECT_EQ(readWholeFile(dir.file("soil.csv")), readWholeFile(intact.file("soil.csv"))) << c.name;
        } else {
            EXPECT_NE(
                printed.find("Removed the 2 tables kept by an earlier restart (its new tables hold day 183 "
                             "1:30)."),
                std::string::npos)
                << c.name << printed;
            EXPECT_EQ(site->tree.table.restartStamp(), (OutputTable::Stamp{183, 1, 30})) << c.name;
        }
        EXPECT_EQ(dataRowCount(dir.file("tree.csv")), 3) << c.name;
    }
}

TEST(PreviousTables, AKeptTableThatCannotBePutBackStopsTheStart)
{
    TempDir dir;
    finishedRun(dir, 5);
    restart(dir, false);
    fs::remove(dir.file("soil.csv"));
    fs::create_directory(dir.file("soil.csv"));
    fs::create_directory(dir.file("soil.csv/x"));  // a directory that is not empty cannot be replaced
    std::string message;
    CoutCapture quiet;
    EXPECT_FALSE(settlePreviousTables(dir.dir(), message));
    EXPECT_EQ(message.rfind(
                  "Failed to put back " + dir.file("soil.csv.previous") + " as " + dir.file("soil.csv"), 0),
              0u)
        << message;
    EXPECT_TRUE(fs::exists(dir.file("soil.csv.previous")));
}

TEST(PreviousTables, ALinkNamedLikeAKeptTableIsLeftAlone)
{
    TempDir dir, outside;
    finishedRun(dir, 5);
    const std::string target = outside.write("soil.csv", "# Day of year\n182, 0, 30\n");
    fs::create_symlink(target, dir.file("soil.csv.previous"));
    const std::string soil = readWholeFile(dir.file("soil.csv"));
    std::string message;
    CoutCapture quiet;
    EXPECT_TRUE(settlePreviousTables(dir.dir(), message)) << message;
    EXPECT_EQ(quiet.text(), "");
    EXPECT_EQ(readWholeFile(dir.file("soil.csv")), soil);
    EXPECT_TRUE(fs::is_symlink(dir.file("soil.csv.previous")));
    EXPECT_EQ(readWholeFile(target), "# Day of year\n182, 0, 30\n");
}

// The same site started twice without a record in between (a caller that
// initialises again): the second start still keeps the state it read.
TEST(PreviousTables, ASecondStartOfTheSameSiteKeepsTheStateAgain)
{
    TempDir dir;
    finishedRun(dir, 5);
    const std::string tree = readWholeFile(dir.file("tree.csv"));
    auto site = std::make_unique<Site>();
    ASSERT_TRUE(readForcingData(*site, dir.write("next.txt", syntheticForcing(4, 183))));
    CoutCapture quiet;
    ASSERT_TRUE(site->init(dir.dir())) << site->message;
    ASSERT_TRUE(site->init(dir.dir())) << site->message;
    EXPECT_EQ(readWholeFile(dir.file("tree.csv.previous")), tree);
    ASSERT_TRUE(site->run()) << site->message;
    EXPECT_TRUE(previousTablesOf(dir).empty());
    EXPECT_EQ(readLastDataLine(dir.file("tree.csv")).at(0), "183,");
}
