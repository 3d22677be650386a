#include "vegetation/Stem.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "physics/Constants.h"
#include "physics/Heat.h"
#include "physics/SurfaceExchange.h"
#include "physics/TemperatureResponse.h"
#include "vegetation/Plant.h"

Stem::Stem() : turnover_(kSecondsPerYear, ResidenceLoss::Order::RateTimesStep) {}  // _rt in years

ParameterFile Stem::parameterFile()
{
    ParameterFile file;
    file.commas_separate = true;
    file.parameters = {
        integerParameter("_dynamic", _dynamic, "_dynamic  ",
                         "    ->carbon storage mode (0: static; 1: dynamic)\n"),
        realParameter("_abs", _abs, "_abs      ", "    ->absorptivity of PAR\n", above(0).below(1),
                      ": Bad _abs value."),
        realParameter("_refl", _refl, "_refl     ", "    ->reflectivity of PAR\n", above(0).below(1),
                      ": Bad _refl value."),
        realParameter("_dim", _dim, "_dim      ", "    ->typical branch dimension (diameter) (m)\n", above(0),
                      ": Bad _dim value."),
        realParameter("_dmc", _dmc, "_dmc      ", "    ->dry matter content (kgDry kgWet-1)\n", above(0),
                      ": Bad _dmc value."),
        realParameter("_carbon", _carbon, "_carbon   ", "    ->carbon (kg m-2)\n", above(0),
                      ": Bad _carbon value."),
        realParameter("_ssa", _ssa, "_ssa      ", "    ->specific stem area (m2 kg-1)\n", above(0),
                      ": Bad _ssa value."),
        realParameter("_re25", _re25, "_re25     ", "    ->respiration rate at T=0C (kgC kgC-1 yr-1)\n",
                      atLeast(0), ": Bad _re25 value."),
        realParameter("_ere", _ere, "_ere      ", "    ->activation energy of _re25 (KJ mol-1)\n", above(0),
                      ": Bad _ere value."),
        realParameter("_litter", _litter, "_litter   ", "    ->litter carbon (kgC m-2)\n", above(0),
                      ": Bad _litter value."),
        realParameter("_rd25", _rd25, "_rd25     ",
                      "    ->decomposiion rate of stem litter at T=0C (kgC kgC-1 yr-1)\n", atLeast(0),
                      ": Bad _rd25 value."),
        realParameter("_erd", _erd, "_erd      ", "    ->activation energy of _rd25 (KJ mol-1)\n", above(0),
                      ": Bad _rd value."),
        realParameter("_rt", _rt, "_rt       ", "    ->residence time/life expectance (yr)\n", above(0),
                      ": Bad _rt value."),
        // The near-infrared of the forest-water formulas (the others read and keep these lines only).
        realParameter("_nirabs", _nirabs, "_nirabs   ", "    ->absorptivity of near-infrared\n",
                      above(0).below(1), ": Bad _nirabs value."),
        realParameter("_nirrefl", _nirrefl, "_nirrefl  ", "    ->reflectivity of near-infrared\n",
                      above(0).below(1), ": Bad _nirrefl value."),
    };
    file.after_read = [this](const std::string &path, std::string &message) {
        if (_abs + _refl > 1) {
            message = path + ": _abs+_refl > 1.";
            return false;
        }
        if (_nirabs + _nirrefl > 1) {
            message = path + ": _nirabs+_nirrefl > 1.";
            return false;
        }
        return true;
    };
    return file;
}

void Stem::update_carbon(const SiteView &site, const SoilSurface &soil, const Plant &plant)
{
    const double x = temperatureTerm(temperature);
    const double respiration_factor = temperatureResponse(_ere, x);
    respiration = _re25 * _carbon * respiration_factor;
    // The stem litter decomposes at the stem temperature; both energies are
    // usually the same, and then so is the factor.
    const double decomposition_factor = _erd == _ere ? respiration_factor : temperatureResponse(_erd, x);
    decomposition = _rd25 * _litter * decomposition_factor * soil.moisture_factor;
    if (_dynamic == 0)
        return;

    const double dt = site.context._dt;
    const Leaf &leaf = plant.foliage.leaf;
    _litter -= dt * decomposition * kCarbonPerMicromole;
    _carbon -= dt * respiration * kCarbonPerMicromole;
    _carbon += (leaf.assimilation - leaf.dark_respiration) * plant._alloc2 * dt * kCarbonPerMicromole /
               plant.allocationSum();
    const double turnover = turnover_.perStep(site.context._dt, _rt) * _carbon;
    _litter += turnover;
    _carbon -= turnover;
}

template <class Set>
void Stem::update_temperature(const ForcingRecord &f, const SiteContext &site, const Plant &plant, Set set)
{
    const double area = sai();
    const double gh = plant.stem_exchange.heat;
    const double sensible = f.rho * kAirHeatCapacity * gh * 2 * area * (temperature - plant.Tc);
    const double evaporation = plant.interception.evaporation[InterceptionWater::STEM];
    const double latent = evaporation * site.latent_heat;
    const double wet = plant.interception.wet_fraction[InterceptionWater::STEM];
    const double capacity = tissueHeatCapacity(_carbon, _dmc, wet, area);
    const double net = plant.radiation.stem_net;
    heat_gain = net - sensible - latent;
    temperature = heldNearAir(set, temperature + heat_gain * site._dt / capacity, f.ta_k);

    addStepSums(evaporation, net, sensible, latent);
}

void Stem::addStepSums(double evaporation, double net, double sensible, double latent)
{
    sums[TEMPERATURE] += temperature - kFreezing;
    sums[CARBON] += _carbon;
    sums[LITTER] += _litter;
    sums[RESPIRATION] += respiration;
    sums[DECOMPOSITION] += decomposition;
    sums[EVAPORATION] += evaporation;
    sums[NET_RADIATION] += net;
    sums[SENSIBLE] += sensible;
    sums[LATENT] += latent;
}

void Stem::take_step(const TissueFluxes &step, const InterceptionWater &water, double latent_heat)
{
    const double evaporation = water.evaporation[InterceptionWater::STEM];
    const double latent = evaporation * latent_heat;
    temperature = step.temperature;
    heat_gain = step.heat_gain;
    addStepSums(evaporation, heat_gain + step.sensible + latent, step.sensible, latent);
}

bool Stem::readParameters(SiteContext &site, const std::string &file_path)
{
    return ::readParameters(parameterFile(), file_path, site.message);
}

// Declares the columns and creates the table (restoring from it first on a restart).
bool Stem::openOutput(SiteContext &site, const std::string &file_path, bool restart)
{
    table.clear();
    table.timeHeaders();
    table.average("# Temperature (C)\n", sums[TEMPERATURE]);
    table.average("# Carbon (kgC m-2)\n", sums[CARBON]);
    table.average("# Litter (kgC m-2)\n", sums[LITTER]);
    table.average("# Stem respiration (umol m-2 -s)\n", sums[RESPIRATION]);
    table.average("# Stem litter decomposition (umol m-2 -s)\n", sums[DECOMPOSITION]);
    table.average("# Water evaporation (kg m-2 s-1)\n", sums[EVAPORATION]);
    table.average("# Net absorbed radiation (W m-2)\n", sums[NET_RADIATION]);
    table.average("# Sensible heat flux (W m-2)\n", sums[SENSIBLE]);
    table.average("# latent heat flux (W m-2)\n", sums[LATENT]);

    TableOpening how;
    how.restart = restart;
    how.restart_message = "Stem: failed restart.";
    how.failure_prefix = "Stem: Failed to open ";
    how.restore = [this](const std::vector<std::string> &fields) {
        return restoreTemperatureCarbonLitter(fields, temperature, _carbon, _litter);
    };
    return table.open(file_path, how, site.message);
}

bool Stem::init(const ForcingRecord &first, SiteContext &site, const Plant &plant)
{
    name = site.path + (plant.kind == 1 ? "shrub.stem" : "tree.stem");
    if (plant.kind == 1) {
        _carbon = 1.5;
        _ssa = 0.6666666666666666;
    }
    if (!readParameters(site, name + ".par"))
        return false;

    temperature = first.ta_k;
    respiration = decomposition = 0;
    std::fill(std::begin(sums), std::end(sums), 0.0);

    return openOutput(site, name + ".csv", plant.restarts(site));
}

void Stem::write_output(const ForcingRecord &record, SiteContext &site)
{
    site.latent_sum += sums[LATENT];
    site.resp_sum += sums[RESPIRATION];
    site.resp_sum += sums[DECOMPOSITION];
    table.writeRow(record);
}

#define CANOPIA_INSTANTIATE(Set) \
    template void Stem::update_temperature(const ForcingRecord &, const SiteContext &, const Plant &, Set);
CANOPIA_FORMULA_SETS(CANOPIA_INSTANTIATE)
#undef CANOPIA_INSTANTIATE
