// Time and memory of a whole site-year: the real half-hourly forcing of one
// year with both canopy layers (site type 1) or the tree alone (0) at a step
// of 10 s (about 3.15 million model steps) or the one given, from reading the
// forcing to the last table row, and the tables' share: formatting the same
// numbers again into memory, and writing that text into files a day at a
// time. A dt of 1800 runs one step per half-hourly record, where the tables
// are most of the run.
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
#include "io/TextBuffer.h"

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

double processorSeconds(std::clock_t since)
{
    return static_cast<double>(std::clock() - since) / CLOCKS_PER_SEC;
}

// A table's text as the run formats it, and where each day's rows end (the
// run writes a day at a time).
struct TableText {
    std::string name;
    TextBuffer text;
    std::vector<std::size_t> day_ends;
};

// Formats a table's rows into text as the run does; a new day's rows start
// a new piece (ending the last) in day_ends.
void formatRows(const TableNumbers &table, TextBuffer &text, std::vector<std::size_t> &day_ends,
                bool day_at_a_time)
{
    double day = -1;
    for (const std::vector<double> &row : table.rows) {
        if (!row.empty() && row[0] != day && text.size() > 0) {
            day_ends.push_back(text.size());
            if (day_at_a_time)
                text.clear();
        }
        day = row.empty() ? day : row[0];
        char *p = text.room(row.size() * (2 + kRealTextCapacity) + 1);
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) {
                *p++ = ',';
                *p++ = ' ';
            }
            p = i < 3 ? formatInteger(p, static_cast<long long>(row[i])) : formatReal(p, row[i]);
        }
        *p++ = '\n';
        text.setEnd(p);
    }
    day_ends.push_back(text.size());
}

// The tables' numbers formatted again as the run formats them, a day at a
// time into a buffer that is reused (the processor seconds of that go to
// `seconds`), and then once more into the whole text of each table.
std::vector<TableText> formatTablesAgain(const std::vector<TableNumbers> &tables, double &seconds)
{
    TextBuffer day;
    std::vector<std::size_t> day_ends;
    const std::clock_t start = std::clock();
    for (const TableNumbers &table : tables)
        formatRows(table, day, day_ends, true);
    seconds = processorSeconds(start);

    std::vector<TableText> texts(tables.size());
    for (std::size_t t = 0; t < tables.size(); ++t) {
        texts[t].name = tables[t].name;
        formatRows(tables[t], texts[t].text, texts[t].day_ends, false);
    }
    return texts;
}

// Processor seconds to write formatted tables into files of the directory a
// day's rows at a time, each followed by a flush, as the run does.
double writeTablesAgain(const std::vector<TableText> &texts, const std::string &directory)
{
    const std::clock_t start = std::clock();
    for (const TableText &table : texts) {
        std::ofstream out(directory + table.name + ".again", std::ios::binary);
        std::size_t from = 0;
        for (const std::size_t end : table.day_ends) {
            out.write(table.text.data() + from, static_cast<std::streamsize>(end - from));
            out.flush();
            from = end;
        }
    }
    return processorSeconds(start);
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
    double format_seconds = 0;
    const std::vector<TableText> texts = formatTablesAgain(readTables(out.path()), format_seconds);
    const double write_seconds = writeTablesAgain(texts, out.path());
    long long bytes = 0;
    for (const TableText &table : texts)
        bytes += static_cast<long long>(table.text.size());
    const double table_seconds = format_seconds + write_seconds;
    std::cout << "bench_year: the tables' " << bytes / 1e6 << " MB of text take " << table_seconds
              << " s again: formatting " << format_seconds << " s, writing a day at a time " << write_seconds
              << " s (together " << static_cast<int>(100 * table_seconds / cpu_seconds + 0.5)
              << " % of the run); the model and reading the forcing " << cpu_seconds - table_seconds
              << " s; peak " << peak / 1024.0 << " MB before this measurement\n";
    return 0;
}
