#pragma once
// The whole site's energy and water budgets per record (formula set 1): the
// components add each model step's terms, the site closes the record into
// means that its table writes. Energy in W m-2 of ground, water in kg m-2 s-1;
// the sensible and latent heat are the site's own sums.

struct SiteBudget {
    // Sums over the record's model steps.
    double net_radiation = 0;  // absorbed by the site: down minus up at the top of the tree layer
    double ground_heat = 0;    // into the soil at its surface
    double heat_storage = 0;   // gain of heat by foliage and stems (with their water)
    double precipitation = 0;
    double evapotranspiration = 0;  // transpiration, evaporation of foliage, stems and soil
    double runoff = 0;              // rain that finds no room in the top soil layer
    double drainage = 0;            // water leaving the bottom of the soil column, kg m-2 (amounts)
    double water_at_start = 0;      // on foliage, stems and in the soil when the record began, kg m-2

    // The record's means, written by the site table.
    struct Means {
        double net_radiation = 0, ground_heat = 0, heat_storage = 0, energy_residual = 0;
        double precipitation = 0, evapotranspiration = 0, runoff = 0, drainage = 0, water_storage = 0,
               water_residual = 0;
    } means;

    // Turns the sums of `substeps` steps of dt seconds into means, with the
    // residuals net radiation − H − LE − G − storage and precipitation − ET −
    // runoff − drainage − storage change (the water held at the record's end,
    // `water`, less that at its start), and starts the next record.
    void closeRecord(int substeps, int dt, double sensible_sum, double latent_sum, double water)
    {
        const double n = substeps;
        const double seconds = n * dt;
        means.net_radiation = net_radiation / n;
        means.ground_heat = ground_heat / n;
        means.heat_storage = heat_storage / n;
        means.energy_residual =
            means.net_radiation - sensible_sum / n - latent_sum / n - means.ground_heat - means.heat_storage;
        means.precipitation = precipitation / n;
        means.evapotranspiration = evapotranspiration / n;
        means.runoff = runoff / n;
        means.drainage = drainage / seconds;
        means.water_storage = (water - water_at_start) / seconds;
        means.water_residual = means.precipitation - means.evapotranspiration - means.runoff -
                               means.drainage - means.water_storage;
        const Means kept = means;
        *this = SiteBudget{};
        means = kept;
        water_at_start = water;
    }
};
