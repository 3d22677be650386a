// How fast a program's output reaches the script: a child started with
// wxstart writes MB megabytes to its standard output, in lines of 100 bytes
// and in lines of 1 MB (passed on in 64 KiB pieces); the script's job
// function counts the bytes of text (line ends left out). Timed from wxstart
// to the "end" call.
//
//   xvfb-run -a bench_job_output [megabytes]      (default 100)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <wx/app.h>
#include <wx/evtloop.h>

#include "frame.h"
#include "objects.h"
#include "page_changes.h"
#include "host_start.h"
#include "primitives/registry.h"
#include "scratch_folder.h"
#include "tovel.h"

namespace {

const struct {
    const char *name;
    int line;  // bytes, with the line end
} kShapes[] = {
    {"lines of 100 bytes", 100},
    {"lines of 1 MB", 1 << 20},
};

}  // namespace

int main(int argc, char **argv)
{
    const int megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    myFrame *frame = startHostForBenchmark(argv);
    if (frame == nullptr)
        return 1;
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);

    const ScratchFolder scratch("bench_job_output");
    int failed = 0;
    for (const auto &shape : kShapes) {
        const long long bytes = static_cast<long long>(megabytes) << 20;
        const std::string script = scratch.file("job.tvl");
        // The child writes its lines with a shell loop over one block.
        std::ofstream(script) << "received, lines = 0, 0\n"
                                 "function onJob(event, pid, text)\n"
                                 "  if event == 'line' then received = received + #text; lines = lines + 1\n"
                                 "  else wxframe():title('ended ' .. received .. ' ' .. lines) end\n"
                                 "end\n"
                                 "wxframe():title('running')\n"
                                 "wxstart({'sh', '-c', 'head -c "
                              << bytes << " /dev/zero | tr \"\\\\0\" x | fold -w " << shape.line - 1
                              << "'}, 'onJob')\n";
        const auto start = std::chrono::steady_clock::now();
        char error[256] = "";
        const api_module module = api_parse_file(script.c_str(), error);
        if (module == 0 || api_exec_module(module, error) <= 0) {
            std::fprintf(stderr, "script failed: %s\n", error);
            return 1;
        }
        while (!frame->GetTitle().StartsWith(wxString::FromUTF8("ended")))
            loop.Dispatch();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::string title = frame->GetTitle().utf8_string();
        long long received = 0, lines = 0;
        std::sscanf(title.c_str(), "ended %lld %lld", &received, &lines);
        std::printf("%-20s %4d MB: %7.3f s, %8.1f MB/s, %lld lines to the script\n", shape.name, megabytes,
                    seconds, static_cast<double>(received) / (1 << 20) / seconds, lines);
        if (received != bytes) {
            std::fprintf(stderr, "received %lld bytes of %lld\n", received, bytes);
            failed = 1;
        }
        api_delete_module(module);
    }
    delete frame;
    wxEntryCleanup();
    return failed;
}
