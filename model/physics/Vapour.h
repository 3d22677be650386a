#pragma once
// Water vapour in air.
#include <cmath>

#include "physics/Constants.h"
#include "physics/FormulaSets.h"

// Saturation vapour pressure (kPa) at a temperature in degrees Celsius.
inline double saturationVapourPressure(double t_celsius)
{
    return 0.611 * std::exp(17.502 * t_celsius / (t_celsius + 240.97));
}

// The same at a temperature in kelvin.
inline double saturationVapourPressureAtKelvin(double t_kelvin)
{
    return saturationVapourPressure(t_kelvin - kFreezing);
}

// The slope d q / d T (kg kg-1 K-1) of the saturation humidity q_sat at
// t_kelvin, from the derivative of the curve above.
inline double saturationHumiditySlope(double q_sat, double t_kelvin)
{
    const double c = t_kelvin - kFreezing + 240.97;
    return q_sat * 17.502 * 240.97 / (c * c);
}

// Relative humidity of the air in soil pores of water potential `potential`
// (J kg-1, negative) at t_kelvin (Kelvin's relation exp(potential / (Rv T))).
// In moist soil the exponent is a small fraction of a thousandth; there the
// first terms of the series give it to the last digits without an exp().
inline double poreRelativeHumidity(double potential, double t_kelvin)
{
    const double x = potential / (kWaterVapourGasConstant * t_kelvin);
    if (x > -1e-3)
        return 1 + x * (1 + x * (0.5 + x * (1.0 / 6 + x * (1.0 / 24))));
    return std::exp(x);
}

// The latent heat of vaporisation of water (J kg-1) at a temperature in
// degrees Celsius. Sets 0 and 1 take the value at 100 C for every
// temperature; the forest-water set the linear fit of FAO-56 (Allen et al.
// 1998, eq. 3-1), 2.501 - 0.002361 T MJ kg-1.
inline double latentHeatOfVaporisation(double, OriginalFormulas) { return kLatentHeat; }
inline double latentHeatOfVaporisation(double, ConservingFormulas) { return kLatentHeat; }
inline double latentHeatOfVaporisation(double t_celsius, ForestWaterFormulas)
{
    return 2.501e6 - 2361 * t_celsius;
}
