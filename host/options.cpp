/*
 * Cuts the text at each bar, looks the pieces up in the caller's table and ORs their flags, giving
 * up at the first unknown one.
 */
#include "options.h"


namespace tovelwin {

const char *const kBadOptionText = "incorrect option string";

namespace {

std::optional<long> lookUp(std::string_view keyword, const OptionKeyword *table, std::size_t count)
{
    // Rejects "|a" and "a||b", whose empty piece reaches this test.
    if (keyword.empty() || keyword.size() > kMaxKeywordLength)
        return std::nullopt;
    for (std::size_t i = 0; i < count; ++i)
        if (keyword == table[i].keyword)
            return table[i].flags;
    return std::nullopt;
}

}  // namespace

std::optional<long> parseOptionString(std::string_view text, const OptionKeyword *table, std::size_t count)
{
    long flags = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t bar = text.find('|', start);
        if (bar == std::string_view::npos)
            bar = text.size();
        const std::optional<long> value = lookUp(text.substr(start, bar - start), table, count);
        if (!value)
            return std::nullopt;
        flags |= *value;
        // For "a|" start becomes 2, the text's size, so the loop ends before an empty keyword is
        // looked up.
        start = bar + 1;
    }
    return flags;
}

long parseOptions(api_context ctx, const char *text, const OptionKeyword *table, std::size_t count)
{
    const std::optional<long> flags =
        parseOptionString(text == nullptr ? std::string_view() : std::string_view(text), table, count);
    // The dereference below relies on api_runtime_error not returning.
    if (!flags)
        api_runtime_error(ctx, kBadOptionText);
    return *flags;
}

}  // namespace tovelwin
