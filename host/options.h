// Option strings: style and flag arguments given as keywords.
//
// The text is a list of keywords separated by "|". Each keyword is compared
// exactly (case-sensitive) with the entries of the caller's table; the flags
// of all keywords are OR-ed. An empty text is 0. A keyword that is not in the
// table, is empty, or is longer than 127 characters is an error. A single
// trailing "|" is tolerated ("a|" reads as "a"), like the toolkit's
// tokenizer that the format comes from.
#ifndef TOVELWIN_OPTIONS_H
#define TOVELWIN_OPTIONS_H

#include <cstddef>
#include <optional>
#include <string_view>

#include "tovel.h"

namespace tovelwin {

struct OptionKeyword {
    const char *keyword;
    long flags;
};

constexpr std::size_t kMaxKeywordLength = 127;
extern const char *const kBadOptionText;  // "incorrect option string"

// The OR of the keywords' flags, or nothing when a keyword is unknown.
std::optional<long> parseOptionString(std::string_view text, const OptionKeyword *table, std::size_t count);

// As above; an unknown keyword is the script error "incorrect option string".
// A null text (not a string) reads as the empty text.
long parseOptions(api_context ctx, const char *text, const OptionKeyword *table, std::size_t count);

template <std::size_t N> long parseOptions(api_context ctx, const char *text, const OptionKeyword (&table)[N])
{
    return parseOptions(ctx, text, table, N);
}

}  // namespace tovelwin

#endif
