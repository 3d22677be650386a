#include "vegetation/Foliage.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>

#include "io/NumberFormat.h"
#include "physics/Constants.h"
#include "physics/Heat.h"
#include "physics/SurfaceExchange.h"
#include "physics/TemperatureResponse.h"
#include "vegetation/Plant.h"

Foliage::Foliage() : shed_(kSecondsPerDay, ResidenceLoss::Order::RateTimesStep)
{
    setSeasonalCurve(6);
}  // _rt in days

void Foliage::setSeasonalCurve(double lai_max)
{
    for (int d = 1; d <= kDays; ++d) {
        double lai;
        if (d < 110)
            lai = 0.1;
        else if (d < 140)
            lai = 0.1 + (d - 110) * (lai_max - 0.1) / 30;
        else if (d < 300)
            lai = lai_max;
        else if (d <= 330)
            lai = 0.1 + (330 - d) * (lai_max - 0.1) / 30;
        else
            lai = 0.1;
        lai_table[d - 1] = lai;
    }
}

double Foliage::laiOnDay(int day) const { return lai_table[std::clamp(day, 1, kDays) - 1]; }

bool Foliage::shedding(int day) const
{
    // Day 365 looks ahead to day 1 of the next year, and day 1 compares with
    // the day before it, which is the same pair.
    if (day <= 1 || day >= kDays)
        return laiOnDay(1) - laiOnDay(kDays) < 0;
    return laiOnDay(day + 1) - laiOnDay(day) < 0;
}

// Over 60 lines: a table of declarations, one entry per line of the file, read as one.
ParameterFile Foliage::parameterFile()
{
    ParameterFile file;
    file.commas_separate = true;
    file.parameters = {
        integerParameter("_dynamic", _dynamic, "_dynamic  ",
                         "    ->carbon storage mode (0: static; 1: dynamic)\n"),
        realParameter("_abs", _abs, "_abs      ", "    ->absorptivity for PAR\n", above(0).below(1),
                      ": Bad _abs value."),
        realParameter("_refl", _refl, "_refl     ", "    ->reflectivity for PAR\n", above(0).below(1),
                      ": Bad _refl value."),
        realParameter("_dim", _dim, "_dim      ", "    ->typical leaf with (m)\n", above(0),
                      ": Bad _dim value."),
        realParameter("_sla", _sla, "_sla      ", "    ->specific leaf area (m2Leaf kgC-1)\n", above(0),
                      ": Bad _sla value."),
        realParameter("_dmc", _dmc, "_dmc      ", "    ->dry matter content (kgDry kgWet-1)\n", above(0),
                      ": Bad _dmc value."),
        realParameter("_litter", _litter, "_litter   ", "    ->litter carbon from foliage (kgC m-2)\n",
                      above(0), ": Bad _litter value."),
        realParameter("_rd25", _rd25, "_rd25     ",
                      "    ->litter decomposition rate at 25C (kgC kgC-1 yr-1)\n", atLeast(0),
                      ": Bad _rd25 value."),
        realParameter("_erd", _erd, "_erd      ",
                      "    ->activation energy of litter decomposition (KJ mol-1)\n", above(0),
                      ": Bad _erd value."),
        realParameter("_rt", _rt, "_rt       ", "    ->residence time/life expectance (day)\n", above(0),
                      ": Bad _rt value."),
        // The near-infrared of the forest-water formulas (the others read and keep these lines only).
        realParameter("_nirabs", _nirabs, "_nirabs   ", "    ->absorptivity for near-infrared\n",
                      above(0).below(1), ": Bad _nirabs value."),
        realParameter("_nirrefl", _nirrefl, "_nirrefl  ", "    ->reflectivity for near-infrared\n",
                      above(0).below(1), ": Bad _nirrefl value."),
    };
    file.other_line_kinds = {{"_lai", "LAI on day N: \"_lai\" followed by the day number (1 to 365)"}};
    // "_lai" followed by a day number sets that day of the leaf-area table. A
    // day outside the table names no entry, and the line is ignored.
    file.other_line = [this](std::string_view field, std::string_view value) -> const char * {
        const std::size_t at = field.find("_lai");
        if (at == std::string_view::npos)
            return nullptr;
        const int day = leadingInteger(field.substr(at + 4));
        if (day < 1 || day > kDays)
            return nullptr;
        if (!startsWithFiniteNumber(value))
            return ": Bad _lai value.";
        const double lai = leadingReal(value);
        lai_table[day - 1] = lai;
        if (lai < 0)
            return ": Bad _lai value.";
        return nullptr;
    };
    file.write_other_lines = [this](std::string &out) {
        for (int d = 1; d <= kDays; ++d) {
            out += "_lai";
            appendInteger(out, d);
            out += "     ";
            appendReal(out, lai_table[d - 1]);
            out += "    ->LAI on day ";
            appendInteger(out, d);
            out += "\n";
        }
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

void Foliage::ensure_carbon(const ForcingRecord &f)
{
    if (carbon <= 0)
        carbon = laiOnDay(f.day) / _sla;
}

void Foliage::update_carbon(const ForcingRecord &f, const SiteView &site, const SoilSurface &soil,
                            const Plant &plant)
{
    const double ts = soil.upper_temperature;
    decomposition = _rd25 * _litter * temperatureResponseEnergyFirst(_erd, ts) * soil.moisture_factor;
    if (_dynamic == 0) {
        carbon = laiOnDay(f.day) / _sla;
        return;
    }
    const double dt = site.context._dt;
    _litter -= decomposition * dt * kCarbonPerMicromole;
    carbon += (leaf.assimilation - leaf.dark_respiration) * plant._alloc1 * dt * kCarbonPerMicromole /
              plant.allocationSum();
    if (shedding(f.day)) {
        const double shed = shed_.perStep(site.context._dt, _rt) * carbon;
        _litter += shed;
        carbon -= shed;
    }
}

template <class Set>
void Foliage::update_temperature(const ForcingRecord &f, const SiteContext &site, const Plant &plant, Set set)
{
    if (carbon <= 0) {
        heat_gain = 0;
        temperature = f.ta_k;
        sums[TEMPERATURE] += temperature - kFreezing;
        return;
    }
    const double lai = carbon * _sla;
    const double gh = plant.foliage_exchange.heat;
    const double sensible = 2 * f.rho * kAirHeatCapacity * gh * lai * (temperature - plant.Tc);
    const InterceptionWater &water = plant.interception;
    const double evaporation = water.evaporation[InterceptionWater::FOLIAGE];
    const double latent = (water.foliage_transpiration + evaporation) * site.latent_heat;
    const double wet = water.wet_fraction[InterceptionWater::FOLIAGE];
    const double capacity = tissueHeatCapacity(carbon, _dmc, wet, lai);
    const double net = plant.radiation.foliage_net;
    heat_gain = net - sensible - latent;
    temperature = heldNearAir(set, temperature + heat_gain * site._dt / capacity, f.ta_k);

    addStepSums(evaporation, water.foliage_transpiration, net, sensible, latent);
}

void Foliage::addStepSums(double evaporation, double transpiration, double net, double sensible,
                          double latent)
{
    sums[TEMPERATURE] += temperature - kFreezing;
    sums[CARBON] += carbon;
    sums[LITTER] += _litter;
    sums[DECOMPOSITION] += decomposition;
    sums[EVAPORATION] += evaporation;
    sums[TRANSPIRATION] += transpiration;
    sums[NET_RADIATION] += net;
    sums[SENSIBLE] += sensible;
    sums[LATENT] += latent;
}

void Foliage::take_step(const ForcingRecord &f, const TissueFluxes &step, const InterceptionWater &water,
                        double latent_heat)
{
    if (carbon <= 0) {
        heat_gain = 0;
        temperature = f.ta_k;
        sums[TEMPERATURE] += temperature - kFreezing;
        return;
    }
    const double evaporation = water.evaporation[InterceptionWater::FOLIAGE];
    const double latent = (evaporation + water.foliage_transpiration) * latent_heat;
    temperature = step.temperature;
    heat_gain = step.heat_gain;
    addStepSums(evaporation, water.foliage_transpiration, heat_gain + step.sensible + latent, step.sensible,
                latent);
}

bool Foliage::readParameters(SiteContext &site, const std::string &file_path)
{
    return ::readParameters(parameterFile(), file_path, site.message);
}

// Declares the columns and creates the table (restoring from it first on a restart).
bool Foliage::openOutput(SiteContext &site, const std::string &file_path, bool restart)
{
    table.clear();
    table.timeHeaders();
    table.average("# Temperature (C)\n", sums[TEMPERATURE]);
    table.average("# Carbon (kgC m-2)\n", sums[CARBON]);
    table.average("# Leaf litter (kgC m-2)\n", sums[LITTER]);
    table.average("# Leaf litter decomposition (umol m-2 -s)\n", sums[DECOMPOSITION]);
    table.average("# Water evaporation (kg m-2 s-1)\n", sums[EVAPORATION]);
    table.average("# Water transpiration (kg m-2 s-1)\n", sums[TRANSPIRATION]);
    table.average("# Net absorbed radiation (W m-2)\n", sums[NET_RADIATION]);
    table.average("# Sensible heat flux (W m-2)\n", sums[SENSIBLE]);
    table.average("# Latent heat flux (W m-2)\n", sums[LATENT]);

    TableOpening how;
    how.restart = restart;
    how.restart_message = "Foliage: failed to restart.";
    how.restore = [this](const std::vector<std::string> &fields) {
        return restoreTemperatureCarbonLitter(fields, temperature, carbon, _litter);
    };
    return table.open(file_path, how, site.message);
}

bool Foliage::init(const ForcingRecord &first, SiteContext &site, const Plant &plant)
{
    name = site.path + (plant.kind == 1 ? "shrub.foliage" : "tree.foliage");
    setSeasonalCurve(plant.kind == 1 ? 3 : 6);
    if (!readParameters(site, name + ".par"))
        return false;

    temperature = first.ta_k;
    decomposition = 0;
    carbon = laiOnDay(first.day) / _sla;
    std::fill(std::begin(sums), std::end(sums), 0.0);

    if (!openOutput(site, name + ".csv", plant.restarts(site)))
        return false;

    return leaf.init(site, plant);
}

void Foliage::write_output(const ForcingRecord &record, SiteContext &site)
{
    site.resp_sum += sums[DECOMPOSITION];
    site.latent_sum += sums[LATENT];
    table.writeRow(record);
}

#define CANOPIA_INSTANTIATE(Set) \
    template void Foliage::update_temperature(const ForcingRecord &, const SiteContext &, const Plant &, Set);
CANOPIA_FORMULA_SETS(CANOPIA_INSTANTIATE)
#undef CANOPIA_INSTANTIATE
