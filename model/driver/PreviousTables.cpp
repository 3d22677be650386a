#include "driver/PreviousTables.h"

#include <filesystem>
#include <iostream>
#include <system_error>
#include <vector>

#include "io/NumberFormat.h"
#include "io/Table.h"
#include "io/TextFile.h"

namespace {

namespace fs = std::filesystem;

bool endsWith(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The time stamp of the table's last row, or "" when the table has no whole
// row (missing, cut, header only, a link).
std::string lastStamp(const fs::path &table)
{
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(table, error)) || !endsWithNewline(table.string()))
        return "";
    const std::vector<std::string> fields = readLastDataLine(table.string());
    if (fields.size() < 3)
        return "";
    return std::to_string(leadingInteger(fields[0])) + " " + std::to_string(leadingInteger(fields[1])) + ":" +
           std::to_string(leadingInteger(fields[2]));
}

}  // namespace

bool settlePreviousTables(const std::string &folder, std::string &message)
{
    const std::string suffix = std::string(".csv") + kPreviousTableSuffix;
    std::vector<fs::path> kept;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // A link of that name is nothing a restart kept: it is left alone.
        if (endsWith(name, suffix) && fs::is_regular_file(it->symlink_status(error)))
            kept.push_back(it->path());
    }
    if (kept.empty())
        return true;

    // The killed run got past its first record only if every new table holds
    // one and they end on the same.
    std::string stamp;
    bool new_tables_hold = true;
    for (const fs::path &previous : kept) {
        const std::string table = previous.string().substr(0, previous.string().size() - suffix.size() + 4);
        const std::string last = lastStamp(table);
        if (last.empty() || (!stamp.empty() && last != stamp))
            new_tables_hold = false;
        stamp = last;
    }
    for (const fs::path &previous : kept) {
        const std::string table = previous.string().substr(0, previous.string().size() - suffix.size() + 4);
        if (new_tables_hold) {
            fs::remove(previous, error);
        } else {
            fs::rename(previous, table, error);
            if (error) {
                message = "Failed to put back " + previous.string() + " as " + table + " (" +
                          error.message() + "): rename it by hand, then run again.";
                return false;
            }
        }
    }
    if (new_tables_hold)
        std::cout << "Removed the " << kept.size()
                  << " tables kept by an earlier restart (its new tables hold day " << stamp << ").\n";
    else
        std::cout << "Put back the " << kept.size()
                  << " tables an earlier restart had kept (it stopped before "
                  << "its first record).\n";
    return true;
}

int formulaSetOfTable(const std::string &path, const std::vector<std::vector<std::string>> &headers_per_set,
                      int preferred)
{
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(path, error)))
        return -1;
    const std::vector<std::string> lines = leadingHeaderLines(path);
    const auto matches = [&lines](const std::vector<std::string> &headers) {
        if (headers.size() != lines.size())
            return false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string expected = headers[i];
            if (!expected.empty() && expected.back() == '\n')
                expected.pop_back();
            if (expected != lines[i])
                return false;
        }
        return true;
    };
    int found = -1;
    for (std::size_t number = 0; number < headers_per_set.size(); ++number) {
        if (!matches(headers_per_set[number]))
            continue;
        if (static_cast<int>(number) == preferred)
            return preferred;
        if (found < 0)
            found = static_cast<int>(number);
    }
    return found;
}

template <std::size_t N>
void dropPreviousTables(const OutputTable &site_table, const std::array<OutputTable *, N> &tables)
{
    if (!site_table.hasRows())
        return;
    for (OutputTable *table : tables)
        table->dropPrevious();
}

template void dropPreviousTables<12>(const OutputTable &, const std::array<OutputTable *, 12> &);
