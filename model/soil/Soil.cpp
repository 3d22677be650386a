// The soil column: parameters and layers, initial profiles, restart and table.
#include "soil/Soil.h"

#include <cmath>

#include "io/NumberFormat.h"
#include "io/Parameters.h"
#include "io/Table.h"
#include "physics/Constants.h"

namespace {

const double kDefaultThicknesses[] = {0.05, 0.1, 0.2, 0.4, 0.8, 1.6, 3.2, 6.4};

// Every parameter of the soil file in its fixed order, bound to the soil's
// members; the layer lines are handled by the caller's hooks. Over 60 lines:
// a table of declarations, one entry per line of the file, read as one.
ParameterFile soilParameterFile(Soil &soil)
{
    ParameterFile file;
    file.title = "Parameters:\n";
    file.skip_first_line = true;
    file.commas_separate = true;
    auto water_fraction = [&soil](double v) { return v >= 0.05 * soil._porosity && v <= soil._porosity; };
    file.parameters = {
        realParameter("_refl", soil._refl, "_refl\t    ", "    ->surface reflectivity for PAR\n",
                      above(0).below(1), ": Bad _refl value."),
        realParameter("_rgh", soil._rgh, "_rgh\t    ", "    ->surface roughness length (m)\n", above(0),
                      ": Bad _rgh value."),
        realParameter("_fcv", soil._fcv, "_fcv        ",
                      "    ->structural factor for apparent heat capacity\n", above(0), ": Bad _fcv value."),
        realParameter("_fgh", soil._fgh, "_fgh        ",
                      "    ->structural factor for apparent thermal conductivity\n", above(0),
                      ": Bad _fgh value."),
        realParameter("_b", soil._b, "_b          ",
                      "    ->exponent coeficient of water flow between layers\n", above(0),
                      ": Bad _b value."),
        realParameter("_psie", soil._psie, "_psie       ", "    ->air entry water potential (J kg-1)\n",
                      below(0), ": Bad _psie value."),
        realParameter("_ks", soil._ks, "_ks         ", "    ->saturation hydraulic conductivity (kg s m-3)\n",
                      above(0), ": Bad _ks value."),
        realParameter("_porosity", soil._porosity, "_porosity   ", "    ->volumetric porosity (m3 m-3)\n",
                      above(0), ": Bad _porosity value."),
        realParameter("_zr", soil._zr, "_zr         ", "    ->depth of root distribution (m)\n", above(0),
                      ": Bad _zr value."),
        realParameter("_kw", soil._kw, "_kw         ", "    ->moisture coeffcient of decomposition\n",
                      atLeast(0), ": Bad _kw value."),
        realParameter("_pw", soil._pw, "_pw         ", "    ->moisture power coeffcient of decomposition\n",
                      atLeast(0), ": Bad _pw value."),
        realParameter("_W0", soil._W0, "_W0         ",
                      "    ->initial water fraction in the surface layer (m3 m-3)\n", water_fraction,
                      ": Bad _W0 value."),
        realParameter("_Wd", soil._Wd, "_Wd         ",
                      "    ->permanent water fraction in the deepest layer (m3 m-3)\n", water_fraction,
                      ": Bad _Wd value."),
        realParameter("_Td", soil._Td, "_Td         ",
                      "    ->permanent temperature in the deepest layer (C)\n", above(0), ": Bad _Td value."),
    };
    file.parameters.back().offset = kFreezing;
    // The snow of the forest-water formulas (the others read and keep these lines only).
    SnowParameters &snow = soil.snow_parameters;
    file.parameters.push_back(
        realParameter("_tsnow", snow.rain_snow_temperature, "_tsnow      ",
                      "    ->air temperature at which precipitation is half snow, half rain (C)\n"));
    file.parameters.back().offset = kFreezing;
    file.parameters.push_back(
        realParameter("_tsrange", snow.rain_snow_range, "_tsrange    ",
                      "    ->range of air temperature over which snow turns to rain (K)\n", atLeast(0),
                      ": Bad _tsrange value."));
    file.parameters.push_back(realParameter("_snliq", snow.holding, "_snliq      ",
                                            "    ->liquid water a snowpack holds per ice (kg kg-1)\n",
                                            atLeast(0).atMost(1), ": Bad _snliq value."));
    file.parameters.push_back(realParameter("_snalb", snow.fresh_albedo, "_snalb      ",
                                            "    ->reflectivity of fresh snow for PAR\n", above(0).below(1),
                                            ": Bad _snalb value."));
    file.parameters.push_back(realParameter("_snrho", snow.max_density, "_snrho      ",
                                            "    ->density towards which dry snow settles (kg m-3)\n",
                                            above(50).atMost(917), ": Bad _snrho value."));
    // The litter of the forest-water formulas.
    file.parameters.push_back(realParameter("_litcap", soil._litcap, "_litcap     ",
                                            "    ->water litter holds per dry mass (kg kg-1)\n", atLeast(0),
                                            ": Bad _litcap value."));
    file.parameters.push_back(realParameter("_litk", soil._litk, "_litk       ",
                                            "    ->thermal conductivity of litter (W m-1 K-1)\n", above(0),
                                            ": Bad _litk value."));
    file.parameters.push_back(realParameter("_litrho", soil._litrho, "_litrho     ",
                                            "    ->bulk density of litter (kg m-3)\n", above(0),
                                            ": Bad _litrho value."));
    // The near-infrared of the forest-water formulas.
    file.parameters.push_back(realParameter("_nirrefl", soil._nirrefl, "_nirrefl    ",
                                            "    ->surface reflectivity for near-infrared\n",
                                            above(0).below(1), ": Bad _nirrefl value."));
    file.parameters.push_back(realParameter("_snalbnir", snow.fresh_nir_albedo, "_snalbnir   ",
                                            "    ->reflectivity of fresh snow for near-infrared\n",
                                            above(0).below(1), ": Bad _snalbnir value."));
    file.other_line_kinds = {{"_dz", "thickness of layer N (m): one line per layer, top down"}};

    // A line whose first field contains "_dz" anywhere adds the next layer;
    // the number in its name is not interpreted.
    file.other_line = [&soil](std::string_view name, std::string_view value) -> const char * {
        if (name.find("_dz") == std::string_view::npos)
            return nullptr;
        if (!startsWithFiniteNumber(value))
            return ": Bad _dz value.";
        const double thickness = leadingReal(value);
        if (!(thickness >= 0))
            return ": Bad _dz value.";
        soil.dz.push_back(thickness);
        return nullptr;
    };
    file.write_other_lines = [&soil](std::string &out) {
        for (int i = 0; i < soil.layerCount(); ++i) {
            out += "_dz";
            appendInteger(out, i + 1);
            out += "        ";
            appendReal(out, soil.dz[i]);
            out += "    ->thickness of layer ";
            appendInteger(out, i + 1);
            out += " (m)\n";
        }
    };
    // The column needs two layers at least (the surface temperature is the
    // mean of the two top layers) and no empty layer (its water content would
    // be undefined).
    file.after_read = [&soil](const std::string &path, std::string &message) {
        bool usable = soil.dz.empty() || soil.dz.size() >= 2;  // none: the default layers
        for (double thickness : soil.dz)
            if (!(thickness > 0))
                usable = false;
        if (!usable) {
            message = path + ": Bad _dz value.";
            return false;
        }
        soil.setUpLayers();
        return true;
    };
    return file;
}

}  // namespace

bool Soil::readParameters(SiteContext &site, const std::string &file_path)
{
    ParameterFile file = soilParameterFile(*this);
    // A missing file is written with the default layer set, which is then
    // cleared so that the layers come back from the file.
    auto write_layers = file.write_other_lines;
    file.write_other_lines = [this, write_layers](std::string &out) {
        setUpLayers();
        write_layers(out);
        dz.clear();
    };
    return ::readParameters(file, file_path, site.message);
}

void Soil::setUpLayers()
{
    if (dz.empty())
        dz.assign(std::begin(kDefaultThicknesses), std::end(kDefaultThicknesses));
    const std::size_t n = dz.size();
    for (std::vector<double> *v : {&T, &Cv, &Fw, &Gh, &W, &ice, &R, &T_sum, &W_sum, &conductance})
        v->assign(n, 0.0);
    // The energy-conserving steps' working rows, sized once rather than every step.
    for (std::vector<double> *v :
         {&flow_theta_, &flow_psi_, &flow_k_, &flow_gravity_, &sweep_value_, &sweep_factor_, &uptake_share_})
        v->assign(n, 0.0);
    root_zone_water_ = 1;

    // 99 % of an unbounded exponential root profile lies above _zr.
    const double c = -std::log(0.01) / _zr;
    // (A single layer never comes from a file; the guard keeps the division defined.)
    const double steps = n > 1 ? static_cast<double>(n - 1) : 1.0;
    const double dT = (surface_temperature - _Td) / steps;
    const double dW = (1000 * _W0 - 1000 * _Wd) / steps;
    double z = 0;
    double root_total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        R[i] = (std::exp(-c * z) - std::exp(-c * (z + dz[i]))) / c;
        root_total += R[i];
        T[i] = surface_temperature - static_cast<double>(i) * dT;
        W[i] = (1000 * _W0 - static_cast<double>(i) * dW) * dz[i];
        z += dz[i];
    }
    if (root_total > 0)
        for (double &r : R)
            r /= root_total;

    layer_geometry.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        LayerGeometry &g = layer_geometry[i];
        g.thickness = dz[i];
        g.water_to_fraction = 1 / (1000 * dz[i]);
        g.root_per_volume = R[i] / dz[i];
        g.inverse_flow_distance = i == 0 ? 0 : 1 / ((dz[i - 1] + dz[i]) * 0.5);
    }
}

void Soil::declareEvaporationColumns(ConservingFormulas)
{
    table.average("# Evaporation (kg m-2 s-1)\n", evaporation_sum);
    table.average("# Latent heat flux (W m-2)\n", latent_sum);
}

template <class Set> bool Soil::openOutput(SiteContext &site, const std::string &file_path, Set set)
{
    const int n = layerCount();
    table.clear();
    table.timeHeaders();
    table.average("# Net surface energy flux (W m-2)\n", flux_sum);
    table.header("# " + std::to_string(n) + " columns of temperature (C)\n");
    for (int i = 0; i < n; ++i)
        table.average(T_sum[i]);
    table.header("# " + std::to_string(n) + " columns of water content (m3 m-3)\n");
    for (int i = 0; i < n; ++i)
        table.custom([this, i](int substeps) {
            const double theta = W_sum[i] / (substeps * dz[i]) / 1000;
            W_sum[i] = 0;
            return theta;
        });
    declareEvaporationColumns(set);
    declareSnowColumns(set);
    declareFrozenColumns(set);
    declareLitterColumns(set);

    TableOpening how;
    how.restart = site._restart;
    how.restart_message = "Soil: failed to restart.";
    how.restore = [this, n, set](const std::vector<std::string> &fields) {
        if (fields.size() < static_cast<std::size_t>(2 * n + 4))
            return false;
        // Field 4 is the surface energy flux and is not read back.
        for (int i = 0; i < n; ++i) {
            T[i] = leadingReal(fields[4 + i]) + kFreezing;
            W[i] = leadingReal(fields[4 + n + i]) * dz[i] * 1000;
        }
        const auto snow_first = static_cast<std::size_t>(4 + 2 * n + 2);
        return restoreSnow(fields, snow_first, set) &&
               restoreFrozen(fields, snow_first + kSnowColumns, set) &&
               restoreLitter(fields, snow_first + kSnowColumns + static_cast<std::size_t>(n), set);
    };
    return table.open(file_path, how, site.message);
}

template <class Set>
bool Soil::init(SiteContext &site, const ForcingRecord &first, double canopy_bottom, Set set)
{
    name = site.path + "soil";
    surface_temperature = first.ta_k;
    moisture_factor = 1;
    flux_sum = evaporation_sum = latent_sum = 0;
    snowfall_sum_ = melt_sum_ = sublimation_sum_ = 0;
    snow = Snowpack{};
    snow_covered_ = false;
    litter_water = litter_mass = litter_evaporation = litter_evaporation_sum_ = 0;
    dz.clear();

    if (!readParameters(site, name + ".par"))
        return false;
    if (!openOutput(site, name + ".csv", set))
        return false;

    // The wind is taken at the lowest layer's foliage bottom; under shrubs
    // at 0.1 m and twice the roughness at least.
    double zr = canopy_bottom;
    if (site._type == 1) {
        if (zr < 0.1)
            zr = 0.1;
        if (zr < 2 * _rgh)
            zr = 2 * _rgh;
    }
    surfaceLayerSetUp(surface_layer, _rgh, 0, zr, first.rho, set);

    if (!fine_root.init(site) || !coarse_root.init(site))
        return false;
    surface_temperature = upper_temperature = (T[0] + T[1]) / 2;
    top_conductance = 0;
    top_potential = _psie / std::pow(W[0] * layer_geometry[0].water_to_fraction / _porosity, _b);
    return true;
}

double Soil::storedWater() const
{
    double water = 0;
    for (int i = 0; i + 1 < layerCount(); ++i)
        water += W[i] + ice[i];
    return water + snow.water() + litter_water;
}

template <class Set> void Soil::write_output(SiteContext &site, const ForcingRecord &record, Set set)
{
    addLatentHeatTo(site, set);
    table.writeRow(record);
    fine_root.write_output(site, record);
    coarse_root.write_output(site, record);
}

#define CANOPIA_INSTANTIATE(Set)                                                 \
    template bool Soil::init(SiteContext &, const ForcingRecord &, double, Set); \
    template bool Soil::openOutput(SiteContext &, const std::string &, Set);     \
    template void Soil::write_output(SiteContext &, const ForcingRecord &, Set);
CANOPIA_FORMULA_SETS(CANOPIA_INSTANTIATE)
#undef CANOPIA_INSTANTIATE
