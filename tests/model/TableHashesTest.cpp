// Every table of a run on the example month and on the real July excerpt, for
// both site types, both carbon modes and every formula set, must hash to the
// value recorded in the fixtures. With the original formulas the tables never
// change; with the others they change only with their formulas.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "ModelRun.h"
#include "TempDir.h"
#include "driver/Site.h"
#include "io/TextFile.h"

namespace {

// FNV-1a, 64 bits, over the bytes of a file.
std::string fnv1a64(const std::string &path)
{
    const std::string bytes = readWholeFile(path);
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

struct RunCase {
    std::string forcing_label;  // as in the fixture
    std::string forcing_path;
    int type;
    bool dynamic;
    int physics;
};

// "label type carbon" -> table -> hash
using HashTable = std::map<std::string, std::map<std::string, std::string>>;

// The fixture of a formula set (the site's _physics).
std::string fixtureFor(int physics)
{
    const char *const fixtures[] = {"/original-formula-tables.txt", "/energy-conserving-tables.txt",
                                    "/forest-water-tables.txt"};
    return std::string(TEST_FIXTURES) + fixtures[physics];
}

HashTable readFixture(int physics)
{
    HashTable hashes;
    std::ifstream in(fixtureFor(physics));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string label, type, carbon, table, hash;
        fields >> label >> type >> carbon >> table >> hash;
        hashes[label + " " + type + " " + carbon][table] = hash;
    }
    return hashes;
}

// Runs one case and returns each table's hash.
std::map<std::string, std::string> tableHashes(const RunCase &c)
{
    TempDir dir;
    dir.write("site.par",
              "_type " + std::to_string(c.type) + "\n_physics " + std::to_string(c.physics) + "\n");
    if (c.dynamic)
        for (const char *component :
             {"tree.foliage", "tree.stem", "shrub.foliage", "shrub.stem", "root.fine", "root.coarse"})
            dir.write(std::string(component) + ".par", "_dynamic 1\n");
    auto site = std::make_unique<Site>();
    std::map<std::string, std::string> result;
    if (!readForcingData(*site, c.forcing_path)) {
        ADD_FAILURE() << site->message;
        return result;
    }
    CoutCapture capture;
    if (!(site->init(dir.dir()) && site->run())) {
        ADD_FAILURE() << site->message;
        return result;
    }
    site.reset();  // closes the tables
    for (const std::string &table : tablesIn(dir.dir()))
        result[std::filesystem::path(table).filename().string()] = fnv1a64(table);
    return result;
}

// With CANOPIA_RECORD_HASHES=2 in the environment the run of set 2 rewrites its
// fixture's lines of this forcing instead of comparing: how a deliberate change
// of a set's formulas records its new tables. Sets 0 and 1 are never recorded.
bool recording(int physics)
{
    const char *value = std::getenv("CANOPIA_RECORD_HASHES");
    return physics >= 2 && value && std::string(value) == std::to_string(physics);
}

void recordHashes(const std::string &label, const std::string &forcing_path, int physics)
{
    std::ifstream in(fixtureFor(physics));
    std::string line, kept;
    while (std::getline(in, line))
        if (line.empty() || line[0] == '#' || line.compare(0, label.size() + 1, label + " ") != 0)
            kept += line + "\n";
    in.close();
    for (int type : {0, 1})
        for (bool dynamic : {false, true})
            for (const auto &[table, hash] : tableHashes({label, forcing_path, type, dynamic, physics}))
                kept += label + " " + std::to_string(type) + (dynamic ? " dynamic " : " static ") + table +
                        " " + hash + "\n";
    std::ofstream(fixtureFor(physics)) << kept;
}

// Every site type and carbon mode on one forcing file with one formula set.
void expectRecordedHashes(const std::string &label, const std::string &forcing_path, int physics)
{
    if (recording(physics)) {
        recordHashes(label, forcing_path, physics);
        GTEST_SKIP() << "recorded " << fixtureFor(physics);
    }
    const HashTable expected = readFixture(physics);
    ASSERT_FALSE(expected.empty()) << "fixture missing: " << fixtureFor(physics);
    for (int type : {0, 1})
        for (bool dynamic : {false, true}) {
            const RunCase c{label, forcing_path, type, dynamic, physics};
            const std::string key = label + " " + std::to_string(type) + (dynamic ? " dynamic" : " static");
            SCOPED_TRACE(key);
            const auto found = expected.find(key);
            ASSERT_NE(found, expected.end());
            const auto actual = tableHashes(c);
            EXPECT_EQ(actual.size(), found->second.size());
            for (const auto &[table, hash] : found->second) {
                const auto it = actual.find(table);
                ASSERT_NE(it, actual.end()) << table;
                EXPECT_EQ(it->second, hash) << table << " changed";
            }
        }
}

}  // namespace

TEST(OriginalFormulaTables, ExampleMonth) { expectRecordedHashes("forcing-july", EXAMPLE_FORCING, 0); }

TEST(OriginalFormulaTables, RealJulyExcerpt)
{
    const std::string excerpt = std::string(SHARED_DATA) + "/se-svb-2019-july.txt";
    if (!pathExists(excerpt))
        GTEST_SKIP() << "real flux data not present: " << excerpt;
    expectRecordedHashes("se-svb-2019-july", excerpt, 0);
}

TEST(EnergyConservingTables, ExampleMonth) { expectRecordedHashes("forcing-july", EXAMPLE_FORCING, 1); }

TEST(EnergyConservingTables, RealJulyExcerpt)
{
    const std::string excerpt = std::string(SHARED_DATA) + "/se-svb-2019-july.txt";
    if (!pathExists(excerpt))
        GTEST_SKIP() << "real flux data not present: " << excerpt;
    expectRecordedHashes("se-svb-2019-july", excerpt, 1);
}

TEST(ForestWaterTables, ExampleMonth) { expectRecordedHashes("forcing-july", EXAMPLE_FORCING, 2); }

TEST(ForestWaterTables, RealJulyExcerpt)
{
    const std::string excerpt = std::string(SHARED_DATA) + "/se-svb-2019-july.txt";
    if (!pathExists(excerpt))
        GTEST_SKIP() << "real flux data not present: " << excerpt;
    expectRecordedHashes("se-svb-2019-july", excerpt, 2);
}
