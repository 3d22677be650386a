// Time to read a site-year of half-hourly forcing (17,520 records).
//   bench_forcing [forcing_file] [repetitions]
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "io/Forcing.h"

int main(int argc, char **argv)
{
    const std::string path = argc > 1 ? argv[1] : std::string(BENCH_DATA) + "/se-svb-2019.txt";
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    if (!std::ifstream(path)) {
        std::cout << "bench_forcing: skipped (" << path << " is not there)\n";
        return 0;
    }

    using Clock = std::chrono::steady_clock;
    double best = 1e9, total = 0;
    std::size_t records = 0;
    for (int i = 0; i < repetitions; ++i) {
        ForcingData data;
        std::string message;
        const auto start = Clock::now();
        const bool ok = readForcingFile(data, path, message);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!ok) {
            std::cout << "bench_forcing: " << message << '\n';
            return 1;
        }
        records = data.size();
        total += seconds;
        if (seconds < best)
            best = seconds;
    }
    std::cout << "bench_forcing: " << records << " records, " << repetitions << " reads, mean "
              << total / repetitions * 1000 << " ms, best " << best * 1000 << " ms per read\n";
    return 0;
}
