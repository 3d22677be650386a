#include "io/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The white space of the C locale; the files are plain ASCII text.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::size_t skipSpace(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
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
        if (number[i] != '0') seen_nonzero = true;
        if (seen_nonzero) ++integer_digits;
    }
    if (seen_nonzero) {
        magnitude = integer_digits - 1;
    } else if (i < number.size() && number[i] == '.') {
        long zeros = 0;
        for (++i; i < number.size() && number[i] == '0'; ++i) ++zeros;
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

char* formatReal(char* first, double value)
{
    // to_chars with a precision formats exactly like printf's %.6g in the
    // classic locale, without consulting the global locale.
    auto result = std::to_chars(first, first + kRealTextCapacity, value, std::chars_format::general, 6);
    return result.ptr;
}

std::string formatReal(double value)
{
    char buffer[kRealTextCapacity];
    return std::string(buffer, formatReal(buffer, value));
}

void appendReal(std::string& out, double value)
{
    char buffer[kRealTextCapacity];
    out.append(buffer, formatReal(buffer, value));
}

void appendInteger(std::string& out, long long value)
{
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

double leadingReal(std::string_view text)
{
    std::size_t i = skipSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t start = i;
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return 0;
    // An exponent counts only when at least one digit follows it ("2e" reads 2).
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) ++j;
            i = j;
        }
    }
    double value = 0;
    auto result = std::from_chars(text.data() + start, text.data() + i, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
        value = decimalMagnitude(text.substr(start, i - start)) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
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
        if (value < limit) value = value * 10 + (text[i] - '0');
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}
