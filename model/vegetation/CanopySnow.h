#pragma once
// Snow held in the crowns of one canopy layer (forest-water formulas): caught
// from the snowfall that meets the leaves and stems, up to a load that grows
// with their area; unloaded to the layer or floor below by wind and by warmth;
// sublimated into the canopy air. All per m2 of ground.

struct CanopySnowInputs {
    double snowfall = 0;              // snow reaching the layer from above, kg m-2 s-1
    double meets = 0;                 // share of it that meets leaves or stems
    double area = 0;                  // leaf and stem area, LAI + SAI
    double air_temperature = 273;     // K, of the air the snow falls through
    double canopy_temperature = 273;  // K, of the foliage the snow lies on
    double wind = 0;                  // at the layer's exchange height, m s-1
    double air_humidity = 0;          // of the canopy air, kg kg-1
    double pressure = 101.3;          // kPa
    // Of the covered surfaces (one side of the leaves and stems) to the
    // canopy air, kg m-2 s-1 per kg kg-1, were they all covered.
    double vapour = 0;
    double dt = 10;  // s
};

class CanopySnow {
public:
    // The most snow leaves and stems of area `area` hold, kg m-2, for snow
    // falling through air at `air_temperature` (K).
    static double capacity(double area, double air_temperature);
    // The share of the areas a load `stored` covers when they hold at most
    // `most`: (stored / most)^(2/3), as for intercepted water in CLM4.5
    // (Deardorff 1978).
    static double coveredShare(double stored, double most);
    // Snow's optics for visible light on the leaves and stems it covers
    // (CLM4.5, Oleson et al. 2013, section 3.1: scattering 0.8), all of its
    // scattering sent back: a needle under snow passes little light on.
    static constexpr double kVisibleReflectance = 0.8;
    static constexpr double kVisibleAbsorptance = 0.2;

    // One model step: catches, unloads and sublimates, and passes the rest on.
    void step(const CanopySnowInputs &in);

    double stored = 0;  // kg m-2, the state
    // The step's fluxes, kg m-2 s-1.
    double caught = 0;        // of the snowfall, into the crowns
    double unloaded = 0;      // from the crowns to below
    double sublimation = 0;   // from the crowns to the canopy air
    double passed_below = 0;  // snowfall that was not caught, and the unloaded snow
};
