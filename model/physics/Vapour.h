#pragma once
// Water vapour in air.
#include <cmath>

#include "physics/Constants.h"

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
