// The forest-water formulas' snow on the floor: where precipitation joins the
// pack, the pack's exchange in the soil surface's place, its budget terms,
// columns and restart.
#include <algorithm>

#include "io/NumberFormat.h"
#include "physics/SurfaceExchange.h"
#include "soil/Soil.h"

void Soil::receivePrecipitation(const ForcingRecord &f, double dt, ForestWaterFormulas)
{
    // The canopy layers split the precipitation into snow and rain and pass
    // each on (snow through their gaps and unloaded from their crowns).
    const double snowfall = pending_snow;
    snowfall_sum_ += snowfall / dt;
    // Rain on a pack soaks into it; on bare soil, and through snow too thin
    // for a layer of its own, it infiltrates.
    if (snowfall > 0 || snow.present()) {
        const bool soaks = snow.layered();
        snow.receive(snowfall, soaks ? pending_water : 0, f.ta_k);
        if (soaks)
            pending_water = 0;
    }
}

double Soil::floorReflectivity(ForestWaterFormulas) const
{
    if (!snow.present())
        return _refl;
    const double cover = snow.coverFraction(_rgh);
    return cover * snow.albedo(snow_parameters) + (1 - cover) * _refl;
}

double Soil::floorNearInfraredReflectivity(ForestWaterFormulas) const
{
    if (!snow.present())
        return _nirrefl;
    const double cover = snow.coverFraction(_rgh);
    return cover * snow.nearInfraredAlbedo(snow_parameters) + (1 - cover) * _nirrefl;
}

void Soil::exchangeAtSurface(const ForcingRecord &f, const CanopyToSoil &low, double u, bool wet, double dt,
                             double latent_heat, ForestWaterFormulas set)
{
    // Snow too thin for a layer leaves the exchange to the soil's skin
    // (meltThinSnow then melts it from the top layer's heat).
    snow_covered_ = snow.layered();
    const SurfaceConductances g = floorConductances(low, set);
    if (!snow_covered_) {
        exchangeOnLitter(f, low, u, wet, dt, latent_heat, g);
        return;
    }
    // The pack covers the litter, whose water waits under it.
    litter_evaporation = 0;
    SnowExchange x;
    // What the floor keeps of the light and long-wave reaching it, less what
    // the layer above took of its emission (as on bare soil).
    x.radiation =
        low.visible_down - low.soil_reflected + low.longwave_down - low.longwave_received + low.nir_down;
    x.heat = f.rho * kAirHeatCapacity * g.heat;
    x.vapour = f.rho * g.vapour;
    x.air_temperature = low.air_temperature;
    x.air_humidity = low.air_humidity;
    x.pressure = f.pressure;
    x.latent_heat = latent_heat;
    x.soil_temperature = T[0];
    x.soil_conductance = top_conductance;
    snow.step(x, dt, snow_parameters);

    // The soil's own skin is buried: its top layer takes what the pack conducts.
    skin_conduction_ = skin_follows_ = skin_heat_ = skin_vapour_ = 0;
    surface_temperature = snow.skin_temperature;
    surface_humidity = snow.skin_humidity;
    sensible = snow.sensible;
    evaporation = snow.sublimation;
    Fw[0] = 0;
    Gh[0] = snow.into_soil;
    pending_water += snow.outflow;
    melt_sum_ += snow.melt;
    sublimation_sum_ += snow.sublimation;
    surfaceLayerUpdate(surface_layer, u, 1, _rgh, f.rho, sensible, low.air_temperature);
}

void Soil::meltThinSnow(double dt, ForestWaterFormulas)
{
    if (!snow.present() || snow.layered())
        return;
    // The heat the top layer holds above melting warms and melts it; a pack
    // that thinned below a layer on frozen soil waits for the soil to thaw.
    const double heat = Cv[0] * dz[0] * std::max(T[0] - kFreezing, 0.0);
    Gh[0] -= snow.meltOnSoil(heat, dt) / dt;
    pending_water += snow.outflow;
    melt_sum_ += snow.melt;
}

void Soil::addToBudgets(SiteBudget &budget, double drainage, double latent_heat, ForestWaterFormulas)
{
    litter_evaporation_sum_ += litter_evaporation;
    addToBudgets(budget, drainage, snow_covered_ ? latent_heat + kLatentHeatOfFusion : latent_heat,
                 ConservingFormulas{});
}

void Soil::declareSnowColumns(ForestWaterFormulas)
{
    table.custom("# Snow water equivalent (kg m-2)\n", [this](int) { return snow.water(); }).role =
        "snow_water_equivalent";
    table.value("# Snow depth (m)\n", snow.depth).role = "snow_depth";
    table.value("# Snow liquid water (kg m-2)\n", snow.liquid);
    table.value("# Snow temperature (C)\n", snow.temperature).offset = kFreezing;
    table.value("# Surface temperature (C)\n", surface_temperature).offset = kFreezing;
    table.value("# Snow albedo age\n", snow.age);
    table.average("# Snowfall (kg m-2 s-1)\n", snowfall_sum_).role = "snowfall";
    table.average("# Snowmelt (kg m-2 s-1)\n", melt_sum_).role = "snowmelt";
    table.average("# Sublimation (kg m-2 s-1)\n", sublimation_sum_).role = "sublimation";
}

bool Soil::restoreSnow(const std::vector<std::string> &fields, std::size_t first, ForestWaterFormulas)
{
    if (fields.size() < first + 6)
        return false;
    const double water = leadingReal(fields[first]);
    snow.depth = leadingReal(fields[first + 1]);
    snow.liquid = leadingReal(fields[first + 2]);
    snow.ice = water - snow.liquid;
    snow.temperature = leadingReal(fields[first + 3]) + kFreezing;
    surface_temperature = snow.skin_temperature = leadingReal(fields[first + 4]) + kFreezing;
    snow.age = leadingReal(fields[first + 5]);
    if (!(snow.ice > 0)) {
        snow.ice = snow.liquid = snow.depth = 0;
        snow.temperature = kFreezing;
    }
    return true;
}
