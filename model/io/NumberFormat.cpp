#include "io/NumberFormat.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <cmath>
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
constexpr int kLargestExactPower = 22;

// magnitude times 10^shift with one rounding, or -1 when 10^|shift| is not
// exact.
double scaleByPowerOfTen(double magnitude, int shift)
{
    if (shift > kLargestExactPower || -shift > kLargestExactPower)
        return -1;
    return shift >= 0 ? magnitude * kExactPowersOfTen[shift] : magnitude / kExactPowersOfTen[-shift];
}

// The six significant digits of a finite, non-zero magnitude, rounded to
// nearest, and its decimal exponent: magnitude ~ digits 10^(exponent - 5)
// with 100000 <= digits <= 999999. The scaled value is within half a unit in
// its last place of the exact one, so its rounding is the exact value's
// rounding unless it lies near a half; then (and beyond the exact powers) the
// answer is false and the caller formats the slow, exact way.
bool sixDigits(double magnitude, long &digits, int &exponent)
{
    // The binary exponent from the bits (magnitude = 1.f 2^binary for the
    // normal numbers; subnormals take the exact way), and from it a first
    // guess of the decimal one, binary log10(2) rounded down, that the loop
    // below corrects when it is one off. Both without a call into the maths
    // library: the tables format millions of numbers.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    if (biased == 0)
        return false;
    const int binary = biased - 1023;
    exponent = binary >= 0 ? (binary * 78913) / 262144 : -((-binary * 78913 + 262143) / 262144);
    double scaled = scaleByPowerOfTen(magnitude, 5 - exponent);
    for (int tries = 0; tries < 2 && scaled >= 0 && (scaled < 1e5 || scaled >= 1e6); ++tries) {
        exponent += scaled < 1e5 ? -1 : 1;
        scaled = scaleByPowerOfTen(magnitude, 5 - exponent);
    }
    if (!(scaled >= 1e5 && scaled < 1e6))
        return false;
    // Positive and below 1e6: the conversion rounds down, as floor would.
    const double whole = static_cast<double>(static_cast<long>(scaled));
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) < 1e-6)
        return false;
    digits = static_cast<long>(whole) + (fraction > 0.5 ? 1 : 0);
    if (digits == 1000000) {  // 999999.7 and the like round up to the next power
        digits = 100000;
        ++exponent;
    }
    return true;
}

// printf's %.6g from the six digits: plain for exponents -4 to 5, scientific
// otherwise; trailing zeros of the fraction and a bare decimal point dropped.
char *writeGeneral(char *out, bool negative, long digits, int exponent)
{
    char d[6];
    for (int i = 5; i >= 0; --i, digits /= 10)
        d[i] = static_cast<char>('0' + digits % 10);
    int last = 5;  // the last digit written: trailing zeros go
    while (last > 0 && d[last] == '0')
        --last;

    if (negative)
        *out++ = '-';
    if (exponent >= -4 && exponent < 6) {
        if (exponent < 0) {
            *out++ = '0';
            *out++ = '.';
            for (int i = -1; i > exponent; --i)
                *out++ = '0';
            for (int i = 0; i <= last; ++i)
                *out++ = d[i];
            return out;
        }
        for (int i = 0; i <= exponent; ++i)
            *out++ = d[i];
        if (last > exponent) {
            *out++ = '.';
            for (int i = exponent + 1; i <= last; ++i)
                *out++ = d[i];
        }
        return out;
    }
    *out++ = d[0];
    if (last > 0) {
        *out++ = '.';
        for (int i = 1; i <= last; ++i)
            *out++ = d[i];
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    int power = exponent < 0 ? -exponent : exponent;
    if (power >= 100) {
        *out++ = static_cast<char>('0' + power / 100);
        power %= 100;
    }
    *out++ = static_cast<char>('0' + power / 10);
    *out++ = static_cast<char>('0' + power % 10);
    return out;
}

}  // namespace

char *formatReal(char *first, double value)
{
    // The tables hold millions of numbers: most take the quick path, and the
    // rest (zero, infinities, NaN, magnitudes beyond about 1e-17 to 1e27,
    // near-halves) go to to_chars, which with a precision formats exactly like
    // printf's %.6g in the classic locale, without consulting the global
    // locale. The quick path pays where writing is most of a run: a year at
    // one step per half-hourly record (bench_year FORCING 1 1800, Release)
    // takes 0.110 s of processor time with it and 0.144 s with to_chars
    // alone; at 10 s steps the two are within noise. The tables are the same.
    long digits = 0;
    int exponent = 0;
    if (std::isfinite(value) && value != 0 && sixDigits(std::fabs(value), digits, exponent))
        return writeGeneral(first, std::signbit(value), digits, exponent);
    auto result = std::to_chars(first, first + kRealTextCapacity, value, std::chars_format::general, 6);
    return result.ptr;
}

std::string formatReal(double value)
{
    char buffer[kRealTextCapacity];
    return std::string(buffer, formatReal(buffer, value));
}

void appendReal(std::string &out, double value)
{
    char buffer[kRealTextCapacity];
    out.append(buffer, formatReal(buffer, value));
}

void appendInteger(std::string &out, long long value)
{
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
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

// A plain decimal ("17.25", "0.0034", "12") of at most 15 digits: its digits
// as a whole number and the count after the point are exact in a double, and
// one division by an exact power of ten rounds to the nearest double, which
// is what the exact conversion gives. False for anything else (an exponent,
// more digits), which the exact conversion reads.
bool readPlainDecimal(std::string_view number, double &value)
{
    std::uint64_t digits = 0;
    int count = 0, after_point = -1;
    for (const char c : number) {
        if (isDigit(c)) {
            digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
            if (++count > 15)
                return false;
            if (after_point >= 0)
                ++after_point;
        } else if (c == '.' && after_point < 0) {
            after_point = 0;
        } else {
            return false;
        }
    }
    if (count == 0)
        return false;
    value = static_cast<double>(digits);
    if (after_point > 0)
        value /= kExactPowersOfTen[after_point];
    return true;
}

}  // namespace

double leadingReal(std::string_view text)
{
    const NumberSpan span = leadingNumberSpan(text);
    if (span.empty())
        return 0;
    const std::string_view number = text.substr(span.start, span.end - span.start);
    double value = 0;
    // The forcing and the tables hold plain decimals: most take the quick way.
    if (readPlainDecimal(number, value))
        return span.negative ? -value : value;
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
