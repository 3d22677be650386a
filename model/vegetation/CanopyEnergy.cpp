#include "vegetation/CanopyEnergy.h"

#include <algorithm>
#include <cmath>

#include "physics/Constants.h"
#include "physics/Vapour.h"

namespace {

constexpr int kMaxIterations = 20;
// Newton steps above this (K) are cut to it: far from the solution the
// exponential humidity curve would send a full step too far.
constexpr double kLargestStep = 10;
// A step below this (K) ends the iteration: the fluxes are then taken on the
// tangent at the last point, whose error is a few thousandths of a W m-2 per
// hundred W m-2 of latent heat.
constexpr double kTolerance = 0.1;

// How a tissue's intercepted water behaves at the current point.
enum class Store { Free, Empty, Full };

}  // namespace

CanopyEnergyResult solveCanopyEnergy(const TissueExchange (&tissue)[2], const CanopyAirLinks &air, double dt)
{
    CanopyEnergyResult result;
    double t[2] = {tissue[0].temperature, tissue[1].temperature};
    bool active[2];
    for (int j = 0; j < 2; ++j)
        active[j] = tissue[j].capacity > 0;

    // The canopy air's heat balance is linear in the tissue temperatures.
    double heat_total = air.heat;
    for (int j = 0; j < 2; ++j)
        if (active[j])
            heat_total += tissue[j].heat;
    const double inverse_heat_total = 1 / heat_total;
    // The canopy air's temperature at the current tissue temperatures t.
    auto airTemperature = [&]() {
        double source = air.heat_source;
        for (int j = 0; j < 2; ++j)
            if (active[j])
                source += tissue[j].heat * t[j];
        return source * inverse_heat_total;
    };
    const double inverse_dt = 1 / dt;
    const double to_humidity = kWaterAirMassRatio / air.pressure;

    Store store[2] = {Store::Free, Store::Free};
    bool evaporating[2] = {true, true};
    for (int iteration = 1;; ++iteration) {
        double qs[2] = {0, 0}, slope[2] = {0, 0};
        for (int j = 0; j < 2; ++j) {
            if (!active[j])
                continue;
            // The caller knows the first point's pressure already.
            const double e = iteration == 1 ? tissue[j].saturation : saturationVapourPressureAtKelvin(t[j]);
            qs[j] = to_humidity * e;
            slope[j] = saturationHumiditySlope(qs[j], t[j]);
        }
        // Each tissue's vapour flux: conductance x (qs - qc) through the
        // parts that follow the humidity, plus a fixed amount where the
        // store is emptied or filled to its limit.
        double through[2] = {0, 0}, fixed[2] = {0, 0};
        double vapour_total = air.vapour, vapour_source = air.vapour_source;
        for (int j = 0; j < 2; ++j) {
            if (!active[j])
                continue;
            const TissueExchange &x = tissue[j];
            const double wet = evaporating[j] ? x.wet_vapour : x.dew_vapour;
            through[j] = (evaporating[j] ? x.dry_vapour : 0) + (store[j] == Store::Free ? wet : 0);
            if (store[j] == Store::Empty)
                fixed[j] = x.max_evaporation;
            if (store[j] == Store::Full)
                fixed[j] = -x.max_dew;
            vapour_total += through[j];
            vapour_source += through[j] * qs[j] + fixed[j];
        }
        const double inverse_vapour_total = 1 / vapour_total;
        const double qc = vapour_source * inverse_vapour_total;
        const double tc = airTemperature();

        // Residuals and the Jacobian of the two heat balances.
        double r[2] = {0, 0}, jac[2][2] = {{1, 0}, {0, 1}};
        for (int j = 0; j < 2; ++j) {
            if (!active[j])
                continue;
            const TissueExchange &x = tissue[j];
            const double evaporation = through[j] * (qs[j] - qc) + fixed[j];
            r[j] = x.capacity * (t[j] - x.temperature) * inverse_dt - x.net_radiation + x.heat * (t[j] - tc) +
                   kLatentHeat * evaporation;
            for (int k = 0; k < 2; ++k) {
                if (!active[k]) {
                    if (k != j)
                        jac[j][k] = 0;
                    continue;
                }
                const double heat = -x.heat * tissue[k].heat * inverse_heat_total;
                const double vapour = -through[j] * through[k] * slope[k] * inverse_vapour_total;
                jac[j][k] = heat + kLatentHeat * vapour;
                if (k == j)
                    jac[j][k] += x.capacity * inverse_dt + x.heat + kLatentHeat * through[j] * slope[j];
            }
        }
        const double inverse_det = 1 / (jac[0][0] * jac[1][1] - jac[0][1] * jac[1][0]);
        double step[2] = {-(jac[1][1] * r[0] - jac[0][1] * r[1]) * inverse_det,
                          -(jac[0][0] * r[1] - jac[1][0] * r[0]) * inverse_det};
        for (double &s : step)
            s = std::clamp(s, -kLargestStep, kLargestStep);

        // The fluxes on the tangent at the end of the step; the store's
        // limits and the direction of the vapour flux checked there.
        double dqc = 0;
        for (int k = 0; k < 2; ++k)
            dqc += through[k] * slope[k] * step[k] * inverse_vapour_total;
        bool settled = std::fabs(step[0]) < kTolerance && std::fabs(step[1]) < kTolerance;
        for (int j = 0; j < 2; ++j) {
            if (!active[j])
                continue;
            const TissueExchange &x = tissue[j];
            const double deficit = qs[j] - qc + slope[j] * step[j] - dqc;
            TissueFluxes &out = result.tissue[j];
            const double wet = evaporating[j] ? x.wet_vapour : x.dew_vapour;
            out.evaporation = store[j] == Store::Free ? wet * deficit : fixed[j];
            out.transpiration = evaporating[j] ? x.dry_vapour * deficit : 0;
            // Leave a fixed amount where the flux has turned back inside the limits.
            Store next = store[j];
            if (store[j] == Store::Empty && qs[j] - qc <= 0)
                next = Store::Free;
            if (store[j] == Store::Full && qs[j] - qc >= 0)
                next = Store::Free;
            if (store[j] == Store::Empty && wet * deficit < x.max_evaporation)
                next = Store::Free;
            if (store[j] == Store::Full && wet * deficit > -x.max_dew)
                next = Store::Free;
            if (out.evaporation > x.max_evaporation)
                next = Store::Empty;
            if (out.evaporation < -x.max_dew)
                next = Store::Full;
            const bool now_evaporating = deficit >= 0;
            if (next != store[j] || now_evaporating != evaporating[j])
                settled = false;
            store[j] = next;
            evaporating[j] = now_evaporating;
        }
        t[0] += step[0];
        t[1] += step[1];
        if (settled || iteration == kMaxIterations) {
            result.air_temperature = airTemperature();
            result.air_humidity = qc + dqc;
            result.iterations = iteration;
            for (int j = 0; j < 2; ++j) {
                TissueFluxes &out = result.tissue[j];
                out.temperature = t[j];
                if (!active[j])
                    continue;
                const TissueExchange &x = tissue[j];
                // A last point on a limit keeps the store within it.
                out.evaporation = std::clamp(out.evaporation, -x.max_dew, x.max_evaporation);
                out.sensible = x.heat * (t[j] - result.air_temperature);
                // What the tissue gained is what its fluxes leave it: the
                // balance of the step closes whatever the remaining error.
                out.heat_gain =
                    x.net_radiation - out.sensible - kLatentHeat * (out.evaporation + out.transpiration);
                out.temperature = x.temperature + out.heat_gain * dt / x.capacity;
            }
            return result;
        }
    }
}
