#pragma once
// Heat storage of plant tissue and the limit that keeps canopy temperatures
// near the air temperature.
#include <algorithm>

#include "physics/Constants.h"
#include "physics/FormulaSets.h"

// Heat capacity (J m-2 K-1) of a tissue holding `carbon` kgC m-2 at dry
// matter content dmc (kgDry kgWet-1): its water and its dry matter (2 kg of
// dry matter per kgC), and the intercepted water on a surface of area `area`
// wetted to the fraction `wet` (1 kg per m2 of side).
inline double tissueHeatCapacity(double carbon, double dmc, double wet, double area)
{
    return ((1 - dmc) * 2 * carbon / dmc + wet * area * 0.001 * 1000) * kWaterHeatCapacity +
           2 * carbon * kDryTissueHeatCapacity;
}

// A canopy or soil-surface temperature (K) held within 5 K of the air
// temperature ta_k.
inline double limitToAirTemperature(double t, double ta_k)
{
    if (t > ta_k + 5)
        return ta_k + 5;
    return std::max(t, ta_k - 5);
}

// A canopy, tissue or top soil layer's temperature after its step (K): the
// original formulas hold it within 5 K of the air, which takes or gives heat
// that no flux carries; the conserving ones keep every joule it gained.
inline double heldNearAir(OriginalFormulas, double t, double ta_k) { return limitToAirTemperature(t, ta_k); }
inline double heldNearAir(ConservingFormulas, double t, double) { return t; }
