// Cost of crossing between host and script, per call:
//   - an event: the host makes three values and calls a script function;
//   - a primitive called from a script loop, as a global and as a method.
// Run in an optimised build:
//   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-release --target tovellib_bench && build-release/bench/tovellib_bench
#include "tovel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kWindow = 22360;
int window;
api_context savedContext = 0;

api_value noop(api_context, int, const api_value *) { return 0; }

api_value add3(api_context ctx, int argc, const api_value *argv)
{
    if (argc < 3)
        api_input_error(ctx);
    return api_create_integer(
        ctx, api_get_integer(ctx, argv[0]) + api_get_integer(ctx, argv[1]) + api_get_integer(ctx, argv[2]));
}

api_value windowEnable(api_context ctx, int, const api_value *argv)
{
    api_get_user(ctx, argv[0], kWindow);
    return 0;
}

api_value makeWindow(api_context ctx, int, const api_value *)
{
    savedContext = ctx;
    return api_create_user(ctx, &window, nullptr, 0, kWindow);
}

const bool registered = [] {
    api_add_primitive("noop", API_KIND_GLOBAL, noop);
    api_add_primitive("add3", API_KIND_GLOBAL, add3);
    api_add_primitive("window", API_KIND_GLOBAL, makeWindow);
    api_add_primitive("enable", kWindow, windowEnable);
    return true;
}();

const char *const kScript = R"lua(
    local w = window()
    function onEvent(name, n, win) end
    function luaNoop() end
    function loopLua(n) for i = 1, n do luaNoop() end end
    function loopNoop(n) for i = 1, n do noop() end end
    function loopAdd(n) for i = 1, n do add3(i, 2, 3) end end
    function loopMethod(n) for i = 1, n do w:enable() end end
)lua";

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Nanoseconds per iteration of a script loop function called with n.
double scriptLoop(const char *name, int64_t n)
{
    const api_function function = api_get_func(savedContext, name);
    const auto start = Clock::now();
    const api_value count = api_create_integer(savedContext, n);
    api_call_func(savedContext, function, 1, &count);
    return secondsSince(start) * 1e9 / static_cast<double>(n);
}

}  // namespace

int main()
{
    const auto path = std::filesystem::temp_directory_path() / "tovellib_bench.tov";
    std::ofstream(path) << kScript;
    char error[256];
    const api_module module = api_parse_file(path.string().c_str(), error);
    if (module == 0 || api_exec_module(module, error) <= 0) {
        std::fprintf(stderr, "bench script failed: %s\n", error);
        return 1;
    }
    std::filesystem::remove(path);

    // The machine is shared: each figure is the best of a few rounds.
    constexpr int kRounds = 5;
    const api_function onEvent = api_get_func(savedContext, "onEvent");
    const auto best = [&](auto &&measure) {
        double result = measure();
        for (int round = 1; round < kRounds; ++round)
            result = std::min(result, measure());
        return result;
    };
    constexpr int64_t kEvents = 1000000;
    const double event = best([&] {
        const auto start = Clock::now();
        for (int64_t i = 0; i < kEvents; ++i) {
            const api_value values[3] = {api_create_string(savedContext, "size"),
                                         api_create_integer(savedContext, i),
                                         api_create_user(savedContext, &window, nullptr, 0, kWindow)};
            api_call_func(savedContext, onEvent, 3, values);
        }
        return secondsSince(start) * 1e9 / kEvents;
    });
    const double bareCall = best([&] {
        const auto start = Clock::now();
        for (int64_t i = 0; i < kEvents; ++i)
            api_call_func(savedContext, onEvent, 0, nullptr);
        return secondsSince(start) * 1e9 / kEvents;
    });

    constexpr int64_t kLoop = 2000000;
    const double luaCall = best([] { return scriptLoop("loopLua", kLoop); });
    const double noopCall = best([] { return scriptLoop("loopNoop", kLoop); });
    const double addCall = best([] { return scriptLoop("loopAdd", kLoop); });
    const double methodCall = best([] { return scriptLoop("loopMethod", kLoop); });

    std::printf("host -> script, api_call_func with 3 new values (string, integer, object): %7.1f ns\n",
                event);
    std::printf("host -> script, api_call_func with no values:                            %7.1f ns\n",
                bareCall);
    std::printf("script loop calling an empty Lua function (baseline):                    %7.1f ns\n",
                luaCall);
    std::printf("script -> primitive, noop():                                             %7.1f ns\n",
                noopCall);
    std::printf("script -> primitive, add3(i, 2, 3) reading 3 integers, making 1:         %7.1f ns\n",
                addCall);
    std::printf("script -> primitive, method w:enable() with its kind check:              %7.1f ns\n",
                methodCall);
    api_delete_module(module);
    return 0;
}
