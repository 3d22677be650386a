// Per-step rates and pool update of a root compartment.
#include <cmath>

#include "physics/Constants.h"
#include "physics/TemperatureResponse.h"
#include "soil/Root.h"

namespace {

// The part of a canopy layer's net assimilation of this step that goes to the
// root compartment with allocation fraction `fraction` (kgC m-2).
double netAssimilationShare(const RootAllocation &layer, double fraction, double dt)
{
    return layer.net_assimilation * fraction * dt * kCarbonPerMicromole / layer.total;
}

}  // namespace

void Root::computeRates(const SiteContext &site, double surface_temperature, double moisture_factor)
{
    mortality = _dynamic != 0 ? _life * turnover_.perStep(site._dt, _rt) : 0;
    // Rates given at 25 C scaled to the soil surface temperature; both
    // energies are usually the same.
    const double x = temperatureTerm(surface_temperature);
    const double respiration_factor = temperatureResponse(_ere, x);
    const double decomposition_factor = _erd == _ere ? respiration_factor : temperatureResponse(_erd, x);
    respiration = respiration_factor * _re25 * _life;
    decomposition = decomposition_factor * _rd25 * _dead * moisture_factor;
}

bool Root::update(const SiteContext &site, const CanopyToRoots &canopy, Root *turnover_receiver)
{
    if (_dynamic != 0) {
        const double dt = site._dt;
        _life -= dt * respiration * kCarbonPerMicromole;
        _dead -= dt * decomposition * kCarbonPerMicromole;
        if (kind == Fine) {
            // Turned-over fine roots become coarse live carbon; the coarse
            // root has not been updated yet in this step.
            turnover_receiver->_life += mortality;
            _life -= mortality;
            for (int i = 0; i < canopy.layers; ++i)
                _life += netAssimilationShare(canopy.layer[i], canopy.layer[i].fine, dt);
        } else {
            _dead += mortality;
            for (int i = 0; i < canopy.layers; ++i)
                _life += netAssimilationShare(canopy.layer[i], canopy.layer[i].coarse, dt);
        }
    }
    life_sum += _life;
    dead_sum += _dead;
    respiration_sum += respiration;
    decomposition_sum += decomposition;
    return true;
}
