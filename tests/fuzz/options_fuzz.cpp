// The option-string parser on any text: a result only when every keyword is
// in the table, and then the OR of their flags.
#include <cstdlib>
#include <string>
#include <string_view>

#include "options.h"

using tovelwin::OptionKeyword;

namespace {

const OptionKeyword kTable[] = {
    {"top", 0x10},
    {"left", 0x40},
    {"rigth", 0x80},
    {"bottom", 0x20},
    {"a", 0x1},
    {"", 0x2},
    {"keyword|with|bars", 0x4},
};
constexpr std::size_t kCount = sizeof kTable / sizeof kTable[0];

// The same rule, written plainly: split at every "|", a single trailing
// "|" is no keyword.
bool expected(std::string_view text, long &flags)
{
    flags = 0;
    std::string keyword;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '|') {
            keyword += text[i];
            continue;
        }
        if (i == text.size() && keyword.empty())
            return true;
        bool found = false;
        for (const OptionKeyword &entry : kTable)
            if (!keyword.empty() && keyword.size() <= tovelwin::kMaxKeywordLength &&
                keyword == entry.keyword) {
                flags |= entry.flags;
                found = true;
                break;
            }
        if (!found)
            return false;
        keyword.clear();
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const std::optional<long> parsed = tovelwin::parseOptionString(text, kTable, kCount);
    long flags = 0;
    const bool ok = expected(text, flags);
    if (ok != parsed.has_value() || (ok && flags != *parsed))
        std::abort();
    return 0;
}
