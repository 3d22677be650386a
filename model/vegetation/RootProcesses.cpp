// Per-step rates and pool update of a root compartment.
#include <cmath>

#include "driver/Site.h"
#include "vegetation/Root.h"

namespace {

constexpr double kCarbonPerMicromole = 1.2e-8;  // kgC per umol C
constexpr double kSecondsPerYear = 31536000;
constexpr double kGasConstantTimes298 = 2.477572;  // kJ mol-1

// The part of a canopy layer's net assimilation of this step that goes to the
// root compartment with allocation fraction `fraction` (kgC m-2).
double netAssimilationShare(const Plant& plant, double fraction, double dt)
{
    const Leaf& leaf = plant.foliage.leaf;
    const double allocation_total = plant._alloc1 + plant._alloc2 + plant._alloc3 + plant._alloc4;
    return (leaf.assimilation - leaf.dark_respiration) * fraction * dt * kCarbonPerMicromole / allocation_total;
}

}  // namespace

void Root::computeRates(const Site& site, double surface_temperature, double moisture_factor)
{
    // Turnover such that 1 % of the pool is left after the residence time.
    if (_dynamic != 0) {
        if (site._dt != turnover_dt_ || _rt != turnover_rt_) {
            turnover_share_ = 1 - std::exp(std::log(0.01) * site._dt / (_rt * kSecondsPerYear));
            turnover_dt_ = site._dt;
            turnover_rt_ = _rt;
        }
        mortality = _life * turnover_share_;
    } else {
        mortality = 0;
    }
    // Rates given at 298 K scaled to the soil temperature t by
    // exp(E (t - 298) / (t R 298)); both energies are usually the same.
    const double x = (surface_temperature - 298) / (surface_temperature * kGasConstantTimes298);
    const double respiration_factor = std::exp(_ere * x);
    const double decomposition_factor = _erd == _ere ? respiration_factor : std::exp(_erd * x);
    respiration = respiration_factor * _re25 * _life;
    decomposition = decomposition_factor * _rd25 * _dead * moisture_factor;
}

bool Root::update(Site& site)
{
    if (_dynamic != 0) {
        const double dt = site._dt;
        _life -= dt * respiration * kCarbonPerMicromole;
        _dead -= dt * decomposition * kCarbonPerMicromole;
        if (kind == Fine) {
            // Turned-over fine roots become coarse live carbon; the coarse
            // root has not been updated yet in this step.
            site.soil.coarse_root._life += mortality;
            _life -= mortality;
            _life += netAssimilationShare(site.tree, site.tree._alloc3, dt);
            if (site._type == 1) _life += netAssimilationShare(site.shrub, site.shrub._alloc3, dt);
        } else {
            _dead += mortality;
            _life += netAssimilationShare(site.tree, site.tree._alloc4, dt);
            if (site._type == 1) _life += netAssimilationShare(site.shrub, site.shrub._alloc4, dt);
        }
    }
    life_sum += _life;
    dead_sum += _dead;
    respiration_sum += respiration;
    decomposition_sum += decomposition;
    return true;
}
