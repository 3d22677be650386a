#pragma once
// Line and field handling shared by every reader of the model's text files
// (forcing, parameter files, restart tables).
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

// Opens path for reading. A directory counts as a file that cannot be opened
// (the stream would open it and then read nothing). A UTF-8 byte-order mark
// at the start of the file is skipped.
bool openTextFile(std::ifstream &in, const std::string &path);

// Skips the UTF-8 byte-order mark (EF BB BF) that Windows editors put at the
// start of a text file, so that the first line reads like the others (a "#"
// in its first column still makes it a comment, a parameter name on it still
// matches). Anything else at the start is left in place.
void skipByteOrderMark(std::istream &in);

// text with its control bytes (other than tab) written as \xNN, so that a
// message quoting a damaged file cannot move the cursor or recolour a terminal.
std::string escapeControlBytes(std::string_view text);

// True when something (a file, a directory, ...) exists at path.
bool pathExists(const std::string &path);

// True when path is a symbolic link (dangling or not).
bool isSymbolicLink(const std::string &path);

// The sentence for a file that could not be written (a full disk, an I/O
// error): "Failed to write " + path, with the system's reason when the error
// number gives one: "Failed to write io/site.csv (No space left on device)".
std::string writeFailure(const std::string &path, int error_number);

// Removes path when it is a regular file (never a device or a directory).
void removeRegularFile(const std::string &path);

// Reads the next line up to a newline. A trailing carriage return is dropped,
// so a file written with Windows line ends reads like one written on Linux.
bool readTextLine(std::istream &in, std::string &line);

// The white space that separates fields: space, tab, newline, vertical tab,
// form feed and carriage return.
constexpr bool isFieldSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Whether commas separate fields as white space does, or belong to them.
enum class Commas { Kept, Separate };

// Splits line into fields at runs of white space (and of commas when they
// separate; leading separators are ignored). The fields view into line.
// fields is cleared first and keeps its capacity, so a reader that reuses it
// does not allocate per line.
void splitFields(std::string_view line, std::vector<std::string_view> &fields, Commas commas = Commas::Kept);
