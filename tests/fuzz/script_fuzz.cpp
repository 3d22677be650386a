// A script chunk from the fuzzer, run in a fresh engine module with the
// engine tests' primitives, under a memory and an instruction limit. Script
// errors are expected; crashes, hangs and leaks are findings. A second,
// long-lived script receives whatever the chunk passes to forward(), so
// values are copied between scripts too.
#include <string>

#include "Diagnostics.h"
#include "InputFile.h"
#include "ReceiverScript.h"
#include "TestPrimitives.h"
#include "tovel.h"

namespace {

// Nothing outside the process: no files, no commands, no exit, no hook
// that lifts the limit, no precompiled chunks.
const char kSandbox[] =
    "os = nil io = nil debug = nil package = nil require = nil dofile = nil loadfile = nil "
    "string.dump = nil print = function() end "
    "do local textLoad = load load = function(c, n, _, e) return textLoad(c, n, 't', e) end end\n";

ReceiverScript receiver;

void setUp()
{
    tovel::ScriptLimits limits;
    limits.memoryBytes = 16u << 20;
    limits.instructions = 200000;
    tovel::setScriptLimits(limits);
    receiver = loadReceiver("script_fuzz_receiver");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = (setUp(), true);
    (void)ready;
    static const std::string path = fuzzInputPath("script_fuzz");
    std::string text = kSandbox;
    text.append(reinterpret_cast<const char *>(data), size);
    if (!writeInputFile(path, reinterpret_cast<const uint8_t *>(text.data()), text.size()))
        return 0;
    testprims::savedContext = receiver.context;
    testprims::savedFunction = receiver.receive;

    char error[256];
    const api_module module = api_parse_file(path.c_str(), error);
    if (module == 0)
        return 0;
    const api_context ctx = module;  // a module's context is its handle
    api_exec_module(module, error);
    // A global "f" is called from the host as an event would call it.
    const api_function f = api_get_func(ctx, "f");
    if (f != 0) {
        const api_value array = api_create_array(ctx, 2);
        api_set_array_object2(ctx, array, 0, api_create_string(ctx, "text"));
        api_set_array_object(ctx, array, "key", api_create_integer(ctx, -1));
        const api_value values[3] = {
            api_create_integer(ctx, 7), array,
            api_create_user(ctx, &testprims::objects[0], nullptr, 0, testprims::kWindow)};
        api_call_func(ctx, f, 3, values);
    }
    api_delete_module(module);
    // Release what the receiver still holds of this input.
    api_call_func(receiver.context, receiver.receive, 0, nullptr);
    return 0;
}
