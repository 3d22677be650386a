// Ranges as data, and the description of the files a site reads and writes.
#include "io/Description.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "TempDir.h"
#include "driver/DescribeFiles.h"
#include "io/Parameters.h"
#include "io/Table.h"

TEST(ValueRange, BoundsOpenAndClosed)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        ValueRange range;
        double value;
        bool accepted;
    };
    const Case cases[] = {
        {atLeast(1), 1, true},         {atLeast(1), 0.999, false},       {atLeast(1), inf, true},
        {above(0), 0, false},          {above(0), 1e-300, true},         {below(0), 0, false},
        {below(0), -inf, true},        {above(0).below(1), 1, false},    {above(0).below(1), 0.5, true},
        {above(0).atMost(1), 1, true}, {atLeast(0).atMost(1), 2, false}, {atMost(3), 3, true},
        {atLeast(0), nan, false},      {ValueRange(), nan, false},       {ValueRange(), -inf, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.range.contains(c.value), c.accepted) << c.value;
}

TEST(FileDescription, ParameterFileAndTableFromTheirDeclarations)
{
    TempDir dir;
    double temperature = 283.15, water = 0.3;
    int steps = 10;
    ParameterFile file;
    file.commas_separate = false;
    file.parameters = {
        integerParameter("_steps", steps, "_steps  ", "    ->steps \"per\" hour\n", atLeast(1),
                         ": Bad _steps."),
        realParameter("_T", temperature, "_T      ", "\t->deep temperature (C)\n", above(0), ": Bad _T."),
        realParameter(
            "_W", water, "_W      ", "    ->water\n", [](double v) { return v < 1; }, ": Bad _W."),
    };
    file.parameters[1].offset = 273.15;
    file.other_line_kinds = {{"_dz", "layer thickness"}};
    OutputTable table;
    table.timeHeaders();
    double a = 0, b[2] = {0, 0};
    table.average("# Uptake (umol m-2 s-1)\n", a).role = "gpp";
    table.header("# 2 columns of water (m3 m-3)\n");
    table.average(b[0]);
    table.average(b[1]);

    std::string json;
    {
        FileDescription description;
        std::string message;
        ASSERT_TRUE(readParameters(file, dir.file("x.leaf.par"), message)) << message;
        ASSERT_TRUE(table.open(dir.file("x.leaf.csv"), message)) << message;
        json = description.json();
    }
    const auto has = [&](const std::string &text) { return json.find(text) != std::string::npos; };
    EXPECT_TRUE(has("\"component\": \"x.leaf\", \"file\": \"x.leaf.par\", \"commas_separate\": false"));
    EXPECT_TRUE(
        has("{\"name\": \"_steps\", \"type\": \"integer\", \"default\": 10, \"remark\": \"steps \\\"per\\\" "
            "hour\", \"min\": 1, \"max\": null, \"min_exclusive\": false"));
    // Default and range in the file's units (C), not the held ones (K).
    EXPECT_TRUE(
        has("\"name\": \"_T\", \"type\": \"real\", \"default\": 10, \"remark\": \"deep temperature (C)\", "
            "\"min\": -273.15, \"max\": null, \"min_exclusive\": true"));
    // A check that is no plain range is described as checked, without bounds.
    EXPECT_TRUE(
        has("\"min\": null, \"max\": null, \"min_exclusive\": false, \"max_exclusive\": false, \"checked\": "
            "true, \"message\": \": Bad _W.\""));
    EXPECT_TRUE(has("\"other_lines\": [{\"name\": \"_dz\", \"remark\": \"layer thickness\"}]"));
    EXPECT_TRUE(has("{\"header\": \"Day of year\", \"unit\": \"\", \"fields\": 1, \"role\": \"day\"}"));
    EXPECT_TRUE(
        has("{\"header\": \"Uptake (umol m-2 s-1)\", \"unit\": \"umol m-2 s-1\", \"fields\": 1, \"role\": "
            "\"gpp\"}"));
    EXPECT_TRUE(
        has("{\"header\": \"2 columns of water (m3 m-3)\", \"unit\": \"m3 m-3\", \"fields\": 2, \"role\": "
            "null}"));
    EXPECT_TRUE(has("\"min_fields\": 11, \"missing_magnitude\": 999.9"));

    // Without a live description nothing is gathered.
    FileDescription later;
    EXPECT_EQ(later.json().find("x.leaf"), std::string::npos);
}

TEST(FileDescription, EveryFileOfASite)
{
    std::string json, message;
    ASSERT_TRUE(describeFiles(json, message)) << message;
    for (const char *file : {"site.par", "soil.par", "tree.par", "tree.leaf.par", "shrub.foliage.par",
                             "root.fine.par", "site.csv", "soil.csv", "shrub.stem.csv"})
        EXPECT_NE(json.find(std::string("\"file\": \"") + file + "\""), std::string::npos) << file;
    EXPECT_NE(json.find("\"role\": \"respiration\""), std::string::npos);
}

// Each column says under which formula sets its table has it: the budgets of
// the site and the soil's evaporation only where the sets keep them, the rest
// under every set, in the order the tables write them.
TEST(FileDescription, ColumnsNameTheFormulaSetsThatWriteThem)
{
    std::string json, message;
    ASSERT_TRUE(describeFiles(json, message)) << message;
    struct Case {
        const char *header, *sets;
    };
    const Case cases[] = {
        {"Gross primary production (umol m-2 s-1)", "[0, 1, 2]"},
        {"Letent heat flux (W m-2)", "[0, 1, 2]"},
        {"Net radiation (W m-2)", "[1, 2]"},
        {"Water balance residual (kg m-2 s-1)", "[1, 2]"},
        {"Net surface energy flux (W m-2)", "[0, 1, 2]"},
        {"Evaporation (kg m-2 s-1)", "[1, 2]"},
        {"Transmitted up IR (W m-2)", "[0, 1, 2]"},
    };
    for (const Case &c : cases) {
        const std::size_t at = json.find(std::string("{\"header\": \"") + c.header + "\"");
        ASSERT_NE(at, std::string::npos) << c.header;
        const std::size_t end = json.find('}', at);
        EXPECT_NE(json.substr(at, end - at).find(std::string("\"sets\": ") + c.sets), std::string::npos)
            << json.substr(at, end - at);
    }
    // The site table's budget columns follow the columns every set writes.
    EXPECT_LT(json.find("Letent heat flux"), json.find("Net radiation (W m-2)"));
}
