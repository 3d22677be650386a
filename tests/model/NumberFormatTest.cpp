#include "io/NumberFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <locale>
#include <string>
#include <vector>

TEST(NumberFormat, GeneralNotationWithSixSignificantDigits)
{
    const struct {
        double value;
        const char *text;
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
    for (const auto &c : cases)
        EXPECT_EQ(formatReal(c.value), c.text) << c.text;
}

namespace {

// printf's general notation with six significant digits (the tests run in the
// C locale).
std::string printfGeneral(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    return buffer;
}

// The values where a six-digit formatter goes wrong if it goes wrong at all.
std::vector<double> edgeCases()
{
    constexpr double kMax = std::numeric_limits<double>::max();
    std::vector<double> values = {0.0,
                                  -0.0,
                                  std::numeric_limits<double>::denorm_min(),
                                  -std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::min(),
                                  std::nextafter(std::numeric_limits<double>::min(), 0.0),
                                  3.7e-310,
                                  kMax,
                                  -kMax,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  999999.5,
                                  999999.4999999,
                                  1234565,  // exact halves round to even
                                  1234575,
                                  123456.5,
                                  12345.25,
                                  1.953125,
                                  0.0001220703125};
    // Every power of ten the doubles reach, the doubles beside it, and the
    // rounding boundaries below it (9.999995 10^k carries into the next
    // power and switches notation at 1e-4 and 1e6).
    for (int k = -323; k <= 308; ++k) {
        const double power = std::pow(10.0, k);
        double below = power, above = power;
        for (int step = 0; step < 3; ++step) {
            values.insert(values.end(), {below, above, -below});
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, kMax);
        }
        for (const double mantissa : {9.999995, 9.9999949999, 9.99999500001, 9.999985, 1.000005, 5.0}) {
            const double boundary = mantissa * power;
            values.insert(values.end(),
                          {boundary, std::nextafter(boundary, 0.0), std::nextafter(boundary, kMax)});
        }
    }
    return values;
}

}  // namespace

// Most numbers take a quick path of their own; it must write every number
// exactly as printf's %.6g does: the edge cases above, integers and fractions
// of up to seven digits (halves among them), and random bit patterns of every
// exponent and of the tables' usual range.
TEST(NumberFormat, WritesWhatPrintfWrites)
{
    std::vector<double> values = edgeCases();
    for (long n = 1; n < 3000000; n += 7) {
        values.push_back(static_cast<double>(n));
        values.push_back(n / 8.0);
        values.push_back(-n / 1024.0);
        values.push_back(n * 1e-7);
    }
    std::uint64_t state = 88172645463325252ULL;  // xorshift: the same numbers in every run
    for (int i = 0; i < 1000000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        double value;
        std::memcpy(&value, &state, sizeof value);
        values.push_back(value);
        // And the same bits with an exponent of the tables' usual range.
        const std::uint64_t usual = (state & 0x800FFFFFFFFFFFFFULL) | ((980ULL + state % 120) << 52);
        std::memcpy(&value, &usual, sizeof value);
        values.push_back(value);
    }
    int mismatches = 0;
    for (double value : values) {
        const std::string expected = printfGeneral(value);
        if (formatReal(value) != expected && ++mismatches <= 10)
            ADD_FAILURE() << "bits " << std::hexfloat << value << ": " << formatReal(value) << " instead of "
                          << expected;
    }
    EXPECT_EQ(mismatches, 0);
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
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "sv_SE.UTF-8"})
        if (std::setlocale(LC_ALL, name))
            break;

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
        const char *text;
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
        {"1.2.3", 1.2, 1},
        {"0.1234567890123456", 0.1234567890123456, 0},
        {"-12345678901234567", -12345678901234567.0, std::numeric_limits<int>::min()},
    };
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(leadingReal(c.text), c.real) << '"' << c.text << '"';
        EXPECT_EQ(leadingInteger(c.text), c.integer) << '"' << c.text << '"';
    }
    EXPECT_EQ(leadingReal("1e999"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(leadingReal("-1e999"), -std::numeric_limits<double>::infinity());
}
