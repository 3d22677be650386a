#pragma once
// JSON text for the programs that describe and read canopia's files.
#include <optional>
#include <string>
#include <string_view>

// A JSON string: quotes, backslashes and control characters escaped.
std::string jsonString(std::string_view text);
// The shortest decimal that reads back as value exactly; "null" when it is not finite.
std::string jsonNumber(double value);
std::string jsonNumber(const std::optional<double> &value);  // "null" when none
// A string, or null when it is empty (a sentence that is not there).
std::string jsonSentence(std::string_view text);
inline const char *jsonBool(bool value) { return value ? "true" : "false"; }
