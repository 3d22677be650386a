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

// Limits for the modules created from now on, for harnesses that run
// untrusted script text (the fuzz targets): the bytes that a module's Lua
// state may hold, and the virtual-machine instructions that it may run in one
// call from the host (api_exec_module, api_call_func). 0 means no limit, which is what hosts keep. A module that
// reaches a limit gets a script error ("not enough memory", "script ran too
// long"); every instruction after the step limit raises again, so a script
// that catches the error still ends soon.
// modules lowers the number of modules loaded at once below the engine's
// own bound (65535), so that a test can reach "too many scripts loaded".
struct ScriptLimits {
    std::size_t memoryBytes = 0;
    unsigned long long instructions = 0;
    std::size_t modules = 0;
};
void setScriptLimits(const ScriptLimits &limits);

}  // namespace tovel

#endif
