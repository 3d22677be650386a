// The output-table mechanism with a small test-only component.
#include "io/Table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "FileSizeLimit.h"
#include "TempDir.h"
#include "io/NumberFormat.h"

namespace {

ForcingRecord record(int day, int hour, int minute, int substeps)
{
    ForcingRecord r;
    r.day = day;
    r.hour = hour;
    r.minute = minute;
    r.substeps = substeps;
    return r;
}

}  // namespace

TEST(Table, AveragesOverSubstepsAndResetsTheSum)
{
    TempDir dir;
    double sum = 0;
    OutputTable table;
    table.header("# Day of year\n");
    table.header("# Hour\n");
    table.header("# Minute\n");
    table.average("# Carbon (kgC m-2)\n", sum);
    std::string message;
    ASSERT_TRUE(table.open(dir.file("thing.csv"), message)) << message;
    for (double v : {1.0, 2.0, 3.0, 4.0})
        sum += v;
    table.writeRow(record(182, 0, 30, 4));
    EXPECT_EQ(sum, 0);
    sum += 7;
    table.writeRow(record(182, 1, 0, 4));
    // The rows reach the file together, at the flush.
    EXPECT_EQ(readWholeFile(dir.file("thing.csv")), "# Day of year\n# Hour\n# Minute\n# Carbon (kgC m-2)\n");
    table.flush();
    EXPECT_EQ(readWholeFile(dir.file("thing.csv")),
              "# Day of year\n# Hour\n# Minute\n# Carbon (kgC m-2)\n"
              "182, 0, 30, 2.5\n"
              "182, 1, 0, 1.75\n");
}

TEST(Table, ColumnKindsBlockHeadersAndOffsets)
{
    TempDir dir;
    double kelvin_sum = 4 * 293.15, level = 1.5;
    double layer_sums[2] = {2, 6};
    OutputTable table;
    table.header("#Day of the year\n");
    table.average("# Temperature (C)\n", kelvin_sum).offset = 273.15;
    table.header("# 2 columns of water content (m3 m-3)\n");
    for (double &s : layer_sums)
        table.average(s);
    table.value("# Level\n", level);
    table.custom("# Level per step\n", [&level](int substeps) { return level / substeps; });
    std::string message;
    ASSERT_TRUE(table.open(dir.file("t.csv"), message));
    EXPECT_EQ(table.columnCount(), 5u);
    table.writeRow(record(1, 23, 30, 4));
    table.writeRow(record(2, 0, 0, 2));
    table.flush();
    EXPECT_EQ(readWholeFile(dir.file("t.csv")),
              "#Day of the year\n# Temperature (C)\n# 2 columns of water content (m3 m-3)\n"
              "# Level\n# Level per step\n"
              "1, 23, 30, 20, 0.5, 1.5, 1.5, 0.375\n"
              "2, 0, 0, -273.15, 0, 0, 1.5, 0.75\n");
}

TEST(Table, FailureWordings)
{
    TempDir dir;
    OutputTable table;
    std::string message;
    const std::string path = dir.file("no/such/dir/stem.csv");
    EXPECT_FALSE(table.open(path, message));
    EXPECT_EQ(message, "Failed to open " + path);
    TableOpening stem;
    stem.failure_prefix = "Stem: Failed to open ";
    EXPECT_FALSE(table.open(path, stem, message));
    EXPECT_EQ(message, "Stem: Failed to open " + path);
    TableOpening plant;
    plant.failure_suffix = ".";
    std::filesystem::create_directory(dir.file("tree.csv"));  // a directory is no table
    EXPECT_FALSE(table.open(dir.file("tree.csv"), plant, message));
    EXPECT_EQ(message, "Failed to open " + dir.file("tree.csv") + ".");
    EXPECT_FALSE(table.isOpen());
    table.writeRow(record(1, 0, 30, 1));  // harmless on a table that is not open
}

TEST(Table, LastDataLine)
{
    const struct {
        const char *text;
        std::vector<std::string> fields;
    } cases[] = {
        {"# Day\n1, 0, 30, 2.5, 7\n1, 1, 0, 3.5, 8\n", {"1,", "1,", "0,", "3.5,", "8"}},
        {"# Day\n1, 0, 30, 2.5\n# Day\n# Hour\n", {"1,", "0,", "30,", "2.5"}},  // trailing header lines
        {"# Day\n# Hour\n", {}},                                                // header only
        {"", {}},
        {"1, 0, 30, 2.5\n\n\n", {"1,", "0,", "30,", "2.5"}},     // empty lines are skipped
        {"1, 0, 30, 2.5\r\n\r\n", {"1,", "0,", "30,", "2.5"}},   // Windows line ends
        {"1, 0, 30, 2.5\n2, 0, 0, 9", {"2,", "0,", "0,", "9"}},  // no final newline
        {"1, 0, 30, 2.5\n   \n", {}},         // a line of blanks is a data line without fields
        {" # 1, 2\n", {"#", "1,", "2"}},      // "#" counts only as the first character
        {"\xEF\xBB\xBF# Day\n# Hour\n", {}},  // a byte-order mark before the first header line
    };
    for (const auto &c : cases) {
        TempDir dir;
        EXPECT_EQ(readLastDataLine(dir.write("t.csv", c.text)), c.fields) << c.text;
    }
    TempDir dir;
    EXPECT_TRUE(readLastDataLine(dir.file("missing.csv")).empty());
    EXPECT_TRUE(readLastDataLine(dir.dir()).empty());  // a directory reads as nothing
}

TEST(Table, RestartReadsTheOldTableBeforeReplacingIt)
{
    TempDir dir;
    const std::string path = dir.write("foliage.csv",
                                       "# Day of year\n# Hour\n# Minute\n# Temperature (C)\n"
                                       "# Carbon (kgC m-2)\n"
                                       "182, 0, 30, 15.5, 0.5\n182, 1, 0, 16.25, 0.4\n");
    double tf = 0, cl = 0, tf_sum = 0;
    TableOpening how;
    how.restart = 1;
    how.restart_message = "Foliage: failed to restart.";
    how.restore = [&](const std::vector<std::string> &f) {
        if (f.size() < 5)
            return false;
        tf = leadingReal(f[3]) + 273.15;
        cl = leadingReal(f[4]);
        return true;
    };
    // The table's columns begin like the old table's (which had one more).
    OutputTable table;
    table.timeHeaders();
    table.average("# Temperature (C)\n", tf_sum);
    const std::string header = "# Day of year\n# Hour\n# Minute\n# Temperature (C)\n";
    std::string message;
    ASSERT_TRUE(table.open(path, how, message)) << message;
    EXPECT_DOUBLE_EQ(tf, 289.4);
    EXPECT_DOUBLE_EQ(cl, 0.4);
    EXPECT_EQ(table.restartStamp(), (OutputTable::Stamp{182, 1, 0}));
    EXPECT_EQ(readWholeFile(path), header);  // the old rows do not survive

    // Now the table holds only its header: a second restart fails.
    OutputTable again;
    EXPECT_FALSE(again.open(path, how, message));
    EXPECT_EQ(message, "Foliage: failed to restart from " + path + ".");
    EXPECT_EQ(readWholeFile(path), header);  // and leaves the file alone
    EXPECT_FALSE(again.open(dir.file("missing.csv"), how, message));
    EXPECT_EQ(message, "Foliage: failed to restart from " + dir.file("missing.csv") + ".");

    how.restart = 0;  // without restart the old file is simply replaced
    EXPECT_TRUE(again.open(dir.file("missing.csv"), how, message));
}

// A write that fails is never silent: the table says which file, keeps only
// whole rows and writes nothing more.
TEST(Table, FailedWritesAreReportedAndLeaveWholeRows)
{
    // A device that is always full: the header cannot be written.
    {
        OutputTable table;
        double v = 1;
        table.value("# Value\n", v);
        std::string message;
        EXPECT_FALSE(table.open("/dev/full", message));
        EXPECT_EQ(message, "Failed to write /dev/full (No space left on device)");
        EXPECT_FALSE(table.flush());
        EXPECT_EQ(table.failure(), message);
    }

    // A file that may grow to 300 bytes: the flush that would pass that
    // fails, and the file is cut back to the rows before it.
    TempDir dir;
    const std::string path = dir.file("t.csv");
    EXPECT_EXIT(withFileSizeLimit(300,
                                  [&] {
                                      double v = 1.25;
                                      OutputTable table;
                                      table.timeHeaders();
                                      table.value("# Value\n", v);
                                      std::string message;
                                      if (!table.open(path, message))
                                          std::exit(3);
                                      for (int k = 0; k < 100; ++k) {
                                          table.writeRow(record(1, k / 2, k % 2 * 30, 1));
                                          if (k % 7 == 6 && !table.flush()) {
                                              table.writeRow(record(9, 9, 9, 1));
                                              if (table.flush())
                                                  std::exit(4);  // nothing more is written
                                              std::cerr << table.failure();
                                              std::exit(0);
                                          }
                                      }
                                      std::exit(5);
                                  }),
                ::testing::ExitedWithCode(0), "^Failed to write .*/t\\.csv \\(File too large\\)$");
    const std::string text = readWholeFile(path);
    ASSERT_FALSE(text.empty());
    EXPECT_LE(text.size(), 300u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find("9, 9, 9"), std::string::npos);
    // Seven rows per flush: the rows of whole flushes only.
    const auto rows = std::count(text.begin(), text.end(), '\n') - 4;
    EXPECT_GT(rows, 0);
    EXPECT_EQ(rows % 7, 0) << text;
}
