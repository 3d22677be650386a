// A component whose state is no longer finite stops the run at that record:
// the rows before it stay, no row holds nan, and the message names the
// component, the record, the column and the file.
#include "driver/RecordCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "ModelRun.h"
#include "TempDir.h"
#include "driver/Entry.h"
#include "driver/Site.h"

namespace {

std::string lastDataStamp(const std::string &table_path)
{
    const std::vector<std::string> fields = readLastDataLine(table_path);
    if (fields.size() < 3)
        return "";
    return fields[0] + " " + fields[1] + " " + fields[2];
}

}  // namespace

TEST(RecordCheck, AStateThatIsNotFiniteStopsTheRunAndKeepsTheRowsBefore)
{
    const struct {
        int physics, type;
        std::size_t poisoned;  // the forcing record given a temperature that is not a number
    } cases[] = {{0, 0, 55}, {1, 0, 55}, {1, 1, 60}, {0, 1, 3}};
    for (const auto &c : cases) {
        TempDir dir;
        auto site = std::make_unique<Site>();
        ASSERT_TRUE(readForcingData(*site, dir.write("input.txt", syntheticForcing(70))));
        dir.write("site.par",
                  "_physics " + std::to_string(c.physics) + "\n_type " + std::to_string(c.type) + "\n");
        // As a component gone wrong would make it: the forcing reader refuses such a value.
        ForcingRecord &r = site->forcing[c.poisoned];
        r.ta = r.ta_k = r.rho = std::numeric_limits<double>::quiet_NaN();
        CoutCapture quiet;
        ASSERT_TRUE(site->init(dir.dir())) << site->message;
        EXPECT_FALSE(site->run());
        EXPECT_FALSE(site->writeFailed());
        const std::string m = site->message;
        EXPECT_EQ(m.rfind("Stopped at day ", 0), 0u) << m;
        EXPECT_NE(m.find(": the state of "), std::string::npos) << m;
        EXPECT_NE(m.find(" is not finite (nan in its column \"#"), std::string::npos) << m;
        EXPECT_NE(m.find("\" of " + dir.dir()), std::string::npos) << m;
        EXPECT_NE(m.find(".csv); the tables end on the record before it."), std::string::npos) << m;
        site.reset();  // closes the tables

        // The stop is at the poisoned record or the one before it (whose
        // interval the next record's means reach); every stepped table ends
        // on the record before the stop, and none holds nan.
        const int rows = dataRowCount(dir.file("site.csv"));
        EXPECT_GE(rows, static_cast<int>(c.poisoned) - 2) << m;
        EXPECT_LE(rows, static_cast<int>(c.poisoned) - 1) << m;
        for (const std::string &table : tablesIn(dir.dir())) {
            EXPECT_EQ(firstNonFiniteField(table), "") << table;
            if (dataRowCount(table) > 0) {
                EXPECT_EQ(dataRowCount(table), rows) << table;
                EXPECT_EQ(lastDataStamp(table), lastDataStamp(dir.file("site.csv"))) << table;
            }
        }
    }
}

TEST(RecordCheck, TheMessageNamesTheComponentTheRecordAndTheColumn)
{
    TempDir dir;
    OutputTable table;
    double a = 1, b = 2, c = 3;
    table.timeHeaders();
    table.value("# First (C)\n", a);
    table.header("# 2 columns of water (m3 m-3)\n");
    table.value(b);
    table.value(c);
    std::string message;
    ASSERT_TRUE(table.open(dir.file("tree.foliage.csv"), message)) << message;
    ForcingRecord record;
    record.day = 183, record.hour = 4, record.minute = 5, record.substeps = 1;
    table.writeRow(record);
    EXPECT_EQ(table.nonFiniteColumn(), static_cast<std::size_t>(-1));
    c = -std::numeric_limits<double>::infinity();
    record.minute = 30;
    table.writeRow(record);
    EXPECT_EQ(table.nonFiniteColumn(), 2u);
    EXPECT_EQ(nonFiniteStateMessage(table, record),
              "Stopped at day 183 4:30: the state of tree.foliage is not finite (-inf in its column \"# 2 "
              "columns of "
              "water (m3 m-3)\" of " +
                  dir.file("tree.foliage.csv") + "); the tables end on the record before it.");
    std::array<OutputTable *, 1> tables{&table};
    EXPECT_FALSE(recordIsFinite(tables, record, message));
    EXPECT_EQ(message, nonFiniteStateMessage(table, record));
    ASSERT_TRUE(table.flush());
    EXPECT_EQ(dataRowCount(dir.file("tree.foliage.csv")), 1);
    EXPECT_EQ(lastDataStamp(dir.file("tree.foliage.csv")), "183, 4, 5,");
}
