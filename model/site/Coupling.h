#pragma once
// What the canopy and the soil hand each other, as the driver passes it in
// every model step. Neither side reads the other's members or parameters: the
// side that owns a value fills the record, the driver hands it on. All per
// square metre of ground.

// What the soil takes from the lowest stepped canopy layer (the shrub on a
// site with shrubs, else the tree) after the layers' steps.
struct CanopyToSoil {
    double visible_down = 0;   // visible light transmitted down to the soil, W m-2
    double longwave_down = 0;  // long-wave (and near infrared, but at _physics 2) transmitted down, W m-2
    double nir_down = 0;       // near infrared transmitted down (_physics 2), W m-2
    double soil_reflected =
        0;  // visible light and near infrared of the soil the layer took in this step, W m-2
    double longwave_received = 0;  // long-wave of the soil surface the layer took in this step, W m-2
    double air_temperature = 0;    // canopy air, K
    double air_humidity = 0;       // canopy air specific humidity, kg kg-1
    double bottom = 0;             // height of the layer's foliage bottom, m
    double wind_at_exchange = 0;   // wind at the layer's exchange height, m s-1
    double wind_at_bottom = 0;     // wind at the foliage bottom, m s-1
    double water = 0;              // rain and drip passed below, kg m-2 s-1
    // Formula sets that hold snow in the crowns: the snow passed below
    // (through the gaps and unloaded), kg m-2 s-1; `water` is then liquid only.
    double snow = 0;
    // What a forest floor (the forest-water formulas) needs of the canopy:
    // how much it shelters the floor and the leaf litter the layers shed on it.
    double area_above = 0;           // leaf and stem area of the layer, m2 m-2
    double friction_velocity = 0.1;  // above the layer, m s-1
    double litter_carbon = 0;        // leaf litter on the floor, kgC m-2
    double litter_area = 0;          // its area (its carbon by the leaves' specific area), m2 m-2
};

// What the plants take from the soil surface: the state its last step left
// (the soil fills it after its step and after its initialisation).
struct SoilSurface {
    double temperature = 0;        // where heat and vapour are exchanged, K
    double humidity = 0;           // specific humidity there, kg kg-1
    double reflectivity = 0.1;     // for visible light
    double nir_reflectivity = 0;   // for near infrared (formula sets that follow it)
    double upper_temperature = 0;  // mean of the top two layers (roots, litter), K
    double moisture_factor = 1;    // of decomposition, from the second layer's water
    // The root zone's relative extractable water: each layer's water between
    // wilting (0) and field capacity (1), weighted by its share of the roots
    // (formula sets that stress the leaves with it; 1 in the others).
    double root_zone_water = 1;
    // Where precipitation turns from snow to rain (formula sets with snow):
    // half snow at this air temperature, K, the mix over this range, K.
    double rain_snow_temperature = 274.15;
    double rain_snow_range = 2;
    // Formula sets that balance the canopy air against the surface's state:
    // its conductances to the canopy air, m s-1.
    double heat_conductance = 0;
    double vapour_conductance = 0;
    // Formula sets that balance it against the surface's fluxes: what the
    // surface gave the canopy air in its step.
    double sensible = 0;     // W m-2
    double evaporation = 0;  // kg m-2 s-1 (negative: dew)
};

// What one canopy layer allocates to the roots: its net assimilation and the
// fractions of it (out of the sum of all its fractions) that go to each root.
struct RootAllocation {
    double net_assimilation = 0;  // umol m-2 s-1
    double fine = 0, coarse = 0;  // the allocation fractions to the fine and the coarse roots
    double total = 1;             // the sum of the layer's allocation fractions
};

// What the roots and the soil take from both canopy layers after their balances.
struct CanopyToRoots {
    double transpiration = 0;  // of the stepped layers, kg m-2 s-1, drawn by root fraction
    int layers = 1;            // stepped layers: the tree's allocation, then the shrub's
    RootAllocation layer[2];   // the tree's, the shrub's
};
