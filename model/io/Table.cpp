#include "io/Table.h"

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

#include "io/Description.h"
#include "io/Inspection.h"
#include "io/NumberFormat.h"
#include "io/TextFile.h"

// Forgets only the declaration; the open file, the rows kept and failure_ stay as they are.
void OutputTable::clear()
{
    headers_.clear();
    header_starts_.clear();
    columns_.clear();
}

// Notes how many columns exist so far, so the columns added next belong to this line. A header
// must therefore come before its columns.
void OutputTable::header(std::string line)
{
    headers_.push_back(std::move(line));
    header_starts_.push_back(columns_.size());
}

std::vector<TableHeading> OutputTable::headings() const
{
    // Every row opens with the day, hour and minute that the first three header lines name.
    static const char *const time_roles[] = {"day", "hour", "minute"};
    std::vector<TableHeading> out;
    for (std::size_t i = 0; i < headers_.size(); ++i) {
        TableHeading heading{headers_[i], 1, ""};
        if (i < 3) {
            heading.role = time_roles[i];
        } else {
            // A line's fields run up to the next line's start. After three time lines, one single
            // column and a block of 8, the starts are 0, 0, 0, 0, 1 with 9 columns: the fourth
            // line gets 1 - 0 = 1, the fifth 9 - 1 = 8.
            const std::size_t end = i + 1 < headers_.size() ? header_starts_[i + 1] : columns_.size();
            heading.fields = end - header_starts_[i];
            // Without columns of its own, a last line starts at columns_.size(), where there is no
            // element to read.
            if (heading.fields > 0)
                heading.role = columns_[header_starts_[i]].role;
        }
        out.push_back(std::move(heading));
    }
    return out;
}

void OutputTable::timeHeaders()
{
    header("# Day of year\n");
    header("# Hour\n");
    header("# Minute\n");
}

// Use the returned reference at once, to set offset or role: the next add may move the vector's
// storage and leave it dangling.
TableColumn &OutputTable::add(TableColumn column)
{
    columns_.push_back(std::move(column));
    return columns_.back();
}

TableColumn &OutputTable::average(double &sum) { return add(TableColumn{ColumnRule::Average, &sum, 0, {}}); }

TableColumn &OutputTable::average(std::string header_line, double &sum)
{
    header(std::move(header_line));
    return average(sum);
}

TableColumn &OutputTable::value(double &value) { return add(TableColumn{ColumnRule::Value, &value, 0, {}}); }

TableColumn &OutputTable::value(std::string header_line, double &value)
{
    header(std::move(header_line));
    // The parameter hides the method of the same name, hence this->.
    return this->value(value);
}

TableColumn &OutputTable::custom(std::function<double(int substeps)> compute)
{
    return add(TableColumn{ColumnRule::Custom, nullptr, 0, std::move(compute)});
}

TableColumn &OutputTable::custom(std::string header_line, std::function<double(int substeps)> compute)
{
    header(std::move(header_line));
    return custom(std::move(compute));
}

namespace {

// ", " between the fields of a row; returns where the next field goes.
char *writeSeparator(char *out)
{
    out[0] = ',';
    out[1] = ' ';
    return out + 2;
}

// "Plant: failed to restart." as "Plant: failed to restart from io/tree.csv.".
std::string restartFailure(std::string sentence, const std::string &path)
{
    if (!sentence.empty() && sentence.back() == '.')
        sentence.pop_back();
    return sentence + " from " + escapeControlBytes(path) + ".";
}

}  // namespace

bool OutputTable::restore(const std::string &path, const TableOpening &how, std::string &message)
{
    if (!endsWithNewline(path)) {
        message = "Failed to restart from " + path + ": its last line is incomplete.";
        return false;
    }
    // The columns of the old table must be this table's, as far as both go
    // (a table may have gained columns at its end): a soil table of another
    // layer count would put water contents where temperatures are read.
    const std::vector<std::string> old_headers = leadingHeaderLines(path);
    for (std::size_t i = 0; i < old_headers.size() && i < headers_.size(); ++i) {
        const std::string &now = headers_[i];
        const std::string expected = !now.empty() && now.back() == '\n' ? now.substr(0, now.size() - 1) : now;
        if (old_headers[i] != expected) {
            message = "Failed to restart from " + path + ": its column \"" +
                      escapeControlBytes(old_headers[i]) + "\" is not this run's \"" + expected + "\".";
            return false;
        }
    }
    const std::vector<std::string> fields = readLastDataLine(path);
    // A run that went wrong leaves "nan" or "inf", which would restore as 0.
    for (const std::string &field : fields) {
        if (readsAsNonFinite(field)) {
            const std::string value = field.back() == ',' ? field.substr(0, field.size() - 1) : field;
            message = "Failed to restart from " + path + ": its last row holds a value that is not finite (" +
                      escapeControlBytes(value) + ").";
            return false;
        }
    }
    if (!how.restore || !how.restore(fields)) {
        message = restartFailure(how.restart_message, path);
        return false;
    }
    restart_stamp_ = fields.size() >= 3 ? Stamp{leadingInteger(fields[0]), leadingInteger(fields[1]),
                                                leadingInteger(fields[2])}
                                        : Stamp{};
    restored_ = true;
    return true;
}

bool OutputTable::open(const std::string &path, const TableOpening &how, std::string &message)
{
    describeTable(*this, path);
    restored_ = false;
    FileInspection *inspection = liveInspection();
    if (inspection)
        inspection->tables.push_back(InspectedTable{path, headings()});
    const bool restores = how.restart != 0 && (!inspection || inspection->restore_tables);
    if (restores && !restore(path, how, message))
        return false;
    if (file_.isOpen()) {
        flush();
        file_.close();
    }
    rows_.clear();
    // A copy kept by an earlier opening is the owner's to settle
    // (driver/PreviousTables.h) before it opens the tables again.
    kept_ = false;
    last_row_pending_ = false;
    non_finite_column_ = static_cast<std::size_t>(-1);
    path_ = path;
    failure_prefix_ = how.failure_prefix;
    failure_suffix_ = how.failure_suffix;
    failure_.clear();
    if (hold_)
        return true;
    return create(message);
}

bool OutputTable::canCreate(std::string &message)
{
    probe_created_ = !pathExists(path_) && !isSymbolicLink(path_);
    OutputFile probe;
    if (!probe.open(path_, OutputFile::Mode::Keep)) {
        probe_created_ = false;
        message = openForWritingFailure(path_, probe.error(), failure_prefix_, failure_suffix_);
        return false;
    }
    probe.close();
    // An inspection leaves the folder as it found it: the check was the answer.
    if (liveInspection())
        abandon();
    return true;
}

void OutputTable::dropPrevious()
{
    if (!kept_)
        return;
    std::error_code error;
    std::filesystem::remove(previousTablePath(path_), error);
    kept_ = false;
}

std::string previousTablePath(const std::string &path) { return path + kPreviousTableSuffix; }

void OutputTable::abandon()
{
    // A file that was there before the probe stays. create resets the flag, so a later call
    // removes nothing.
    if (probe_created_)
        removeRegularFile(path_);
    probe_created_ = false;
}

bool OutputTable::create(std::string &message)
{
    if (liveInspection())
        return true;  // an inspection replaces nothing
    hold_ = false;
    probe_created_ = false;
    // The table a restart read is the state it started from: kept under
    // another name until the new table holds a record (dropPrevious).
    if (restored_ && !kept_) {
        std::error_code error;
        std::filesystem::rename(path_, previousTablePath(path_), error);
        if (error) {
            message =
                "Failed to keep " + path_ + " as " + previousTablePath(path_) + " (" + error.message() + ").";
            return false;
        }
        kept_ = true;
    }
    if (!file_.open(path_, OutputFile::Mode::Replace)) {
        message = openForWritingFailure(path_, file_.error(), failure_prefix_, failure_suffix_);
        return false;
    }
    written_ = 0;
    rows_.clear();
    for (const std::string &line : headers_)  // the header goes out like a row
        rows_.append(line);
    const bool ok = flush();
    header_bytes_ = written_;
    if (!ok)
        message = failure_;
    return ok;
}

void OutputTable::findNonFinite()
{
    // Read back from the row's text: the values are gone (sums were reset).
    std::vector<std::string_view> fields;
    splitFields(std::string_view(rows_.data() + last_row_start_, rows_.size() - last_row_start_), fields,
                Commas::Separate);
    for (std::size_t i = 3; i < fields.size(); ++i) {
        if (readsAsNonFinite(fields[i])) {
            non_finite_column_ = i - 3;
            non_finite_text_ = std::string(fields[i]);
            return;
        }
    }
}

std::string OutputTable::columnHeading(std::size_t column) const
{
    std::string line;
    for (std::size_t i = 3; i < headers_.size() && header_starts_[i] <= column; ++i)
        line = headers_[i];
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

void OutputTable::dropRow(const ForcingRecord &record)
{
    if (last_row_pending_ && last_row_ == Stamp{record.day, record.hour, record.minute})
        rows_.setEnd(rows_.data() + last_row_start_);
    last_row_pending_ = false;
}

bool OutputTable::flush()
{
    if (file_.isOpen() && failure_.empty()) {
        if (file_.write(rows_.data(), rows_.size()))
            written_ += rows_.size();
        else
            failWriting(file_.error());
    }
    rows_.clear();
    last_row_pending_ = false;
    return failure_.empty();
}

void OutputTable::failWriting(int error_number)
{
    failure_ = writeFailure(path_, error_number);
    // Only whole rows stay: a restart or a reader never meets a cut row.
    file_.truncate(written_);
    file_.close();
}

void OutputTable::writeRow(const ForcingRecord &record)
{
    // Room for the longest row these columns can make; the numbers are
    // written straight into it.
    char *out = rows_.room(3 * (kIntegerTextCapacity + 2) + columns_.size() * (2 + kRealTextCapacity) + 1);
    last_row_start_ = rows_.size();
    last_row_ = Stamp{record.day, record.hour, record.minute};
    last_row_pending_ = true;
    non_finite_column_ = static_cast<std::size_t>(-1);
    bool finite = true;
    out = formatInteger(out, record.day);
    out = formatInteger(writeSeparator(out), record.hour);
    out = formatInteger(writeSeparator(out), record.minute);
    for (TableColumn &column : columns_) {
        // Tested in turn, most common first: cheaper than a jump per column.
        double v = 0;
        if (column.rule == ColumnRule::Average) {
            v = *column.source / record.substeps;
            *column.source = 0;
        } else if (column.rule == ColumnRule::Value) {
            v = *column.source;
        } else {
            v = column.compute(record.substeps);
        }
        v -= column.offset;
        finite = finite && std::isfinite(v);
        out = formatReal(writeSeparator(out), v);
    }
    *out++ = '\n';
    rows_.setEnd(out);
    if (!finite)
        findNonFinite();
}

// The header lines that open the file, without their line ends.
std::vector<std::string> leadingHeaderLines(const std::string &path)
{
    std::vector<std::string> headers;
    std::ifstream in;
    if (!openTextFile(in, path))
        return headers;
    std::string line;
    while (readTextLine(in, line) && !line.empty() && line[0] == '#')
        headers.push_back(line);
    return headers;
}

std::vector<std::string> readLastDataLine(const std::string &path)
{
    std::vector<std::string> last;
    std::ifstream in;
    if (!openTextFile(in, path))
        return last;
    std::string line;
    std::vector<std::string_view> fields;
    while (readTextLine(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        splitFields(line, fields);
        // Each data line replaces the one before, so the last remains. The fields are copied
        // because the next read overwrites line.
        last.assign(fields.begin(), fields.end());
    }
    return last;
}

bool endsWithNewline(const std::string &path)
{
    std::ifstream in;
    if (!openTextFile(in, path))
        return true;
    in.seekg(0, std::ios::end);
    // Covers an empty file (0) and a failed seek (-1), where there is no last byte to step back
    // to.
    if (in.tellg() <= 0)
        return true;
    in.seekg(-1, std::ios::end);
    char last = 0;
    return !in.get(last) || last == '\n';
}
