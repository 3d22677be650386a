#include "driver/FolderFiles.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>

#include "driver/Site.h"
#include "io/ScratchFolder.h"

std::string folderPath(const std::string &folder)
{
    std::string path = folder.empty() ? std::string(".") : folder;
    if (path.back() != '/' && path.back() != '\\')
        path += '/';
    return path;
}

namespace {

std::string baseName(const std::string &path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first record a start needs when no forcing is given: the set-up reads
// nothing of it that a parameter check depends on.
const ForcingData &placeholderForcing()
{
    static const ForcingData forcing = [] {
        ScratchFolder scratch("canopia-files-");
        const std::string path = scratch.path() + "forcing.txt";
        std::ofstream(path) << "1 0 30 10 0.5 2 0 300 0 100 400\n";
        ForcingData records;
        std::string message;
        readForcingFile(records, path, message);
        return records;
    }();
    return forcing;
}

// One start of a site (under the live inspection); the site's message when
// it fails. look sees the site as the start left it.
bool inspectStart(const std::string &folder, const ForcingData &forcing, std::string &message,
                  const std::function<void(const Site &site, bool started)> &look)
{
    auto site = std::make_unique<Site>();
    site->forcing = forcing;
    const bool started = site->init(folder);
    message = started ? "" : site->message;
    look(*site, started);
    return started;
}

std::vector<double> laiTable(const Foliage &foliage)
{
    std::vector<double> table;
    for (int day = 1; day <= Foliage::kDays; ++day)
        table.push_back(foliage.laiOnDay(day));
    return table;
}

}  // namespace

const InspectedFile *FolderReading::file(const std::string &name) const
{
    for (const InspectedFile &f : files)
        if (baseName(f.path) == name)
            return &f;
    return nullptr;
}

FolderReading readFolder(const std::string &folder, const std::map<std::string, std::string> &texts)
{
    FolderReading reading;
    reading.folder = folderPath(folder);
    std::map<std::string, std::string> given = texts;
    std::vector<std::string> set_aside;  // refused files, read at their defaults from then on
    const auto aside = [&](const std::string &path) {
        return std::find(set_aside.begin(), set_aside.end(), path) != set_aside.end();
    };
    // A start stops at the first file it refuses; each further pass reads
    // that file at its defaults and so gets further, until every file is read.
    for (int pass = 0; pass <= 16; ++pass) {
        FileInspection inspection;
        inspection.texts = given;
        std::string message;
        const bool started =
            inspectStart(reading.folder, placeholderForcing(), message, [&](const Site &site, bool whole) {
                reading.physics = site._physics;
                if (!whole)
                    return;
                reading.lai_tables["tree.foliage.par"] = laiTable(site.tree.foliage);
                reading.lai_tables["shrub.foliage.par"] = laiTable(site.shrub.foliage);
            });
        std::vector<std::string> read_now;  // the files this pass read, in order
        for (const InspectedFile &f : inspection.files)
            read_now.push_back(f.path);
        for (InspectedFile &f : inspection.files) {
            if (aside(f.path))
                continue;
            auto at = std::find_if(reading.files.begin(), reading.files.end(),
                                   [&](const InspectedFile &r) { return r.path == f.path; });
            if (at == reading.files.end())
                reading.files.push_back(std::move(f));
            else
                *at = std::move(f);
        }
        reading.tables = std::move(inspection.tables);
        if (started)
            break;
        if (pass == 0)
            reading.message = message;
        std::vector<std::string> refused;
        if (!read_now.empty() && !aside(read_now.back())) {
            // The file read last is the one refused (or the one whose values
            // the set-up after it refused: a tree top above the reference height).
            refused.push_back(read_now.back());
            auto at = std::find_if(reading.files.begin(), reading.files.end(),
                                   [&](const InspectedFile &r) { return r.path == refused.back(); });
            if (at != reading.files.end() && at->message.empty())
                at->message = message;
        } else {
            // The refusal comes from files already at their defaults together
            // with earlier ones: every file read so far goes to its defaults.
            for (const std::string &path : read_now)
                if (!aside(path))
                    refused.push_back(path);
        }
        if (refused.empty())
            break;
        for (const std::string &path : refused) {
            set_aside.push_back(path);
            given[path] = "";
        }
    }
    return reading;
}

StartCheck checkStart(const std::string &folder, const std::optional<std::string> &forcing)
{
    StartCheck check;
    ForcingData records = placeholderForcing();
    if (forcing) {
        records.clear();
        if (!readForcingFile(records, *forcing, check.message)) {
            check.status = 1;
            return check;
        }
    }
    FileInspection inspection;
    inspection.restore_tables = true;
    const bool started = inspectStart(folderPath(folder), records, check.message,
                                      [&](const Site &site, bool) { check.restart = site._restart != 0; });
    check.status = started ? 0 : 2;
    for (const InspectedFile &f : inspection.files)
        if (!f.exists)
            check.missing.push_back(f.path);
    return check;
}
