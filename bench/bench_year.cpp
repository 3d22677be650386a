// Time and memory of a whole site-year: the real half-hourly forcing of one
// year with both canopy layers at a step of 10 s (about 3.15 million model
// steps) or the one given, from reading the forcing to the last table row,
// and the tables' share: formatting and writing the same numbers again. A dt
// of 1800 runs one step per half-hourly record, where writing the tables is
// most of the run.
//   bench_year [forcing_file] [site_type] [dt]
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/Site.h"
#include "io/NumberFormat.h"
#include "io/ScratchFolder.h"

namespace {

// The numbers of every table in a directory, row by row, as the run wrote them.
struct TableNumbers {
    std::string name;
    std::vector<std::vector<double>> rows;
};

std::vector<TableNumbers> readTables(const std::string &directory)
{
    std::vector<TableNumbers> tables;
    for (const auto &entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().extension() != ".csv")
            continue;
        TableNumbers table{entry.path().filename().string(), {}};
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            std::vector<double> &row = table.rows.emplace_back();
            const char *p = line.c_str();
            while (*p) {
                char *end = nullptr;
                row.push_back(std::strtod(p, &end));
                p = end;
                while (*p == ',' || *p == ' ')
                    ++p;
            }
        }
        tables.push_back(std::move(table));
    }
    return tables;
}

// Processor seconds to format the tables' numbers as the run does and write
// them into files of the directory; their size in bytes goes to `bytes`.
double writeTablesAgain(const std::vector<TableNumbers> &tables, const std::string &directory,
                        long long &bytes)
{
    const std::clock_t start = std::clock();
    bytes = 0;
    std::string text;
    for (const TableNumbers &table : tables) {
        text.clear();
        for (const std::vector<double> &row : table.rows) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                if (i > 0)
                    text += ", ";
                if (i < 3)
                    appendInteger(text, static_cast<int>(row[i]));
                else
                    appendReal(text, row[i]);
            }
            text += '\n';
        }
        std::ofstream out(directory + table.name + ".again", std::ios::binary);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        bytes += static_cast<long long>(text.size());
    }
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

long peakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char **argv)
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
    std::streambuf *console = std::cout.rdbuf(printed.rdbuf());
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
    for (const ForcingRecord &record : site->forcing)
        steps += record.substeps;
    const std::string text = printed.str();
    const auto correlation = text.find("Correlation: ");
    std::cout << "bench_year: " << site->forcing.size() << " records, site type " << site_type << ", "
              << steps << " model steps in " << cpu_seconds << " s of processor time (" << seconds
              << " s wall), " << static_cast<long long>(steps / cpu_seconds) << " steps/s, peak memory "
              << peakResidentKilobytes() / 1024.0 << " MB\n";
    if (correlation != std::string::npos)
        std::cout << "bench_year: " << text.substr(correlation);

    const long peak = peakResidentKilobytes();
    long long bytes = 0;
    const double table_seconds = writeTablesAgain(readTables(out.path()), out.path(), bytes);
    std::cout << "bench_year: the tables' " << bytes / 1e6 << " MB of text take " << table_seconds
              << " s to format and write (" << static_cast<int>(100 * table_seconds / cpu_seconds + 0.5)
              << " %), the model and reading the forcing " << cpu_seconds - table_seconds << " s; peak "
              << peak / 1024.0 << " MB before this measurement\n";
    return 0;
}
