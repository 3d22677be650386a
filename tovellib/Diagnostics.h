// Counts of the engine's live handles, for tests and benchmarks that check
// that nothing accumulates. Not part of the host interface.
#ifndef TOVEL_DIAGNOSTICS_H
#define TOVEL_DIAGNOSTICS_H

#include <cstddef>

namespace tovel {

struct EngineCounts {
    std::size_t values;     // value handles alive now
    std::size_t functions;  // function handles alive now
    std::size_t modules;    // modules loaded now
    std::size_t frames;     // primitive calls running now
};

EngineCounts engineCounts();

}  // namespace tovel

#endif
