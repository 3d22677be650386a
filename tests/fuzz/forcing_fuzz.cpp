// The forcing reader on any bytes: a record list or one clear message without
// raw control bytes, every record it accepts holds its quantities inside
// their ranges, and interpolates to finite time fields.
#include <cstdlib>
#include <iterator>
#include <string>

#include "InputFile.h"
#include "io/Forcing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzzInputPath("forcing_fuzz");
    if (!writeInputFile(path, data, size))
        return 0;
    ForcingData forcing;
    std::string message;
    const bool ok = readForcingFile(forcing, path, message);
    if (!ok && message.empty())
        std::abort();  // a failure always says why
    for (const char c : message)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
            std::abort();  // a terminal would act on it
    for (const ForcingRecord &r : forcing) {
        const double values[] = {r.ta, r.vpd, r.wind, r.gsr, r.lw_down, r.rain, r.pressure, r.co2};
        for (std::size_t i = 0; i < std::size(values); ++i) {
            const ForcingField &kind = kForcingFields[i + 3];
            if (!(values[i] >= kind.min && values[i] <= kind.max))
                std::abort();
        }
    }
    for (std::size_t i = 1; ok && i < forcing.size(); ++i) {
        const ForcingRecord &current = forcing[i];
        if (current.interval < 1 || current.interval > 3600)
            std::abort();
        const ForcingRecord middle = interpolateForcing(forcing[i - 1], current, current.interval / 2.0);
        if (middle.day != current.day)
            std::abort();
    }
    return 0;
}
