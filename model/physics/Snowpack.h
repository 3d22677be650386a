#pragma once
// A snowpack on the forest floor as one layer: its ice and liquid water (kg
// m-2), depth, temperature and the age of its surface, with the exchange of
// its skin with the canopy air, conduction into the soil below, melt and
// refreeze from its own heat, compaction, albedo that ages and sublimation.
// Heat content is counted from ice at 0 C: liquid water holds its latent heat
// of fusion, so every melt or refreeze moves heat between the pack's
// temperature and its liquid without loss.
#include "physics/Constants.h"

// The pack's settings (the soil's parameter file holds them).
struct SnowParameters {
    double rain_snow_temperature = kFreezing + 1;  // precipitation half snow, half rain, K
    double rain_snow_range = 2;                    // width of the mix around it, K
    double holding = 0.05;                         // liquid water held per ice, kg kg-1
    double fresh_albedo = 0.95;                    // fresh snow for visible light
    double fresh_nir_albedo = 0.65;                // fresh snow for near-infrared
    double max_density = 300;                      // towards which dry snow settles, kg m-3
};

// What the pack's skin exchanges with the canopy air in a step, and the
// conductance of the path into the top soil layer; all per m2 of ground.
struct SnowExchange {
    double radiation = 0;              // net radiation at the skin, W m-2
    double heat = 0;                   // sensible-heat conductance to the canopy air, W m-2 K-1
    double vapour = 0;                 // vapour conductance, kg m-2 s-1 per kg kg-1
    double air_temperature = 0;        // canopy air, K
    double air_humidity = 0;           // kg kg-1
    double pressure = 101.3;           // kPa
    double latent_heat = kLatentHeat;  // of vaporisation, J kg-1 (sublimation adds fusion)
    double soil_temperature = 0;       // the top soil layer's, K
    double soil_conductance = 0;       // over the top layer's upper half, W m-2 K-1
};

// Saturation vapour pressure over ice (kPa) at t K: the Magnus form with
// Buck's (1981) coefficients.
double iceSaturationVapourPressure(double t_kelvin);

class Snowpack {
public:
    // The share of precipitation at air temperature ta (K) that falls as snow.
    static double snowFraction(double ta, const SnowParameters &p);
    // Density of freshly fallen snow (kg m-3) at air temperature ta (K).
    static double freshDensity(double ta);

    // Snow thinner than this has no layer of its own: it lies in the soil
    // surface's exchange, at the top soil layer's mercy, and melts from the
    // soil's heat (the near-massless pack of a trickle of crown unloading or
    // the last of a melt would otherwise hold the skin at 0 C).
    static constexpr double kLeastLayer = 1;  // kg m-2, about a centimetre of fresh snow
    bool present() const { return ice > 0; }
    bool layered() const { return water() >= kLeastLayer; }
    double water() const { return ice + liquid; }
    // For visible light: of the snow itself, and of the floor with a bare
    // share where the pack is thinner than the floor's roughness allows to
    // cover (roughness z0, m; soil reflectivity under it).
    double albedo(const SnowParameters &p) const;
    double nearInfraredAlbedo(const SnowParameters &p) const;
    double coverFraction(double z0) const { return depth / (depth + 10 * z0); }

    // Adds the step's snowfall and rain (kg m-2) falling at air temperature ta (K).
    void receive(double snow, double rain, double ta);
    // One step of dt seconds: the skin's balance, the pack's temperature
    // (backward Euler, with the skin following), melt or refreeze,
    // compaction, ageing and the liquid water the pack cannot hold, which
    // leaves it (outflow, kg m-2). The heat passed to the soil (W m-2) and
    // the skin's fluxes are in the members below.
    void step(const SnowExchange &x, double dt, const SnowParameters &p);

    // Snow without a layer of its own (below kLeastLayer) takes up to `heat`
    // J m-2 the top soil layer holds above melting: first to warm it to 0 C,
    // then to melt it; a thin pack holds no liquid, so all of it leaves as
    // outflow (kg m-2). Returns the heat taken, J m-2. The pack is removed
    // whole once its ice is gone.
    double meltOnSoil(double heat, double dt);

    // Heat content relative to ice at 0 C, J m-2.
    double heatContent() const;

    // State (what a restart needs).
    double ice = 0;                       // kg m-2
    double liquid = 0;                    // kg m-2
    double depth = 0;                     // m
    double temperature = kFreezing;       // of the pack, K
    double skin_temperature = kFreezing;  // K
    double age = 0;                       // non-dimensional age of the surface (0 fresh)

    // The last step's fluxes.
    double sensible = 0;       // to the canopy air, W m-2
    double sublimation = 0;    // kg m-2 s-1 (negative: deposition)
    double latent = 0;         // W m-2
    double skin_humidity = 0;  // kg kg-1
    double into_pack = 0;      // conducted from the skin into the pack, W m-2
    double into_soil = 0;      // conducted from the pack into the soil, W m-2
    double melt = 0;           // kg m-2 s-1, net of refreeze
    double outflow = 0;        // liquid water released to the soil in the step, kg m-2
    double sublimed_heat = 0;  // heat content the sublimed ice took with it in the step, J m-2

private:
    double heatCapacity() const { return kIceHeatCapacity * ice + kWaterHeatCapacity * liquid; }
    double conductivity() const;
    void changePhase(double dt);
    void compact(double dt, double max_density);
    void vanish(double dt);
};
