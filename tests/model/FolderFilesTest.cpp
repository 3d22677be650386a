// canopia-files' answers: a folder read as canopia's start reads it (and
// left untouched), edits canopia would accept, the start's verdict and the
// tables' columns.
#include "driver/FolderFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "ModelRun.h"
#include "TempDir.h"
#include "driver/Site.h"

namespace {

std::string readText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> folderEntries(const TempDir &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.dir()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A real start of canopia on the folder, as the program starts it.
struct RealStart {
    std::unique_ptr<Site> site = std::make_unique<Site>();
    bool started = false;
    explicit RealStart(const TempDir &dir)
    {
        const std::string forcing =
            dir.write("forcing.txt", "1 0 30 10 0.5 2 0 300 0 100 400\n1 1 0 10 0.5 2 0 300 0 100 400\n");
        EXPECT_TRUE(readForcingData(*site, forcing)) << site->message;
        started = site->init(dir.dir());
    }
};

const InspectedLine &lineNumbered(const InspectedFile &file, int number)
{
    for (const InspectedLine &line : file.lines)
        if (line.number == number)
            return line;
    static const InspectedLine none;
    ADD_FAILURE() << "no line " << number << " in " << file.path;
    return none;
}

}  // namespace

TEST(FolderFiles, ReadsEveryFileOfAnEmptyFolderAtItsDefaultsWithoutWritingOne)
{
    TempDir dir;
    const FolderReading reading = readFolder(dir.dir());
    EXPECT_TRUE(folderEntries(dir).empty());
    ASSERT_EQ(reading.files.size(), 12u);
    EXPECT_EQ(reading.message, "");
    EXPECT_EQ(reading.physics, 1);
    const InspectedFile *foliage = reading.file("shrub.foliage.par");
    ASSERT_NE(foliage, nullptr);
    EXPECT_FALSE(foliage->exists);
    EXPECT_TRUE(foliage->lines.empty());
    // The text canopia would write is the one a run writes.
    RealStart start(dir);
    ASSERT_TRUE(start.started) << start.site->message;
    EXPECT_EQ(foliage->default_text, readText(dir.file("shrub.foliage.par")));
    for (const InspectedParameter &p : reading.file("site.par")->parameters)
        EXPECT_EQ(p.value, p.default_value) << p.name;
    EXPECT_EQ(reading.tables.size(), 12u);
}

// What the reader shows for a line is what canopia holds after its start
// (or the sentence its start stops with).
TEST(FolderFiles, ShowsWhatCanopiaUsesForEdgeCaseLines)
{
    using Held = std::function<double(const Site &)>;
    const Held dt = [](const Site &s) { return s._dt; };
    const Held zref = [](const Site &s) { return s._zref; };
    const Held physics = [](const Site &s) { return s._physics; };
    const Held lai10 = [](const Site &s) { return s.tree.foliage.laiOnDay(10); };
    const Held abs = [](const Site &s) { return s.tree.foliage._abs; };
    const Held refl = [](const Site &s) { return s.tree.foliage._refl; };
    const Held ztop = [](const Site &s) { return s.tree._ztop; };
    const Held pai = [](const Site &s) { return s.tree._pai; };
    struct Case {
        const char *file;
        const char *line;
        Held held;
        const char *refusal;  // what follows the path; "" when accepted
    };
    const Case cases[] = {
        {"site.par", "_dt 5.9", dt, ""},
        {"site.par", "_dt 1e3", dt, ""},
        {"site.par", "_dt +20", dt, ""},
        {"site.par", "_dt\t\t20\t->tabbed", dt, ""},
        {"site.par", "_dt 30,remark", dt, ""},
        {"site.par", "_zref 35.5   ->CRLF\r", zref, ""},
        {"site.par", "_zref    ->reference height", zref, ": Bad site reference height."},
        {"site.par", "_zref 1e999", zref, ": Bad site reference height."},
        {"site.par", "_zref 40m", zref, ""},
        {"site.par", "_physics -0", physics, ""},
        {"site.par", "_physics 1.9", physics, ""},
        {"tree.foliage.par", "_lai10 2.5kg", lai10, ""},
        {"tree.foliage.par", "_lai10 0x2", lai10, ""},
        {"tree.foliage.par", "x_lai10 2.5", lai10, ""},
        {"tree.foliage.par", "_lai10 -1", lai10, ": Bad _lai value."},
        {"tree.foliage.par", "_abs 0.7abc", abs, ""},
        {"tree.foliage.par", "_abs 0,7", abs, ": Bad _abs value."},
        {"tree.foliage.par", "_abs .5", abs, ""},
        {"tree.foliage.par", "_refl 0.2 0.3", refl, ""},
        {"tree.par", "_ztop 25,5", ztop, ""},
        {"tree.par", "_ztop -0", ztop, ": Bad _ztop value."},
        {"tree.par", "_pai", pai, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.line);
        TempDir dir;
        dir.write(c.file, std::string("Parameters (name, value, remark):\n") + c.line + "\n");
        const FolderReading reading = readFolder(dir.dir());
        const InspectedFile *file = reading.file(c.file);
        ASSERT_NE(file, nullptr);
        const InspectedLine &line = lineNumbered(*file, 2);
        RealStart start(dir);
        if (*c.refusal) {
            EXPECT_FALSE(start.started);
            EXPECT_EQ(start.site->message, dir.file(c.file) + c.refusal);
            EXPECT_EQ(line.refusal, start.site->message);
            EXPECT_EQ(reading.message, start.site->message);
            continue;
        }
        ASSERT_TRUE(start.started) << start.site->message;
        EXPECT_EQ(line.refusal, "");
        EXPECT_EQ(reading.message, "");
        // The leaf-area table shown is the one canopia holds, day by day.
        const std::vector<double> &lai = reading.lai_tables.at("tree.foliage.par");
        ASSERT_EQ(lai.size(), 365u);
        for (int day = 1; day <= 365; ++day)
            ASSERT_EQ(lai[day - 1], start.site->tree.foliage.laiOnDay(day)) << day;
        const double held = c.held(*start.site);
        if (line.value) {
            EXPECT_EQ(*line.value, held);
        } else {
            // A line canopia does not take leaves the parameter at its default.
            EXPECT_EQ(line.kind, InspectedLine::Kind::Ignored);
            for (const InspectedParameter &p : file->parameters) {
                if (p.name == "_pai") {
                    EXPECT_EQ(p.value, held);
                }
            }
        }
    }
}

TEST(FolderFiles, KnowsEveryRefusalOfAFileAndReadsTheFilesAfterIt)
{
    TempDir dir;
    dir.write("tree.par", "title\n_ztop abc\n_zbot -1\n_pai 0.5\n");
    dir.write("soil.par", "title\n_dz 0\n_dz 0.1\n");
    const FolderReading reading = readFolder(dir.dir());
    const InspectedFile *tree = reading.file("tree.par");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(reading.message, dir.file("tree.par") + ": Bad _ztop value.");
    EXPECT_EQ(tree->message, reading.message);
    EXPECT_EQ(lineNumbered(*tree, 3).refusal, dir.file("tree.par") + ": Bad _zbot value.");
    EXPECT_FALSE(lineNumbered(*tree, 2).value.has_value());
    EXPECT_EQ(lineNumbered(*tree, 4).value, 0.5);
    // The soil, read after the refused tree file, has its own refusal.
    const InspectedFile *soil = reading.file("soil.par");
    ASSERT_NE(soil, nullptr);
    EXPECT_EQ(soil->message, dir.file("soil.par") + ": Bad _dz value.");
    EXPECT_EQ(lineNumbered(*soil, 1).kind, InspectedLine::Kind::Unread);
    EXPECT_EQ(lineNumbered(*soil, 2).kind, InspectedLine::Kind::Other);
    EXPECT_EQ(reading.files.size(), 12u);
    // A refusal of the set-up after a file's reading goes to that file.
    TempDir low;
    low.write("site.par", "_zref 10\n");
    const FolderReading low_reading = readFolder(low.dir());
    EXPECT_EQ(low_reading.message, "Tree top above site reference height.");
    EXPECT_EQ(low_reading.file("tree.par")->message, low_reading.message);
    EXPECT_EQ(low_reading.files.size(), 12u);
    EXPECT_TRUE(folderEntries(low) == std::vector<std::string>{"site.par"});
}

TEST(FolderFiles, SetsValuesInPlaceKeepingEveryOtherByte)
{
    TempDir dir;
    const std::string original =
        "Parameters (name, value, remark):\r\n_dynamic  0  ->mode\r\n"
        "# a note\r\n_abs  0.8   ->absorptivity, kept\r\n_lai10 0.1 ->day ten\r\n";
    dir.write("tree.foliage.par", original);
    const SetResult result = setValues(dir.file("tree.foliage.par"),
                                       {{"_abs", "0.75"}, {"_lai10", "2"}, {"_rt", "30"}, {"_lai200", "3"}});
    ASSERT_EQ(result.status, 0) << result.message;
    EXPECT_EQ(readText(dir.file("tree.foliage.par")),
              "Parameters (name, value, remark):\r\n_dynamic  0  ->mode\r\n# a note\r\n"
              "_abs  0.75   ->absorptivity, kept\r\n_lai10 2 ->day ten\r\n"
              "_rt       30    ->residence time/life expectance (day)\n_lai200     3\n");
    RealStart start(dir);
    ASSERT_TRUE(start.started) << start.site->message;
    EXPECT_EQ(start.site->tree.foliage._abs, 0.75);
    EXPECT_EQ(start.site->tree.foliage.laiOnDay(10), 2);
    EXPECT_EQ(start.site->tree.foliage._rt, 30);
    EXPECT_EQ(start.site->tree.foliage.laiOnDay(200), 3);
}

TEST(FolderFiles, RefusesWhatCanopiaWouldRefuseWritingNothing)
{
    struct Case {
        const char *file;
        std::vector<ValueEdit> edits;
        int status;
        const char *message;  // after the folder's path
    };
    const Case cases[] = {
        {"tree.foliage.par", {{"_abs", "1.5"}}, kEditRefused, "tree.foliage.par: Bad _abs value."},
        {"tree.foliage.par",
         {{"_abs", "0.5"}, {"_refl", "0.6"}},
         kEditRefused,
         "tree.foliage.par: _abs+_refl > 1."},
        {"tree.foliage.par",
         {{"_abs", "0.7abc"}},
         kEditRefused,
         "tree.foliage.par: _abs 0.7abc would be read as 0.7: give the number alone."},
        {"site.par",
         {{"_dt", "5.9"}},
         kEditRefused,
         "site.par: _dt 5.9 would be read as 5: give the number alone."},
        {"site.par", {{"_dt", "1 2"}}, kEditRefused, "site.par: _dt 1 2 is not one field."},
        {"site.par", {{"_dt", "abc"}}, kEditRefused, "site.par: _dt abc is not a number."},
        {"site.par", {{"_zref", "10"}}, kEditRefused, "Tree top above site reference height."},
        {"site.par", {{"_nothing", "1"}}, kEditUnknownName, "site.par has no _nothing."},
        {"root.fine.par",
         {{"_dead", "1"}},
         kEditUnknownName,
         "root.fine.par: _dead is not read from the file."},
        {"tree.csv", {{"_x", "1"}}, kEditUnknownName, "tree.csv is not one of canopia's parameter files."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        TempDir dir;
        const SetResult result = setValues(dir.file(c.file), c.edits);
        EXPECT_EQ(result.status, c.status);
        const std::string message = c.message;
        EXPECT_EQ(result.message,
                  message.find(".par") != std::string::npos || message.find(".csv") != std::string::npos
                      ? dir.dir() + message
                      : message);
        EXPECT_TRUE(folderEntries(dir).empty());
    }
}

TEST(FolderFiles, SetsValuesOfSeveralFilesThatOnlyGoTogether)
{
    TempDir dir;
    // Alone, a reference height below the default tree top is refused.
    EXPECT_EQ(setValues(dir.file("site.par"), {{"_zref", "10"}}).status, kEditRefused);
    const SetResult result = setValues({{dir.file("site.par"), {{"_zref", "10"}}},
                                        {dir.file("tree.par"), {{"_ztop", "8"}, {"_zbot", "3"}}}});
    ASSERT_EQ(result.status, 0) << result.message;
    RealStart start(dir);
    ASSERT_TRUE(start.started) << start.site->message;
    EXPECT_EQ(start.site->_zref, 10);
    EXPECT_EQ(start.site->tree._ztop, 8);
    const std::string json = setJson(result, {{dir.file("site.par"), {{"_zref", "10"}}},
                                              {dir.file("tree.par"), {{"_ztop", "8"}, {"_zbot", "3"}}}});
    EXPECT_NE(json.find("\"name\": \"_zbot\", \"value\": 3"), std::string::npos) << json;
}

TEST(FolderFiles, SetWritesAMissingFileAsCanopiaWouldAndNeverThroughALink)
{
    TempDir dir;
    ASSERT_EQ(setValues(dir.file("site.par"), {{"_dt", "60"}}).status, 0);
    TempDir written;
    RealStart start(written);
    std::string expected = readText(written.file("site.par"));
    expected.replace(expected.find("_dt        10"), 13, "_dt        60");
    EXPECT_EQ(readText(dir.file("site.par")), expected);

    const std::string outside = dir.write("outside.txt", "keep\n");
    std::filesystem::create_symlink(outside, dir.file("tree.par"));
    const SetResult linked = setValues(dir.file("tree.par"), {{"_ztop", "22"}});
    EXPECT_EQ(linked.status, kEditRefused);
    EXPECT_NE(linked.message.find("is a symbolic link"), std::string::npos) << linked.message;
    EXPECT_EQ(readText(outside), "keep\n");
}

TEST(FolderFiles, CheckSaysWhatTheStartWouldSayAndTouchesNothing)
{
    TempDir dir;
    {
        RealStart start(dir);
        ASSERT_TRUE(start.started) << start.site->message;
        CoutCapture capture;
        ASSERT_TRUE(start.site->run()) << start.site->message;
    }
    StartCheck check = checkStart(dir.dir(), std::nullopt);
    EXPECT_EQ(check.status, 0) << check.message;
    EXPECT_TRUE(check.missing.empty());

    // A restart from a table cut in its last line is refused, as canopia refuses it.
    std::string site = readText(dir.file("site.par"));
    site.replace(site.find("_restart   0"), 12, "_restart   1");
    dir.write("site.par", site);
    const std::string soil = readText(dir.file("soil.csv"));
    dir.write("soil.csv", soil.substr(0, soil.size() - 3));
    const auto before = folderEntries(dir);
    const std::string tree_table = readText(dir.file("tree.csv"));
    check = checkStart(dir.dir(), std::nullopt);
    EXPECT_EQ(check.status, 2);
    EXPECT_TRUE(check.restart);
    EXPECT_EQ(check.message,
              "Failed to restart from " + dir.file("soil.csv") + ": its last line is incomplete.");
    RealStart start(dir);
    EXPECT_FALSE(start.started);
    EXPECT_EQ(start.site->message, check.message);
    EXPECT_EQ(folderEntries(dir), before);
    EXPECT_EQ(readText(dir.file("tree.csv")), tree_table);

    TempDir empty;
    check = checkStart(empty.dir(), std::nullopt);
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.missing.size(), 12u);
    EXPECT_TRUE(folderEntries(empty).empty());
}

TEST(FolderFiles, TablesHaveTheColumnsTheFolderDeclares)
{
    struct Case {
        const char *soil;
        const char *site;
        std::size_t soil_fields;
        std::size_t site_fields;
    };
    const Case cases[] = {
        {"", "", 3 + 1 + 8 + 8 + 2, 7 + 10},
        {"title\n_dz 0.1\n_dz 0.2\n_dz 0.5\n", "_physics 0\n", 3 + 1 + 3 + 3, 7},
    };
    for (const Case &c : cases) {
        TempDir dir;
        if (*c.soil)
            dir.write("soil.par", c.soil);
        if (*c.site)
            dir.write("site.par", c.site);
        const FolderReading reading = readFolder(dir.dir());
        std::map<std::string, std::size_t> fields;
        for (const InspectedTable &table : reading.tables)
            for (const TableHeading &heading : table.headings)
                fields[std::filesystem::path(table.path).filename().string()] += heading.fields;
        EXPECT_EQ(fields["soil.csv"], c.soil_fields) << c.soil;
        EXPECT_EQ(fields["site.csv"], c.site_fields) << c.site;
    }
}
