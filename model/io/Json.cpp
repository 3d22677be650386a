/*
 * Turns text and numbers into JSON tokens, writing null for what is absent or not finite.
 */
#include "io/Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + '"';
}

std::string jsonNumber(double value)
{
    if (!std::isfinite(value))
        return "null";
    // The longest shortest form, such as -2.2250738585072014e-308, has 24 characters, so to_chars
    // always has room.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string jsonNumber(const std::optional<double> &value) { return value ? jsonNumber(*value) : "null"; }

std::string jsonSentence(std::string_view text) { return text.empty() ? "null" : jsonString(text); }
