// The JSON that canopia-files prints (README.md, "canopia-files").
#include "driver/FolderFiles.h"
#include "io/Description.h"
#include "io/Json.h"

namespace {

std::string fileName(const std::string &path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string componentOf(const std::string &file) { return file.substr(0, file.rfind('.')); }

const char *kindName(InspectedLine::Kind kind)
{
    switch (kind) {
    case InspectedLine::Kind::Unread:
        return "unread";
    case InspectedLine::Kind::Parameter:
        return "parameter";
    case InspectedLine::Kind::Other:
        return "other";
    case InspectedLine::Kind::Ignored:
        break;
    }
    return "ignored";
}

// A value as canopia reads it: integers as integers.
std::string valueJson(const std::optional<double> &value) { return jsonNumber(value); }

std::string parameterJson(const InspectedFile &file, const InspectedParameter &p)
{
    const InspectedLine *line = nullptr;
    for (const InspectedLine &l : file.lines)
        if (l.number == p.line)
            line = &l;
    std::string out =
        "{\"name\": " + jsonString(p.name) + ", \"type\": " + (p.integer ? "\"integer\"" : "\"real\"");
    out += ", \"line\": " + (p.line ? std::to_string(p.line) : std::string("null"));
    out += ", \"text\": " + (line ? jsonString(line->text) : std::string("null"));
    out += ", \"value\": " + valueJson(p.value);
    out += ", \"default\": " + jsonNumber(p.default_value);
    out += ", \"min\": " + (p.range ? jsonNumber(p.range->min) : "null");
    out += ", \"max\": " + (p.range ? jsonNumber(p.range->max) : "null");
    out += ", \"min_exclusive\": " + std::string(jsonBool(p.range && p.range->min_open));
    out += ", \"max_exclusive\": " + std::string(jsonBool(p.range && p.range->max_open));
    out += ", \"checked\": " + std::string(jsonBool(p.checked));
    out += ", \"stored\": " + std::string(jsonBool(p.stored));
    out += ", \"remark\": " + jsonString(remarkText(p.remark));
    out += ", \"refusal\": " + jsonSentence(p.refusal) + "}";
    return out;
}

std::string lineJson(const InspectedLine &l)
{
    std::string out = "{\"line\": " + std::to_string(l.number) + ", \"text\": " + jsonString(l.text);
    out += ", \"kind\": \"" + std::string(kindName(l.kind)) + "\", \"name\": " + jsonSentence(l.name);
    out += ", \"value\": " + valueJson(l.value) + ", \"refusal\": " + jsonSentence(l.refusal) + "}";
    return out;
}

template <class Items, class Write>
std::string list(const Items &items, const std::string &indent, Write write)
{
    if (items.empty())
        return "[]";
    std::string out = "[\n";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += indent + write(items[i]) + (i + 1 < items.size() ? ",\n" : "\n");
    return out + indent.substr(0, indent.size() >= 2 ? indent.size() - 2 : 0) + "]";
}

std::string fileJson(const InspectedFile &f, const FolderReading &reading)
{
    const std::string name = fileName(f.path);
    std::string out = "{\"path\": " + jsonString(f.path) + ", \"file\": " + jsonString(name) +
                      ", \"component\": " + jsonString(componentOf(name));
    out += ", \"exists\": " + std::string(jsonBool(f.exists));
    out += ", \"commas_separate\": " + std::string(jsonBool(f.commas_separate));
    out += ", \"message\": " + jsonSentence(f.message) + ",\n     \"parameters\": ";
    out += list(f.parameters, "       ", [&](const InspectedParameter &p) { return parameterJson(f, p); });
    out += ",\n     \"other_lines\": [";
    for (std::size_t i = 0; i < f.other_line_kinds.size(); ++i)
        out += (i ? ", " : "") + std::string("{\"name\": ") + jsonString(f.other_line_kinds[i].name) +
               ", \"remark\": " + jsonString(f.other_line_kinds[i].remark) + "}";
    out += "],\n     \"lines\": " + list(f.lines, "       ", lineJson);
    const auto lai = reading.lai_tables.find(name);
    if (lai != reading.lai_tables.end()) {
        out += ",\n     \"lai\": [";
        for (std::size_t i = 0; i < lai->second.size(); ++i)
            out += (i ? ", " : "") + jsonNumber(lai->second[i]);
        out += "]";
    }
    return out + "}";
}

// "# Leaf temperature (C)\n" -> "Leaf temperature (C)"
std::string headerText(const std::string &line)
{
    std::size_t start = 0, end = line.size();
    while (start < end && (line[start] == '#' || line[start] == ' ' || line[start] == '\t'))
        ++start;
    while (end > start && (line[end - 1] == '\n' || line[end - 1] == '\r' || line[end - 1] == ' '))
        --end;
    return line.substr(start, end - start);
}

std::string columnJson(const TableHeading &heading, std::size_t first_field)
{
    const std::string header = headerText(heading.line);
    std::string name = header, unit;
    if (!header.empty() && header.back() == ')') {
        const std::size_t open = header.rfind('(');
        if (open != std::string::npos) {
            unit = header.substr(open + 1, header.size() - open - 2);
            name = header.substr(0, open);
            while (!name.empty() && name.back() == ' ')
                name.pop_back();
        }
    }
    // A block line names what each of its columns holds: "8 columns of temperature".
    const std::string block = std::to_string(heading.fields) + " columns of ";
    if (heading.fields > 1 && name.compare(0, block.size(), block) == 0)
        name.erase(0, block.size());
    std::string out = "{\"header\": " + jsonString(header) + ", \"name\": " + jsonString(name) +
                      ", \"unit\": " + jsonString(unit);
    out += ", \"field\": " + std::to_string(first_field) + ", \"fields\": " + std::to_string(heading.fields);
    out += ", \"role\": " + (*heading.role ? jsonString(heading.role) : std::string("null")) + "}";
    return out;
}

std::string tableJson(const InspectedTable &table)
{
    const std::string name = fileName(table.path);
    std::string out = "{\"path\": " + jsonString(table.path) + ", \"file\": " + jsonString(name) +
                      ", \"component\": " + jsonString(componentOf(name)) + ",\n     \"columns\": [\n";
    std::size_t field = 0;
    for (std::size_t i = 0; i < table.headings.size(); ++i) {
        out +=
            "       " + columnJson(table.headings[i], field) + (i + 1 < table.headings.size() ? ",\n" : "\n");
        field += table.headings[i].fields;
    }
    return out + "     ]}";
}

}  // namespace

std::string readingJson(const FolderReading &reading)
{
    std::string out = "{\n  \"folder\": " + jsonString(reading.folder) + ",\n";
    out += "  \"message\": " + jsonSentence(reading.message) + ",\n";
    out += "  \"physics\": " + std::to_string(reading.physics) + ",\n";
    out += "  \"files\": " +
           list(reading.files, "    ", [&](const InspectedFile &f) { return fileJson(f, reading); }) +
           "\n}\n";
    return out;
}

std::string startJson(const std::string &folder, const StartCheck &check)
{
    std::string out = "{\"folder\": " + jsonString(folder) + ", \"starts\": " + jsonBool(check.status == 0);
    out += ", \"status\": " + std::to_string(check.status) + ", \"message\": " + jsonSentence(check.message);
    out += ", \"restart\": " + std::string(jsonBool(check.restart)) + ", \"missing\": [";
    for (std::size_t i = 0; i < check.missing.size(); ++i)
        out += (i ? ", " : "") + jsonString(check.missing[i]);
    return out + "]}\n";
}

std::string columnsJson(const FolderReading &reading, const std::vector<std::string> &table_files)
{
    std::vector<InspectedTable> chosen;
    for (const InspectedTable &table : reading.tables)
        for (const std::string &name : table_files)
            if (name.empty() || fileName(table.path) == name)
                chosen.push_back(table);
    std::string out = "{\n  \"folder\": " + jsonString(reading.folder) + ",\n";
    out += "  \"physics\": " + std::to_string(reading.physics) + ",\n";
    out += "  \"message\": " + jsonSentence(reading.message) + ",\n";
    out += "  \"tables\": " + list(chosen, "    ", tableJson) + "\n}\n";
    return out;
}

std::string setJson(const SetResult &result, const std::vector<FileEdits> &files)
{
    // Each file's edited lines; the first file's also at the top (the answer to one file's edit).
    std::vector<std::string> answers;
    for (const FileEdits &change : files) {
        const InspectedFile *file = result.reading.file(fileName(change.path));
        std::string lines;
        if (file)
            for (const ValueEdit &edit : change.edits)
                for (const InspectedLine &l : file->lines)
                    if (l.name == edit.name && l.kind != InspectedLine::Kind::Ignored)
                        lines += (lines.empty() ? "" : ", ") + lineJson(l);
        answers.push_back("\"path\": " + jsonString(file ? file->path : change.path) + ", \"set\": [" +
                          lines + "]");
    }
    std::string out = "{" + (answers.empty() ? std::string("\"path\": null, \"set\": []") : answers.front());
    out += ", \"files\": [";
    for (std::size_t i = 0; i < answers.size(); ++i)
        out += (i ? ", {" : "{") + answers[i] + "}";
    return out + "]}\n";
}
