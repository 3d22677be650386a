// Cost of forwarding a timer event to the script's frame function: the same
// timer events are dispatched to the frame with and without a frame function;
// the difference per event is what forwarding adds (building the values,
// calling into the engine, running an empty script function).
//
//   xvfb-run -a bench_timer_forwarding [events]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <wx/app.h>

#include "frame.h"
#include "objects.h"
#include "host_start.h"
#include "primitives/registry.h"
#include "scratch_folder.h"
#include "tovel.h"

namespace {

double secondsFor(myFrame *frame, long events)
{
    wxTimerEvent tick(frame->timer);
    tick.SetEventObject(frame);
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < events; ++i)
        frame->ProcessWindowEvent(tick);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char **argv)
{
    const long events = argc > 1 ? std::max(1L, std::atol(argv[1])) : 1000000L;
    myFrame *frame = startHostForBenchmark(argv);
    if (frame == nullptr)
        return 1;

    const ScratchFolder scratch("bench_timer_forwarding");
    const std::string script = scratch.file("forwarding.tvl");
    std::ofstream(script) << "count = 0\n"
                             "function onFrame(event, interval) count = count + 1 end\n"
                             "wxframe():evth('onFrame')\n";
    char error[256] = "";
    const api_module module = api_parse_file(script.c_str(), error);
    if (module == 0 || api_exec_module(module, error) <= 0) {
        std::fprintf(stderr, "script failed: %s\n", error);
        return 1;
    }
    frame->timer.Start(1000);
    frame->timer.Stop();  // the interval stays; events are sent by hand

    secondsFor(frame, events / 10);  // warm up
    const double forwarded = secondsFor(frame, events);
    const api_function function = frame->frameFunction;
    frame->frameFunction = 0;
    const double plain = secondsFor(frame, events);
    frame->frameFunction = function;

    std::printf(
        "%ld timer events: %.3f us each with a frame function, %.3f us without; "
        "forwarding adds %.3f us\n",
        events, forwarded * 1e6 / events, plain * 1e6 / events, (forwarded - plain) * 1e6 / events);
    delete frame;
    api_delete_module(module);
    wxEntryCleanup();
    return 0;
}
