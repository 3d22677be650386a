#include "io/TextFile.h"

#include <cstring>
#include <filesystem>
#include <system_error>

bool openTextFile(std::ifstream &in, const std::string &path)
{
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        return false;
    in.open(path, std::ios::in | std::ios::binary);
    if (!in.is_open())
        return false;
    skipByteOrderMark(in);
    return true;
}

void skipByteOrderMark(std::istream &in)
{
    static const unsigned char kMark[] = {0xEF, 0xBB, 0xBF};
    std::streambuf *buffer = in.rdbuf();
    if (!buffer)
        return;
    std::size_t taken = 0;
    while (taken < sizeof kMark && buffer->sgetc() == kMark[taken]) {
        buffer->sbumpc();
        ++taken;
    }
    if (taken == 0 || taken == sizeof kMark)
        return;
    // The start of a mark and then something else: that is text, give it back.
    while (taken > 0 && buffer->sungetc() != std::char_traits<char>::eof())
        --taken;
    if (taken > 0)
        in.seekg(0);
}

std::string escapeControlBytes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

bool pathExists(const std::string &path)
{
    // Anything but "not found" counts, also when the look-up itself fails:
    // callers only create a file where there is certainly none.
    std::error_code error;
    return std::filesystem::status(path, error).type() != std::filesystem::file_type::not_found;
}

bool isSymbolicLink(const std::string &path)
{
    std::error_code error;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, error));
}

std::string writeFailure(const std::string &path, int error_number)
{
    std::string message = "Failed to write " + path;
    if (error_number != 0)
        message += std::string(" (") + std::strerror(error_number) + ")";
    return message;
}

void removeRegularFile(const std::string &path)
{
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error))
        std::filesystem::remove(path, error);
}

bool readTextLine(std::istream &in, std::string &line)
{
    if (!std::getline(in, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

namespace {

// For each byte: 1 when it is white space, 2 when it is a comma.
struct Separators {
    unsigned char kind[256] = {};
    constexpr Separators()
    {
        for (int c = 0; c < 256; ++c)
            kind[c] = isFieldSpace(static_cast<char>(c)) ? 1 : c == ',' ? 2 : 0;
    }
};
constexpr Separators kSeparators;

}  // namespace

void splitFields(std::string_view line, std::vector<std::string_view> &fields, Commas commas)
{
    // One pass over the bytes with a table: the forcing has a year of lines.
    const unsigned char separating = commas == Commas::Separate ? 3 : 1;
    auto separates = [&](char c) {
        return (kSeparators.kind[static_cast<unsigned char>(c)] & separating) != 0;
    };
    fields.clear();
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n) {
        while (i < n && separates(line[i]))
            ++i;
        if (i == n)
            break;
        std::size_t start = i;
        while (i < n && !separates(line[i]))
            ++i;
        fields.push_back(line.substr(start, i - start));
    }
}
