// Start-up time of tovelwin: from starting the process to the first paint of
// its frame. The script ends the program at its first "paint" call, so each
// run's wall time (start, script, show, paint, shut-down) bounds the time to
// the frame being shown from above.
//
//   xvfb-run -a bench_tovelwin_startup path/to/tovelwin [runs]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_folder.h"

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TOVELWIN [RUNS]\n", argv[0]);
        return 2;
    }
    const std::string program = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const ScratchFolder scratch("bench_tovelwin_startup");
    const std::string script = scratch.file("startup.tvl");
    std::ofstream(script) << R"(
local frame = wxframe()
frame:title("start-up")
frame:menubar("File", "Open", "Save", "_", "Exit")
frame:statusbar(2)
frame:statusbar(0, "ready")
function onFrame(event) if event == "paint" then wxexit() end end
frame:evth("onFrame")
)";
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) {
            execl(program.c_str(), program.c_str(), script.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        const auto end = std::chrono::steady_clock::now();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "run %d failed (status %d)\n", i, status);
            return 1;
        }
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("tovelwin start to first paint and exit, %d runs: median %.1f ms, min %.1f ms, max %.1f ms\n",
                runs, times[times.size() / 2], times.front(), times.back());
    return 0;
}
