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

bool pathExists(const std::string &path)
{
    // Anything but "not found" counts, also when the look-up itself fails:
    // callers only create a file where there is certainly none.
    std::error_code error;
    return std::filesystem::status(path, error).type() != std::filesystem::file_type::not_found;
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

void splitFields(std::string_view line, std::vector<std::string_view> &fields)
{
    fields.clear();
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n) {
        while (i < n && isFieldSpace(line[i]))
            ++i;
        if (i == n)
            break;
        std::size_t start = i;
        while (i < n && !isFieldSpace(line[i]))
            ++i;
        fields.push_back(line.substr(start, i - start));
    }
}
