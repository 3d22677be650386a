#include "io/NumberFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <string>

TEST(NumberFormat, GeneralNotationWithSixSignificantDigits)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {30, "30"},
        {0.01, "0.01"},
        {0.000072, "7.2e-05"},
        {0.0001, "0.0001"},
        {123456, "123456"},
        {1234567, "1.23457e+06"},
        {999999.5, "1e+06"},
        {-0.5, "-0.5"},
        {0, "0"},
        {1.5e-300, "1.5e-300"},
        {279.15 - 273.15, "6"},
        {0.1 + 0.2, "0.3"},
        {2.0 / 3.0, "0.666667"},
        {-9999.9, "-9999.9"},
        {1e100, "1e+100"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatReal(c.value), c.text) << c.text;
}

namespace {

// A user locale with a decimal comma and digit grouping, as a C++ stream sees it.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

}  // namespace

TEST(NumberFormat, IndependentOfTheUserLocale)
{
    const std::locale saved_global;
    std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    // The C library's locale too, where a decimal-comma locale is installed.
    std::string saved_c = std::setlocale(LC_ALL, nullptr);
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "sv_SE.UTF-8"})
        if (std::setlocale(LC_ALL, name)) break;

    EXPECT_EQ(formatReal(0.01), "0.01");
    EXPECT_EQ(formatReal(1234567.0), "1.23457e+06");
    EXPECT_EQ(formatReal(123456.0), "123456");
    std::string integer;
    appendInteger(integer, 1234567);
    EXPECT_EQ(integer, "1234567");
    EXPECT_DOUBLE_EQ(leadingReal("2.5"), 2.5);

    std::setlocale(LC_ALL, saved_c.c_str());
    std::locale::global(saved_global);
}

TEST(NumberFormat, IntegersInPlainDecimal)
{
    std::string out;
    appendInteger(out, -42);
    out += ' ';
    appendInteger(out, 365);
    EXPECT_EQ(out, "-42 365");
}

TEST(NumberFormat, LeadingNumberRule)
{
    const struct {
        const char* text;
        double real;
        int integer;
    } cases[] = {
        {"30abc", 30, 30},
        {"abc", 0, 0},
        {"", 0, 0},
        {"  \t-2.5e3x", -2500, -2},
        {"+7", 7, 7},
        {".5", 0.5, 0},
        {"5.", 5, 5},
        {"1e", 1, 1},
        {"1e+", 1, 1},
        {"2E-2,", 0.02, 2},
        {"-", 0, 0},
        {".", 0, 0},
        {"-.e5", 0, 0},
        {"0x10", 0, 0},
        {"inf", 0, 0},
        {"nan", 0, 0},
        {"99999999999", 99999999999.0, std::numeric_limits<int>::max()},
        {"-99999999999", -99999999999.0, std::numeric_limits<int>::min()},
        {"1e-999", 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(leadingReal(c.text), c.real) << '"' << c.text << '"';
        EXPECT_EQ(leadingInteger(c.text), c.integer) << '"' << c.text << '"';
    }
    EXPECT_EQ(leadingReal("1e999"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(leadingReal("-1e999"), -std::numeric_limits<double>::infinity());
}
