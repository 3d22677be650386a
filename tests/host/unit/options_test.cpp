/*
 * Parses strings of keywords joined by bars against a small table and checks either the OR of
 * their values or the empty result that marks an error.
 */
#include <gtest/gtest.h>

#include <string>

#include "options.h"

using tovelwin::OptionKeyword;
using tovelwin::parseOptionString;

namespace {

const OptionKeyword kTable[] = {
    {"simple", 0x02000000},
    {"sunken", 0x08000000},
    {"vscroll", 0x80000000L},
    {"fixed", 0},
};

std::optional<long> parse(const std::string &text)
{
    return parseOptionString(text, kTable, sizeof kTable / sizeof kTable[0]);
}

}  // namespace

TEST(OptionString, KeywordsAreOred)
{
    EXPECT_EQ(parse("sunken|vscroll"), 0x88000000L);
    EXPECT_EQ(parse("vscroll|sunken|sunken"), 0x88000000L);
    // A keyword worth 0 still matches: the result holds 0, whereas an unknown word gives no value.
    EXPECT_EQ(parse("fixed"), 0L);
    EXPECT_EQ(parse("simple|fixed"), 0x02000000L);
}

TEST(OptionString, EmptyTextIsZero) { EXPECT_EQ(parse(""), 0L); }

TEST(OptionString, MatchIsExactAndCaseSensitive)
{
    for (const char *bad : {"Sunken", "sunk", "sunkenx", " sunken", "sunken ", "simple|Vscroll"})
        EXPECT_FALSE(parse(bad).has_value()) << bad;
}

TEST(OptionString, EmptyKeywordsAreErrorsExceptOneTrailingBar)
{
    EXPECT_EQ(parse("sunken|"), 0x08000000L);
    // In "sunken||" the last bar is forgiven, but the keyword before it is empty.
    for (const char *bad : {"|", "|sunken", "sunken||vscroll", "sunken||"})
        EXPECT_FALSE(parse(bad).has_value()) << bad;
}

TEST(OptionString, KeywordLongerThan127CharactersNeverMatches)
{
    // This name stands in the table, so its failure comes from its length alone.
    const std::string longName(128, 'a');
    const std::string exact(127, 'a');
    const OptionKeyword table[] = {{longName.c_str(), 1}, {exact.c_str(), 2}};
    EXPECT_EQ(parseOptionString(exact, table, 2), 2L);
    EXPECT_FALSE(parseOptionString(longName, table, 2).has_value());
}
