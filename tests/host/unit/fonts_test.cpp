/*
 * Checks that script codes 90, 91 and 92 and the toolkit's font weights convert into each other,
 * with code 0 taken as normal.
 */
#include <gtest/gtest.h>

#include "fonts.h"

using namespace tovelwin;

TEST(FontWeight, ScriptCodesAndToolkitWeightsConvertBothWays)
{
    EXPECT_EQ(toolkitWeight(90), wxFONTWEIGHT_NORMAL);
    EXPECT_EQ(toolkitWeight(91), wxFONTWEIGHT_LIGHT);
    EXPECT_EQ(toolkitWeight(92), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(toolkitWeight(0), wxFONTWEIGHT_NORMAL);
    for (int code : {90, 91, 92})
        EXPECT_EQ(scriptWeight(toolkitWeight(code)), code);
    // Weights between the named ones fall into bands: 399 is still light, 500 normal, 600 already
    // bold.
    const struct {
        int weight;
        int code;
    } cases[] = {{100, 91}, {300, 91}, {399, 91}, {400, 90}, {500, 90}, {600, 92}, {700, 92}, {900, 92}};
    for (const auto &c : cases)
        EXPECT_EQ(scriptWeight(c.weight), c.code) << c.weight;
}
