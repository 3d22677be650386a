// Edits of parameter files in place, checked by canopia's own reading before
// anything is written.
#include <algorithm>
#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include "driver/FolderFiles.h"
#include "io/NumberFormat.h"
#include "io/TextFile.h"

namespace {

// A line of a file's text as readTextLine numbers them: its bytes from start
// to end, the line end (and a carriage return before it) excluded.
struct LineSpan {
    std::size_t start = 0, end = 0;
};

std::vector<LineSpan> lineSpans(const std::string &text)
{
    std::vector<LineSpan> lines;
    std::size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos)
            end = text.size();
        if (end > start && text[end - 1] == '\r')
            --end;
        lines.push_back({start, end});
        start = next;
    }
    return lines;
}

const InspectedParameter *findDeclared(const InspectedFile &file, const std::string &name)
{
    for (const InspectedParameter &p : file.parameters)
        if (p.name == name)
            return &p;
    return nullptr;
}

std::string fileName(const std::string &path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether value is one field that canopia reads whole as a number; otherwise
// message says what canopia would make of it.
bool readsWhole(const InspectedFile &file, const std::string &name, const std::string &value, bool integer,
                std::string &message)
{
    std::vector<std::string_view> fields;
    splitFields(value, fields, file.commas_separate ? Commas::Separate : Commas::Kept);
    const std::string where = file.path + ": " + name + " " + value;
    if (fields.size() != 1 || fields[0].size() != value.size()) {
        message = where + " is not one field.";
        return false;
    }
    const std::size_t length = integer ? leadingIntegerLength(value) : leadingRealLength(value);
    if (length == value.size())
        return true;
    if (!startsWithNumber(value)) {
        message = where + " is not a number.";
        return false;
    }
    std::string read;
    if (integer)
        appendInteger(read, leadingInteger(value));
    else
        appendReal(read, leadingReal(value));
    message = where + " would be read as " + read + ": give the number alone.";
    return false;
}

// Writes text to path through a new file beside it, renamed over path: a
// reader sees the old file or the new one, never a cut one. A link at path
// is refused rather than followed.
bool replaceFile(const std::string &path, const std::string &text, std::string &message)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (fs::is_symlink(status)) {
        message = path + " is a symbolic link: canopia-files does not write through links.";
        return false;
    }
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        message = "Failed to write " + path + " (not a regular file).";
        return false;
    }
    std::random_device random;
    const fs::path target(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string temporary =
        (folder / ("." + target.filename().string() + "." + std::to_string(random()))).string();
    // "x": the new file is made here, never an existing file or link opened.
    std::FILE *out = std::fopen(temporary.c_str(), "wbx");
    if (!out) {
        message = writeFailure(path, errno);
        return false;
    }
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    const int write_error = errno;
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        std::remove(temporary.c_str());
        message = writeFailure(path, write_error ? write_error : errno);
        return false;
    }
    if (fs::exists(status))
        fs::permissions(temporary, fs::status(path, error).permissions(), error);
    fs::rename(temporary, path, error);
    if (error) {
        std::remove(temporary.c_str());
        message = writeFailure(path, error.value());
        return false;
    }
    return true;
}

// The file's text, or the defaults canopia would write for a missing one; whether it is the
// text on disk, read whole.
bool fileText(const InspectedFile &file, std::string &text)
{
    if (!file.exists) {
        text = file.default_text;
        return false;
    }
    std::ifstream in(file.path, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    text = read.str();
    return in.is_open() && !in.bad();
}

}  // namespace

int editParameterText(const InspectedFile &file, const std::string &text, const std::vector<ValueEdit> &edits,
                      std::string &edited, std::string &message)
{
    const std::vector<LineSpan> spans = lineSpans(text);
    // Where each edited line's value lies, and its new value, by line number.
    std::map<int, std::string> new_values;
    std::string appended;
    for (const ValueEdit &edit : edits) {
        const InspectedParameter *declared = findDeclared(file, edit.name);
        std::vector<int> numbers;
        for (const InspectedLine &line : file.lines)
            if (line.name == edit.name &&
                (line.kind == InspectedLine::Kind::Parameter || line.kind == InspectedLine::Kind::Other))
                numbers.push_back(line.number);
        bool own_kind = false;
        for (const OtherLineKind &kind : file.other_line_kinds)
            own_kind = own_kind || edit.name.find(kind.name) != std::string::npos;
        if (!declared && numbers.empty() && !own_kind) {
            message = file.path + " has no " + edit.name + ".";
            return kEditUnknownName;
        }
        if (!declared && numbers.size() > 1) {
            message = file.path + " has " + std::to_string(numbers.size()) + " lines " + edit.name +
                      ": edit the file to choose one.";
            return kEditUnknownName;
        }
        if (declared && !declared->stored) {
            message = file.path + ": " + edit.name + " is not read from the file.";
            return kEditUnknownName;
        }
        if (!readsWhole(file, edit.name, edit.value, declared && declared->integer, message))
            return kEditRefused;
        for (int number : numbers)
            new_values[number] = edit.value;
        if (numbers.empty() && declared)
            appended += declared->name_field + edit.value + declared->remark;
        else if (numbers.empty())
            appended += edit.name + "     " + edit.value + "\n";  // a component's own line, as it writes them
    }
    edited.clear();
    std::size_t copied = 0;
    std::vector<std::string_view> fields;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const auto at = new_values.find(static_cast<int>(i) + 1);
        if (at == new_values.end())
            continue;
        const std::string_view line(text.data() + spans[i].start, spans[i].end - spans[i].start);
        splitFields(line, fields, file.commas_separate ? Commas::Separate : Commas::Kept);
        const std::size_t value_start =
            spans[i].start + static_cast<std::size_t>(fields[1].data() - line.data());
        edited.append(text, copied, value_start - copied);
        edited += at->second;
        copied = value_start + fields[1].size();
    }
    edited.append(text, copied, std::string::npos);
    if (!appended.empty()) {
        if (!edited.empty() && edited.back() != '\n')
            edited += text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
        edited += appended;
    }
    return kEditMade;
}

SetResult setValues(const std::vector<FileEdits> &files)
{
    SetResult result;
    if (files.empty())
        return result;
    const auto folderOf = [](const std::string &path) {
        const std::filesystem::path target(path);
        return folderPath(target.has_parent_path() ? target.parent_path().string() : std::string("."));
    };
    const std::string folder = folderOf(files.front().path);
    const FolderReading before = readFolder(folder);
    std::map<std::string, std::string> edited;  // canopia's path of each file -> its new text
    std::vector<std::string> order;
    for (const FileEdits &change : files) {
        const InspectedFile *file = before.file(fileName(change.path));
        if (!file || folderOf(change.path) != folder) {
            result.status = kEditUnknownName;
            result.message = file ? change.path + " is not in the folder of " + files.front().path + "."
                                  : change.path + " is not one of canopia's parameter files.";
            return result;
        }
        // A missing file is edited as the text canopia would write, read as canopia reads it;
        // a file read from disk as it stands is as the folder's reading found it.
        std::string text;
        bool as_on_disk = false;
        if (edited.count(file->path))
            text = edited[file->path];
        else
            as_on_disk = fileText(*file, text);
        const FolderReading as_read = as_on_disk ? FolderReading() : readFolder(folder, {{file->path, text}});
        const InspectedFile &as_edited = as_on_disk ? *file : *as_read.file(fileName(change.path));
        result.status = editParameterText(as_edited, text, change.edits, edited[file->path], result.message);
        if (result.status != kEditMade)
            return result;
        if (std::find(order.begin(), order.end(), file->path) == order.end())
            order.push_back(file->path);
    }
    result.reading = readFolder(folder, edited);
    // Refused: a new value canopia refuses, or a refusal the folder did not have.
    for (const FileEdits &change : files) {
        const InspectedFile *after = result.reading.file(fileName(change.path));
        for (const InspectedLine &line : after->lines)
            for (const ValueEdit &edit : change.edits)
                if (line.name == edit.name && !line.refusal.empty() && result.message.empty())
                    result.message = line.refusal;
    }
    for (const InspectedFile &f : result.reading.files) {
        const InspectedFile *earlier = before.file(fileName(f.path));
        if (result.message.empty() && !f.message.empty() && (!earlier || earlier->message != f.message))
            result.message = f.message;
    }
    if (!result.message.empty()) {
        result.status = kEditRefused;
        return result;
    }
    // Every file is checked before the first is written; each is replaced whole.
    for (const std::string &path : order) {
        if (!replaceFile(path, edited[path], result.message)) {
            result.status = kEditRefused;
            return result;
        }
    }
    return result;
}

SetResult setValues(const std::string &path, const std::vector<ValueEdit> &edits)
{
    return setValues(std::vector<FileEdits>{{path, edits}});
}
