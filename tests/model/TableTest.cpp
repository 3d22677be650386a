// The output-table mechanism with a small test-only component.
#include "io/Table.h"

#include <gtest/gtest.h>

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
    for (double v : {1.0, 2.0, 3.0, 4.0}) sum += v;
    table.writeRow(record(182, 0, 30, 4));
    EXPECT_EQ(sum, 0);
    sum += 7;
    table.writeRow(record(182, 1, 0, 4));
    EXPECT_EQ(readWholeFile(dir.file("thing.csv")),
              "# Day of year\n# Hour\n# Minute\n# Carbon (kgC m-2)\n"
              "182, 0, 30, 2.5\n"
              "182, 1, 0, 1.75\n");
}
