#pragma once
// Numbers as the model writes and reads them.
//
// Writing: every real goes out in the general notation with at most six
// significant digits (30, 0.01, 7.2e-05, 1.23457e+06), integers in plain
// decimal. The text never depends on the user's locale.
//
// Reading: the leading-number rule of the input files. Leading white space is
// skipped, the longest prefix that reads as a decimal number is used, anything
// after it is ignored, and a text that does not begin with a number gives 0.
#include <cstddef>
#include <string>
#include <string_view>

// Longest text formatReal produces ("-1.23457e-308" and the like), with room to spare.
inline constexpr std::size_t kRealTextCapacity = 32;

// Longest text formatInteger produces: "-9223372036854775808".
inline constexpr std::size_t kIntegerTextCapacity = 20;

// Writes value into [first, first + kRealTextCapacity) and returns the end of
// the text. Bytes after the end in that range may be overwritten.
char *formatReal(char *first, double value);
// Writes value into [first, first + kIntegerTextCapacity) and returns the end of the text.
char *formatInteger(char *first, long long value);
std::string formatReal(double value);
void appendReal(std::string &out, double value);
void appendInteger(std::string &out, long long value);

// Leading decimal number (sign, digits, decimal point, exponent); 0 when none.
// Overflow gives plus or minus infinity, as the C library's atof does.
double leadingReal(std::string_view text);
// Whether text begins with a number that leadingReal reads (after white space
// and a sign: digits, or a decimal point and a digit). "abc", "", "->" and
// "nan" do not; "30m" and ".5" do.
bool startsWithNumber(std::string_view text);
// The same, and the number's value is finite: "1e999" does not.
bool startsWithFiniteNumber(std::string_view text);
// Whether the C library's atof would read text as a value that is not finite:
// "nan", "inf" or "infinity" in any case and with either sign, or a number
// beyond the range of doubles such as "1e999".
bool readsAsNonFinite(std::string_view text);
// Leading decimal integer (sign, digits); 0 when none. Values beyond the 32-bit
// range are clamped to it instead of wrapping.
int leadingInteger(std::string_view text);

// How much of text its leading number takes (white space and sign included):
// as a real (leadingReal's grammar) or as an integer (sign and digits); 0 when
// text does not start with one. "30m" gives 2, "1e3" 3 as a real and 1 as an
// integer: a value is all number when the length is its size.
std::size_t leadingRealLength(std::string_view text);
std::size_t leadingIntegerLength(std::string_view text);
