// Time for canopia-files to read a folder of the 12 parameter files canopia
// writes (every line of each, the values, refusals and the JSON answer); the
// goal is 20 ms a folder. With the program's path it also times whole calls
// of it (process start included), as the desktop and canopia-lab make them.
//   bench_files [repetitions] [path/to/canopia-files]
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "driver/FolderFiles.h"
#include "driver/Site.h"
#include "io/ScratchFolder.h"

int main(int argc, char **argv)
{
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    ScratchFolder folder("canopia-bench-files-");
    {
        // canopia's own first run writes every file with its defaults.
        const std::string forcing = folder.path() + "forcing.txt";
        std::ofstream(forcing) << "1 0 30 10 0.5 2 0 300 0 100 400\n1 1 0 10 0.5 2 0 300 0 100 400\n";
        auto site = std::make_unique<Site>();
        if (!readForcingData(*site, forcing) || !site->init(folder.path())) {
            std::cout << "bench_files: " << site->message << '\n';
            return 1;
        }
    }

    using Clock = std::chrono::steady_clock;
    double best = 1e9, total = 0;
    std::size_t files = 0, bytes = 0;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = Clock::now();
        const FolderReading reading = readFolder(folder.path());
        const std::string json = readingJson(reading);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        files = reading.files.size();
        bytes = json.size();
        total += seconds;
        best = std::min(best, seconds);
    }
    std::cout << "bench_files: " << files << " files read, " << bytes << " bytes of JSON, " << repetitions
              << " reads, mean " << total / repetitions * 1000 << " ms, best " << best * 1000
              << " ms per folder (goal 20 ms)\n";

    if (argc > 2) {
        const std::string command = std::string(argv[2]) + " read " + folder.path() + " > /dev/null";
        double call_best = 1e9, call_total = 0;
        for (int i = 0; i < repetitions; ++i) {
            const auto start = Clock::now();
            if (std::system(command.c_str()) != 0) {
                std::cout << "bench_files: " << command << " failed\n";
                return 1;
            }
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            call_total += seconds;
            call_best = std::min(call_best, seconds);
        }
        std::cout << "bench_files: " << repetitions << " calls of canopia-files read, mean "
                  << call_total / repetitions * 1000 << " ms, best " << call_best * 1000 << " ms per call\n";
    }
    return 0;
}
