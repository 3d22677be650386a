#pragma once
// The whole site's energy and water budgets per record (formula set 1): the
// components add each model step's terms, the site closes the record into
// means that its table writes. Energy in W m-2 of ground, water in kg m-2 s-1;
// the sensible and latent heat are the site's own sums.

struct SiteBudget {
    // Sums over the record's model steps.
    double net_radiation = 0;       // absorbed by the site: down minus up at the top of the tree layer
    double ground_heat = 0;         // into the soil at its surface
    double heat_storage = 0;        // gain of heat by foliage and stems (with their water)
    double precipitation = 0;
    double evapotranspiration = 0;  // transpiration, evaporation of foliage, stems and soil
    double runoff = 0;              // rain that finds no room in the top soil layer
    double drainage = 0;            // water leaving the bottom of the soil column
    double water_storage = 0;       // gain of the water on foliage, stems and in the soil

    // The record's means, written by the site table.
    struct Means {
        double net_radiation = 0, ground_heat = 0, heat_storage = 0, energy_residual = 0;
        double precipitation = 0, evapotranspiration = 0, runoff = 0, drainage = 0, water_storage = 0,
               water_residual = 0;
    } means;

    // Turns the sums of `substeps` steps into means, with the residuals
    // net radiation − H − LE − G − storage and precipitation − ET − runoff −
    // drainage − storage, and starts the next record.
    void closeRecord(int substeps, double sensible_sum, double latent_sum)
    {
        const double n = substeps;
        means.net_radiation = net_radiation / n;
        means.ground_heat = ground_heat / n;
        means.heat_storage = heat_storage / n;
        means.energy_residual =
            means.net_radiation - sensible_sum / n - latent_sum / n - means.ground_heat - means.heat_storage;
        means.precipitation = precipitation / n;
        means.evapotranspiration = evapotranspiration / n;
        means.runoff = runoff / n;
        means.drainage = drainage / n;
        means.water_storage = water_storage / n;
        means.water_residual = means.precipitation - means.evapotranspiration - means.runoff - means.drainage -
                               means.water_storage;
        const Means kept = means;
        *this = SiteBudget{};
        means = kept;
    }
};
