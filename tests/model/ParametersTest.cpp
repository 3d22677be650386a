// The parameter-file mechanism, driven by small test-only components shaped
// like the site (commas separate), a plant (commas stay in fields) and the
// soil (first line skipped, cross-parameter checks, layer lines, a value held
// in other units than the file shows).
#include "io/Parameters.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <vector>

#include "FileSizeLimit.h"
#include "TempDir.h"
#include "io/NumberFormat.h"
#include "io/TextFile.h"

namespace {

struct SiteLike {
    int _type = 0, _restart = 0, _dt = 10;
    double _zref = 30;

    ParameterFile file(bool commas = true)
    {
        ParameterFile f;
        f.commas_separate = commas;
        f.parameters = {
            integerParameter(
                "_type", _type, "_type      ", "    ->site type (0: no shrub; 1: has shrub)\n",
                [](double v) { return v == 0 || v == 1; }, ": Bad site type."),
            integerParameter("_restart", _restart, "_restart   ",
                             "    ->restart (1) from previous run or new start (0)\n"),
            integerParameter(
                "_dt", _dt, "_dt        ", "    ->time step (s) to run model\n",
                [](double v) { return v >= 1; }, ": Bad time step."),
            realParameter(
                "_zref", _zref, "_zref      ", "    ->reference height of measurements above canopy (m)\n",
                [](double v) { return v >= 1; }, ": Bad site reference height."),
        };
        return f;
    }
};

struct PlantLike {
    double _ztop = 20, _zbot = 5, _a1 = 0.5, _a2 = 0.5;

    ParameterFile file()
    {
        ParameterFile f;
        f.commas_separate = false;
        f.open_failure_suffix = ".";
        f.parameters = {
            realParameter(
                "_ztop", _ztop, "_ztop   ", "    ->height of foliage top (m)\n",
                [](double v) { return v >= 1; }, ": Bad _ztop value."),
            realParameter(
                "_zbot", _zbot, "_zbot   ", "    ->height of foliage bottom (m)\n",
                [](double v) { return v >= 0; }, ": Bad _zbot value."),
            realParameter("_alloc1", _a1, "_alloc1  ", "    ->allocation 1\n"),
            realParameter("_alloc2", _a2, "_alloc2  ", "    ->allocation 2\n"),
        };
        f.after_read = [this](const std::string &, std::string &message) {
            if (_zbot >= _ztop) {
                message = "Bad plant height data (_zbot>=_ztop).";
                return false;
            }
            const double sum = _a1 + _a2;
            if (sum <= 0) {
                message = "Bad allocation values.";
                return false;
            }
            _a1 /= sum;
            _a2 /= sum;
            return true;
        };
        return f;
    }
};

struct SoilLike {
    double _porosity = 0.53, _W0 = 0.32, _Td = 279.15;
    std::vector<double> dz;

    ParameterFile file()
    {
        ParameterFile f;
        f.title = "Parameters:\n";
        f.skip_first_line = true;
        auto fraction = [this](double v) { return v >= 0.05 * _porosity && v <= _porosity; };
        f.parameters = {
            realParameter(
                "_porosity", _porosity, "_porosity   ", "    ->volumetric porosity (m3 m-3)\n",
                [](double v) { return v > 0; }, ": Bad _porosity value."),
            realParameter("_W0", _W0, "_W0         ", "    ->initial water fraction (m3 m-3)\n", fraction,
                          ": Bad _W0 value."),
            realParameter(
                "_Td", _Td, "_Td         ", "    ->permanent temperature in the deepest layer (C)\n",
                [](double v) { return v > 0; }, ": Bad _Td value."),
        };
        f.parameters.back().offset = 273.15;
        f.other_line = [this](std::string_view name, std::string_view value) -> const char * {
            if (name.find("_dz") == std::string_view::npos)
                return nullptr;
            double v = leadingReal(value);
            if (v < 0)
                return ": Bad _dz value.";
            dz.push_back(v);
            return nullptr;
        };
        f.write_other_lines = [this](std::string &out) {
            std::vector<double> layers = dz.empty() ? std::vector<double>{0.05, 0.1} : dz;
            for (std::size_t i = 0; i < layers.size(); ++i) {
                out += "_dz" + std::to_string(i + 1) + "        ";
                appendReal(out, layers[i]);
                out += "    ->thickness of layer " + std::to_string(i + 1) + " (m)\n";
            }
        };
        return f;
    }
};

}  // namespace

TEST(Parameters, MissingFileIsWrittenWithDefaultsAndReadBack)
{
    TempDir dir;
    const std::string path = dir.file("site.par");
    SiteLike site;
    std::string message;
    ASSERT_TRUE(readParameters(site.file(), path, message)) << message;
    EXPECT_EQ(readWholeFile(path),
              "Parameters (name, value, remark):\n"
              "_type      0    ->site type (0: no shrub; 1: has shrub)\n"
              "_restart   0    ->restart (1) from previous run or new start (0)\n"
              "_dt        10    ->time step (s) to run model\n"
              "_zref      30    ->reference height of measurements above canopy (m)\n");
    EXPECT_EQ(message, "");

    SiteLike again;  // a second run reads the same values from the file
    again._dt = 99;
    again._zref = 2;
    ASSERT_TRUE(readParameters(again.file(), path, message));
    EXPECT_EQ(again._dt, 10);
    EXPECT_EQ(again._zref, 30);
}

namespace {

// Reads text as a site file into a default site.
bool readSite(const TempDir &dir, const std::string &text, SiteLike &site, std::string &message)
{
    return readParameters(site.file(), dir.write("site.par", text), message);
}

}  // namespace

TEST(Parameters, LineSyntax)
{
    const struct {
        const char *text;
        int dt;
        double zref;
    } cases[] = {
        {"_dt 5 seconds and more\n", 5, 30},  // trailing words are a remark
        {"_dt\n_zref\n", 10, 30},             // a name alone is ignored
        {"_DT 5\n_Zref 40\n", 10, 30},        // names are case-sensitive
        {"_dt,5\n_zref,,40,\n", 5, 40},       // commas separate in a site file
        {"  \t_dt\t7\n", 7, 30},              // leading white space, tabs
        {"_zref 30abc\n", 10, 30},            // trailing letters are ignored
        {"_zref 45.5e-1x\n", 10, 4.55},
        {"_dt 5.9\n", 5, 30},         // an integer reads its leading digits
        {"_dt 5\n_dt 20\n", 20, 30},  // the last occurrence wins
        {"Parameters (name, value, remark):\nnote: _dt 3\n_dtx 3\n", 10, 30},
        {"\n\n_dt 4\n\n", 4, 30},          // completely empty lines
        {"_dt 6", 6, 30},                  // last line without a newline
        {"_dt 8\r\n_zref 12\r\n", 8, 12},  // Windows line ends
        {"\xEF\xBB\xBF_dt 9\r\n", 9, 30},  // a byte-order mark before the first name
    };
    for (const auto &c : cases) {
        TempDir dir;
        SiteLike site;
        std::string message;
        EXPECT_TRUE(readSite(dir, c.text, site, message)) << c.text << message;
        EXPECT_EQ(site._dt, c.dt) << c.text;
        EXPECT_DOUBLE_EQ(site._zref, c.zref) << c.text;
    }
}

TEST(Parameters, RejectedValueStopsReadingWithPathAndLiteral)
{
    const struct {
        const char *text;
        const char *literal;
        int dt_after;  // values read before the bad line stay stored
    } cases[] = {
        {"_dt 5\n_zref abc\n_dt 7\n", ": Bad site reference height.", 5},  // letters are no number
        {"_dt 0\n_dt 5\n", ": Bad time step.", 0},                         // every occurrence is checked
        {"_dt 3\n_type 2\n", ": Bad site type.", 3},
        {"_dt -99999999999\n", ": Bad time step.", -2147483647 - 1},
    };
    for (const auto &c : cases) {
        TempDir dir;
        SiteLike site;
        std::string message;
        EXPECT_FALSE(readSite(dir, c.text, site, message)) << c.text;
        EXPECT_EQ(message, dir.file("site.par") + c.literal);
        EXPECT_EQ(site._dt, c.dt_after) << c.text;
    }
}

// A value that is not a number is refused with the parameter's own message,
// or, for a parameter without one, with a message naming it. A value that
// starts with a number reads as it always has.
TEST(Parameters, ValuesThatAreNotNumbersAreRefused)
{
    const struct {
        const char *text;
        const char *literal;  // nullptr: accepted
    } site_cases[] = {
        {"_zref abc\n", ": Bad site reference height."},
        {"_zref    ->reference height (m)\n", ": Bad site reference height."},  // the value deleted
        {"_zref nan\n", ": Bad site reference height."},
        {"_zref inf\n", ": Bad site reference height."},
        {"_zref 1e999\n", ": Bad site reference height."},  // a number, but not a finite one
        {"_zref -\n", ": Bad site reference height."},
        {"_zref .\n", ": Bad site reference height."},
        {"_dt x5\n", ": Bad time step."},
        {"_type ->site type\n", ": Bad site type."},
        {"_restart abc\n", ": Bad _restart value."},
        {"_restart ,\n", nullptr},  // commas separate: "_restart" alone is ignored
        {"_restart 1x\n", nullptr},
        {"_zref 30m\n", nullptr},
        {"_zref .5e2\n", nullptr},
        {"_zref +45\n", nullptr},
        {"_dt 5.9\n", nullptr},
        {"_dt 1e999\n", nullptr},  // an integer reads its leading digits: 1
    };
    for (const auto &c : site_cases) {
        TempDir dir;
        SiteLike site;
        std::string message;
        EXPECT_EQ(readSite(dir, c.text, site, message), c.literal == nullptr) << c.text;
        if (c.literal) {
            EXPECT_EQ(message, dir.file("site.par") + c.literal) << c.text;
        }
    }

    // Commas stay in a plant file's fields: ",5" is no number.
    const struct {
        const char *text;
        const char *literal;
    } plant_cases[] = {
        {"_alloc1 abc\n", ": Bad _alloc1 value."},
        {"_alloc1 ,5\n", ": Bad _alloc1 value."},
        {"_alloc1 -1e400\n", ": Bad _alloc1 value."},
        {"_ztop twenty\n", ": Bad _ztop value."},
    };
    for (const auto &c : plant_cases) {
        TempDir dir;
        PlantLike plant;
        std::string message;
        const std::string path = dir.write("tree.par", c.text);
        EXPECT_FALSE(readParameters(plant.file(), path, message)) << c.text;
        EXPECT_EQ(message, path + c.literal) << c.text;
    }
}

// A default file that cannot be written whole (a full disk) is reported with
// its path and removed: read next time, a cut file would silently leave the
// rest at the defaults.
TEST(Parameters, DefaultFileThatCannotBeWrittenIsReportedAndRemoved)
{
    TempDir dir;
    const std::string path = dir.file("soil.par");
    // (The limit leaves room for the message, which the test reads from a file.)
    EXPECT_EXIT(withFileSizeLimit(200,
                                  [&] {
                                      SoilLike soil;
                                      std::string message;
                                      if (readParameters(soil.file(), path, message))
                                          std::exit(3);
                                      std::cerr << message;
                                      std::exit(0);
                                  }),
                ::testing::ExitedWithCode(0), "^Failed to write .*/soil\\.par \\(File too large\\)$");
    EXPECT_FALSE(pathExists(path));

    // A device that is always full is reported and left in place.
    SiteLike site;
    std::string message;
    EXPECT_FALSE(writeDefaultParameters(site.file(), "/dev/full", message));
    EXPECT_EQ(message, "Failed to write /dev/full (No space left on device)");
    EXPECT_TRUE(pathExists("/dev/full"));
}

TEST(Parameters, CommasStayInFieldsOfPlantFiles)
{
    TempDir dir;
    PlantLike plant;
    std::string message;
    const std::string path = dir.write("tree.par", "_ztop,25\n_zbot 3, remark\n");
    ASSERT_TRUE(readParameters(plant.file(), path, message)) << message;
    EXPECT_EQ(plant._ztop, 20);  // "_ztop,25" is one field that names nothing
    EXPECT_EQ(plant._zbot, 3);   // "3," reads its leading number
}

TEST(Parameters, WholeFileChecksRunAfterReading)
{
    TempDir dir;
    std::string message;
    PlantLike plant;
    ASSERT_TRUE(readParameters(plant.file(), dir.write("a.par", "_alloc1 3\n_alloc2 1\n"), message));
    EXPECT_DOUBLE_EQ(plant._a1, 0.75);
    EXPECT_DOUBLE_EQ(plant._a2, 0.25);

    PlantLike low;  // each value passes alone, the pair fails
    EXPECT_FALSE(readParameters(low.file(), dir.write("b.par", "_zbot 20\n"), message));
    EXPECT_EQ(message, "Bad plant height data (_zbot>=_ztop).");
    PlantLike none;
    EXPECT_FALSE(readParameters(none.file(), dir.write("c.par", "_alloc1 0\n_alloc2 0\n"), message));
    EXPECT_EQ(message, "Bad allocation values.");
}

TEST(Parameters, SoilFileSkipsItsFirstLineAndChecksAgainstCurrentValues)
{
    const struct {
        const char *text;
        bool ok;
        double porosity, w0;
    } cases[] = {
        {"_porosity 0.4\n_W0 0.3\n", true, 0.53, 0.3},                 // first line is lost
        {"Parameters:\n_porosity 0.4\n_W0 0.45\n", false, 0.4, 0.45},  // checked against 0.4
        {"Parameters:\n_W0 0.45\n_porosity 0.4\n", true, 0.4, 0.45},   // checked against 0.53
        {"Parameters:\n_W0 0.02\n", false, 0.53, 0.02},
    };
    for (const auto &c : cases) {
        TempDir dir;
        SoilLike soil;
        std::string message;
        const std::string path = dir.write("soil.par", c.text);
        EXPECT_EQ(readParameters(soil.file(), path, message), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(message, path + ": Bad _W0 value.");
        }
        EXPECT_DOUBLE_EQ(soil._porosity, c.porosity) << c.text;
        EXPECT_DOUBLE_EQ(soil._W0, c.w0) << c.text;
    }
}

TEST(Parameters, UnitOffsetAndComponentLines)
{
    TempDir dir;
    const std::string path = dir.file("soil.par");
    SoilLike soil;
    std::string message;
    ASSERT_TRUE(readParameters(soil.file(), path, message)) << message;
    EXPECT_EQ(readWholeFile(path),
              "Parameters:\n"
              "_porosity   0.53    ->volumetric porosity (m3 m-3)\n"
              "_W0         0.32    ->initial water fraction (m3 m-3)\n"
              "_Td         6    ->permanent temperature in the deepest layer (C)\n"
              "_dz1        0.05    ->thickness of layer 1 (m)\n"
              "_dz2        0.1    ->thickness of layer 2 (m)\n");
    EXPECT_DOUBLE_EQ(soil._Td, 279.15);
    EXPECT_EQ(soil.dz, (std::vector<double>{0.05, 0.1}));

    SoilLike three;
    ASSERT_TRUE(readParameters(three.file(),
                               dir.write("three.par", "x\n_Td 10\n_dz7 0.1\n_dz 0.2\nx_dz1 0.5\n"), message));
    EXPECT_DOUBLE_EQ(three._Td, 283.15);
    EXPECT_EQ(three.dz, (std::vector<double>{0.1, 0.2, 0.5}));

    SoilLike cold;
    EXPECT_FALSE(readParameters(cold.file(), dir.write("cold.par", "x\n_Td -273.15\n"), message));
    EXPECT_EQ(message, dir.file("cold.par") + ": Bad _Td value.");
    SoilLike thin;
    EXPECT_FALSE(readParameters(thin.file(), dir.write("thin.par", "x\n_dz1 0.1\n_dz2 -1\n"), message));
    EXPECT_EQ(message, dir.file("thin.par") + ": Bad _dz value.");
}

TEST(Parameters, IgnoredParameterIsRecognisedButNotStored)
{
    TempDir dir;
    double dead = 0, life = 1;
    ParameterFile file;
    file.parameters = {realParameter("_life", life, "_life     ", "    ->live\n"),
                       realParameter(
                           "_dead", dead, "_dead     ", "    ->dead\n", [](double v) { return v > 0; },
                           ": Bad _dead value.")};
    file.parameters[1].stored = false;
    std::string message;
    ASSERT_TRUE(readParameters(file, dir.write("root.par", "_dead -1\n_life 2\n"), message)) << message;
    EXPECT_EQ(dead, 0);
    EXPECT_EQ(life, 2);
}

TEST(Parameters, FilesThatCannotBeOpened)
{
    TempDir dir;
    SiteLike site;
    PlantLike plant;
    std::string message;
    // Missing and cannot be created: the writer's message, with the plant's full stop.
    const std::string nowhere = dir.file("missing/tree.par");
    EXPECT_FALSE(readParameters(plant.file(), nowhere, message));
    EXPECT_EQ(message, "Failed to open " + nowhere + ".");
    EXPECT_FALSE(writeDefaultParameters(site.file(), dir.file("missing/site.par"), message));
    EXPECT_EQ(message, "Failed to open " + dir.file("missing/site.par"));

    // A directory in place of the file cannot be opened, and nothing is written.
    std::filesystem::create_directory(dir.file("site.par"));
    EXPECT_FALSE(readParameters(site.file(), dir.file("site.par"), message));
    EXPECT_EQ(message, "Failed to open " + dir.file("site.par"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("site.par")));
}

TEST(Parameters, GarbageAndLongLinesNeverFail)
{
    TempDir dir;
    std::string text("\0\x01\xff\xfe_dt\0 9\n", 10);
    text += std::string(1 << 20, 'x') + " 1\n";        // a line of a megabyte
    text += "_dt " + std::string(100000, '9') + "\n";  // huge number: clamped, then valid
    for (int i = 0; i < 256; ++i)
        text += static_cast<char>(i);
    text += "\n_zref 2";
    SiteLike site;
    std::string message;
    ASSERT_TRUE(readSite(dir, text, site, message)) << message;
    EXPECT_EQ(site._dt, 2147483647);
    EXPECT_EQ(site._zref, 2);
}
