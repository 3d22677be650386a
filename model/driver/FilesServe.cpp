#include "driver/FilesServe.h"

#include <exception>
#include <istream>
#include <ostream>
#include <sstream>

#include "driver/FilesCommands.h"
#include "io/Json.h"

namespace {

// The status of a request that broke inside canopia-files (the call would have aborted).
constexpr int kServeInternalError = 70;

const char *const kMalformed =
    "canopia-files: a request is one line holding a JSON array of strings (a command and its arguments).\n";

class RequestReader {
public:
    explicit RequestReader(const std::string &line) : text_(line) {}

    bool words(std::vector<std::string> &words)
    {
        skipSpace();
        if (!take('['))
            return false;
        skipSpace();
        if (!take(']')) {
            do {
                skipSpace();
                std::string word;
                if (!string(word))
                    return false;
                words.push_back(std::move(word));
                skipSpace();
            } while (take(','));
            if (!take(']'))
                return false;
        }
        skipSpace();
        return at_ == text_.size();
    }

private:
    bool take(char c)
    {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    void skipSpace()
    {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r'))
            ++at_;
    }

    bool hex4(unsigned &value)
    {
        if (text_.size() - at_ < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            const unsigned digit = c >= '0' && c <= '9'   ? unsigned(c - '0')
                                   : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                                   : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                                                          : 16u;
            if (digit == 16u)
                return false;
            value = value * 16 + digit;
        }
        return true;
    }

    static void appendUtf8(std::string &out, unsigned code)
    {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }

    bool unicodeEscape(std::string &out)
    {
        unsigned code = 0;
        if (!hex4(code))
            return false;
        if (code >= 0xD800 && code < 0xDC00) {
            unsigned low = 0;
            if (!(take('\\') && take('u') && hex4(low) && low >= 0xDC00 && low < 0xE000))
                return false;
            appendUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
            return true;
        }
        if (code >= 0xDC80 && code < 0xDD00) {
            out += char(code - 0xDC00);  // a byte that is no UTF-8, escaped as a lone surrogate
            return true;
        }
        // A NUL would cut the path the system is given: no argument of a command line holds one.
        if (code == 0 || (code >= 0xDC00 && code < 0xE000))
            return false;
        appendUtf8(out, code);
        return true;
    }

    bool string(std::string &out)
    {
        if (!take('"'))
            return false;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ == text_.size())
                return false;
            const char escaped = text_[at_++];
            switch (escaped) {
            case '"':
            case '\\':
            case '/':
                out += escaped;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u':
                if (!unicodeEscape(out))
                    return false;
                break;
            default:
                return false;
            }
        }
        return false;
    }

    const std::string &text_;
    std::size_t at_ = 0;
};

std::string answer(int status, const std::string &out, const std::string &err)
{
    return "{\"status\":" + std::to_string(status) + ",\"out\":" + jsonString(out) +
           ",\"err\":" + jsonString(err) + "}";
}

}  // namespace

bool parseRequest(const std::string &line, std::vector<std::string> &words)
{
    words.clear();
    if (RequestReader(line).words(words))
        return true;
    words.clear();
    return false;
}

std::string answerRequest(const std::string &line)
{
    std::vector<std::string> words;
    if (!parseRequest(line, words))
        return answer(kFilesUsageStatus, "", kMalformed);
    std::ostringstream out;
    std::ostringstream err;
    int status = 0;
    try {
        status = runFilesCommand(words, out, err);
    } catch (const std::exception &error) {
        // The server stays up for the next request; this one says what broke.
        return answer(kServeInternalError, "", std::string("canopia-files: ") + error.what() + "\n");
    }
    return answer(status, out.str(), err.str());
}

int serveFiles(std::istream &in, std::ostream &out)
{
    std::string line;
    while (std::getline(in, line))
        out << answerRequest(line) << '\n' << std::flush;
    return 0;
}
