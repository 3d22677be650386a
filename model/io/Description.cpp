#include "io/Description.h"

#include <algorithm>

#include "io/Forcing.h"
#include "io/Json.h"
#include "io/NumberFormat.h"
#include "io/Parameters.h"
#include "io/Table.h"

namespace {

FileDescription *live = nullptr;

std::string quoted(std::string_view text) { return jsonString(text); }

std::string number(double value)
{
    std::string out;
    appendReal(out, value);
    return out;
}

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::string_view remarkText(std::string_view remark)
{
    remark = trimmed(remark);
    if (remark.substr(0, 2) == "->")
        remark.remove_prefix(2);
    return trimmed(remark);
}

namespace {

// "/run/tree.leaf.par" -> "tree.leaf.par"
std::string baseName(const std::string &path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string componentOf(const std::string &file) { return file.substr(0, file.rfind('.')); }

std::string parameterJson(const Parameter &p)
{
    std::string out =
        "{\"name\": " + quoted(p.name) + ", \"type\": " + (p.integer ? "\"integer\"" : "\"real\"");
    out += ", \"default\": ";
    if (p.integer)
        out += std::to_string(*p.integer);
    else if (p.real)
        out += number(*p.real - p.offset);
    else
        out += "null";
    out += ", \"remark\": " + quoted(remarkText(p.remark));
    // The range in the file's units: the check sees the held value (file value + offset).
    const auto bound = [&](const std::optional<double> &b) { return b ? number(*b - p.offset) : "null"; };
    out += ", \"min\": " + (p.range ? bound(p.range->min) : "null");
    out += ", \"max\": " + (p.range ? bound(p.range->max) : "null");
    out += ", \"min_exclusive\": " + std::string(p.range && p.range->min_open ? "true" : "false");
    out += ", \"max_exclusive\": " + std::string(p.range && p.range->max_open ? "true" : "false");
    out += ", \"checked\": " + std::string(p.check ? "true" : "false");
    out += ", \"message\": " + quoted(p.message);
    out += ", \"stored\": " + std::string(p.stored ? "true" : "false") + "}";
    return out;
}

// "# Leaf temperature (C)\n" -> header "Leaf temperature (C)", unit "C"
std::string headingJson(const TableHeading &heading)
{
    std::string_view header = trimmed(heading.line);
    if (!header.empty() && header.front() == '#')
        header = trimmed(header.substr(1));
    std::string_view unit;
    if (!header.empty() && header.back() == ')') {
        const std::size_t open = header.rfind('(');
        if (open != std::string_view::npos)
            unit = header.substr(open + 1, header.size() - open - 2);
    }
    std::string out = "{\"header\": " + quoted(header) + ", \"unit\": " + quoted(unit);
    out += ", \"fields\": " + std::to_string(heading.fields);
    out += ", \"role\": " + (*heading.role ? quoted(heading.role) : std::string("null")) + "}";
    return out;
}

std::string forcingJson()
{
    std::string out = "{\"min_fields\": " + std::to_string(kForcingMinFields);
    out += ", \"missing_magnitude\": " + number(kMissingMagnitude);
    out += ", \"missing_value\": " + number(kMissingObservation);
    out += ", \"comment\": " + quoted(std::string(1, kForcingComment)) + ",\n    \"fields\": [\n";
    int field = 1;
    for (const ForcingField &f : kForcingFields) {
        if (field > 1)
            out += ",\n";
        out += "      {\"field\": " + std::to_string(field++) + ", \"name\": " + quoted(f.name) +
               ", \"unit\": " + quoted(f.unit) + "}";
    }
    return out + "\n    ]}";
}

std::string list(const std::vector<std::string> &items)
{
    std::string out = "[\n";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += items[i] + (i + 1 < items.size() ? ",\n" : "\n");
    return out + "  ]";
}

}  // namespace

FileDescription::FileDescription() : previous_(live) { live = this; }

FileDescription::~FileDescription() { live = previous_; }

bool FileDescription::firstSight(const std::string &name)
{
    if (std::find(files_seen_.begin(), files_seen_.end(), name) != files_seen_.end())
        return false;
    files_seen_.push_back(name);
    return true;
}

void FileDescription::addParameterFile(const ParameterFile &file, const std::string &path)
{
    const std::string name = baseName(path);
    if (!firstSight(name))
        return;
    std::string out = "    {\"component\": " + quoted(componentOf(name)) + ", \"file\": " + quoted(name);
    out += ", \"commas_separate\": " + std::string(file.commas_separate ? "true" : "false");
    out += ", \"skip_first_line\": " + std::string(file.skip_first_line ? "true" : "false");
    out += ", \"title\": " + quoted(trimmed(file.title)) + ",\n     \"parameters\": [\n";
    for (std::size_t i = 0; i < file.parameters.size(); ++i)
        out +=
            "       " + parameterJson(file.parameters[i]) + (i + 1 < file.parameters.size() ? ",\n" : "\n");
    out += "     ],\n     \"other_lines\": [";
    for (std::size_t i = 0; i < file.other_line_kinds.size(); ++i)
        out += (i ? ", " : "") + std::string("{\"name\": ") + quoted(file.other_line_kinds[i].name) +
               ", \"remark\": " + quoted(file.other_line_kinds[i].remark) + "}";
    parameter_files_.push_back(out + "]}");
}

void FileDescription::addTable(const OutputTable &table, const std::string &path)
{
    const std::string name = baseName(path);
    if (!firstSight(name))
        return;
    std::string out = "    {\"component\": " + quoted(componentOf(name)) + ", \"file\": " + quoted(name) +
                      ",\n     \"columns\": [\n";
    const std::vector<TableHeading> headings = table.headings();
    for (std::size_t i = 0; i < headings.size(); ++i)
        out += "       " + headingJson(headings[i]) + (i + 1 < headings.size() ? ",\n" : "\n");
    tables_.push_back(out + "     ]}");
}

std::string FileDescription::json() const
{
    std::string out = "{\n  \"format\": 1,\n  \"parameter_files\": " + list(parameter_files_) + ",\n";
    out += "  \"tables\": " + list(tables_) + ",\n";
    out += "  \"forcing\": " + forcingJson() + "\n}\n";
    return out;
}

void describeParameterFile(const ParameterFile &file, const std::string &path)
{
    if (live)
        live->addParameterFile(file, path);
}

void describeTable(const OutputTable &table, const std::string &path)
{
    if (live)
        live->addTable(table, path);
}
