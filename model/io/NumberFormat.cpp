#include "io/NumberFormat.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <iterator>
#include <limits>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The white space of the C locale; the files are plain ASCII text.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::size_t skipSpace(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    return i;
}

// Rough decimal exponent of a well-formed unsigned number, enough to tell an
// overflow from an underflow when the exact conversion is out of range.
long decimalMagnitude(std::string_view number)
{
    long magnitude = 0;
    std::size_t i = 0;
    bool seen_nonzero = false;
    long integer_digits = 0;
    for (; i < number.size() && isDigit(number[i]); ++i) {
        if (number[i] != '0')
            seen_nonzero = true;
        if (seen_nonzero)
            ++integer_digits;
    }
    if (seen_nonzero) {
        magnitude = integer_digits - 1;
    } else if (i < number.size() && number[i] == '.') {
        long zeros = 0;
        for (++i; i < number.size() && number[i] == '0'; ++i)
            ++zeros;
        magnitude = -zeros - 1;
    }
    std::size_t e = number.find_first_of("eE");
    if (e != std::string_view::npos) {
        long exponent = leadingInteger(number.substr(e + 1));
        magnitude += exponent;
    }
    return magnitude;
}

}  // namespace

namespace {

// Powers of ten that doubles hold exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// 10^p for p from kLeastScale on, each the double nearest to it (the compiler
// rounds decimal literals correctly): within a relative 2^-53 of the power.
constexpr int kLeastScale = -36;
constexpr double kScales[] = {
    1e-36, 1e-35, 1e-34, 1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23,
    1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,
    1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,
    1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,
    1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27,  1e28,  1e29,  1e30,  1e31,  1e32,  1e33,
    1e34,  1e35,  1e36,  1e37,  1e38,  1e39,  1e40,  1e41,  1e42,  1e43,  1e44,  1e45};
constexpr int kGreatestScale = kLeastScale + static_cast<int>(std::size(kScales)) - 1;

// The scaled value in fixed point with 32 bits of fraction, and how far from a
// half its fraction must lie (about 1e-7) for its rounding to be the exact
// value's (see sixDigits).
constexpr double kFractionScale = 4294967296.0;  // 2^32
constexpr std::uint64_t kHalf = std::uint64_t{1} << 31;
constexpr std::uint64_t kNearHalf = 430;

// The six significant digits of a finite magnitude, rounded to nearest, and
// its decimal exponent: magnitude ~ digits 10^(exponent - 5) with
// 100000 <= digits <= 999999. False for the cases left to the exact way:
// zero, subnormals, infinities and NaN, magnitudes outside about 1e-40 to
// 1e40, and values whose seventh digit onwards lies near a half.
//
// Why the quick answer is exact: the scaled value s = fl(magnitude * fl(10^p))
// is within a relative 2^-52 + 2^-106 of x = magnitude * 10^p, so below 1e6
// it is within 2.3e-10 of x. Its fixed-point form (s times 2^32 is exact, the
// conversion cuts off what is below 2^-32) is within another 2.4e-10.
// Rounding to a whole number changes only at halves; the fixed-point value
// lies at least (kNearHalf - 1) 2^-32, about 1e-7, from every half, so x lies
// on the same side of each and rounds to the same digits. At the edges: when s
// is below 1e6 and x is not, s rounds up to 1000000, which carries into 100000
// and the next exponent, what x's rounding gives; when s is at least 1e5 and x
// is not, x's rounding at the exponent below carries to the same 100000.
bool sixDigits(double magnitude, std::uint32_t &digits, int &exponent)
{
    // The binary exponent from the bits (magnitude = 1.f 2^binary for the
    // normal numbers; zero and subnormals give -1023, infinities and NaN
    // 1024, both outside the table), and from it the decimal exponent,
    // floor(binary log10 2) (the integer form is exact for |binary| <= 1100),
    // or one below the magnitude's, as 1.f lies between 1 and 2.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int binary = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
    const int guess = static_cast<int>(((binary + 262144LL) * 78913 >> 18) - 78913);
    const int scale = 5 - guess;
    if (scale - 1 < kLeastScale || scale > kGreatestScale)
        return false;
    // The guess is one low when the magnitude is at least 10^(guess + 1): its
    // scaling then reaches 1e6, and the magnitude is scaled by the next lower
    // power instead (selected by index: no branch that data mispredicts).
    const bool higher = magnitude * kScales[scale - kLeastScale] >= 1e6;
    exponent = guess + (higher ? 1 : 0);
    const double scaled = magnitude * kScales[scale - (higher ? 1 : 0) - kLeastScale];
    if (!(scaled >= 1e5))
        return false;
    // Positive and below 2e6, so the fixed-point value fits in 53 bits.
    const auto fixed = static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled * kFractionScale));
    if ((fixed & 0xffffffff) - (kHalf - kNearHalf) < 2 * kNearHalf)
        return false;
    digits = static_cast<std::uint32_t>((fixed + kHalf) >> 32);
    if (digits == 1000000) {  // 999999.7 and the like round up to the next power
        digits = 100000;
        ++exponent;
    }
    return true;
}
// The quick path writes exponents of two digits.
static_assert(5 - kLeastScale < 100 && kGreatestScale - 5 < 100);

// 0 to 999 as three digits, the first in the lowest byte, and the count of
// their trailing zeros in the highest byte.
struct DigitTriples {
    std::uint32_t text[1000] = {};
    constexpr DigitTriples()
    {
        for (std::uint32_t i = 0; i < 1000; ++i) {
            const std::uint32_t zeros = i == 0 ? 3 : i % 100 == 0 ? 2 : i % 10 == 0 ? 1 : 0;
            text[i] = ('0' + i / 100) | ('0' + i / 10 % 10) << 8 | ('0' + i % 10) << 16 | zeros << 24;
        }
    }
};
constexpr DigitTriples kDigitTriples;

// Stores eight characters at out, the first from the lowest byte of text.
void storeText(char *out, std::uint64_t text)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<char>(text >> (8 * i));
#else
    std::memcpy(out, &text, sizeof text);
#endif
}

// printf's %.6g from the six digits of a magnitude: plain for exponents -4 to
// 5, scientific otherwise; trailing zeros of the fraction and a bare decimal
// point dropped. The digits are placed eight bytes at a time (the caller
// gives kRealTextCapacity bytes, some of them overwritten beyond the end) and
// nothing written is read back; returns the end of the text.
char *writeGeneral(char *out, std::uint32_t digits, int exponent)
{
    const std::uint32_t high = kDigitTriples.text[digits / 1000], low = kDigitTriples.text[digits % 1000];
    const std::uint64_t text = (high & 0xffffff) | std::uint64_t{low & 0xffffff} << 24;
    const std::uint32_t low_zeros = low >> 24;
    const int last =
        5 - static_cast<int>(low_zeros + (low_zeros == 3 ? high >> 24 : 0));  // trailing zeros go

    if (exponent < 0 && exponent >= -4) {
        // "0." and -exponent - 1 zeros, then the digits up to the last.
        storeText(out, 0x3030303030302e30);  // "0.000000"
        out += 1 - exponent;
        storeText(out, text);
        return out + last + 1;
    }
    // The decimal point follows the digit at point: the integer part's last
    // digit, or the first digit in scientific notation.
    const bool plain = exponent >= 0 && exponent < 6;
    const int point = plain ? exponent : 0;
    storeText(out, text);
    out[point + 1] = '.';
    storeText(out + point + 2, text >> (8 * (point + 1)));
    out += last > point ? last + 2 : point + 1;
    if (plain)
        return out;
    const int power = exponent < 0 ? -exponent : exponent;
    out[0] = 'e';
    out[1] = exponent < 0 ? '-' : '+';
    out[2] = static_cast<char>('0' + power / 10);
    out[3] = static_cast<char>('0' + power % 10);
    return out + 4;
}

}  // namespace

char *formatReal(char *first, double value)
{
    // The tables hold millions of numbers: most take the quick path, and the
    // rest (infinities, NaN, magnitudes beyond about 1e-40 to 1e40,
    // near-halves) go to to_chars, which with a precision formats exactly
    // like printf's %.6g in the classic locale, without consulting the
    // global locale. The quick path pays where writing is most of a run: a
    // year at one step per half-hourly record (bench_year FORCING 1 1800).
    const double magnitude = std::fabs(value);
    std::uint32_t digits = 0;
    int exponent = 0;
    if (sixDigits(magnitude, digits, exponent)) {
        *first = '-';
        return writeGeneral(first + (std::signbit(value) ? 1 : 0), digits, exponent);
    }
    if (magnitude == 0) {  // "0" and "-0", common in the tables
        *first = '-';
        first += std::signbit(value) ? 1 : 0;
        *first = '0';
        return first + 1;
    }
    auto result = std::to_chars(first, first + kRealTextCapacity, value, std::chars_format::general, 6);
    return result.ptr;
}

char *formatInteger(char *first, long long value)
{
    // Every table row opens with a day, an hour and a minute.
    if (value >= 0 && value < 1000) {
        const int leading_zeros = value < 10 ? 2 : value < 100 ? 1 : 0;
        storeText(first, kDigitTriples.text[value] >> (8 * leading_zeros));
        return first + 3 - leading_zeros;
    }
    return std::to_chars(first, first + kIntegerTextCapacity, value).ptr;
}

std::string formatReal(double value)
{
    char buffer[kRealTextCapacity];
    return std::string(buffer, formatReal(buffer, value));
}

void appendReal(std::string &out, double value)
{
    char buffer[kRealTextCapacity];
    out.append(buffer, static_cast<std::size_t>(formatReal(buffer, value) - buffer));
}

void appendInteger(std::string &out, long long value)
{
    char buffer[kIntegerTextCapacity];
    out.append(buffer, static_cast<std::size_t>(formatInteger(buffer, value) - buffer));
}

namespace {

// Where the leading number of text lies: its digits (with point and exponent)
// from start to end, after white space and a sign; empty when none.
struct NumberSpan {
    std::size_t start = 0, end = 0;
    bool negative = false;
    bool empty() const { return end == start; }
};

NumberSpan leadingNumberSpan(std::string_view text)
{
    NumberSpan span;
    std::size_t i = skipSpace(text);
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        span.negative = text[i] == '-';
        ++i;
    }
    span.start = span.end = i;
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return span;
    // An exponent counts only when at least one digit follows it ("2e" reads 2).
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j]))
                ++j;
            i = j;
        }
    }
    span.end = i;
    return span;
}

bool startsWithWord(std::string_view text, std::string_view word)
{
    if (text.size() < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if ((text[i] | 0x20) != word[i])
            return false;
    return true;
}

}  // namespace

namespace {

// The leading number of text when it is a plain decimal ("17.25", "-0.0034",
// "12", "30m") of at most 15 digits, read in one pass: its digits as a whole
// number and the count after the point are exact in a double, and one
// division by an exact power of ten rounds to the nearest double, which is
// what the exact conversion gives. False for anything else (no digits, more
// digits, an exponent that may follow), which the exact conversion reads.
bool readPlainDecimal(std::string_view text, double &value)
{
    const std::size_t n = text.size();
    std::size_t i = skipSpace(text);
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The digits before and after the point, accumulated as one whole number
    // (it may wrap beyond 19 digits, but then the count refuses it).
    std::uint64_t digits = 0;
    const std::size_t integer_start = i;
    for (; i < n && isDigit(text[i]); ++i)
        digits = digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
    std::size_t count = i - integer_start, after_point = 0;
    if (i < n && text[i] == '.') {
        const std::size_t fraction_start = ++i;
        for (; i < n && isDigit(text[i]); ++i)
            digits = digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
        after_point = i - fraction_start;
        count += after_point;
    }
    if (count == 0 || count > 15 || (i < n && (text[i] == 'e' || text[i] == 'E')))
        return false;
    value = static_cast<double>(digits);
    if (after_point > 0)
        value /= kExactPowersOfTen[after_point];
    if (negative)
        value = -value;
    return true;
}

}  // namespace

double leadingReal(std::string_view text)
{
    double value = 0;
    // The forcing and the tables hold plain decimals: most take the quick way.
    if (readPlainDecimal(text, value))
        return value;
    const NumberSpan span = leadingNumberSpan(text);
    if (span.empty())
        return 0;
    const std::string_view number = text.substr(span.start, span.end - span.start);
    auto result =
        std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
        value = decimalMagnitude(number) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return span.negative ? -value : value;
}

bool startsWithNumber(std::string_view text) { return !leadingNumberSpan(text).empty(); }

bool startsWithFiniteNumber(std::string_view text)
{
    return startsWithNumber(text) && std::isfinite(leadingReal(text));
}

bool readsAsNonFinite(std::string_view text)
{
    std::size_t i = skipSpace(text);
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    const std::string_view rest = text.substr(i);
    if (startsWithWord(rest, "nan") || startsWithWord(rest, "inf"))
        return true;
    return !std::isfinite(leadingReal(text));
}

int leadingInteger(std::string_view text)
{
    std::size_t i = skipSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    const long long limit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        if (value < limit)
            value = value * 10 + (text[i] - '0');
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

std::size_t leadingRealLength(std::string_view text)
{
    const NumberSpan span = leadingNumberSpan(text);
    return span.empty() ? 0 : span.end;
}

std::size_t leadingIntegerLength(std::string_view text)
{
    std::size_t i = skipSpace(text);
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    const std::size_t digits_start = i;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    return i == digits_start ? 0 : i;
}
