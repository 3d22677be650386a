// The soil's two phases of every model step: `step` (surface exchange,
// infiltration, water flow, heat conduction, root rates) and `update` (apply
// the gains, draw transpiration, keep the water within its limits, advance the
// roots).
#include <cmath>

#include "driver/Site.h"
#include "soil/Soil.h"

namespace {

constexpr double kStefanBoltzmann = 5.6697e-8;  // W m-2 K-4
constexpr double kAirHeatCapacity = 1010;       // J kg-1 K-1
constexpr double kMolarMassAir = 0.028964;      // kg mol-1
constexpr double kMolarMassWater = 0.018016;    // kg mol-1
constexpr double kGravity = 9.8;                // m s-2
constexpr double kFreezing = 273.15;            // K

// Volumetric heat capacities (J m-3 K-1) and conductivities (W m-1 K-1).
constexpr double kCvWater = 4180000, kCvRootSolids = 2496000, kCvMineral = 2252500;
constexpr double kLambdaWater = 0.56, kLambdaMineral = 2.5, kLambdaAir = 0.024;
constexpr double kRootDensity = 1300;  // kg m-3 of root solids

// The lowest canopy layer above the soil: the shrub when it is stepped.
const Plant& lowestLayer(const Site& site) { return site._type == 1 ? site.shrub : site.tree; }

}  // namespace

bool Soil::step(Site& site, const ForcingRecord& f)
{
    const Plant& low = lowestLayer(site);
    const int n = layerCount();
    const double dt = site._dt;

    // Surface exchange with the canopy air of the lowest layer.
    double u;
    if (site._type == 1)
        u = surface_layer.zr > site.shrub._zbot ? site.shrub.surface_layer.u1 : site.shrub.surface_layer.u2;
    else
        u = site.tree.surface_layer.u2;

    const double ts = (T[0] + T[1]) / 2;
    surface_temperature = ts;
    const double ts2 = ts * ts;
    Gh[0] = (1 - _refl) * low.radiation.visible_transmitted_down + low.radiation.longwave_transmitted_down -
            kStefanBoltzmann * ts2 * ts2;

    // Conductance from the surface layer as the previous update left it.
    double gb = 0.135 * std::sqrt(surface_layer.u1 / _rgh) * kMolarMassAir / surface_layer.rho;
    if (gb < 0.01) gb = 0.01;
    // The original formulas raise the soil's side of this exchange further
    // than the canopy air's side of the same flux.
    if (site._physics == 0 && gb < 0.1) gb = 0.1;
    const double tc = low.Tc;
    const double sensible = f.rho * kAirHeatCapacity * gb * (ts - tc);
    Gh[0] -= sensible;
    surfaceLayerUpdate(surface_layer, u, 1, _rgh, f.rho, sensible, tc);

    pending_water = dt * low.interception.passedBelow();
    if (W[0] > 0 || pending_water > 0)
        surface_humidity = 0.622 * saturationVapourPressure(ts - kFreezing) / f.pressure;
    else
        surface_humidity = 0;

    if (ts > kFreezing) {
        double gv = 0.147 * std::sqrt(surface_layer.u1 / _rgh) * kMolarMassWater / surface_layer.rho;
        if (gv < 0.01) gv = 0.01;
        const double evaporation = (surface_humidity - low.qc) * gv * f.rho * dt;
        Fw[0] = -evaporation;
    } else {
        Fw[0] = 0;
    }

    if (pending_water > 0) {
        const double room = dz[0] * _porosity * 1000 - W[0];
        // What does not fit runs off and is not used again.
        W[0] += room > pending_water ? pending_water : room;
    }

    // One pass over the layers for water flow and heat conduction (neither
    // changes what the other reads). It works on local copies and plain
    // pointers: the arrays are all doubles, and through the members every
    // store would make the compiler reload every parameter.
    const double porosity = _porosity, psie = _psie, ks = _ks, b = _b, fcv = _fcv, fgh = _fgh;
    const double inverse_porosity = 1 / porosity;
    const double* const w = W.data();
    const double* const temperature = T.data();
    const LayerGeometry* const geometry = layer_geometry.data();
    double* const fw = Fw.data();
    double* const cv = Cv.data();
    double* const gh = Gh.data();

    // Roots hold water and solids that change the layers' heat capacity;
    // per unit of root fraction per metre of layer:
    const double root_mass =
        2 * (fine_root._life + fine_root._dead + coarse_root._life + coarse_root._dead);
    const double dmc = coarse_root._dmc;
    const double root_water_factor = root_mass * (1 - dmc) / dmc / 1000;
    const double root_solid_factor = root_mass / kRootDensity;

    double psi_above = 0;
    double resistance_above = 0;
    for (int i = 0; i < n; ++i) {
        const LayerGeometry& g = geometry[i];
        const double theta = w[i] * g.water_to_fraction;

        // Water flow; q is positive downward and uses the conductivity of the
        // lower layer.
        if (i == 1) {
            const double x = std::pow(theta, _pw);
            moisture_factor = x / (_kw + x);
        }
        // psi = _psie s^-b and k = _ks s^(2b+3), from one power of s.
        const double s = theta * inverse_porosity;
        const double s_b = std::pow(s, b);
        const double psi = psie / s_b;
        const double k = ks * s_b * s_b * (s * s * s);
        double drainage = 0;
        if (w[i] > 0.05 * porosity * 1000 * g.thickness) {
            drainage = dt * k * kGravity;
            fw[i] -= drainage;
        }
        if (i + 1 < n) fw[i + 1] = drainage;
        if (i >= 1) {
            const double q = -k * (psi - psi_above) * dt * g.inverse_flow_distance;
            fw[i - 1] -= q;
            fw[i] += q;
        }
        psi_above = psi;

        // Heat capacity and conduction.
        const double phi_rw = g.root_per_volume * root_water_factor;
        const double phi_r = g.root_per_volume * root_solid_factor;
        const double phi_m = 1 - porosity - phi_r - phi_rw;
        const double phi_a = porosity - theta;
        cv[i] = ((theta + phi_rw) * kCvWater + phi_r * kCvRootSolids + phi_m * kCvMineral) * fcv /
                (theta + phi_rw + phi_r + phi_m);
        const double aw = 0.92 * (theta + phi_rw), am = 0.54 * phi_m, aa = 1.75 * phi_a;
        // Half the layer's thickness over its conductivity lambda =
        // _fgh (0.56 aw + 2.5 am + 0.024 aa) / (aw + am + aa).
        const double resistance = 0.5 * g.thickness * (aw + am + aa) /
                                  (fgh * (kLambdaWater * aw + kLambdaMineral * am + kLambdaAir * aa));
        if (i >= 1) {
            const double t = (temperature[i - 1] - temperature[i]) / (resistance_above + resistance);
            gh[i - 1] -= t;
            gh[i] = t;
        }
        resistance_above = resistance;
    }

    fine_root.computeRates(site, surface_temperature, moisture_factor);
    coarse_root.computeRates(site, surface_temperature, moisture_factor);
    return true;
}

bool Soil::update(Site& site, const ForcingRecord& f)
{
    const int n = layerCount();
    const double dt = site._dt;
    double transpiration = site.tree.interception.transpiration();
    if (site._type == 1) transpiration += site.shrub.interception.transpiration();

    for (int i = 0; i + 1 < n; ++i) {
        W[i] += Fw[i] - R[i] * transpiration * dt;
        // Excess or deficit passes to the layer below unless that is the fixed
        // deepest layer, in which case it leaves the column.
        const double w_max = _porosity * dz[i] * 1000;
        const double w_min = 0.05 * w_max;
        const bool below_is_deepest = i + 2 == n;
        if (W[i] > w_max) {
            if (!below_is_deepest) W[i + 1] += W[i] - w_max;
            W[i] = w_max;
        } else if (W[i] < w_min) {
            if (!below_is_deepest) W[i + 1] -= w_min - W[i];
            W[i] = w_min;
        }
        // Gh is a flux (W m-2) and Cv a heat capacity per volume: the
        // layer's thickness turns the flux into a change of temperature. The
        // original formulas leave it out.
        if (site._physics != 0)
            T[i] += dt * Gh[i] / (Cv[i] * dz[i]);
        else
            T[i] += dt * Gh[i] / Cv[i];
        T_sum[i] += T[i] - kFreezing;
        W_sum[i] += W[i];
    }
    T_sum[n - 1] += T[n - 1] - kFreezing;
    W_sum[n - 1] += W[n - 1];
    flux_sum += Gh[0];

    if (T[0] > f.ta_k + 5)
        T[0] = f.ta_k + 5;
    else if (T[0] < f.ta_k - 5)
        T[0] = f.ta_k - 5;

    return fine_root.update(site) && coarse_root.update(site);
}
