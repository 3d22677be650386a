// Setting a long text on a label or a text box: the time from "set" until the
// toolkit has shown it (and "get" has returned it), and the peak memory of
// the process, for a text of one line and one of 100-character lines. Each
// case runs in a process of its own, so that its peak memory is its own.
//
//   xvfb-run -a bench_long_text [megabytes]      (default 100)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <wx/app.h>

#include "frame.h"
#include "objects.h"
#include "page_changes.h"
#include "host_start.h"
#include "primitives/registry.h"
#include "scratch_folder.h"
#include "tovel.h"

namespace {

struct Case {
    const char *control;
    const char *make;
};
const Case kControls[] = {
    {"multi-line text box", "textbox('', 'multiline')"},
    {"one-line text box", "textbox('')"},
    {"label", "statictext('')"},
};
const struct {
    const char *name;
    const char *text;  // of MB megabytes
} kShapes[] = {
    {"one line", "string.rep('abcdefghij', MB * 100000)"},
    {"lines of 100", "string.rep(string.rep('x', 99) .. '\\n', MB * 10000)"},
};

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One case, in this process: the script makes the text and the control; the
// first timer event sets the text and reads it back.
int runCase(const Case &control, const char *name, const char *shape, int megabytes, char **argv)
{
    myFrame *frame = startHostForBenchmark(argv);
    if (frame == nullptr)
        return 1;
    frame->Show();

    const ScratchFolder scratch("bench_long_text");
    const std::string script = scratch.file("long_text.tvl");
    std::string text = shape;
    text.replace(text.find("MB"), 2, std::to_string(megabytes));
    std::ofstream(script) << "local big = " << text << "\n"
                          << "local c = wxcast(wxframe()):" << control.make << "\n"
                          << "function onFrame(event) c:set(big) length = #c:get() end\n"
                             "wxframe():evth('onFrame')\n";
    char error[256] = "";
    const api_module module = api_parse_file(script.c_str(), error);
    if (module == 0 || api_exec_module(module, error) <= 0) {
        std::fprintf(stderr, "script failed: %s\n", error);
        return 1;
    }
    for (int i = 0; i < 5; ++i)
        wxTheApp->Yield(true);
    const long before = peakKilobytes();
    frame->timer.Start(1000);
    frame->timer.Stop();
    wxTimerEvent tick(frame->timer);
    tick.SetEventObject(frame);
    const auto start = std::chrono::steady_clock::now();
    frame->ProcessWindowEvent(tick);
    frame->Layout();
    frame->Update();
    for (int i = 0; i < 5; ++i)
        wxTheApp->Yield(true);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-20s %-13s %4d MB: %7.3f s, peak %6ld MB (%ld MB before the set)\n", control.control, name,
                megabytes, seconds, peakKilobytes() / 1024, before / 1024);
    delete frame;
    api_delete_module(module);
    wxEntryCleanup();
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // Internal: bench_long_text --case CONTROL SHAPE MEGABYTES
    if (argc == 5 && std::strcmp(argv[1], "--case") == 0) {
        const auto &control = kControls[std::atoi(argv[2])];
        const auto &shape = kShapes[std::atoi(argv[3])];
        return runCase(control, shape.name, shape.text, std::atoi(argv[4]), argv);
    }
    const int megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    int failed = 0;
    for (size_t c = 0; c < sizeof kControls / sizeof kControls[0]; ++c)
        for (size_t s = 0; s < sizeof kShapes / sizeof kShapes[0]; ++s) {
            std::fflush(stdout);
            const pid_t child = fork();
            if (child == 0) {
                const std::string control = std::to_string(c), shape = std::to_string(s),
                                  size = std::to_string(megabytes);
                execl("/proc/self/exe", argv[0], "--case", control.c_str(), shape.c_str(), size.c_str(),
                      static_cast<char *>(nullptr));
                _exit(127);
            }
            int status = 0;
            waitpid(child, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                std::fprintf(stderr, "%s, %s: failed (status %d)\n", kControls[c].control, kShapes[s].name,
                             status);
                failed = 1;
            }
        }
    return failed;
}
