// Splitter, notebook and HTML view: what their tests need besides the
// primitives themselves.
#ifndef TOVELWIN_PRIMITIVES_CONTAINERS_H
#define TOVELWIN_PRIMITIVES_CONTAINERS_H

#include <array>
#include <optional>

namespace tovelwin {

// The largest base size that the HTML view's "font" accepts, in points.
constexpr double kMaxHtmlBaseSize = 1000.0;

// The point sizes of HTML font sizes 1 to 7 for a base size s: s, 1.2 s,
// 1.4 s ... 2.2 s, each truncated toward zero. Nothing for a base size that
// is not a number from 1 to kMaxHtmlBaseSize.
std::optional<std::array<int, 7>> htmlFontSizes(double base);

}  // namespace tovelwin

#endif
