// The parameter-file mechanism, driven by small test-only components shaped
// like the site (commas separate), a plant (commas stay in fields) and the
// soil (first line skipped, cross-parameter checks, layer lines, a value held
// in other units than the file shows).
#include "io/Parameters.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "TempDir.h"
#include "io/NumberFormat.h"

namespace {

struct SiteLike {
    int _type = 0, _restart = 0, _dt = 10;
    double _zref = 30;

    ParameterFile file(bool commas = true)
    {
        ParameterFile f;
        f.commas_separate = commas;
        f.parameters = {
            integerParameter("_type", _type, "_type      ", "    ->site type (0: no shrub; 1: has shrub)\n",
                             [](double v) { return v == 0 || v == 1; }, ": Bad site type."),
            integerParameter("_restart", _restart, "_restart   ",
                             "    ->restart (1) from previous run or new start (0)\n"),
            integerParameter("_dt", _dt, "_dt        ", "    ->time step (s) to run model\n",
                             [](double v) { return v >= 1; }, ": Bad time step."),
            realParameter("_zref", _zref, "_zref      ",
                          "    ->reference height of measurements above canopy (m)\n",
                          [](double v) { return v >= 1; }, ": Bad site reference height."),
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
            realParameter("_porosity", _porosity, "_porosity   ", "    ->volumetric porosity (m3 m-3)\n",
                          [](double v) { return v > 0; }, ": Bad _porosity value."),
            realParameter("_W0", _W0, "_W0         ", "    ->initial water fraction (m3 m-3)\n", fraction,
                          ": Bad _W0 value."),
            realParameter("_Td", _Td, "_Td         ", "    ->permanent temperature in the deepest layer (C)\n",
                          [](double v) { return v > 0; }, ": Bad _Td value."),
        };
        f.parameters.back().offset = 273.15;
        f.other_line = [this](std::string_view name, std::string_view value) -> const char* {
            if (name.find("_dz") == std::string_view::npos) return nullptr;
            double v = leadingReal(value);
            if (v < 0) return ": Bad _dz value.";
            dz.push_back(v);
            return nullptr;
        };
        f.write_other_lines = [this](std::string& out) {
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
