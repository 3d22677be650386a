// A long-lived script for the script-engine targets: its receive(...) keeps
// the values last passed to it, so that values are copied between scripts.
#ifndef FUZZ_RECEIVER_SCRIPT_H
#define FUZZ_RECEIVER_SCRIPT_H

#include <cstdio>
#include <cstdlib>
#include <string>

#include "InputFile.h"
#include "TestPrimitives.h"
#include "tovel.h"

struct ReceiverScript {
    api_context context = 0;
    api_function receive = 0;
};

// Loads and runs the receiver from a file named after `name`; aborts when it
// cannot, since no input could be judged without it.
inline ReceiverScript loadReceiver(const char *name)
{
    const std::string path = fuzzInputPath(name);
    const std::string text = "function receive(...) last = {...} end remember('receive')";
    writeInputFile(path, reinterpret_cast<const uint8_t *>(text.data()), text.size());
    char error[256];
    const api_module module = api_parse_file(path.c_str(), error);
    if (module == 0 || api_exec_module(module, error) == 0)
        std::abort();
    std::remove(path.c_str());
    return {testprims::savedContext, testprims::savedFunction};
}

#endif
