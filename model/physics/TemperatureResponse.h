#pragma once
// The temperature response of a rate given at 25 C: the rate at T (K) is the
// rate at 298 K times exp(E (T - 298) / (298 R T)), with E the activation
// energy in kJ mol-1 and 298 R = 2.477572 kJ mol-1.
#include <cmath>

#include "physics/Constants.h"

// (T - 298) / (298 R T): the part of the exponent that every rate shares, so
// that rates at the same temperature compute it once.
inline double temperatureTerm(double t_kelvin)
{
    return (t_kelvin - 298) / (kGasConstantTimes298 * t_kelvin);
}

// The factor exp(E x) from the shared term x = temperatureTerm(T).
inline double temperatureResponse(double activation_energy, double term)
{
    return std::exp(activation_energy * term);
}

// The same factor with E multiplied into the numerator before the division,
// the order in which the leaf litter has always been computed (it differs
// from temperatureResponse in the last bit, and the tables keep every bit).
inline double temperatureResponseEnergyFirst(double activation_energy, double t_kelvin)
{
    return std::exp(activation_energy * (t_kelvin - 298) / (kGasConstantTimes298 * t_kelvin));
}
