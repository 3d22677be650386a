// The soil column: parameter file and layers, initial profiles and root
// fractions, restart, table, and the edge cases of its per-step processes.
#include "soil/Soil.h"
#include "physics/Vapour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "ModelRun.h"
#include "TempDir.h"
#include "driver/FormulaSetChoice.h"
#include "driver/Site.h"
#include "io/NumberFormat.h"
#include "io/TextFile.h"

namespace {

// A first forcing record at 16 C.
ForcingRecord firstRecord()
{
    ForcingRecord r;
    r.day = 182;
    r.ta = 16;
    r.ta_k = 16 + 273.15;
    r.pressure = 100;
    r.rho = r.pressure / (r.ta_k * 0.287058);
    r.q = 0.008;
    r.ea = r.q * r.pressure / 0.622;
    r.vpd = 0.5;
    r.wind = 2;
    return r;
}

// The soil's phases with the formula set of the site's _physics, as the driver picks it.
bool initSoil(Site &site, const ForcingRecord &first)
{
    return withFormulaSet(
        site._physics, [&](auto set) { return site.soil.init(site, first, site.lowestLayer()._zbot, set); });
}

bool stepSoil(Site &site, const ForcingRecord &f)
{
    return withFormulaSet(site._physics, [&](auto set) {
        return site.soil.step(site, site.lowestLayer().towardSoil(), f, set);
    });
}

bool updateSoil(Site &site, const ForcingRecord &f)
{
    return withFormulaSet(site._physics,
                          [&](auto set) { return site.soil.update(site, site.canopyToRoots(), f, set); });
}

void writeSoilRow(Site &site, const ForcingRecord &record)
{
    withFormulaSet(site._physics, [&](auto set) {
        site.soil.write_output(site, record, set);
        return true;
    });
}

class SoilTest : public ::testing::Test {
protected:
    SoilTest() : site(std::make_unique<Site>()) { site->path = dir.dir(); }

    bool init() { return initSoil(*site, firstRecord()); }
    Soil &soil() { return site->soil; }
    std::string soilPar() const { return dir.file("soil.par"); }

    TempDir dir;
    std::unique_ptr<Site> site;
};

const double kDefaultThickness[] = {0.05, 0.1, 0.2, 0.4, 0.8, 1.6, 3.2, 6.4};

}  // namespace

TEST_F(SoilTest, MissingParameterFileIsWrittenWithDefaultsAndEightLayers)
{
    ASSERT_TRUE(init()) << site->message;
    EXPECT_EQ(readWholeFile(soilPar()),
              "Parameters:\n"
              "_refl\t    0.1    ->surface reflectivity for PAR\n"
              "_rgh\t    0.01    ->surface roughness length (m)\n"
              "_fcv        1    ->structural factor for apparent heat capacity\n"
              "_fgh        1    ->structural factor for apparent thermal conductivity\n"
              "_b          6.6    ->exponent coeficient of water flow between layers\n"
              "_psie       -3.3    ->air entry water potential (J kg-1)\n"
              "_ks         7.2e-05    ->saturation hydraulic conductivity (kg s m-3)\n"
              "_porosity   0.53    ->volumetric porosity (m3 m-3)\n"
              "_zr         3    ->depth of root distribution (m)\n"
              "_kw         0.1    ->moisture coeffcient of decomposition\n"
              "_pw         2    ->moisture power coeffcient of decomposition\n"
              "_W0         0.32    ->initial water fraction in the surface layer (m3 m-3)\n"
              "_Wd         0.45    ->permanent water fraction in the deepest layer (m3 m-3)\n"
              "_Td         6    ->permanent temperature in the deepest layer (C)\n"
              "_tsnow      1    ->air temperature at which precipitation is half snow, half rain (C)\n"
              "_tsrange    2    ->range of air temperature over which snow turns to rain (K)\n"
              "_snliq      0.05    ->liquid water a snowpack holds per ice (kg kg-1)\n"
              "_snalb      0.95    ->reflectivity of fresh snow for PAR\n"
              "_snrho      300    ->density towards which dry snow settles (kg m-3)\n"
              "_litcap     2    ->water litter holds per dry mass (kg kg-1)\n"
              "_litk       0.1    ->thermal conductivity of litter (W m-1 K-1)\n"
              "_litrho     70    ->bulk density of litter (kg m-3)\n"
              "_nirrefl    0.2    ->surface reflectivity for near-infrared\n"
              "_snalbnir   0.65    ->reflectivity of fresh snow for near-infrared\n"
              "_dz1        0.05    ->thickness of layer 1 (m)\n"
              "_dz2        0.1    ->thickness of layer 2 (m)\n"
              "_dz3        0.2    ->thickness of layer 3 (m)\n"
              "_dz4        0.4    ->thickness of layer 4 (m)\n"
              "_dz5        0.8    ->thickness of layer 5 (m)\n"
              "_dz6        1.6    ->thickness of layer 6 (m)\n"
              "_dz7        3.2    ->thickness of layer 7 (m)\n"
              "_dz8        6.4    ->thickness of layer 8 (m)\n");
    ASSERT_EQ(soil().layerCount(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_DOUBLE_EQ(soil().dz[i], kDefaultThickness[i]);
    EXPECT_DOUBLE_EQ(soil()._Td, 279.15);

    // A second run reads the same file back to the same values.
    auto again = std::make_unique<Site>();
    again->path = dir.dir();
    ASSERT_TRUE(initSoil(*again, firstRecord())) << again->message;
    EXPECT_EQ(again->soil.dz, soil().dz);
    EXPECT_DOUBLE_EQ(again->soil._Td, 279.15);
    EXPECT_DOUBLE_EQ(again->soil._ks, 0.000072);
}

TEST_F(SoilTest, LayerLinesAreCountedNotNumbered)
{
    dir.write("soil.par", "Parameters:\n_dz7 0.1\nlayer_dz_b, 0.2\n_dz1 0.5 -> last\n_porosity 0.5\n");
    ASSERT_TRUE(init()) << site->message;
    EXPECT_EQ(soil().dz, (std::vector<double>{0.1, 0.2, 0.5}));
    EXPECT_EQ(soil().T.size(), 3u);
    EXPECT_EQ(soil().W_sum.size(), 3u);
    EXPECT_DOUBLE_EQ(soil()._porosity, 0.5);
}

TEST_F(SoilTest, FirstLineOfTheFileIsNeverRead)
{
    dir.write("soil.par", "_refl 0.5\n_rgh 0.02\n");
    ASSERT_TRUE(init()) << site->message;
    EXPECT_DOUBLE_EQ(soil()._refl, 0.1);
    EXPECT_DOUBLE_EQ(soil()._rgh, 0.02);
}

TEST_F(SoilTest, RejectedValuesNameTheFile)
{
    struct Case {
        const char *lines;
        const char *message;
    };
    const Case cases[] = {
        {"_refl 1\n", ": Bad _refl value."},
        {"_refl 0\n", ": Bad _refl value."},
        {"_rgh 0\n", ": Bad _rgh value."},
        {"_psie 0\n", ": Bad _psie value."},
        {"_ks -1\n", ": Bad _ks value."},
        {"_kw -0.1\n", ": Bad _kw value."},
        {"_W0 0.02\n", ": Bad _W0 value."},
        {"_Wd 0.6\n", ": Bad _Wd value."},
        {"_Td -273.15\n", ": Bad _Td value."},
        // Checked against the porosity as it stands when the line is read.
        {"_W0 0.6\n_porosity 0.7\n", ": Bad _W0 value."},
        {"_dz1 -0.1\n", ": Bad _dz value."},
        // Two layers at least, none empty.
        {"_dz1 0.5\n", ": Bad _dz value."},
        {"_dz1 0.5\n_dz2 0\n_dz3 1\n", ": Bad _dz value."},
    };
    for (const Case &c : cases) {
        TempDir case_dir;
        auto s = std::make_unique<Site>();
        s->path = case_dir.dir();
        case_dir.write("soil.par", std::string("Parameters:\n") + c.lines);
        EXPECT_FALSE(initSoil(*s, firstRecord())) << c.lines;
        EXPECT_EQ(s->message, case_dir.file("soil.par") + c.message) << c.lines;
        // Nothing after the parameter file was attempted.
        EXPECT_FALSE(pathExists(case_dir.file("soil.csv"))) << c.lines;
    }
}

TEST_F(SoilTest, AcceptsWaterFractionCheckedAgainstAnEarlierPorosity)
{
    dir.write("soil.par", "Parameters:\n_porosity 0.7\n_W0 0.6\n_Td -10\n");
    ASSERT_TRUE(init()) << site->message;
    EXPECT_DOUBLE_EQ(soil()._W0, 0.6);
    EXPECT_DOUBLE_EQ(soil()._Td, 263.15);
}

TEST_F(SoilTest, InitialProfilesAndRootFractions)
{
    ASSERT_TRUE(init()) << site->message;
    const Soil &s = soil();
    double z = 0;
    const double c = -std::log(0.01) / 3;
    double raw_total = 0;
    for (int i = 0; i < 8; ++i) {
        raw_total += std::exp(-c * z) - std::exp(-c * (z + s.dz[i]));
        z += s.dz[i];
    }
    z = 0;
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(s.T[i], 289.15 - i * 10.0 / 7, 1e-9) << i;
        EXPECT_NEAR(s.W[i] / 1000 / s.dz[i], 0.32 + i * 0.13 / 7, 1e-12) << i;
        const double expected_r = (std::exp(-c * z) - std::exp(-c * (z + s.dz[i]))) / raw_total;
        EXPECT_NEAR(s.R[i], expected_r, 1e-12) << i;
        z += s.dz[i];
    }
    EXPECT_NEAR(std::accumulate(s.R.begin(), s.R.end(), 0.0), 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(s.surface_temperature, (s.T[0] + s.T[1]) / 2);
    EXPECT_DOUBLE_EQ(s.moisture_factor, 1);
    // The soil's air reference height is the tree's foliage bottom (type 0).
    EXPECT_DOUBLE_EQ(s.surface_layer.zr, 5);
    EXPECT_DOUBLE_EQ(s.surface_layer.h, 0.01);
}

TEST_F(SoilTest, ReferenceHeightUnderAShrubHasAFloor)
{
    site->_type = 1;
    site->shrub._zbot = 0.05;
    ASSERT_TRUE(init()) << site->message;
    EXPECT_DOUBLE_EQ(soil().surface_layer.zr, 0.1);

    TempDir other;
    auto s = std::make_unique<Site>();
    s->path = other.dir();
    s->_type = 1;
    s->shrub._zbot = 0.05;
    other.write("soil.par", "Parameters:\n_rgh 0.2\n");
    ASSERT_TRUE(initSoil(*s, firstRecord())) << s->message;
    EXPECT_DOUBLE_EQ(s->soil.surface_layer.zr, 0.4);
}

// The original formulas' table ends with the water content; formula set 1
// appends the surface's evaporation and its latent heat, which the site's
// latent heat then includes.
TEST_F(SoilTest, TableHeaderAndAveragedRow)
{
    dir.write("soil.par", "Parameters:\n_dz1 0.1\n_dz2 0.2\n_dz3 0.5\n");
    for (int physics : {0, 1}) {
        SCOPED_TRACE(physics);
        site = std::make_unique<Site>();
        site->path = dir.dir();
        site->_physics = physics;
        ASSERT_TRUE(init()) << site->message;
        Soil &s = soil();
        ForcingRecord r = firstRecord();
        r.hour = 1;
        r.minute = 30;
        r.substeps = 4;
        s.flux_sum = 10;
        for (int i = 0; i < 3; ++i) {
            s.T_sum[i] = 4 * (10.0 + i);
            s.W_sum[i] = 4 * 0.25 * s.dz[i] * 1000;
        }
        s.evaporation_sum = 4 * 2e-5;
        s.latent_sum = 4 * 2e-5 * 2264700;
        site->latent_sum = 0;
        writeSoilRow(*site, r);
        s.table.flush();
        const std::string original =
            "# Day of year\n# Hour\n# Minute\n# Net surface energy flux (W m-2)\n"
            "# 3 columns of temperature (C)\n# 3 columns of water content (m3 m-3)\n";
        if (physics == 0) {
            EXPECT_EQ(readWholeFile(dir.file("soil.csv")),
                      original + "182, 1, 30, 2.5, 10, 11, 12, 0.25, 0.25, 0.25\n");
            EXPECT_EQ(site->latent_sum, 0);
        } else {
            EXPECT_EQ(readWholeFile(dir.file("soil.csv")),
                      original +
                          "# Evaporation (kg m-2 s-1)\n# Latent heat flux (W m-2)\n"
                          "182, 1, 30, 2.5, 10, 11, 12, 0.25, 0.25, 0.25, 2e-05, 45.294\n");
            EXPECT_DOUBLE_EQ(site->latent_sum, 4 * 2e-5 * 2264700);
            EXPECT_EQ(s.latent_sum, 0);
        }
        EXPECT_EQ(s.flux_sum, 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(s.T_sum[i], 0);
            EXPECT_EQ(s.W_sum[i], 0);
        }
    }
}

TEST_F(SoilTest, RestartSetsLayersFromTheLastRow)
{
    dir.write("soil.par", "Parameters:\n_dz1 0.1\n_dz2 0.2\n_dz3 0.5\n");
    dir.write("soil.csv",
              "# Day of year\n# Hour\n# Minute\n# Net surface energy flux (W m-2)\n"
              "# 3 columns of temperature (C)\n# 3 columns of water content (m3 m-3)\n"
              "182, 1, 0, 1, 1, 1, 1, 0.1, 0.1, 0.1\n"
              "182, 1, 30, -5, 12, 11, 10, 0.3, 0.35, 0.4\n"
              "\n"
              "# a note\n");
    dir.write("root.fine.csv", "182, 1, 30, 1.5, 0, 1, 1\n");
    dir.write("root.coarse.csv", "182, 1, 30, 1, 0.5, 1, 1\n");
    site->_restart = 1;
    ASSERT_TRUE(init()) << site->message;
    const Soil &s = soil();
    const double t[] = {12, 11, 10}, theta[] = {0.3, 0.35, 0.4};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(s.T[i], t[i] + 273.15, 1e-9) << i;
        EXPECT_NEAR(s.W[i], theta[i] * s.dz[i] * 1000, 1e-9) << i;
    }
    EXPECT_DOUBLE_EQ(s.surface_temperature, (s.T[0] + s.T[1]) / 2);
    // The old table has been replaced by a new header.
    EXPECT_EQ(dataRowCount(dir.file("soil.csv")), 0);
}

TEST_F(SoilTest, RestartFailsWithoutAFullRow)
{
    const char *tables[] = {
        nullptr,  // no table at all
        "# Day of year\n# Hour\n",
        "182, 1, 30, -5, 12, 11, 10, 0.3, 0.35\n",  // 2n + 3 fields
    };
    for (const char *table : tables) {
        TempDir case_dir;
        auto s = std::make_unique<Site>();
        s->path = case_dir.dir();
        s->_restart = 1;
        case_dir.write("soil.par", "Parameters:\n_dz1 0.1\n_dz2 0.2\n_dz3 0.5\n");
        if (table)
            case_dir.write("soil.csv", table);
        EXPECT_FALSE(initSoil(*s, firstRecord()));
        EXPECT_EQ(s->message, "Soil: failed to restart from " + case_dir.file("soil.csv") + ".");
    }
}

TEST_F(SoilTest, TableThatCannotBeCreated)
{
    std::filesystem::create_directory(dir.file("soil.csv"));
    EXPECT_FALSE(init());
    EXPECT_EQ(site->message, "Failed to open " + dir.file("soil.csv"));
}

// The per-step processes with a quiet canopy above: no radiation, no rain,
// canopy air at the forcing temperature.
class SoilStepTest : public SoilTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(init()) << site->message;
        f = firstRecord();
        f.interval = 1800;
        site->tree.Tc = f.ta_k;
        site->tree.qc = f.q;
        site->tree.surface_layer.u2 = 1;
    }
    void stepAndUpdate()
    {
        // As the tree layer's step does: it takes the soil's emission at the
        // skin temperature the last step left, and the light the soil reflects.
        Plant &tree = site->tree;
        const double ts = soil().surface_temperature;
        tree.radiation.longwave_up = 5.6697e-8 * ts * ts * ts * ts;
        tree.soil_reflected = soil()._refl * tree.radiation.visible_transmitted_down;
        ASSERT_TRUE(stepSoil(*site, f));
        ASSERT_TRUE(updateSoil(*site, f));
    }
    ForcingRecord f;
};

TEST_F(SoilTest, LayerAtTheLowerLimitDoesNotDrain)
{
    dir.write("soil.par", "Parameters:\n_dz1 0.1\n_dz2 0.2\n_dz3 0.5\n");
    ASSERT_TRUE(init()) << site->message;
    Soil &s = soil();
    ForcingRecord f = firstRecord();
    site->tree.Tc = f.ta_k;
    site->tree.qc = f.q;
    s.W[1] = 0.05 * s._porosity * 1000 * s.dz[1];
    ASSERT_TRUE(stepSoil(*site, f));
    // The deepest layer's gain starts from the drainage of the layer above,
    // which is none; then it loses its own drainage and gains the flow q.
    const double dt = site->_dt;
    const double s1 = s.W[1] / 1000 / s.dz[1] / s._porosity, s2 = s.W[2] / 1000 / s.dz[2] / s._porosity;
    const double k2 = s._ks * std::pow(s2, 2 * s._b + 3);
    const double psi1 = s._psie * std::pow(s1, -s._b), psi2 = s._psie * std::pow(s2, -s._b);
    const double q12 = -k2 * (psi2 - psi1) * dt / ((s.dz[1] + s.dz[2]) * 0.5);
    const double drain2 = dt * k2 * 9.8;
    EXPECT_NEAR(s.Fw[2], q12 - drain2, 1e-9 * std::fabs(q12));
}

namespace {

// Two soils in the same state, stepped once: the top layer's water gain
// with dry and with humid canopy air.
std::pair<double, double> topGainDryAndHumid(double surface_temperature)
{
    double gain[2];
    for (int humid = 0; humid < 2; ++humid) {
        TempDir dir;
        auto site = std::make_unique<Site>();
        site->path = dir.dir();
        EXPECT_TRUE(initSoil(*site, firstRecord()));
        site->tree.Tc = 289;
        site->tree.qc = humid ? 0.05 : 0;
        site->soil.T[0] = site->soil.T[1] = surface_temperature;
        EXPECT_TRUE(stepSoil(*site, firstRecord()));
        gain[humid] = site->soil.Fw[0];
    }
    return {gain[0], gain[1]};
}

}  // namespace

TEST(SoilStep, FrozenSurfaceNeitherEvaporatesNorGainsDew)
{
    const auto frozen = topGainDryAndHumid(270);
    EXPECT_EQ(frozen.first, frozen.second);
    const auto thawed = topGainDryAndHumid(280);
    EXPECT_LT(thawed.first, thawed.second);  // loses to dry air, gains dew from humid air
}

TEST_F(SoilStepTest, FrozenSurfaceStillTakesRain)
{
    Soil &s = soil();
    s.T[0] = s.T[1] = 270;
    site->tree.interception.passed_below[InterceptionWater::STEM] = 0.001;  // kg m-2 s-1
    const double w0 = s.W[0];
    ASSERT_TRUE(stepSoil(*site, f));
    EXPECT_DOUBLE_EQ(s.pending_water, 0.01);
    EXPECT_DOUBLE_EQ(s.W[0], w0 + 0.01);
    EXPECT_GT(s.surface_humidity, 0);
}

TEST_F(SoilStepTest, RainBeyondTheRoomOfTheTopLayerRunsOff)
{
    Soil &s = soil();
    site->tree.interception.passed_below[InterceptionWater::STEM] = 2;  // 20 kg m-2 in the step
    ASSERT_LT(s.dz[0] * s._porosity * 1000 - s.W[0], 20);
    ASSERT_TRUE(stepSoil(*site, f));
    EXPECT_DOUBLE_EQ(s.W[0], s.dz[0] * s._porosity * 1000);
    EXPECT_DOUBLE_EQ(s.pending_water, 20);
}

TEST_F(SoilStepTest, TopLayerStaysWithinFiveKelvinOfTheAirWithTheOriginalFormulas)
{
    Soil &s = soil();
    site->_physics = 0;
    // Strong sunshine on the soil in long steps.
    site->tree.radiation.visible_transmitted_down = 2000;
    site->tree.radiation.longwave_transmitted_down = 500;
    site->_dt = 1800;
    for (int k = 0; k < 10; ++k)
        stepAndUpdate();
    EXPECT_DOUBLE_EQ(s.T[0], f.ta_k + 5);
    // The sums take the value before the limit.
    const double sum_before = s.T_sum[0];
    stepAndUpdate();
    EXPECT_GT(s.T_sum[0] - sum_before, f.ta + 5);

    // No radiation and cold canopy air.
    site->tree.radiation.visible_transmitted_down = 0;
    site->tree.radiation.longwave_transmitted_down = 0;
    site->tree.Tc = f.ta_k - 30;
    for (int k = 0; k < 100; ++k)
        stepAndUpdate();
    EXPECT_DOUBLE_EQ(s.T[0], f.ta_k - 5);
}

// Formula set 1: the skin temperature settles where the surface's gains
// (radiation, sensible and latent heat) equal the conduction into the top
// layer, above the layers in sunshine and below them in a clear night; the
// top layer follows the fluxes without a limit.
TEST_F(SoilStepTest, SkinTemperatureClosesTheSurfaceBalance)
{
    Soil &s = soil();
    struct Case {
        double visible, longwave;
        int skin_above_top;  // +1 above, -1 below
    };
    for (const Case c : {Case{600, 350, +1}, Case{0, 150, -1}}) {
        SCOPED_TRACE(c.visible);
        site->tree.radiation.visible_transmitted_down = c.visible;
        site->tree.radiation.longwave_transmitted_down = c.longwave;
        for (int k = 0; k < 200; ++k)
            stepAndUpdate();
        const double conducted = (s.surface_temperature - s.T[0]) * s.top_conductance;
        EXPECT_NEAR(s.surface_heat, conducted, 0.01 * std::fabs(conducted) + 0.01);
        EXPECT_EQ((s.surface_temperature > s.T[0]) ? 1 : -1, c.skin_above_top);
        EXPECT_NEAR(s.surface_heat,
                    0.9 * c.visible + c.longwave - site->tree.radiation.longwave_up - s.sensible -
                        2264700 * s.evaporation,
                    1e-9);
    }
    site->_dt = 1800;
    site->tree.radiation.visible_transmitted_down = 2000;
    for (int k = 0; k < 10; ++k)
        stepAndUpdate();
    EXPECT_GT(s.T[0], f.ta_k + 5);
}

TEST_F(SoilStepTest, DeepestLayerNeverChangesAndWaterStaysWithinLimits)
{
    Soil &s = soil();
    const double t_deep = s.T[7], w_deep = s.W[7];
    site->tree.radiation.longwave_transmitted_down = 320;
    site->tree.interception.foliage_transpiration = 1e-4;
    for (int k = 0; k < 2000; ++k)
        stepAndUpdate();
    EXPECT_EQ(s.T[7], t_deep);
    EXPECT_EQ(s.W[7], w_deep);
    for (int i = 0; i < 7; ++i) {
        const double w_max = s._porosity * s.dz[i] * 1000;
        EXPECT_LE(s.W[i], w_max) << i;
        EXPECT_GE(s.W[i], 0.05 * w_max - 1e-9) << i;
        EXPECT_TRUE(std::isfinite(s.T[i])) << i;
    }
    EXPECT_GT(s.moisture_factor, 0);
    EXPECT_LT(s.moisture_factor, 1);
}

// One step and update of a three-layer column against the formulas written
// out layer by layer, term by term (the soil code computes the same in one
// pass with precomputed geometry), with either formula set: the original one
// raises the surface's heat conductance to 0.1 and leaves the layer thickness
// out of the temperature change.
TEST_F(SoilTest, OneStepFollowsTheLayerFormulas)
{
    dir.write("soil.par", "Parameters:\n_dz1 0.1\n_dz2 0.2\n_dz3 0.5\n_pw 1.5\n_fcv 1.1\n_fgh 0.9\n");
    for (int physics : {0, 1}) {
        SCOPED_TRACE("_physics " + std::to_string(physics));
        site = std::make_unique<Site>();
        site->path = dir.dir();
        site->_physics = physics;
        ASSERT_TRUE(init()) << site->message;
        Soil &s = soil();
        const double dz[3] = {0.1, 0.2, 0.5};
        const double t0[3] = {290, 288, 285}, theta0[3] = {0.3, 0.35, 0.45};
        for (int i = 0; i < 3; ++i) {
            s.T[i] = t0[i];
            s.W[i] = theta0[i] * dz[i] * 1000;
        }
        Plant &tree = site->tree;
        tree.radiation.visible_transmitted_down = 100;
        tree.radiation.longwave_transmitted_down = 350;
        tree.Tc = 289;
        tree.qc = 0.007;
        tree.surface_layer.u2 = 1.5;
        tree.interception.foliage_transpiration = 2e-5;
        // What the tree layer's step took from the soil: its emission at the
        // skin temperature and the light it reflected (formula set 1 keeps
        // the rest of both).
        tree.radiation.longwave_up = 5.6697e-8 * std::pow((290 + 288) / 2.0, 4);
        tree.soil_reflected = 0.1 * 100;
        ForcingRecord f = firstRecord();
        const double dt = site->_dt;
        const SurfaceLayer before = s.surface_layer;
        s.top_potential = -150;  // as the last step's water flow left it (J kg-1)
        const double R[3] = {s.R[0], s.R[1], s.R[2]};

        ASSERT_TRUE(stepSoil(*site, f));

        // Surface exchange. Formula set 1 starts the skin at the mean of the
        // two top layers, lowers the humidity of the pores by the top layer's
        // water potential, takes both conductances from the surface layer
        // before its update and the heat of vaporisation from the surface.
        const double ts = (290 + 288) / 2.0;
        double gh[3], fw[3], cv[3], lambda[3];
        gh[0] = (1 - 0.1) * 100 + 350 - 5.6697e-8 * std::pow(ts, 4);
        const double gb_floor = physics == 0 ? 0.1 : 0.01;
        const double g_surface = 0.135 * std::sqrt(before.u1 / 0.01) * 0.028964 / before.rho;
        const double gb = std::max(std::max(g_surface, 0.01), gb_floor);
        const double sensible = f.rho * 1010 * gb * (ts - 289);
        gh[0] -= sensible;
        SurfaceLayer after = before;
        surfaceLayerUpdate(after, 1.5, 1, 0.01, f.rho, sensible, 289);
        const double pores = physics == 0 ? 1 : std::exp(-150 / (461.5 * ts));
        const double qs = pores * 0.622 * saturationVapourPressure(ts - 273.15) / f.pressure;
        const double u_vapour = physics == 0 ? after.u1 : before.u1;
        const double molar_mass = physics == 0 ? 0.018016 : 0.028964;
        double gv = std::max(0.147 * std::sqrt(u_vapour / 0.01) * molar_mass / before.rho, 0.01);
        // Formula set 1: the drying surface's resistance in series.
        if (physics == 1)
            gv = 1 / (1 / gv + std::exp(8.206 - 4.255 * s.W[0] / 1000 / dz[0] / 0.53));
        fw[0] = -((qs - 0.007) * gv * f.rho * dt);
        if (physics == 1)
            gh[0] -= 2264700 * (qs - 0.007) * gv * f.rho;
        EXPECT_NEAR(s.surface_humidity, qs, 1e-15);
        EXPECT_DOUBLE_EQ(s.surface_layer.u1, after.u1);
        EXPECT_EQ(s.surface_temperature, ts);

        // Water flow.
        double psi[3], k[3], moisture = 0;
        for (int i = 0; i < 3; ++i) {
            const double theta = s.W[i] / 1000 / dz[i];
            if (i == 1)
                moisture = std::pow(theta, 1.5) / (0.1 + std::pow(theta, 1.5));
            const double sat = theta / 0.53;
            psi[i] = -3.3 * std::pow(sat, -6.6);
            k[i] = 0.000072 * std::pow(sat, 2 * 6.6 + 3);
            double g = 0;
            if (s.W[i] > 0.05 * 0.53 * 1000 * dz[i]) {
                g = dt * k[i] * 9.8;
                fw[i] -= g;
            }
            if (i < 2)
                fw[i + 1] = g;
            if (i >= 1) {
                const double q = -k[i] * (psi[i] - psi[i - 1]) * dt / ((dz[i - 1] + dz[i]) * 0.5);
                fw[i - 1] -= q;
                fw[i] += q;
            }
        }
        EXPECT_DOUBLE_EQ(s.moisture_factor, moisture);
        double theta[3], gravity[3];
        for (int i = 0; i < 3; ++i) {
            theta[i] = s.W[i] / 1000 / dz[i];
            gravity[i] = s.W[i] > 0.05 * 0.53 * 1000 * dz[i] ? 1 : 0;
        }
        if (physics == 1) {
            // Formula set 1 lets the water flow by backward Euler, the flows
            // linearised in the two changing layers' water contents:
            // F[i] = g k[i] + k[i+1] (psi[i] - psi[i+1]) / distance.
            auto a = [&](int i) {  // dF[i] / dtheta[i]
                return gravity[i] * 9.8 * (2 * 6.6 + 3) * k[i] / theta[i] -
                       k[i + 1] * 6.6 * psi[i] / theta[i] / ((dz[i] + dz[i + 1]) * 0.5);
            };
            const double c0 = k[1] * 6.6 * psi[1] / theta[1] / ((dz[0] + dz[1]) * 0.5);  // dF[0] / dtheta[1]
            const double wf0 = 1 / (1000 * dz[0]), wf1 = 1 / (1000 * dz[1]);
            // x0 (1 + dt wf0 a0) + dt c0 wf1 x1 = fw0; -dt a0 wf0 x0 + x1 (1 + dt wf1 (a1 - c0)) = fw1
            const double m00 = 1 + dt * wf0 * a(0), m01 = dt * c0 * wf1;
            const double m10 = -dt * a(0) * wf0, m11 = 1 + dt * wf1 * (a(1) - c0);
            const double det = m00 * m11 - m01 * m10;
            const double x0 = (fw[0] * m11 - m01 * fw[1]) / det, x1 = (m00 * fw[1] - m10 * fw[0]) / det;
            fw[0] = x0;
            fw[1] = x1;
        }

        // Heat capacity and conduction.
        const double M = 2 * (1.5 + 0 + 1 + 0.5), b = 0.5;
        for (int j = 0; j < 3; ++j) {
            const double tw = s.W[j] / dz[j] / 1000;
            const double prw = R[j] * M * (1 - b) / b / dz[j] / 1000;
            const double pr = R[j] * M / dz[j] / 1300;
            const double pm = 1 - 0.53 - pr - prw;
            const double pa = 0.53 - tw;
            cv[j] = ((tw + prw) * 4180000 + pr * 2496000 + pm * 2252500) * 1.1 / (tw + prw + pr + pm);
            const double aw = 0.92 * (tw + prw), am = 0.54 * pm, aa = 1.75 * pa;
            lambda[j] = 0.9 * (0.56 * aw + 2.5 * am + 0.024 * aa) / (aw + am + aa);
            if (j >= 1) {
                const double t =
                    (s.T[j - 1] - s.T[j]) / (0.5 * dz[j - 1] / lambda[j - 1] + 0.5 * dz[j] / lambda[j]);
                gh[j - 1] -= t;
                gh[j] = t;
            }
        }
        if (physics == 1) {
            // Formula set 1 conducts by backward Euler: each changing layer
            // gains what flows in at the step's end (the skin passes on a
            // fixed flux before the first step has found it).
            auto path = [&](int j) {
                return 1 / (0.5 * dz[j - 1] / lambda[j - 1] + 0.5 * dz[j] / lambda[j]);
            };
            const double c1 = path(1), c2 = path(2);
            const double a0 = cv[0] * dz[0] / dt + c1, a1 = cv[1] * dz[1] / dt + c1 + c2;
            const double det = a0 * a1 - c1 * c1;
            const double x0 = (gh[0] * a1 + c1 * gh[1]) / det, x1 = (a0 * gh[1] + c1 * gh[0]) / det;
            gh[0] = cv[0] * dz[0] * x0 / dt;
            gh[1] = cv[1] * dz[1] * x1 / dt;
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(s.Fw[i], fw[i], 1e-12 * std::fabs(fw[i])) << i;
            EXPECT_NEAR(s.Gh[i], gh[i], 1e-12 * std::fabs(gh[i])) << i;
            EXPECT_NEAR(s.Cv[i], cv[i], 1e-12 * cv[i]) << i;
        }

        // Root rates at the surface temperature.
        const double warm = std::exp(50 * (ts - 298) / (ts * 2.477572));
        EXPECT_NEAR(s.fine_root.respiration, warm * 1.5 * 1.5, 1e-12);
        EXPECT_NEAR(s.coarse_root.decomposition, warm * 2 * 0.5 * moisture, 1e-12);

        // Update: gains, transpiration by root fraction, heat per volume; the
        // deepest layer stays.
        const double w_before[3] = {s.W[0], s.W[1], s.W[2]};
        EXPECT_NEAR(s.top_potential, psi[0], 1e-12 * std::fabs(psi[0]));  // for the next step's pores
        ASSERT_TRUE(updateSoil(*site, f));
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(s.W[i], w_before[i] + fw[i] - R[i] * 2e-5 * dt, 1e-12 * w_before[i]) << i;
            const double heat_capacity = physics == 0 ? cv[i] : cv[i] * dz[i];  // per volume or per area
            EXPECT_NEAR(s.T[i], t0[i] + dt * gh[i] / heat_capacity, 1e-9) << i;
            EXPECT_NEAR(s.T_sum[i], s.T[i] - 273.15, 1e-9) << i;
        }
        EXPECT_EQ(s.W[2], w_before[2]);
        EXPECT_EQ(s.T[2], 285);
        EXPECT_NEAR(s.flux_sum, gh[0], 1e-12 * std::fabs(gh[0]));
    }
}

// A whole half-hour record in one step on a sandy soil: the wet top layer
// drains into the dry one below without overshooting (a forward step moves
// about 13 kg m-2 and leaves the top layer drier than the next), and every
// kilogram is accounted for by evaporation and the flow into the deepest layer.
TEST_F(SoilTest, ARecordLongStepDrainsSandWithoutOvershooting)
{
    dir.write("soil.par", "Parameters:\n_b 4\n_psie -0.7\n_ks 0.0017\n_porosity 0.43\n_W0 0.25\n_Wd 0.35\n");
    site->_physics = 1;
    site->_dt = 1800;
    ASSERT_TRUE(init()) << site->message;
    Soil &s = soil();
    const int n = s.layerCount();
    for (int i = 0; i + 1 < n; ++i)
        s.W[i] = (i == 0 ? 0.40 : 0.10) * s.dz[i] * 1000;
    site->tree.Tc = 290;
    site->tree.qc = 0.008;
    site->tree.surface_layer.u2 = 1.5;
    const ForcingRecord f = firstRecord();
    double before = 0;
    for (int i = 0; i + 1 < n; ++i)
        before += s.W[i];
    ASSERT_TRUE(stepSoil(*site, f));
    ASSERT_TRUE(updateSoil(*site, f));
    const double theta0 = s.W[0] / (1000 * s.dz[0]), theta1 = s.W[1] / (1000 * s.dz[1]);
    EXPECT_LT(theta0, 0.40);
    EXPECT_GT(theta1, 0.10);
    EXPECT_GT(theta0, theta1);
    double after = 0;
    for (int i = 0; i + 1 < n; ++i)
        after += s.W[i];
    EXPECT_NEAR(after - before, -s.evaporation * 1800 - s.bottom_outflow, 1e-9);
}

// Heat is conserved in the column: over one step the heat content of the
// layers that change, sum of Cv dz T, grows by the net flux at the surface
// times the step when nothing else enters (canopy air at the surface
// temperature, so no sensible heat; the two lowest layers at one temperature,
// so no conduction into the fixed deepest layer). The original formulas
// divide the flux by a heat capacity per volume and miss it by far.
TEST(SoilStep, HeatContentChangeEqualsTheSurfaceFluxTimesTheStep)
{
    std::mt19937 random(5);
    auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    for (int k = 0; k < 20; ++k) {
        const double t_surface = uniform(286, 292), t_deep = uniform(278, 284);
        const double visible = uniform(0, 300), longwave = uniform(250, 450);
        const double porosity_water = uniform(0.15, 0.5);
        for (int physics : {0, 1}) {
            SCOPED_TRACE("case " + std::to_string(k) + ", _physics " + std::to_string(physics));
            TempDir dir;
            auto site = std::make_unique<Site>();
            site->path = dir.dir();
            site->_physics = physics;
            Soil &s = site->soil;
            ASSERT_TRUE(initSoil(*site, firstRecord())) << site->message;
            const int n = s.layerCount();
            for (int i = 0; i < n; ++i) {
                s.T[i] = i + 1 < n ? t_surface + (t_deep - t_surface) * i / (n - 2) : t_deep;
                s.W[i] = porosity_water * s.dz[i] * 1000;
            }
            const double ts = (s.T[0] + s.T[1]) / 2;
            site->tree.Tc = ts;
            site->tree.qc = 0.008;
            site->tree.surface_layer.u2 = 1.5;
            site->tree.radiation.visible_transmitted_down = visible;
            site->tree.radiation.longwave_transmitted_down = longwave;
            // What the tree layer's step took from the soil: its emission and reflected light.
            site->tree.radiation.longwave_up = 5.6697e-8 * std::pow(ts, 4);
            site->tree.soil_reflected = s._refl * visible;
            const std::vector<double> before = s.T;
            const ForcingRecord f = firstRecord();
            ASSERT_TRUE(stepSoil(*site, f));
            ASSERT_TRUE(updateSoil(*site, f));

            double gained = 0;  // J m-2
            for (int i = 0; i + 1 < n; ++i)
                gained += s.Cv[i] * s.dz[i] * (s.T[i] - before[i]);
            // Formula set 1 also takes the heat of the water it evaporates.
            const double surface_flux = (1 - s._refl) * visible + longwave - 5.6697e-8 * std::pow(ts, 4) -
                                        (physics == 1 ? 2264700 * s.evaporation : 0);
            const double expected = surface_flux * site->_dt;
            if (physics == 1) {
                EXPECT_NEAR(s.surface_heat, surface_flux, 1e-9 * (1 + std::fabs(surface_flux)));
            }
            if (physics == 1)
                EXPECT_NEAR(gained, expected, 1e-6 * std::fabs(expected) + 1e-6);  // rounding of T + dT
            else
                EXPECT_GT(std::fabs(gained - expected), 0.5 * std::fabs(expected));
        }
    }
}

// The forest-water formulas draw the transpiration from each layer in
// proportion to its roots times its extractable water: nothing from a layer
// at wilting nor from the fixed deepest one, and the root zone's water is
// that weighted mean.
TEST_F(SoilTest, RootsDrawWhereTheyCanExtractWithTheForestWaterFormulas)
{
    dir.write("soil.par", "Parameters:\n_dz1 0.1\n_dz2 0.2\n_dz3 0.4\n_dz4 0.5\n");
    site->_physics = 2;
    ASSERT_TRUE(init()) << site->message;
    Soil &s = soil();
    const int n = s.layerCount();
    // Retention: psi = _psie (theta / porosity)^-b.
    auto thetaAt = [&s](double psi) { return s._porosity * std::pow(psi / s._psie, -1 / s._b); };
    const double wilting = thetaAt(-1500), capacity = thetaAt(-33);
    const double theta[] = {capacity + 0.01, 0.5 * (wilting + capacity), wilting - 0.01,
                            0.5 * (wilting + capacity)};
    const double extractable[] = {1, 0.5, 0, 0.5};
    for (int i = 0; i < n; ++i)
        s.W[i] = theta[i] * 1000 * s.dz[i];
    ForcingRecord f = firstRecord();
    site->tree.Tc = f.ta_k;
    site->tree.qc = f.q;
    site->tree.interception.foliage_transpiration = 2e-5;  // kg m-2 s-1
    ASSERT_TRUE(stepSoil(*site, f));
    // The fixed deepest layer lies below the column: its water counts for nothing.
    double weighted = 0;
    for (int i = 0; i + 1 < n; ++i)
        weighted += s.R[i] * extractable[i];
    EXPECT_NEAR(s.surface(ForestWaterFormulas{}).root_zone_water, weighted / (1 - s.R[n - 1]), 1e-12);

    std::vector<double> before(s.W), gained(s.Fw);
    const double drawn = 2e-5 * site->_dt;  // kg m-2 in the step
    ASSERT_TRUE(updateSoil(*site, f));
    for (int i = 0; i + 1 < n; ++i) {
        SCOPED_TRACE(i);
        const double share = s.R[i] * extractable[i] / weighted;
        EXPECT_NEAR(before[i] + gained[i] - s.W[i], share * drawn, 1e-12);
    }

    // The conserving formulas leave the root zone unstressed and draw by root fraction.
    site = std::make_unique<Site>();
    site->path = dir.dir();
    ASSERT_TRUE(init()) << site->message;
    for (int i = 0; i < n; ++i)
        soil().W[i] = theta[i] * 1000 * soil().dz[i];
    site->tree.interception.foliage_transpiration = 2e-5;
    ASSERT_TRUE(stepSoil(*site, f));
    EXPECT_EQ(soil().surface(ConservingFormulas{}).root_zone_water, 1);
    before = soil().W;
    gained = soil().Fw;
    ASSERT_TRUE(updateSoil(*site, f));
    EXPECT_NEAR(before[2] + gained[2] - soil().W[2], soil().R[2] * drawn, 1e-12);
}

// Free drainage at the forest-water formulas: under a dry column above the
// wet fixed deepest layer, sets 0 and 1 draw water up out of it; set 2 lets
// water only leave the column, at every step and step length.
TEST_F(SoilTest, TheDeepestLayerWatersTheColumnOnlyWithoutFreeDrainage)
{
    dir.write("soil.par", "Parameters:\n_dz1 0.1\n_dz2 0.2\n_dz3 0.4\n_dz4 0.5\n_W0 0.2\n_Wd 0.5\n");
    for (int physics : {0, 1, 2}) {
        for (int dt : {10, 1800}) {
            SCOPED_TRACE("_physics " + std::to_string(physics) + ", _dt " + std::to_string(dt));
            site = std::make_unique<Site>();
            site->path = dir.dir();
            site->_physics = physics;
            site->_dt = dt;
            ASSERT_TRUE(init()) << site->message;
            Soil &s = soil();
            for (int i = 0; i + 1 < s.layerCount(); ++i)
                s.W[i] = 0.2 * 1000 * s.dz[i];  // drier than the deepest layer's 0.5
            ForcingRecord f = firstRecord();
            site->tree.Tc = f.ta_k;
            site->tree.qc = f.q;
            double lowest = 0;
            for (int k = 0; k < 50; ++k) {
                ASSERT_TRUE(stepSoil(*site, f));
                ASSERT_TRUE(updateSoil(*site, f));
                lowest = std::min(lowest, s.bottom_outflow);
            }
            if (physics == 2)
                EXPECT_GE(lowest, 0);
            else
                EXPECT_LT(lowest, 0);
        }
    }
}
