#include "io/Table.h"

#include <utility>

#include "io/Description.h"
#include "io/NumberFormat.h"
#include "io/TextFile.h"

void OutputTable::clear()
{
    headers_.clear();
    header_starts_.clear();
    columns_.clear();
}

void OutputTable::header(std::string line)
{
    headers_.push_back(std::move(line));
    header_starts_.push_back(columns_.size());
}

std::vector<TableHeading> OutputTable::headings() const
{
    // Every row opens with the day, hour and minute that the first three header lines name.
    static const char* const time_roles[] = {"day", "hour", "minute"};
    std::vector<TableHeading> out;
    for (std::size_t i = 0; i < headers_.size(); ++i) {
        TableHeading heading{headers_[i], 1, ""};
        if (i < 3) {
            heading.role = time_roles[i];
        } else {
            const std::size_t end = i + 1 < headers_.size() ? header_starts_[i + 1] : columns_.size();
            heading.fields = end - header_starts_[i];
            if (heading.fields > 0) heading.role = columns_[header_starts_[i]].role;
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

TableColumn& OutputTable::add(TableColumn column)
{
    columns_.push_back(std::move(column));
    return columns_.back();
}

TableColumn& OutputTable::average(double& sum) { return add(TableColumn{ColumnRule::Average, &sum, 0, {}}); }

TableColumn& OutputTable::average(std::string header_line, double& sum)
{
    header(std::move(header_line));
    return average(sum);
}

TableColumn& OutputTable::value(double& value) { return add(TableColumn{ColumnRule::Value, &value, 0, {}}); }

TableColumn& OutputTable::value(std::string header_line, double& value)
{
    header(std::move(header_line));
    return this->value(value);
}

TableColumn& OutputTable::custom(std::function<double(int substeps)> compute)
{
    return add(TableColumn{ColumnRule::Custom, nullptr, 0, std::move(compute)});
}

TableColumn& OutputTable::custom(std::string header_line, std::function<double(int substeps)> compute)
{
    header(std::move(header_line));
    return custom(std::move(compute));
}

bool OutputTable::open(const std::string& path, const TableOpening& how, std::string& message)
{
    describeTable(*this, path);
    if (how.restart != 0) {
        std::vector<std::string> fields = readLastDataLine(path);
        if (!how.restore || !how.restore(fields)) {
            message = how.restart_message;
            return false;
        }
    }
    if (file_.is_open()) {
        flush();
        file_.close();
    }
    rows_.clear();
    file_.clear();
    file_.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file_.is_open()) {
        message = std::string(how.failure_prefix) + path + how.failure_suffix;
        return false;
    }
    std::string text;
    for (const std::string& line : headers_) text += line;
    file_ << text;
    file_.flush();
    return true;
}

void OutputTable::flush()
{
    if (file_.is_open()) {
        if (!rows_.empty()) file_.write(rows_.data(), static_cast<std::streamsize>(rows_.size()));
        file_.flush();
    }
    rows_.clear();
}

void OutputTable::writeRow(const ForcingRecord& record)
{
    appendInteger(rows_, record.day);
    rows_ += ", ";
    appendInteger(rows_, record.hour);
    rows_ += ", ";
    appendInteger(rows_, record.minute);
    for (TableColumn& column : columns_) {
        double v = 0;
        switch (column.rule) {
        case ColumnRule::Average:
            v = *column.source / record.substeps;
            *column.source = 0;
            break;
        case ColumnRule::Value:
            v = *column.source;
            break;
        case ColumnRule::Custom:
            v = column.compute(record.substeps);
            break;
        }
        rows_ += ", ";
        appendReal(rows_, v - column.offset);
    }
    rows_ += '\n';
}

std::vector<std::string> readLastDataLine(const std::string& path)
{
    std::vector<std::string> last;
    std::ifstream in;
    if (!openTextFile(in, path)) return last;
    std::string line;
    std::vector<std::string_view> fields;
    while (readTextLine(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        splitFields(line, fields);
        last.assign(fields.begin(), fields.end());
    }
    return last;
}
