#pragma once
// The energy balance of a layer's foliage and stems with the canopy air
// between them (formula set 1), solved by backward Euler: the tissue
// temperatures at the end of the step are those at which the heat each tissue
// gains over the step equals its net radiation less the sensible and latent
// heat it gives to the canopy air, where the canopy air (which holds no heat
// or vapour) passes on whatever it receives. A bounded Newton iteration finds
// them. With fluxes that follow the temperatures, the step may be as long as a
// forcing record: the leaves' heat capacity relaxes within seconds, too fast
// for a forward step of a minute.
//
// Units: heat conductances in W m-2 K-1, vapour conductances in kg m-2 s-1
// per kg kg-1 of specific humidity, all per ground area.

#include "physics/Constants.h"

// One tissue as the step starts.
struct TissueExchange {
    double temperature = 0;      // K
    double capacity = 0;         // J m-2 K-1
    double net_radiation = 0;    // W m-2, at the start's temperatures
    double heat = 0;             // to the canopy air
    double wet_vapour = 0;       // evaporation of the intercepted water
    double dry_vapour = 0;       // transpiration through the stomata (foliage only)
    double dew_vapour = 0;       // condensation onto it
    double max_evaporation = 0;  // what the store can give, kg m-2 s-1
    double max_dew = 0;          // what the store can take, kg m-2 s-1
    double saturation = 0;       // saturation vapour pressure at `temperature`, kPa
};

// The canopy air's links to what lies above and below it.
struct CanopyAirLinks {
    double heat = 0;         // conductance to the outer air masses
    double heat_source = 0;  // sum of conductance x temperature of those, plus heat given to it, W m-2
    double vapour = 0;
    double vapour_source = 0;          // sum of conductance x humidity, plus vapour given to it, kg m-2 s-1
    double pressure = 100;             // kPa
    double latent_heat = kLatentHeat;  // of vaporisation, J kg-1
};

// What a tissue did over the step.
struct TissueFluxes {
    double temperature = 0;    // K, at the step's end
    double sensible = 0;       // W m-2 to the canopy air
    double evaporation = 0;    // of intercepted water, kg m-2 s-1 (negative: dew)
    double transpiration = 0;  // kg m-2 s-1
    double heat_gain = 0;      // W m-2: capacity x change / dt
};

struct CanopyEnergyResult {
    TissueFluxes tissue[2];
    double air_temperature = 0;  // K
    double air_humidity = 0;     // kg kg-1
    int iterations = 0;
};

// Solves the step of dt seconds for the two tissues (foliage, stems).
CanopyEnergyResult solveCanopyEnergy(const TissueExchange (&tissue)[2], const CanopyAirLinks &air, double dt);
