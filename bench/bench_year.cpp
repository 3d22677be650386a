// Time and memory of a whole site-year: the real half-hourly forcing of one
// year at the default step of 10 s with both canopy layers (about 3.15
// million model steps), from reading the forcing to the last table row.
//   bench_year [forcing_file] [site_type] [dt]
// A dt of 1800 runs one step per half-hourly record, where writing the tables
// is most of the run.
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "driver/Site.h"
#include "io/ScratchFolder.h"

namespace {

long peakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string input = argc > 1 ? argv[1] : std::string(BENCH_DATA) + "/se-svb-2019.txt";
    const int site_type = argc > 2 ? std::atoi(argv[2]) : 1;
    const int dt = argc > 3 ? std::atoi(argv[3]) : 10;
    if (!std::ifstream(input)) {
        std::cout << "bench_year: skipped (" << input << " is not there)\n";
        return 0;
    }
    ScratchFolder out("canopia-bench-year-");
    {
        std::ofstream par(out.path() + "site.par");
        par << "_type " << site_type << "\n_dt " << dt << "\n";
    }

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const std::clock_t cpu_start = std::clock();
    auto site = std::make_unique<Site>();
    std::ostringstream printed;
    std::streambuf* console = std::cout.rdbuf(printed.rdbuf());
    const bool ok = readForcingData(*site, input) && site->init(out.path()) && site->run();
    std::cout.rdbuf(console);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Processor time is what the run costs on one core, whatever else the
    // machine is doing; the wall time is shown beside it.
    const double cpu_seconds = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    if (!ok) {
        std::cout << "bench_year: " << site->message << '\n';
        return 1;
    }

    long long steps = 0;
    for (const ForcingRecord& record : site->forcing) steps += record.substeps;
    const std::string text = printed.str();
    const auto correlation = text.find("Correlation: ");
    std::cout << "bench_year: " << site->forcing.size() << " records, site type " << site_type << ", " << steps
              << " model steps in " << cpu_seconds << " s of processor time (" << seconds << " s wall), "
              << static_cast<long long>(steps / cpu_seconds) << " steps/s, peak memory "
              << peakResidentKilobytes() / 1024.0 << " MB\n";
    if (correlation != std::string::npos) std::cout << "bench_year: " << text.substr(correlation);
    return 0;
}
