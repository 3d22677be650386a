// Number format round trip: every finite number written in the model's
// notation reads back within six significant digits; any text reads as some
// number without undefined behaviour.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "io/NumberFormat.h"

namespace {

void checkRoundTrip(double value)
{
    char text[kRealTextCapacity + 1];
    char *end = formatReal(text, value);
    if (end <= text || end > text + kRealTextCapacity)
        std::abort();
    *end = '\0';
    if (!std::isfinite(value))
        return;
    const double back = leadingReal(std::string_view(text, static_cast<std::size_t>(end - text)));
    // Six significant digits: the error is at most half a unit in the sixth
    // digit, 5e-6 of the value, plus the spacing of doubles near the
    // smallest (subnormal) ones.
    const double allowed = 5e-6 * std::fabs(value) * (1 + 1e-12) + 5e-324 * 1e6;
    if (!(std::fabs(back - value) <= allowed)) {
        std::fprintf(stderr, "%.17g wrote \"%s\" read %.17g\n", value, text, back);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size >= sizeof(double)) {
        double value;
        std::memcpy(&value, data, sizeof value);
        checkRoundTrip(value);
    }
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    checkRoundTrip(leadingReal(text));
    std::string out;
    appendInteger(out, leadingInteger(text));
    return 0;
}
