#pragma once
// Radiation partition of one canopy layer: visible radiation followed through
// thin foliage and stem sub-layers in four ordered sweeps, long-wave radiation
// through one emissivity per surface kind, and a cover fraction through whose
// gaps part of every stream bypasses the layer. All values in W m-2.

#include "physics/CachedExp.h"

class Plant;

// The layer properties the transfer needs.
struct CanopyOptics {
    double lai = 0, sai = 0;
    double cover = 1;                  // cover fraction
    double leaf_abs = 0.8, leaf_refl = 0.13;
    double stem_abs = 0.7, stem_refl = 0.3;
    double fem = 1;                    // structural factor for emissivity
    double t_foliage = 298, t_stem = 298;  // K
    int physics = 1;                   // the site's formula set (_physics)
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

    void transfer(const Plant& plant, int physics);
    void transfer(const CanopyOptics& optics);

private:
    CachedExp leaf_exp_, stem_exp_;  // transmissivities for the emissivities
};
