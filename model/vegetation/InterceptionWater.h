#pragma once
// Rain interception by one canopy layer: water stored on the foliage (part 0)
// and on the stems (part 1) evaporates or gathers dew, drips, and the rest is
// passed on below. The foliage also transpires through its dry part.
#include "io/Forcing.h"
#include "physics/CachedExp.h"
#include "physics/FormulaSets.h"
#include "physics/Vapour.h"
#include "site/SiteContext.h"

class Plant;

// The surface properties one part of the layer needs.
struct WetSurface {
    double area = 0;                   // LAI for the foliage, SAI for the stems
    double temperature = 298;          // K
    double vapour_conductance = 0.01;  // per side of the surface, m s-1
};

// Layer-wide inputs of the interception.
struct InterceptionInputs {
    double humidity = 0;  // canopy air specific humidity qc, kg kg-1
    double stomatal = 0;  // leaf surface conductance, m s-1
    double cover = 1;     // cover fraction
    double fpr = 1;       // structural factor for rain interception
    double clumping = 1;  // clumping index of the areas (forest-water formulas)
    int dt = 10;          // model step, s
};

struct InterceptionWater {
    enum Part { FOLIAGE = 0, STEM = 1 };

    double wet_fraction[2] = {};       // stored water / capacity of both sides (not capped)
    double evaporation[2] = {};        // kg m-2 s-1, negative for condensation
    double foliage_transpiration = 0;  // kg m-2 s-1
    double stored[2] = {};             // kg m-2, the only state kept between steps
    double drip[2] = {};               // kg m-2 s-1
    double interception[2] = {};       // kg m-2 s-1
    double passed_below[2] = {};       // kg m-2 s-1; the stem part's is the water leaving the layer

    // Water leaving the layer downwards, kg m-2 s-1.
    double passedBelow() const { return passed_below[STEM]; }
    // Transpiration of the foliage through its dry part, kg m-2 s-1.
    double transpiration() const { return foliage_transpiration; }

    template <class Set>
    void intercept(const ForcingRecord &f, const SiteContext &site, const Plant &plant, int part,
                   double input, Set set);
    template <class Set>
    void intercept(const ForcingRecord &f, const InterceptionInputs &in, const WetSurface &s, int part,
                   double input, Set set);
    void update_stores(int dt);
    // Formula set 1: the store gains what was caught and loses what dripped
    // and evaporated in the step, exactly (the balance keeps the
    // evaporation within what the store holds).
    void update_stores_in_step(int dt);
    // What a part of area `area` can hold on both sides, kg m-2.
    static double capacity(int part, double area);

    // Saturation vapour pressure (kPa) at a part's temperature (K); the
    // interception and the layer's balance of one step read it at the same
    // temperature, which then costs one exp().
    double saturationVapourPressureOf(int part, double t_kelvin) { return saturation_[part](t_kelvin); }

private:
    // Transpiration (kg m-2 s-1) of foliage of area `area` whose dry share is
    // 1 - wet, at a humidity deficit (kg kg-1) that sends vapour out, with
    // stomatal and per-side boundary conductances (m s-1).
    static double foliageTranspiration(double wet, double area, double rho, double deficit, double stomatal,
                                       double gv, OriginalFormulas);
    static double foliageTranspiration(double wet, double area, double rho, double deficit, double stomatal,
                                       double gv, ConservingFormulas);

    // What a unit of area catches of the rain that meets the layer: the
    // original and conserving formulas spread it over the cover fraction;
    // the forest-water formulas take the gap fraction of vertically falling
    // drops through randomly placed (clumped) areas, G = 0.5: the part
    // catches 1 - exp(-0.5 clumping area), as CLM4.5 (Oleson et al. 2013)
    // with the interception efficiency `_fpr` in place of its 0.25.
    static double rainExtinction(const InterceptionInputs &in, OriginalFormulas) { return 0.5 * in.cover; }
    static double rainExtinction(const InterceptionInputs &in, ConservingFormulas) { return 0.5 * in.cover; }
    static double rainExtinction(const InterceptionInputs &in, ForestWaterFormulas)
    {
        return 0.5 * in.clumping;
    }

    LastValue<saturationVapourPressureAtKelvin> saturation_[2];
    CachedExp uncaught_[2];  // exp(-0.5 cover area): the share of the input that the part cannot catch
};
