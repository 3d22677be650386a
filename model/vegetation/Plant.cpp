#include "vegetation/Plant.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "io/NumberFormat.h"
#include "physics/Constants.h"
#include "physics/Heat.h"
#include "physics/Snowpack.h"
#include "physics/SurfaceExchange.h"
#include "physics/Vapour.h"
#include "vegetation/CanopyEnergy.h"

Plant::Plant(int plant_kind)
    : kind(plant_kind), _ztop(plant_kind == 1 ? 1.5 : 20), _zbot(plant_kind == 1 ? 0.2 : 5)
{
}

double Plant::cover_fraction() const
{
    const double c = lai() / (_ztop - _zbot);
    if (_pai > c)
        return _pai;
    return std::min(1.0, 0.8 * _pai + 0.2 * c);
}

double Plant::elementSize() const
{
    const double l = lai(), s = sai();
    // Without leaves and stems there is nothing to weight by: take the plain
    // mean of the two sizes, the limit of equal small areas.
    if (!(l + s > 0))
        return 0.5 * (stem._dim + foliage._dim);
    return (stem._dim * s + foliage._dim * l) / (l + s);
}

ParameterFile Plant::parameterFile()
{
    ParameterFile file;
    file.commas_separate = false;
    file.open_failure_suffix = ".";
    file.parameters = {
        realParameter("_ztop", _ztop, "_ztop   ", "    ->height of foliage top (m)\n", atLeast(1),
                      ": Bad _ztop value."),
        realParameter("_zbot", _zbot, "_zbot   ", "    ->height of foliage bottom (m)\n", atLeast(0),
                      ": Bad _zbot value."),
        realParameter("_pai", _pai, "_pai    ", "    ->plant area index (patchness) in low growth season\n",
                      above(0).atMost(1), ": Bad _pai value."),
        realParameter("_fpr", _fpr, "_fpr    ", "    ->structural factor for rain interception\n", above(0),
                      ": Bad _fpr value."),
        realParameter("_fem", _fem, "_fem    ", "    ->structural factor for emissivity\n", above(0),
                      ": Bad _fem value."),
        realParameter("_alloc1", _alloc1, "_alloc1  ", "    ->carbon allocation to folliage (fraction)\n",
                      atLeast(0), ": Bad _alloc1 value."),
        realParameter("_alloc2", _alloc2, "_alloc2  ", "    ->carbon allocation to stem (fraction)\n",
                      atLeast(0), ": Bad _alloc2 value."),
        realParameter("_alloc3", _alloc3, "_alloc3  ", "    ->carbon allocation to fine root (fraction)\n",
                      atLeast(0), ": Bad _alloc3 value."),
        realParameter("_alloc4", _alloc4, "_alloc4  ", "    ->carbon allocation to coarse root (fraction)\n",
                      atLeast(0), ": Bad _alloc4 value."),
        realParameter("_clump", _clump, "_clump  ",
                      "    ->clumping index of leaves and stems for light and rain (1: random)\n",
                      above(0).atMost(1), ": Bad _clump value."),
    };
    file.after_read = [this](const std::string &, std::string &message) {
        if (_zbot >= _ztop) {
            message = "Bad plant height data (_zbot>=_ztop).";
            return false;
        }
        const double total = allocationSum();
        if (total <= 0) {
            message = "Bad allocation values.";
            return false;
        }
        _alloc1 /= total;
        _alloc2 /= total;
        _alloc3 /= total;
        _alloc4 /= total;
        return true;
    };
    return file;
}

bool Plant::readParameters(SiteContext &site, const std::string &file_path)
{
    return ::readParameters(parameterFile(), file_path, site.message);
}

// Declares the columns and creates the table (restoring from it first on a restart).
bool Plant::openOutput(SiteContext &site, const std::string &file_path)
{
    table.clear();
    table.timeHeaders();
    table.average("# Air temperature at z12 (K)\n", sums[AIR_TEMPERATURE]);
    table.average("# Specific humidity at z12 (kg kg-1)\n", sums[HUMIDITY]);
    table.average("# Sensible heat flux between z12 and reference height (W m-2)\n", sums[SENSIBLE]);
    table.average("# Transmitted down VIS (W m-2)\n", sums[VIS_DOWN]);
    table.average("# Transmitted up VIS (W m-2)\n", sums[VIS_UP]);
    table.average("# Transmitted down IR (W m-2)\n", sums[LW_DOWN]);
    table.average("# Transmitted up IR (W m-2)\n", sums[LW_UP]);

    if (keeps_crown_snow) {
        table.value("# Snow in the crowns (kg m-2)\n", crown_snow.stored).role = "canopy_snow";
        table.average("# Snow caught by the crowns (kg m-2 s-1)\n", snow_sums[SNOW_CAUGHT]).role =
            "canopy_snow_caught";
        table.average("# Snow unloaded from the crowns (kg m-2 s-1)\n", snow_sums[SNOW_UNLOADED]).role =
            "canopy_snow_unloading";
        table.average("# Sublimation from the crowns (kg m-2 s-1)\n", snow_sums[SNOW_SUBLIMATION]).role =
            "canopy_snow_sublimation";
        table.average("# Latent heat of the crowns' sublimation (W m-2)\n", snow_sums[SNOW_LATENT]).role =
            "canopy_snow_latent_heat";
    }

    TableOpening how;
    how.restart = restarts(site);
    how.restart_message = "Plant: failed to restart.";
    how.failure_suffix = ".";
    how.restore = [this](const std::vector<std::string> &fields) {
        if (fields.size() < 5)
            return false;
        Tc = leadingReal(fields[3]) + kFreezing;
        qc = leadingReal(fields[4]);
        if (keeps_crown_snow) {
            if (fields.size() < 3 + COLUMNS + 1)
                return false;
            crown_snow.stored = leadingReal(fields[3 + COLUMNS]);
            return std::isfinite(crown_snow.stored) && crown_snow.stored >= 0;
        }
        return true;
    };
    return table.open(file_path, how, site.message);
}

template <class Set> bool Plant::init(const SiteView &view, const ForcingRecord &first, Set set)
{
    SiteContext &site = view.context;
    name = site.path + (kind == 1 ? "shrub" : "tree");
    foliage.leaf.keeps_acclimation = Leaf::keepsAcclimation(set);
    keeps_crown_snow = keepsCrownSnow(set);
    if (!readParameters(site, name + ".par"))
        return false;

    double zr;
    if (kind == 0) {
        if (_ztop > site._zref) {
            site.setError("Tree top above site reference height.");
            return false;
        }
        zr = site._zref;
    } else {
        if (_ztop > view.tree._zbot) {
            site.setError("Shrub top above tree foliage bottem.");
            return false;
        }
        zr = view.tree._zbot;
    }
    surfaceLayerSetUp(surface_layer, _ztop, _zbot, zr, first.rho, set);

    Tc = first.ta_k;
    qc = first.q;
    upward_sensible = upward_vapour = 0;
    std::fill(std::begin(sums), std::end(sums), 0.0);
    std::fill(std::begin(snow_sums), std::end(snow_sums), 0.0);
    crown_snow = CanopySnow{};
    sun_stamp_ = -1;

    if (!openOutput(site, name + ".csv"))
        return false;

    if (!foliage.init(first, site, *this))
        return false;
    return stem.init(first, site, *this);
}

double Plant::sensibleForStability(const ForcingRecord &f, double t_ref, OriginalFormulas)
{
    const double sensible = f.rho * kAirHeatCapacity * surface_layer.gH * (Tc - t_ref);
    sums[SENSIBLE] += sensible;
    return sensible;
}

double Plant::sensibleForStability(const ForcingRecord &, double, ConservingFormulas)
{
    return upward_sensible;
}

void Plant::lightFromSun(const SiteContext &site, const ForcingRecord &f, ForestWaterFormulas)
{
    // The light is the record's mean, held through its interval: the sun at
    // the interval's middle stands for it (one position per record).
    const int stamp = (f.day * 24 + f.hour) * 60 + f.minute;
    if (stamp == sun_stamp_)
        return;
    sun_stamp_ = stamp;
    const double hours = f.hour + f.minute / 60.0 - f.interval / 7200.0;
    radiation.sun_sine = sunElevationSine(site.place, f.day, hours);
    radiation.visible_beam_share = beamShare(f.gsr, radiation.sun_sine, f.day);
    radiation.nir_beam_share = radiation.visible_beam_share;
}

double Plant::snowShare(const ForcingRecord &f, const SoilSurface &soil, ForestWaterFormulas) const
{
    SnowParameters p;
    p.rain_snow_temperature = soil.rain_snow_temperature;
    p.rain_snow_range = soil.rain_snow_range;
    return Snowpack::snowFraction(f.ta_k, p);
}

void Plant::holdSnow(SiteContext &context, const ForcingRecord &f, double snowfall, ForestWaterFormulas)
{
    const double leaf_area = lai(), stem_area = sai();
    CanopySnowInputs in;
    in.snowfall = snowfall;
    // Snow meets the areas as rain does, by their vertical gap fraction.
    in.meets = 1 - snow_gap_(-0.5 * _clump * (leaf_area + stem_area));
    in.area = leaf_area + stem_area;
    in.air_temperature = f.ta_k;
    in.canopy_temperature = leaf_area > 0 ? foliage.temperature : stem.temperature;
    in.wind = surface_layer.u1;
    in.air_humidity = qc;
    in.pressure = f.pressure;
    in.vapour = f.rho * (leaf_area * foliage_exchange.vapour + stem_area * stem_exchange.vapour);
    in.dt = context._dt;
    crown_snow.step(in);

    const double latent = (context.latent_heat + kLatentHeatOfFusion) * crown_snow.sublimation;
    if (foliage.carbon > 0 && leaf_area > 0)
        radiation.foliage_net -= latent;
    else
        radiation.stem_net -= latent;
    context.budget.evapotranspiration += crown_snow.sublimation;
    snow_sums[SNOW_CAUGHT] += crown_snow.caught;
    snow_sums[SNOW_UNLOADED] += crown_snow.unloaded;
    snow_sums[SNOW_SUBLIMATION] += crown_snow.sublimation;
    snow_sums[SNOW_LATENT] += latent;
}

CanopyToSoil Plant::towardSoil() const
{
    CanopyToSoil c;
    c.visible_down = radiation.visible_transmitted_down;
    c.longwave_down = radiation.longwave_transmitted_down;
    c.nir_down = radiation.nir_transmitted_down;
    c.soil_reflected = soil_reflected;
    c.longwave_received = radiation.longwave_up;
    c.air_temperature = Tc;
    c.air_humidity = qc;
    c.bottom = _zbot;
    c.wind_at_exchange = surface_layer.u1;
    c.wind_at_bottom = surface_layer.u2;
    c.water = interception.passedBelow();
    c.snow = crown_snow.passed_below;
    c.area_above = lai() + sai();
    // Neutral: the layer's own friction velocity follows a stability that
    // lags a step behind and can run away where the floor's exchange would
    // feed it back.
    if (surface_layer.log_zr_zm > 0)
        c.friction_velocity = 0.4 * reference_wind / surface_layer.log_zr_zm;
    c.litter_carbon = foliage._litter;
    c.litter_area = foliage._litter * foliage._sla;
    return c;
}

RootAllocation Plant::toRoots() const
{
    const Leaf &leaf = foliage.leaf;
    return {leaf.assimilation - leaf.dark_respiration, _alloc3, _alloc4, allocationSum()};
}

template <class Set>
bool Plant::step(const SiteView &site, const SoilSurface &soil, const ForcingRecord &f, Set set)
{
    const SiteContext &context = site.context;
    // Boundaries: the values the neighbouring layers and the soil hold now.
    double water_in, snow_in, wind, t_ref;
    if (kind == 0) {
        radiation.visible_down = 0.46 * f.gsr;
        takeNearInfrared(f, 0.54 * f.gsr, set);
        snow_in = snowShare(f, soil, set) * f.rain_rate;
        water_in = f.rain_rate - snow_in;
        wind = f.wind;
        t_ref = f.ta_k;
    } else {
        const Plant &tree = site.tree;
        radiation.visible_down = tree.radiation.visible_transmitted_down;
        radiation.longwave_down = tree.radiation.longwave_transmitted_down;
        radiation.nir_down = tree.radiation.nir_transmitted_down;
        water_in = tree.interception.passedBelow();
        snow_in = tree.crown_snow.passed_below;
        wind = tree.surface_layer.u2;
        t_ref = tree.Tc;
    }
    if (kind == 0) {
        lightFromSun(context, f, set);
    } else {
        const RadiationBalance &above = site.tree.radiation;
        radiation.sun_sine = above.sun_sine;
        radiation.visible_beam_share = above.visible_transmitted_down > 0
                                           ? above.beam_transmitted_down / above.visible_transmitted_down
                                           : 0;
        radiation.nir_beam_share =
            above.nir_transmitted_down > 0 ? above.nir_beam_transmitted_down / above.nir_transmitted_down : 0;
    }
    if (kind == 0 && context._type == 1) {
        radiation.visible_up = site.shrub.radiation.visible_transmitted_up;
        radiation.longwave_up = site.shrub.radiation.longwave_transmitted_up;
        radiation.nir_up = site.shrub.radiation.nir_transmitted_up;
        taken_from_below = radiation.visible_up + radiation.longwave_up + radiation.nir_up;
    } else {
        radiation.visible_up = soil.reflectivity * radiation.visible_transmitted_down;
        radiation.nir_up = soil.nir_reflectivity * radiation.nir_transmitted_down;
        soil_reflected = radiation.visible_up + radiation.nir_up;
        const double ts = soil.temperature;
        const double ts2 = ts * ts;
        radiation.longwave_up = kStefanBoltzmann * ts2 * ts2;
    }

    const double sensible = sensibleForStability(f, t_ref, set);

    const double cover = cover_fraction();
    reference_wind = wind;
    surfaceLayerUpdate(surface_layer, wind, cover, elementSize(), f.rho, sensible, Tc);
    foliage_exchange = surfaceConductances(surface_layer.u1, foliage._dim, surface_layer.rho, set);
    stem_exchange = surfaceConductances(surface_layer.u1, stem._dim, surface_layer.rho, set);
    // The load the crowns hold from the step before covers its share of the
    // areas against this step's capacity.
    CanopyOptics optics = RadiationBalance::opticsOf(*this);
    if (crown_snow.stored > 0)
        optics.snow_cover = CanopySnow::coveredShare(crown_snow.stored,
                                                     CanopySnow::capacity(optics.lai + optics.sai, f.ta_k));
    radiation.transfer(optics, set);

    // Rain on the foliage passes on to the stems; what falls through the
    // gaps joins the water leaving the layer.
    const double meets = rainCover(cover, set);
    holdSnow(site.context, f, snow_in, set);
    interception.intercept(f, context, *this, InterceptionWater::FOLIAGE, meets * water_in, set);
    interception.intercept(f, context, *this, InterceptionWater::STEM,
                           interception.passed_below[InterceptionWater::FOLIAGE], set);
    interception.passed_below[InterceptionWater::STEM] += (1 - meets) * water_in;

    foliage.ensure_carbon(f);
    if (!foliage.leaf.step(f, site.context, *this, soil, set))
        return false;
    foliage.update_carbon(f, site, soil, *this);
    stem.update_carbon(site, soil, *this);
    return true;
}

template <class Set>
bool Plant::balance(const SiteView &site, const SoilSurface &soil, const ForcingRecord &f, Set set)
{
    balanceWith(site, soil, f, set);
    return true;
}

Plant::LinkBelow Plant::linkBelow(const SiteView &site, const SoilSurface &soil, const ForcingRecord &f) const
{
    if (kind == 0 && site.context._type == 1) {
        const Plant &shrub = site.shrub;
        return {shrub.surface_layer.gH, shrub.surface_layer.gV, shrub.Tc,
                shrub.qc * f.pressure / kWaterAirMassRatio};
    }
    return {soil.heat_conductance, soil.vapour_conductance, soil.temperature,
            soil.humidity * f.pressure / kWaterAirMassRatio};
}

void Plant::balanceWith(const SiteView &site, const SoilSurface &soil, const ForcingRecord &f,
                        OriginalFormulas set)
{
    const SiteContext &context = site.context;
    const double leaf_area = lai(), stem_area = sai();
    const double wet_leaf = interception.wet_fraction[InterceptionWater::FOLIAGE];
    const double wet_stem = interception.wet_fraction[InterceptionWater::STEM];
    const double stomatal = foliage.leaf.surface_conductance;

    // Conductances of the layer's own surfaces.
    const double g_leaf = 2 * leaf_area * foliage_exchange.heat;
    const double g_stem = 2 * stem_area * stem_exchange.heat;
    const double gv_leaf = foliage_exchange.vapour;
    const double gv_stem = stem_exchange.vapour;
    const double v_leaf =
        leaf_area * (2 * (1 - wet_leaf) / (1 / gv_leaf + 1 / stomatal) + 2 * wet_leaf * gv_leaf);
    const double v_stem = 2 * stem_area * wet_stem * gv_stem;

    // Link to the air above.
    double t_up, e_up;
    if (kind == 0) {
        t_up = f.ta_k;
        e_up = f.ea;
    } else {
        t_up = site.tree.Tc;
        e_up = site.tree.qc * f.pressure / kWaterAirMassRatio;
    }

    const LinkBelow low = linkBelow(site, soil, f);
    const double gh_low = low.heat, gv_low = low.vapour, t_low = low.temperature, e_low = low.vapour_pressure;

    const double gh_up = surface_layer.gH, gv_up = surface_layer.gV;
    double t_air =
        (gh_up * t_up + g_leaf * foliage.temperature + g_stem * stem.temperature + gh_low * t_low) /
        (gh_up + g_leaf + g_stem + gh_low);
    const double e_air =
        (gv_up * e_up +
         v_leaf * interception.saturationVapourPressureOf(InterceptionWater::FOLIAGE, foliage.temperature) +
         v_stem * interception.saturationVapourPressureOf(InterceptionWater::STEM, stem.temperature) +
         gv_low * e_low) /
        (gv_up + v_leaf + v_stem + gv_low);
    t_air = heldNearAir(set, t_air, f.ta_k);

    interception.update_stores(context._dt);
    // Foliage and stems exchange heat with the air as it was during the step.
    foliage.update_temperature(f, context, *this, set);
    stem.update_temperature(f, context, *this, set);

    Tc = t_air;
    qc = kWaterAirMassRatio * e_air / f.pressure;
    addLayerSums();
}

void Plant::balanceWith(const SiteView &site, const SoilSurface &soil, const ForcingRecord &f,
                        ConservingFormulas)
{
    SiteContext &context = site.context;
    const double dt = context._dt;
    if (kind == 1 && context._type == 1)
        keepRadiationSentUp(site.tree);
    TissueExchange tissue[2];
    describeTissues(f, dt, tissue);

    // The air above, and the shrub's air or the soil's fluxes below.
    const double t_up = kind == 0 ? f.ta_k : site.tree.Tc;
    const double q_up = kind == 0 ? f.ea * (kWaterAirMassRatio / f.pressure) : site.tree.qc;
    CanopyAirLinks air;
    air.pressure = f.pressure;
    air.latent_heat = context.latent_heat;
    air.heat = f.rho * kAirHeatCapacity * surface_layer.gH;
    air.heat_source = air.heat * t_up;
    air.vapour = f.rho * surface_layer.gV;
    air.vapour_source = air.vapour * q_up;
    if (kind == 0 && context._type == 1) {
        // The shrub balances first, with the tree's air of the last step, and
        // hands up what it gives: both sides of the exchange carry one flux.
        air.heat_source += site.shrub.upward_sensible;
        air.vapour_source += site.shrub.upward_vapour;
    } else {
        air.heat_source += soil.sensible;
        air.vapour_source += soil.evaporation;
    }

    takeBalance(context, f, solveCanopyEnergy(tissue, air, dt), t_up, q_up);
}

void Plant::keepRadiationSentUp(const Plant &tree)
{
    // The tree layer took the light and long-wave radiation the shrub sent
    // up in the last step; the shrub keeps the difference to what it sends
    // in this one (nothing at a steady sun, and over a day).
    const double leaf_area = lai(), stem_area = sai();
    const double kept = radiation.visible_transmitted_up + radiation.longwave_transmitted_up +
                        radiation.nir_transmitted_up - tree.taken_from_below;
    const double leaf_share = leaf_area + stem_area > 0 ? leaf_area / (leaf_area + stem_area) : 0;
    radiation.foliage_net += leaf_share * kept;
    radiation.stem_net += (1 - leaf_share) * kept;
}

void Plant::describeTissues(const ForcingRecord &f, double dt, TissueExchange (&tissue)[2])
{
    const double inverse_dt = 1 / dt;
    const double rho = f.rho, heat_per_conductance = f.rho * kAirHeatCapacity;
    const double leaf_area = lai(), stem_area = sai();
    // Their stores can give or take what is left after this step's interception and drip.
    const double area[2] = {leaf_area, stem_area};
    const SurfaceConductances *exchange[2] = {&foliage_exchange, &stem_exchange};
    for (int part = 0; part < 2; ++part) {
        TissueExchange &x = tissue[part];
        x.temperature = part == InterceptionWater::FOLIAGE ? foliage.temperature : stem.temperature;
        x.saturation = interception.saturationVapourPressureOf(part, x.temperature);
        const double a = area[part];
        if (!(a > 0))
            continue;  // no tissue: it takes no part
        const double wet = interception.wet_fraction[part];
        const double surface = 2 * a * exchange[part]->vapour * rho;
        x.heat = 2 * a * exchange[part]->heat * heat_per_conductance;
        x.wet_vapour = wet * surface;
        x.dew_vapour = (1 - wet) * surface;
        const double left =
            interception.stored[part] + (interception.interception[part] - interception.drip[part]) * dt;
        x.max_evaporation = std::max(left, 0.0) * inverse_dt;
        x.max_dew = std::max(interception.capacity(part, a) - left, 0.0) * inverse_dt;
    }
    if (foliage.carbon > 0 && leaf_area > 0) {
        TissueExchange &x = tissue[InterceptionWater::FOLIAGE];
        const double wet = interception.wet_fraction[InterceptionWater::FOLIAGE];
        x.capacity = tissueHeatCapacity(foliage.carbon, foliage._dmc, wet, leaf_area);
        x.net_radiation = radiation.foliage_net;
        x.dry_vapour =
            (1 - wet) * rho *
            dryFoliageConductance(foliage.leaf.surface_conductance, foliage_exchange.vapour, leaf_area);
    }
    if (stem_area > 0) {
        TissueExchange &x = tissue[InterceptionWater::STEM];
        x.capacity = tissueHeatCapacity(stem._carbon, stem._dmc,
                                        interception.wet_fraction[InterceptionWater::STEM], stem_area);
        x.net_radiation = radiation.stem_net;
    }
}

void Plant::takeBalance(SiteContext &context, const ForcingRecord &f, const CanopyEnergyResult &r,
                        double t_up, double q_up)
{
    Tc = r.air_temperature;
    qc = r.air_humidity;
    upward_sensible = f.rho * kAirHeatCapacity * surface_layer.gH * (Tc - t_up);
    upward_vapour = f.rho * surface_layer.gV * (qc - q_up);
    sums[SENSIBLE] += upward_sensible;

    for (int part = 0; part < 2; ++part)
        interception.evaporation[part] = r.tissue[part].evaporation;
    interception.foliage_transpiration = r.tissue[InterceptionWater::FOLIAGE].transpiration;
    interception.update_stores_in_step(context._dt);
    foliage.take_step(f, r.tissue[InterceptionWater::FOLIAGE], interception, context.latent_heat);
    stem.take_step(r.tissue[InterceptionWater::STEM], interception, context.latent_heat);

    SiteBudget &budget = context.budget;
    budget.heat_storage += foliage.heat_gain + stem.heat_gain;
    budget.evapotranspiration += interception.evaporation[InterceptionWater::FOLIAGE] +
                                 interception.evaporation[InterceptionWater::STEM] +
                                 interception.foliage_transpiration;
    addLayerSums();
}

void Plant::addLayerSums()
{
    sums[AIR_TEMPERATURE] += Tc - kFreezing;
    sums[HUMIDITY] += qc;
    sums[VIS_DOWN] += radiation.visible_transmitted_down;
    sums[VIS_UP] += radiation.visible_transmitted_up;
    sums[LW_DOWN] += radiation.longwave_transmitted_down;
    sums[LW_UP] += radiation.longwave_transmitted_up;
}

void Plant::write_output(SiteContext &site, const ForcingRecord &record)
{
    // The site's sensible heat is the tree's exchange with the reference
    // height; the shrub's stays in its own table.
    if (kind == 0)
        site.sensible_sum += sums[SENSIBLE];
    if (keeps_crown_snow)
        site.latent_sum += snow_sums[SNOW_LATENT];
    table.writeRow(record);
    foliage.write_output(record, site);
    foliage.leaf.write_output(record, site);
    stem.write_output(record, site);
}

#define CANOPIA_INSTANTIATE(Set)                                                                  \
    template bool Plant::init(const SiteView &, const ForcingRecord &, Set);                      \
    template bool Plant::step(const SiteView &, const SoilSurface &, const ForcingRecord &, Set); \
    template bool Plant::balance(const SiteView &, const SoilSurface &, const ForcingRecord &, Set);
CANOPIA_FORMULA_SETS(CANOPIA_INSTANTIATE)
#undef CANOPIA_INSTANTIATE
