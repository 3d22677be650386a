// The forcing reader on any bytes: a record list or one clear message, and
// every record it accepts interpolates to finite time fields.
#include <cstdlib>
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
