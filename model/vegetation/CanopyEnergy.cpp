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

// The Newton iteration's state and its parts, each a piece of one iteration
// in the order the iteration takes them.
class CanopyEnergySolver {
public:
    CanopyEnergySolver(const TissueExchange (&tissue)[2], const CanopyAirLinks &air, double dt)
        : tissue_(tissue),
          air_(air),
          dt_(dt),
          inverse_dt_(1 / dt),
          to_humidity_(kWaterAirMassRatio / air.pressure),
          latent_heat_(air.latent_heat)
    {
        t_[0] = tissue[0].temperature;
        t_[1] = tissue[1].temperature;
        for (int j = 0; j < 2; ++j)
            active_[j] = tissue[j].capacity > 0;
        // The canopy air's heat balance is linear in the tissue temperatures.
        double heat_total = air.heat;
        for (int j = 0; j < 2; ++j)
            if (active_[j])
                heat_total += tissue[j].heat;
        inverse_heat_total_ = 1 / heat_total;
    }

    CanopyEnergyResult solve()
    {
        for (int iteration = 1;; ++iteration) {
            saturateAt(iteration);
            findVapourPaths();
            const double tc = airTemperature();
            findNewtonStep(tc);
            const bool settled = followTangent();
            t_[0] += step_[0];
            t_[1] += step_[1];
            if (settled || iteration == kMaxIterations)
                return finish(iteration);
        }
    }

private:
    // The canopy air's temperature at the current tissue temperatures t.
    double airTemperature() const
    {
        double source = air_.heat_source;
        for (int j = 0; j < 2; ++j)
            if (active_[j])
                source += tissue_[j].heat * t_[j];
        return source * inverse_heat_total_;
    }

    // Saturation humidity and its slope at each tissue's temperature.
    void saturateAt(int iteration)
    {
        qs_[0] = qs_[1] = slope_[0] = slope_[1] = 0;
        for (int j = 0; j < 2; ++j) {
            if (!active_[j])
                continue;
            // The caller knows the first point's pressure already.
            const double e = iteration == 1 ? tissue_[j].saturation : saturationVapourPressureAtKelvin(t_[j]);
            qs_[j] = to_humidity_ * e;
            slope_[j] = saturationHumiditySlope(qs_[j], t_[j]);
        }
    }

    // Each tissue's vapour flux: conductance x (qs - qc) through the parts
    // that follow the humidity, plus a fixed amount where the store is
    // emptied or filled to its limit; and the canopy air's humidity.
    void findVapourPaths()
    {
        through_[0] = through_[1] = fixed_[0] = fixed_[1] = 0;
        double vapour_total = air_.vapour, vapour_source = air_.vapour_source;
        for (int j = 0; j < 2; ++j) {
            if (!active_[j])
                continue;
            const TissueExchange &x = tissue_[j];
            const double wet = evaporating_[j] ? x.wet_vapour : x.dew_vapour;
            through_[j] = (evaporating_[j] ? x.dry_vapour : 0) + (store_[j] == Store::Free ? wet : 0);
            if (store_[j] == Store::Empty)
                fixed_[j] = x.max_evaporation;
            if (store_[j] == Store::Full)
                fixed_[j] = -x.max_dew;
            vapour_total += through_[j];
            vapour_source += through_[j] * qs_[j] + fixed_[j];
        }
        inverse_vapour_total_ = 1 / vapour_total;
        qc_ = vapour_source * inverse_vapour_total_;
    }

    // The residuals and the Jacobian of the two heat balances at the canopy
    // air temperature tc, and the bounded Newton step they give.
    void findNewtonStep(double tc)
    {
        double r[2] = {0, 0}, jac[2][2] = {{1, 0}, {0, 1}};
        for (int j = 0; j < 2; ++j) {
            if (!active_[j])
                continue;
            const TissueExchange &x = tissue_[j];
            const double evaporation = through_[j] * (qs_[j] - qc_) + fixed_[j];
            r[j] = x.capacity * (t_[j] - x.temperature) * inverse_dt_ - x.net_radiation +
                   x.heat * (t_[j] - tc) + latent_heat_ * evaporation;
            for (int k = 0; k < 2; ++k) {
                if (!active_[k]) {
                    if (k != j)
                        jac[j][k] = 0;
                    continue;
                }
                const double heat = -x.heat * tissue_[k].heat * inverse_heat_total_;
                const double vapour = -through_[j] * through_[k] * slope_[k] * inverse_vapour_total_;
                jac[j][k] = heat + latent_heat_ * vapour;
                if (k == j)
                    jac[j][k] += x.capacity * inverse_dt_ + x.heat + latent_heat_ * through_[j] * slope_[j];
            }
        }
        const double inverse_det = 1 / (jac[0][0] * jac[1][1] - jac[0][1] * jac[1][0]);
        step_[0] = -(jac[1][1] * r[0] - jac[0][1] * r[1]) * inverse_det;
        step_[1] = -(jac[0][0] * r[1] - jac[1][0] * r[0]) * inverse_det;
        for (double &s : step_)
            s = std::clamp(s, -kLargestStep, kLargestStep);
    }

    // The fluxes on the tangent at the end of the step; the store's limits
    // and the direction of the vapour flux checked there. True when the
    // iteration has settled.
    bool followTangent()
    {
        dqc_ = 0;
        for (int k = 0; k < 2; ++k)
            dqc_ += through_[k] * slope_[k] * step_[k] * inverse_vapour_total_;
        bool settled = std::fabs(step_[0]) < kTolerance && std::fabs(step_[1]) < kTolerance;
        for (int j = 0; j < 2; ++j) {
            if (!active_[j])
                continue;
            const TissueExchange &x = tissue_[j];
            const double deficit = qs_[j] - qc_ + slope_[j] * step_[j] - dqc_;
            TissueFluxes &out = result_.tissue[j];
            const double wet = evaporating_[j] ? x.wet_vapour : x.dew_vapour;
            out.evaporation = store_[j] == Store::Free ? wet * deficit : fixed_[j];
            out.transpiration = evaporating_[j] ? x.dry_vapour * deficit : 0;
            const Store next = nextStore(j, wet * deficit, out.evaporation);
            const bool now_evaporating = deficit >= 0;
            if (next != store_[j] || now_evaporating != evaporating_[j])
                settled = false;
            store_[j] = next;
            evaporating_[j] = now_evaporating;
        }
        return settled;
    }

    // How tissue j's store behaves next, from the free flux and the
    // evaporation on the tangent: a fixed amount is left where the flux has
    // turned back inside the limits.
    Store nextStore(int j, double free_flux, double evaporation) const
    {
        const TissueExchange &x = tissue_[j];
        Store next = store_[j];
        if (store_[j] == Store::Empty && qs_[j] - qc_ <= 0)
            next = Store::Free;
        if (store_[j] == Store::Full && qs_[j] - qc_ >= 0)
            next = Store::Free;
        if (store_[j] == Store::Empty && free_flux < x.max_evaporation)
            next = Store::Free;
        if (store_[j] == Store::Full && free_flux > -x.max_dew)
            next = Store::Free;
        if (evaporation > x.max_evaporation)
            next = Store::Empty;
        if (evaporation < -x.max_dew)
            next = Store::Full;
        return next;
    }

    CanopyEnergyResult finish(int iteration)
    {
        result_.air_temperature = airTemperature();
        result_.air_humidity = qc_ + dqc_;
        result_.iterations = iteration;
        for (int j = 0; j < 2; ++j) {
            TissueFluxes &out = result_.tissue[j];
            out.temperature = t_[j];
            if (!active_[j])
                continue;
            const TissueExchange &x = tissue_[j];
            // A last point on a limit keeps the store within it.
            out.evaporation = std::clamp(out.evaporation, -x.max_dew, x.max_evaporation);
            out.sensible = x.heat * (t_[j] - result_.air_temperature);
            // What the tissue gained is what its fluxes leave it: the
            // balance of the step closes whatever the remaining error.
            out.heat_gain =
                x.net_radiation - out.sensible - latent_heat_ * (out.evaporation + out.transpiration);
            out.temperature = x.temperature + out.heat_gain * dt_ / x.capacity;
        }
        return result_;
    }

    const TissueExchange (&tissue_)[2];
    const CanopyAirLinks &air_;
    const double dt_, inverse_dt_, to_humidity_, latent_heat_;
    double inverse_heat_total_ = 0;
    double t_[2];
    bool active_[2];
    Store store_[2] = {Store::Free, Store::Free};
    bool evaporating_[2] = {true, true};
    // The current point's saturation humidities and slopes, vapour paths and
    // canopy air humidity, and the Newton step with the humidity change it brings.
    double qs_[2] = {}, slope_[2] = {};
    double through_[2] = {}, fixed_[2] = {};
    double inverse_vapour_total_ = 0, qc_ = 0;
    double step_[2] = {}, dqc_ = 0;
    CanopyEnergyResult result_;
};

}  // namespace

CanopyEnergyResult solveCanopyEnergy(const TissueExchange (&tissue)[2], const CanopyAirLinks &air, double dt)
{
    return CanopyEnergySolver(tissue, air, dt).solve();
}
