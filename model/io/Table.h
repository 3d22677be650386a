#pragma once
// Output tables: one comma-separated text table per component, one row per
// forcing record; the same tables are the restart files of the next run.
//
// How a component declares its table (in init, once the component has its
// final address: the columns point at its members):
//
//   table.clear();
//   table.timeHeaders();                      // "# Day of year\n", "# Hour\n", "# Minute\n"
//                                             //   (worded otherwise: table.header(line), in order)
//   table.average("# Temperature (C)\n", temperature_sum);  // header line + column:
//   table.average("# Carbon (kgC m-2)\n", carbon_sum);      //   sum / substeps, then sum = 0
//   table.header("# " + std::to_string(n) + " columns of temperature (C)\n");
//   for (int i = 0; i < n; ++i) table.average(T_sum[i]);    // columns of a block line
//   table.value("# Leaf area index\n", lai);                // written as is, never reset
//   table.value("# Temperature (C)\n", T_kelvin).offset = 273.15;  // written as T - 273.15
//   table.custom([this](int substeps) { double v = W_sum[0] / (substeps * dz[0]) / 1000;
//                                       W_sum[0] = 0; return v; });
//
//   TableOpening how;                       // then open it (restart first when asked):
//   how.restart = site._restart;
//   how.restart_message = "Foliage: failed to restart.";
//   how.restore = [this](const std::vector<std::string>& f) {
//       if (f.size() < 6) return false;     // fields 1-3: day, hour, minute
//       Tf = leadingReal(f[3]) + 273.15; Cl = leadingReal(f[4]); litter = leadingReal(f[5]);
//       return true;
//   };
//   if (!table.open(path, how, site.message)) return false;
//
//   per record:  table.writeRow(record);    // "day, hour, minute, v1, v2 ...\n"
//   now and then: table.flush();            // the rows written so far reach the file
//                                           //   (false after a failed write: failure())
//
// An owner of several tables (the site) holds their creation: it calls
// holdCreation() on each before its components open them, so that every
// restart is read and every check made before any file is replaced; then
// canCreate() on each (nothing is replaced yet) and create() on each.
//
// A restart keeps every table it read until the new one holds a record
// (create() renames it to previousTablePath, dropPrevious() removes it).
//
// A restart refuses a table whose last line has no newline (it was cut by a
// full disk or a killed run), a table whose header lines are not this
// table's (as far as both go), a last row with a value that is not finite
// and a table without a data line; the restored
// row's time stamp is kept (restartStamp) so that the owner can check that
// all its tables end on the same record.
//
// A write that fails (a full disk) is never silent: flush() returns false,
// failure() names the file, the file is cut back to its last whole row and
// nothing more is written to it.
//
// Rows are kept until flush (or until the table is reopened or destroyed) and
// then written together: one system call per flush instead of one per row,
// and only whole rows ever reach the file. The site flushes every table at
// each new day and at the end of a run, so that a table being followed (the
// desktop counts the rows of site.csv) advances day by day and every table
// ends on the same record.
//
// Columns bound into a std::vector stay valid only while the vector is not resized.
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "io/Forcing.h"
#include "io/OutputFile.h"
#include "io/TextBuffer.h"

enum class ColumnRule {
    Average,  // the bound sum divided by the record's substeps; the sum is then set to 0
    Value,    // the bound value as it is
    Custom,   // the column's function gives the value (and resets what it must)
};

struct TableColumn {
    ColumnRule rule = ColumnRule::Average;
    double *source = nullptr;
    double offset = 0;  // subtracted on writing (K held, C written: 273.15)
    std::function<double(int substeps)> compute;
    const char *role = "";  // what tools look the column up by ("gpp"); empty for most
};

// A header line and the row fields it names: the three time fields one each,
// a column's own line one, a block line ("# 8 columns of ...") its block.
struct TableHeading {
    std::string line;
    std::size_t fields = 0;
    const char *role = "";  // "day", "hour", "minute" or the first column's role
};

struct TableOpening {
    int restart = 0;  // the site's _restart: non-zero restores before the file is replaced
    // Receives the fields of the last data line (possibly none); returns false
    // when they do not suffice, which fails the opening with restart_message.
    std::function<bool(const std::vector<std::string> &fields)> restore;
    const char *restart_message = "";
    // "Failed to open " + path by default; some components word it otherwise.
    const char *failure_prefix = "Failed to open ";
    const char *failure_suffix = "";
};

class OutputTable {
public:
    OutputTable() = default;
    OutputTable(const OutputTable &) = delete;
    OutputTable &operator=(const OutputTable &) = delete;
    ~OutputTable() { flush(); }

    void clear();

    void header(std::string line);
    // The header lines of the day, hour and minute fields that open every row,
    // as most tables word them: "# Day of year", "# Hour", "# Minute".
    void timeHeaders();
    TableColumn &average(double &sum);
    TableColumn &average(std::string header_line, double &sum);
    TableColumn &value(double &value);
    TableColumn &value(std::string header_line, double &value);
    TableColumn &custom(std::function<double(int substeps)> compute);
    TableColumn &custom(std::string header_line, std::function<double(int substeps)> compute);

    // Restores (when how.restart is set), creates the file and writes the
    // header; with creation held, only restores and remembers the file.
    bool open(const std::string &path, const TableOpening &how, std::string &message);
    bool open(const std::string &path, std::string &message) { return open(path, TableOpening{}, message); }

    // Holds the creation of the file at the next open until create().
    void holdCreation() { hold_ = true; }
    // Whether the held file can be created, without replacing anything: a
    // missing file is created empty (and removed again by abandon()).
    bool canCreate(std::string &message);
    // Creates the held file (replacing the earlier run's) and writes the header.
    bool create(std::string &message);
    // Removes what canCreate made when the tables are not created after all.
    void abandon();
    // Whether rows beyond the header have reached the file.
    bool hasRows() const { return file_.isOpen() && written_ > header_bytes_; }
    // Removes the restored table that create() kept (previousTablePath): once
    // every table holds a record, the new tables are the state to restart from.
    void dropPrevious();

    struct Stamp {
        int day = 0, hour = 0, minute = 0;
        bool operator==(const Stamp &other) const
        {
            return day == other.day && hour == other.hour && minute == other.minute;
        }
    };
    // Whether the last open restored, and the time stamp of the row it restored from.
    bool restored() const { return restored_; }
    const Stamp &restartStamp() const { return restart_stamp_; }
    const std::string &path() const { return path_; }

    // One row: the record's day, hour and minute, then ", " and each column's
    // value, ending the line. The row is kept for the next flush. Does not
    // allocate once the buffer has grown to the rows of a flush.
    void writeRow(const ForcingRecord &record);
    // Writes the rows kept so far to the file and flushes it. False when the
    // file could not be written, now or before (failure() says which file).
    bool flush();
    const std::string &failure() const { return failure_; }

    // Whether the last row written holds a value that is not finite: the
    // first such column (npos when none) and its value. A run stops there.
    std::size_t nonFiniteColumn() const { return non_finite_column_; }
    const std::string &nonFiniteValue() const { return non_finite_text_; }  // as written: "nan"
    // The header line (without its line end) that names column (the block
    // line for a column of a block).
    std::string columnHeading(std::size_t column) const;
    // Takes back the row of record when it is the last one written and not
    // yet flushed, so that the file ends on the record before it.
    void dropRow(const ForcingRecord &record);

    bool isOpen() const { return file_.isOpen(); }
    std::size_t columnCount() const { return columns_.size(); }
    std::vector<TableHeading> headings() const;

private:
    TableColumn &add(TableColumn column);
    bool restore(const std::string &path, const TableOpening &how, std::string &message);
    void failWriting(int error_number);
    void findNonFinite();

    std::vector<std::string> headers_;
    std::vector<std::size_t> header_starts_;  // columns_.size() when each header line came
    std::vector<TableColumn> columns_;
    TextBuffer rows_;  // rows not yet written
    OutputFile file_;

    std::string path_;
    std::string failure_prefix_, failure_suffix_;  // the owner's wording of "Failed to open "
    bool hold_ = false;
    bool probe_created_ = false;  // canCreate made the file
    bool restored_ = false;
    Stamp restart_stamp_;
    std::size_t non_finite_column_ = static_cast<std::size_t>(-1);
    std::string non_finite_text_;
    std::size_t last_row_start_ = 0;  // in rows_, when last_row_ is a row not yet flushed
    Stamp last_row_;
    bool last_row_pending_ = false;
    bool kept_ = false;        // create() kept the restored table as previousTablePath
    std::size_t written_ = 0;  // bytes in the file: header and whole rows
    std::size_t header_bytes_ = 0;
    std::string failure_;  // set when a write failed; nothing more is written
};

// A restarted run keeps each table it read under this name beside the new one
// ("site.csv.previous") until every new table holds a record, so that a run
// killed before then leaves the state it started from.
inline constexpr const char *kPreviousTableSuffix = ".previous";
std::string previousTablePath(const std::string &path);

// The header lines that open the table at path, without their line ends;
// empty when it cannot be read.
std::vector<std::string> leadingHeaderLines(const std::string &path);

// Fields of the last line of path that neither starts with "#" nor is empty,
// split at white space with commas kept; empty when the file cannot be read.
std::vector<std::string> readLastDataLine(const std::string &path);

// Whether the file ends with a newline (an empty file does): a last line
// without one was cut while it was written.
bool endsWithNewline(const std::string &path);
