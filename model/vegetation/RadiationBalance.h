#pragma once
// Radiation partition of one canopy layer: visible radiation followed through
// thin foliage and stem sub-layers in four ordered sweeps, long-wave radiation
// through one emissivity per surface kind, and a cover fraction through whose
// gaps part of every stream bypasses the layer. All values in W m-2.

#include "physics/CachedExp.h"
#include "physics/FormulaSets.h"

class Plant;

// What a stream loses and keeps in one sweep through n sub-layers, each of
// which absorbs the fraction a and reflects the fraction r of what reaches it.
struct SubLayerSweep {
    SubLayerSweep(double a, double r, int n);
    double absorbed = 0, reflected = 0, passed = 1;  // shares of what entered
};

// The layer properties the transfer needs.
struct CanopyOptics {
    double lai = 0, sai = 0;
    double cover = 1;  // cover fraction
    double leaf_abs = 0.8, leaf_refl = 0.13;
    double stem_abs = 0.7, stem_refl = 0.3;
    double fem = 1;                        // structural factor for emissivity
    double t_foliage = 298, t_stem = 298;  // K
};

// The long-wave emission of a layer's surfaces and the shares of a stream
// each kind absorbs, as the transfer found them.
struct LayerEmission {
    double foliage_absorbs = 0, stems_absorb = 0;  // el, es
    double foliage = 0, stems = 0;                 // emission per side, W m-2
};

struct RadiationBalance {
    double foliage_visible_down = 0;       // foliage absorbed visible of the downward stream (sunlit)
    double foliage_visible_up = 0;         // foliage absorbed visible of the upward stream (shaded)
    double foliage_net = 0;                // foliage net radiation
    double stem_net = 0;                   // stem net radiation
    double longwave_down = 0;              // long-wave entering from above (input)
    double longwave_up = 0;                // long-wave entering from below (input)
    double visible_down = 0;               // visible entering from above (input); the remaining
                                           // downward stream after the transfer
    double visible_up = 0;                 // visible entering from below (input); the remaining
                                           // upward stream after the transfer
    double longwave_transmitted_down = 0;  // long-wave (and near-infrared) leaving downwards
    double longwave_transmitted_up = 0;    // long-wave leaving upwards
    double visible_transmitted_down = 0;   // visible leaving downwards
    double visible_transmitted_up = 0;     // visible leaving upwards

    // Number of sub-layers the visible sweeps use for the given areas.
    static int subLayers(double lai, double sai);

    template <class Set> void transfer(const Plant &plant, Set set) { transfer(opticsOf(plant), set); }
    template <class Set> void transfer(const CanopyOptics &optics, Set set)
    {
        const bool dark = visible_down < 0.1;
        const double up = visible_up;
        passEmissionThrough(transferStreams(optics), set);
        passUpInTheDark(dark, up, set);
    }
    static CanopyOptics opticsOf(const Plant &plant);

private:
    // Both visible streams and the long-wave exchange as every set has them.
    LayerEmission transferStreams(const CanopyOptics &optics);
    // The original formulas lose the foliage's downward emission that passes
    // the stems and the stems' upward emission that passes the foliage.
    void passEmissionThrough(const LayerEmission &, OriginalFormulas) {}
    // The conserving formulas let it through where not absorbed: without
    // these terms up to some 200 W m-2 would vanish inside the layer.
    void passEmissionThrough(const LayerEmission &e, ConservingFormulas)
    {
        longwave_transmitted_down += (1 - e.stems_absorb) * e.foliage;
        longwave_transmitted_up += (1 - e.foliage_absorbs) * e.stems;
    }

    // Too little light to sweep: the original and conserving formulas let
    // none through either way, which loses the light a bright floor (snow)
    // sends up at dusk; the forest-water formulas pass it up unchanged.
    void passUpInTheDark(bool, double, OriginalFormulas) {}
    void passUpInTheDark(bool, double, ConservingFormulas) {}
    void passUpInTheDark(bool dark, double up, ForestWaterFormulas)
    {
        if (dark)
            visible_transmitted_up = up;
    }

    // The last sweep and the sub-layers it went through: the areas change at
    // most once a day in the static carbon mode.
    class SweepCache {
    public:
        const SubLayerSweep &operator()(double a, double r, int n);

    private:
        double a_ = -1, r_ = -1;
        int n_ = 0;  // no sweep yet
        SubLayerSweep sweep_{0, 0, 0};
    };

    CachedExp leaf_exp_, stem_exp_;  // transmissivities for the emissivities
    SweepCache foliage_sweep_, stem_sweep_;
};
