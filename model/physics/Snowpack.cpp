// The snowpack's processes, each as land models commonly write it
// (docs/model.md lists the references).
#include "physics/Snowpack.h"

#include <algorithm>
#include <cmath>

namespace {

// Saturation vapour pressure over ice (kPa) at t K and its slope (kPa K-1):
// the Magnus form with Buck's (1981) coefficients for ice.
double iceSaturation(double t)
{
    return 0.61115 * std::exp(22.452 * (t - kFreezing) / (t - kFreezing + 272.55));
}
double iceSaturationSlope(double t, double e)
{
    const double d = t - kFreezing + 272.55;
    return e * 22.452 * 272.55 / (d * d);
}

// Below this much ice a pack is gone: the soil melts what is left.
constexpr double kLeastIce = 1e-6;  // kg m-2
// Density towards which wet snow settles, kg m-3.
constexpr double kWetMaxDensity = 450;
constexpr double kFirnDensity = 550;

}  // namespace

double iceSaturationVapourPressure(double t_kelvin) { return iceSaturation(t_kelvin); }

double Snowpack::snowFraction(double ta, const SnowParameters &p)
{
    if (!(p.rain_snow_range > 0))
        return ta < p.rain_snow_temperature ? 1 : 0;
    return std::clamp(0.5 - (ta - p.rain_snow_temperature) / p.rain_snow_range, 0.0, 1.0);
}

// Hedstrom and Pomeroy (1998).
double Snowpack::freshDensity(double ta) { return 67.92 + 51.25 * std::exp((ta - kFreezing) / 2.59); }

// BATS (Dickinson et al. 1993): the visible albedo of new snow falls by a
// fifth as its surface ages.
double Snowpack::albedo(const SnowParameters &p) const
{
    return p.fresh_albedo * (1 - 0.2 * age / (1 + age));
}

// BATS: the near-infrared albedo falls by half as the surface ages (its
// grains grow, and ice absorbs the near-infrared far more than the visible).
double Snowpack::nearInfraredAlbedo(const SnowParameters &p) const
{
    return p.fresh_nir_albedo * (1 - 0.5 * age / (1 + age));
}

double Snowpack::heatContent() const
{
    return heatCapacity() * (temperature - kFreezing) + kLatentHeatOfFusion * liquid;
}

// Jordan (1991), from the pack's density.
double Snowpack::conductivity() const
{
    const double rho = depth > 0 ? water() / depth : 100;
    return kLambdaSnowAir + (7.75e-5 * rho + 1.105e-6 * rho * rho) * (kLambdaIce - kLambdaSnowAir);
}

void Snowpack::receive(double snow, double rain, double ta)
{
    if (snow > 0) {
        const double t_new = std::min(ta, kFreezing);
        if (!present()) {
            temperature = skin_temperature = t_new;
            age = 0;
        }
        // The new snow brings its own heat: the pack takes their mixed temperature.
        const double c = heatCapacity(), c_new = kIceHeatCapacity * snow;
        temperature = (c * temperature + c_new * t_new) / (c + c_new);
        ice += snow;
        depth += snow / freshDensity(ta);
        // BATS: 10 kg m-2 of new snow renews the surface (CLM's form per step).
        age = std::max(0.0, age * (1 - 0.1 * snow));
    }
    liquid += rain;
}

void Snowpack::step(const SnowExchange &x, double dt, const SnowParameters &p)
{
    const double ls = x.latent_heat + kLatentHeatOfFusion;
    const double k = conductivity();
    const double k_skin = k / (0.5 * depth);  // skin to the pack's middle

    // The skin holds no heat: radiation, sensible and latent heat and the
    // conduction into the pack balance at its temperature, which cannot rise
    // above melting (the rest of the balance then melts the pack).
    auto humidity = [&](double t) { return kWaterAirMassRatio * iceSaturation(t) / x.pressure; };
    double t = std::min(skin_temperature, kFreezing);
    double dq = 0, derivative = x.heat + k_skin;
    for (int iteration = 0; iteration < 8; ++iteration) {
        const double e = iceSaturation(t);
        const double q = kWaterAirMassRatio * e / x.pressure;
        dq = kWaterAirMassRatio * iceSaturationSlope(t, e) / x.pressure;
        const double balance = x.radiation - x.heat * (t - x.air_temperature) -
                               ls * (q - x.air_humidity) * x.vapour - k_skin * (t - temperature);
        derivative = x.heat + ls * x.vapour * dq + k_skin;
        const double change = std::clamp(balance / derivative, -10.0, 10.0);
        t += change;
        if (std::fabs(change) < 0.01)
            break;
    }
    // The pack's temperature by backward Euler, the soil's side held at its
    // step's start. Below melting the skin moves by `follows` of the pack's
    // change (its conduction into the pack falls by `coupling` per kelvin);
    // a skin that would pass melting stays there, and the pack takes the
    // whole balance.
    auto fluxesAt = [&](double ts) {
        sensible = x.heat * (ts - x.air_temperature);
        sublimation = (humidity(ts) - x.air_humidity) * x.vapour;
        return x.radiation - sensible - ls * sublimation;
    };
    const double c = heatCapacity();
    const double k_soil = x.soil_conductance > 0 ? 1 / (0.5 * depth / k + 1 / x.soil_conductance) : 0;
    const double soil_side = k_soil * (temperature - x.soil_temperature);
    bool at_melting = t >= kFreezing;
    double into = 0, change = 0;
    if (!at_melting) {
        const double follows = k_skin / derivative;
        const double coupling = k_skin * (1 - follows);
        into = fluxesAt(t);
        change = (into - soil_side) * dt / (c + dt * (coupling + k_soil));
        if (t + follows * change < kFreezing) {
            t += follows * change;
            sensible += x.heat * follows * change;
            sublimation += x.vapour * dq * follows * change;
            into -= coupling * change;
        } else {
            at_melting = true;
        }
    }
    if (at_melting) {
        t = kFreezing;
        into = fluxesAt(t);
        change = (into - soil_side) * dt / (c + dt * k_soil);
    }
    temperature += change;
    into_soil = k_soil * (temperature - x.soil_temperature);
    // A pack cannot sublime more than it holds: the heat the rest would have
    // taken passes through it into the soil.
    const double most = water() / dt;
    if (sublimation > most) {
        into += ls * (sublimation - most);
        into_soil += ls * (sublimation - most);
        sublimation = most;
    }
    skin_temperature = t;
    skin_humidity = humidity(t);
    latent = ls * sublimation;
    into_pack = into;

    // Sublimation takes ice, then liquid (deposition adds ice), at the
    // pack's temperature.
    const double sublimed = sublimation * dt;
    const double from_ice = std::min(ice, sublimed);
    const double from_liquid = std::min(liquid, sublimed - from_ice);
    sublimed_heat =
        (kIceHeatCapacity * from_ice + kWaterHeatCapacity * from_liquid) * (temperature - kFreezing) +
        kLatentHeatOfFusion * from_liquid;
    ice -= from_ice;
    liquid -= from_liquid;
    outflow = 0;
    changePhase(dt);
    compact(dt, p.max_density);
    // BATS ageing: faster near melting, with a constant part for dirt.
    const double r1 = std::exp(5000 * (1 / 273.16 - 1 / std::min(t, kFreezing)));
    age += 1e-6 * (r1 + std::min(1.0, std::pow(r1, 10)) + 0.3) * dt;
    if (ice < kLeastIce) {
        vanish(dt);
        return;
    }
    // What the pack cannot hold drains to the soil (at melting: liquid
    // water and ice lie together only there).
    const double held = p.holding * ice;
    if (liquid > held) {
        outflow += liquid - held;
        liquid = held;
    }
}

double Snowpack::meltOnSoil(double heat, double dt)
{
    sensible = sublimation = latent = into_pack = into_soil = sublimed_heat = 0;
    melt = 0;
    outflow = 0;
    double used = 0;
    if (ice > 0 && heat > 0) {
        const double cold = heatCapacity() * (kFreezing - temperature);
        if (cold > 0) {
            const double warming = std::min(cold, heat);
            temperature += warming / heatCapacity();
            used += warming;
        }
        if (heat > used && temperature >= kFreezing) {
            temperature = kFreezing;
            const double melted = std::min(ice, (heat - used) / kLatentHeatOfFusion);
            used += melted * kLatentHeatOfFusion;
            const double before = ice;
            ice -= melted;
            liquid += melted;
            depth *= ice / before;
            melt = melted / dt;
        }
    }
    // What melted, and the rain the thin snow never held, soaks the soil.
    outflow = liquid;
    liquid = 0;
    if (!(ice > 0)) {
        ice = depth = 0;
        temperature = kFreezing;
        age = 0;
    }
    return used;
}

void Snowpack::changePhase(double dt)
{
    const double c = heatCapacity();
    const double sensible_heat = c * (temperature - kFreezing);  // J m-2 above (or below) melting
    double melted = 0;
    if (sensible_heat > 0 && ice > 0)
        melted = std::min(ice, sensible_heat / kLatentHeatOfFusion);
    else if (sensible_heat < 0 && liquid > 0)
        melted = -std::min(liquid, -sensible_heat / kLatentHeatOfFusion);
    ice -= melted;
    liquid += melted;
    const double c_after = heatCapacity();
    temperature =
        c_after > 0 ? kFreezing + (sensible_heat - melted * kLatentHeatOfFusion) / c_after : kFreezing;
    melt = melted / dt;
}

// Verseghy (1991): the density relaxes towards its maximum with an e-folding
// time of 100 hours.
void Snowpack::compact(double dt, double max_density)
{
    if (!(depth > 0) || ice <= 0)
        return;
    const double rho_max = liquid > 0 ? std::max(kWetMaxDensity, max_density) : max_density;
    // Ice taken or added at the surface (sublimation, deposition) changes
    // the mass, not the depth: a pack denser than settling makes it is held
    // at the density of firn.
    double rho = std::min(water() / depth, kFirnDensity);
    if (rho < rho_max)
        rho = (rho - rho_max) * std::exp(-0.01 * dt / 3600) + rho_max;
    depth = water() / rho;
}

// The last of the pack goes to the soil: its liquid as outflow, its ice
// melted by heat the soil gives (negative into_soil).
void Snowpack::vanish(double dt)
{
    into_soil += (heatCapacity() * (temperature - kFreezing) - kLatentHeatOfFusion * ice) / dt;
    melt += ice / dt;
    outflow += ice + liquid;
    ice = liquid = depth = 0;
    temperature = kFreezing;
    age = 0;
}
