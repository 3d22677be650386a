// The soil's two phases of every model step: `step` (surface exchange,
// infiltration, water flow, heat conduction, root rates) and `update` (apply
// the gains, draw transpiration, keep the water within its limits, advance the
// roots).
#include <algorithm>
#include <cmath>

#include "physics/Constants.h"
#include "physics/FormulaSets.h"
#include "physics/Heat.h"
#include "physics/SurfaceExchange.h"
#include "physics/Vapour.h"
#include "soil/Soil.h"

namespace {

// Resistance (s m-1) of the soil's own surface to vapour: once the top
// millimetres dry, vapour diffuses up through them from the moist soil
// below, and the drier the top layer the deeper it comes from. Without it a
// forest floor under a closed canopy evaporates as freely as open water.
// The form of Sellers et al. (1992), from the top layer's saturation.
double soilSurfaceResistance(double saturation) { return std::exp(8.206 - 4.255 * saturation); }

}  // namespace

template <class Set>
bool Soil::step(SiteContext &context, const CanopyToSoil &canopy, const ForcingRecord &f, Set set)
{
    const double dt = context._dt;

    findRootZoneWater(set);
    // Surface exchange with the canopy air of the lowest layer.
    const double u = windAtSurface(canopy);
    upper_temperature = (T[0] + T[1]) / 2;
    pending_water = dt * canopy.water;
    pending_snow = dt * canopy.snow;
    receivePrecipitation(f, dt, set);
    const bool wet = W[0] > 0 || pending_water > 0;
    exchangeAtSurface(f, canopy, u, wet, dt, context.latent_heat, set);
    surface_heat = heatIntoFloor(set);
    meltThinSnow(dt, set);

    catchInLitter(set);
    infiltrate(dt);
    // Water flow and heat conduction between the layers (neither changes
    // what the other reads), then what the formula set solves over the step.
    flowBetweenLayers(dt, set);
    conductBetweenLayers(set);
    solveOverStep(dt, set);

    fine_root.computeRates(context, upper_temperature, moisture_factor);
    coarse_root.computeRates(context, upper_temperature, moisture_factor);
    return true;
}

void Soil::exchangeAtSurface(const ForcingRecord &f, const CanopyToSoil &low, double u, bool wet, double dt,
                             double, OriginalFormulas set)
{
    const double ts = upper_temperature;
    surface_temperature = ts;
    const double ts2 = ts * ts;
    Gh[0] = (1 - _refl) * low.visible_down + low.longwave_down - kStefanBoltzmann * ts2 * ts2;

    // Conductance from the surface layer as the previous update left it,
    // raised further than the canopy air's side of the same flux.
    double gb = heatConductance(surface_layer.u1, _rgh, surface_layer.rho);
    if (gb < 0.1)
        gb = 0.1;
    const double tc = low.air_temperature;
    sensible = f.rho * kAirHeatCapacity * gb * (ts - tc);
    Gh[0] -= sensible;
    surfaceLayerUpdate(surface_layer, u, 1, _rgh, f.rho, sensible, tc);

    surface_humidity = wet ? kWaterAirMassRatio * saturationVapourPressureAtKelvin(ts) / f.pressure : 0;
    // The water evaporates, but its heat of vaporisation stays in the soil.
    evaporation = 0;
    if (ts > kFreezing) {
        const double gv = vapourConductance(surface_layer.u1, _rgh, surface_layer.rho, set);
        const double water = (surface_humidity - low.air_humidity) * gv * f.rho * dt;
        Fw[0] = -water;
        evaporation = water / dt;
    } else {
        Fw[0] = 0;
    }
}

void Soil::infiltrate(double dt)
{
    runoff = 0;
    if (pending_water > 0) {
        const double room = dz[0] * _porosity * 1000 - W[0] - ice[0];
        // What does not fit runs off and is not used again.
        W[0] += room > pending_water ? pending_water : room;
        if (room < pending_water)
            runoff = (pending_water - room) / dt;
    }
}

// The passes over the layers work on local copies and plain pointers: the
// arrays are all doubles, and through the members every store would make the
// compiler reload every parameter.
template <class Set> void Soil::flowBetweenLayers(double dt, Set set)
{
    const int n = layerCount();
    const double porosity = _porosity, psie = _psie, ks = _ks, b = _b;
    const double inverse_porosity = 1 / porosity;
    const double *const w = W.data();
    const LayerGeometry *const geometry = layer_geometry.data();
    double *const fw = Fw.data();

    double psi_above = 0;
    double drained = 0;  // the last layer's drainage, which stays in the deepest layer
    for (int i = 0; i < n; ++i) {
        const LayerGeometry &g = geometry[i];
        const double theta = w[i] * g.water_to_fraction;
        // q is positive downward and uses the conductivity of the lower layer.
        if (i == 1) {
            const double x = std::pow(theta, _pw);
            moisture_factor = x / (_kw + x);
        }
        // psi = _psie s^-b and k = _ks s^(2b+3), from one power of s.
        const double s = theta * inverse_porosity;
        // The fixed deepest layer's water never changes: its power is kept.
        const double s_b = i + 1 < n ? std::pow(s, b) : deepest_power_(s, b);
        const double psi = psie / s_b;
        const double k = impededConductivity(ks * s_b * s_b * (s * s * s), i, set);
        double drainage = 0;
        const bool gravity = w[i] > 0.05 * porosity * 1000 * g.thickness;
        if (gravity) {
            drainage = dt * k * kGravity;
            fw[i] -= drainage;
        }
        keepFlowState(i, theta, psi, k, gravity, set);
        if (i + 1 < n)
            fw[i + 1] = drainage;
        drained = drainage;
        if (i >= 1 && (i + 1 < n || exchangesWithDeepest(set))) {
            const double q = -k * (psi - psi_above) * dt * g.inverse_flow_distance;
            fw[i - 1] -= q;
            fw[i] += q;
        }
        psi_above = psi;
        if (i == 0)
            top_potential = psi;
    }
    // The deepest layer's gain without its own drainage: what the column above lost into it.
    bottom_outflow = fw[n - 1] + drained;
}

void Soil::keepFlowState(int i, double theta, double psi, double k, bool gravity, ConservingFormulas)
{
    flow_theta_[i] = theta;
    flow_psi_[i] = psi;
    flow_k_[i] = k;
    flow_gravity_[i] = gravity ? 1 : 0;
}

template <class Set> void Soil::conductBetweenLayers(Set set)
{
    const int n = layerCount();
    const double porosity = _porosity, fcv = _fcv, fgh = _fgh;
    const double *const w = W.data();
    const double *const temperature = T.data();
    const LayerGeometry *const geometry = layer_geometry.data();
    double *const cv = Cv.data();
    double *const gh = Gh.data();

    // Roots hold water and solids that change the layers' heat capacity;
    // per unit of root fraction per metre of layer:
    const double root_mass = 2 * (fine_root._life + fine_root._dead + coarse_root._life + coarse_root._dead);
    const double dmc = coarse_root._dmc;
    const double root_water_factor = root_mass * (1 - dmc) / dmc / 1000;
    const double root_solid_factor = root_mass / kRootDensity;

    double resistance_above = 0;
    for (int i = 0; i < n; ++i) {
        const LayerGeometry &g = geometry[i];
        const double theta = w[i] * g.water_to_fraction;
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
            const double c = 1 / (resistance_above + resistance);
            const double t =
                conductedHeat(temperature[i - 1] - temperature[i], resistance_above + resistance, c, set);
            gh[i - 1] -= t;
            gh[i] = t;
            conductance[i] = c;
        }
        resistance_above = resistance;
        // The skin lies on the litter, which adds its own resistance.
        if (i == 0)
            top_conductance = 1 / (resistance + litterHeatResistance(set));
    }
}

void Soil::solveOverStep(double dt, ConservingFormulas)
{
    conductHeatImplicitly(dt);
    flowWaterImplicitly(dt, false);
}

void Soil::solveOverStep(double dt, ForestWaterFormulas)
{
    conductHeatImplicitly(dt);
    flowWaterImplicitly(dt, true);
}

void Soil::exchangeAtSurface(const ForcingRecord &f, const CanopyToSoil &low, double u, bool wet, double dt,
                             double latent_heat, ConservingFormulas set)
{
    // Conductances from the surface layer as the previous update left it.
    SkinPaths paths;
    paths.air = surfaceConductances(surface_layer.u1, _rgh, surface_layer.rho, set);
    exchangeAtSkin(f, low, u, wet, dt, latent_heat, paths);
}

void Soil::exchangeAtSkin(const ForcingRecord &f, const CanopyToSoil &low, double u, bool wet, double dt,
                          double latent_heat, const SkinPaths &paths)
{
    // The soil keeps the light reaching it less what it sent up to the
    // layer above, so no light is lost or made when the light changes.
    const double absorbed = low.visible_down - low.soil_reflected + low.longwave_down + low.nir_down;
    const SurfaceConductances &g = paths.air;
    const double tc = low.air_temperature, qc = low.air_humidity;
    const double heat = f.rho * kAirHeatCapacity * g.heat;  // W m-2 K-1
    // Vapour passes the soil's surface, then the air to the canopy air.
    const double saturation = W[0] * layer_geometry[0].water_to_fraction / _porosity;
    const double vapour = f.rho / (1 / g.vapour + soilSurfaceResistance(saturation) +
                                   paths.litter_resistance);  // kg m-2 s-1 per kg kg-1

    // Relative humidity of the air in the top layer's pores (Kelvin's
    // relation with the layer's water potential, as the last step's water
    // flow found it): 1 in moist soil, falling to nothing as the layer dries out.
    const double pore_humidity = wet ? poreRelativeHumidity(top_potential, upper_temperature) : 0;
    const double to_humidity =
        pore_humidity * kWaterAirMassRatio / f.pressure;  // from saturation vapour pressure

    // The skin emits what the canopy above received from it this step (at
    // the skin temperature the last step left): every watt leaving the soil
    // arrives, at any step length.
    const double emission = low.longwave_received;
    // The skin holds no heat: radiation, sensible and latent heat and the
    // conduction into the top layer balance at its temperature. One Newton
    // step from the last step's skin temperature finds it.
    const double open = paths.litter_vapour;
    const double to_saturated = kWaterAirMassRatio / f.pressure;
    const double t = skinTemperature(absorbed - emission, heat, vapour, to_humidity, open, to_saturated, tc,
                                     qc, latent_heat);
    surface_temperature = t;

    sensible = heat * (t - tc);
    surface_humidity = to_humidity * skin_saturation_(t);
    evaporation = t > kFreezing ? (surface_humidity - qc) * vapour : 0;
    Fw[0] = -evaporation * dt;
    litter_evaporation = 0;
    if (open > 0 && t > kFreezing) {
        // The litter gives what it holds at most; dew on it joins its water.
        const double saturated = to_saturated * skin_saturation_(t);
        litter_evaporation = std::min((saturated - qc) * open, litter_water / dt);
        litter_water = std::max(litter_water - litter_evaporation * dt, 0.0);
        evaporation += litter_evaporation;
    }
    // What the surface gains goes into the top layer; the water leaves with its heat of vaporisation.
    Gh[0] = absorbed - emission - sensible - latent_heat * evaporation;
    surfaceLayerUpdate(surface_layer, u, 1, _rgh, f.rho, sensible, tc);
}

double Soil::skinTemperature(double radiation, double heat, double vapour, double to_humidity, double open,
                             double to_saturated, double tc, double qc, double latent_heat)
{
    double t = upper_temperature;
    skin_conduction_ = skin_follows_ = skin_heat_ = skin_vapour_ = 0;
    if (top_conductance > 0) {
        t = surface_temperature;
        // Newton steps until one moves the skin less than a tenth of a
        // kelvin (the error left is then about a thousandth of that): with
        // short steps the first already does; a step of a whole record
        // starts far from the new balance.
        for (int iteration = 0; iteration < 8; ++iteration) {
            const double q = to_humidity * skin_saturation_(t);
            double e = t > kFreezing ? (q - qc) * vapour : 0;
            const double slope = t > kFreezing ? saturationHumiditySlope(q, t) : 0;
            double evaporating = vapour * slope;  // kg m-2 s-1 K-1
            double derivative = heat + latent_heat * vapour * slope + top_conductance;
            if (open > 0 && t > kFreezing) {
                const double saturated = to_saturated * skin_saturation_(t);
                const double open_slope = open * saturationHumiditySlope(saturated, t);
                e += (saturated - qc) * open;
                evaporating += open_slope;
                derivative += latent_heat * open_slope;
            }
            const double balance =
                radiation - heat * (t - tc) - latent_heat * e - (t - T[0]) * top_conductance;
            const double change = std::clamp(balance / derivative, -10.0, 10.0);
            t += change;
            skin_conduction_ = top_conductance;
            skin_follows_ = top_conductance / derivative;
            skin_heat_ = heat;
            skin_vapour_ = evaporating;
            if (std::fabs(change) < 0.1)
                break;
        }
    }
    return t;
}

void Soil::conductHeatImplicitly(double dt)
{
    // Unknown: each changing layer's change x[i]. Layer i gains
    //   Gh[i] + conductance[i] (x[i-1] - x[i]) - conductance[i+1] (x[i] - x[i+1])
    // and the top one also what the skin passes on of its own change: the
    // skin moves by skin_follows_ x[0], so the conduction from it falls by
    // skin_conduction_ (1 - skin_follows_) x[0]. One sweep down and one up
    // (tridiagonal; the fixed deepest layer does not change).
    const int m = layerCount() - 1;
    if (m < 1)
        return;
    // Before the first step has found the top layer's conductance, the skin
    // sits at the top layers' mean and passes on a fixed flux.
    const double top_loss = skin_conduction_ * (1 - skin_follows_);
    std::vector<double> &x = sweep_value_;  // m of the n rows setUpLayers sized
    std::vector<double> &factor = sweep_factor_;
    for (int i = 0; i < m; ++i) {
        const double above = i >= 1 ? conductance[i] : 0;
        const double below = conductance[i + 1];
        const double diagonal = Cv[i] * dz[i] / dt + above + below + (i == 0 ? top_loss : 0);
        // One division per layer: the sweep waits on each.
        const double inverse_pivot = 1 / (diagonal - (i >= 1 ? above * factor[i - 1] : 0));
        factor[i] = i + 1 < m ? below * inverse_pivot : 0;
        x[i] = (Gh[i] + (i >= 1 ? above * x[i - 1] : 0)) * inverse_pivot;
    }
    for (int i = m - 2; i >= 0; --i)
        x[i] += factor[i] * x[i + 1];
    for (int i = 0; i < m; ++i)
        Gh[i] = Cv[i] * dz[i] * x[i] / dt;

    // The skin's fluxes at its new temperature; what it conducts into the
    // top layer is what is left of its balance.
    const double skin_change = skin_follows_ * x[0];
    surface_temperature += skin_change;
    sensible += skin_heat_ * skin_change;
    evaporation += skin_vapour_ * skin_change;
    Fw[0] -= skin_vapour_ * skin_change * dt;
    surface_heat -= top_loss * x[0];
}

void Soil::flowWaterImplicitly(double dt, bool free_drainage)
{
    // F[i], the flow from layer i down to i + 1 (kg m-2 s-1), is gravity
    // k[i] g (where it runs) plus k[i+1] (psi[i] - psi[i+1]) / distance. At
    // the step's end F[i] + a[i] dtheta[i] + c[i] dtheta[i+1], with
    //   a[i] = dF/dtheta[i] = g dk[i]/dtheta + k[i+1] dpsi[i]/dtheta / distance >= 0,
    //   c[i] = dF/dtheta[i+1] = -k[i+1] dpsi[i+1]/dtheta / distance <= 0,
    // dk/dtheta = (2b + 3) k / theta and dpsi/dtheta = -b psi / theta. The
    // change x[i] of each changing layer's water (kg m-2) then solves
    //   x[i] - dt (a[i-1] wf[i-1] x[i-1] + c[i-1] wf[i] x[i] - a[i] wf[i] x[i] - c[i] wf[i+1] x[i+1]) = Fw[i],
    // wf the factor from kg m-2 to m3 m-3 and Fw[i] the change with the
    // step's start flows: one sweep down and one up. Every flow leaves one
    // layer and enters the next, so no water is made or lost; the deepest
    // layer, fixed, takes the last one's flow at the step's end.
    const int m = layerCount() - 1;
    if (m < 1)
        return;
    const double b = _b;
    auto downward = [&](int i, double &a, double &c) {
        const double theta = flow_theta_[i], below = flow_theta_[i + 1];
        // Into the deepest layer under free drainage only gravity flows.
        const double conduction = free_drainage && i + 2 == layerCount()
                                      ? 0
                                      : flow_k_[i + 1] * layer_geometry[i + 1].inverse_flow_distance;
        a = flow_gravity_[i] * kGravity * (2 * b + 3) * flow_k_[i] / theta -
            conduction * b * flow_psi_[i] / theta;
        c = conduction * b * flow_psi_[i + 1] / below;
    };
    std::vector<double> &x = sweep_value_;  // m of the n rows setUpLayers sized
    std::vector<double> &factor = sweep_factor_;
    double a_above = 0, c_above = 0;  // of the flow into layer i from above
    for (int i = 0; i < m; ++i) {
        double a, c;
        downward(i, a, c);
        const double wf = layer_geometry[i].water_to_fraction;
        const double lower = i >= 1 ? -dt * a_above * layer_geometry[i - 1].water_to_fraction : 0;
        const double upper = i + 1 < m ? dt * c * layer_geometry[i + 1].water_to_fraction : 0;
        const double diagonal = 1 + dt * wf * (a - c_above);
        const double inverse_pivot = 1 / (diagonal - (i >= 1 ? lower * factor[i - 1] : 0));
        factor[i] = upper * inverse_pivot;
        x[i] = (Fw[i] - (i >= 1 ? lower * x[i - 1] : 0)) * inverse_pivot;
        a_above = a;
        c_above = c;
    }
    for (int i = m - 2; i >= 0; --i)
        x[i] -= factor[i] * x[i + 1];
    for (int i = 0; i < m; ++i)
        Fw[i] = x[i];
    // What the last changing layer's change adds to its flow into the deepest.
    bottom_outflow += dt * a_above * layer_geometry[m - 1].water_to_fraction * x[m - 1];
}

template <class Set>
bool Soil::update(SiteContext &site, const CanopyToRoots &canopy, const ForcingRecord &f, Set set)
{
    const double drainage = applyGains(site._dt, canopy.transpiration, set);
    flux_sum += Gh[0];
    freezeAndThaw(set);
    addToBudgets(site.budget, drainage, site.latent_heat, set);
    T[0] = heldNearAir(set, T[0], f.ta_k);
    return fine_root.update(site, canopy, &coarse_root) && coarse_root.update(site, canopy);
}

template <class Set> double Soil::applyGains(double dt, double transpiration, Set set)
{
    const int n = layerCount();
    // Water leaving the column: into the fixed deepest layer, less what the
    // roots draw from that layer.
    double drainage = bottom_outflow - uptakeShare(n - 1, set) * transpiration * dt;
    for (int i = 0; i + 1 < n; ++i) {
        W[i] += Fw[i] - uptakeShare(i, set) * transpiration * dt;
        // Excess or deficit passes to the layer below unless that is the fixed
        // deepest layer, in which case it leaves the column.
        const double w_full = _porosity * dz[i] * 1000;
        const double w_max = w_full - iceIn(i, set);
        const double w_min = leastLiquid(0.05 * w_full, i, set);
        const bool below_is_deepest = i + 2 == n;
        if (W[i] > w_max) {
            if (below_is_deepest)
                drainage += W[i] - w_max;
            else
                W[i + 1] += W[i] - w_max;
            W[i] = w_max;
        } else if (W[i] < w_min) {
            if (below_is_deepest)
                drainage -= w_min - W[i];
            else
                W[i + 1] -= w_min - W[i];
            W[i] = w_min;
        }
        T[i] += warming(i, dt, set);
        T_sum[i] += T[i] - kFreezing;
        W_sum[i] += W[i];
    }
    T_sum[n - 1] += T[n - 1] - kFreezing;
    W_sum[n - 1] += W[n - 1];
    return drainage;
}

// Relative extractable water between the wilting point (-1500 J kg-1, 1.5
// MPa) and field capacity (-33 J kg-1), from the layer's water content
// through the retention curve psi = _psie (theta / porosity)^-b (Clapp and
// Hornberger 1978), weighted by the roots of the changing layers. The roots
// draw from each layer in proportion to their share there times what they
// can extract, none at or below wilting and none from the fixed deepest
// layer below the column; where no layer has any left (the leaves then
// transpire only at their minimum conductance) they draw by root fraction,
// so that no water is made.
void Soil::findRootZoneWater(ForestWaterFormulas)
{
    const int n = layerCount();
    const double wilting = _porosity * std::pow(-1500 / _psie, -1 / _b);
    const double field_capacity = _porosity * std::pow(-33 / _psie, -1 / _b);
    double total = 0;
    // The fixed deepest layer lies below the column: the roots draw nothing from it.
    uptake_share_[n - 1] = 0;
    for (int i = 0; i + 1 < n; ++i) {
        const double theta = W[i] * layer_geometry[i].water_to_fraction;
        const double extractable = std::clamp((theta - wilting) / (field_capacity - wilting), 0.0, 1.0);
        uptake_share_[i] = R[i] * extractable;
        total += uptake_share_[i];
    }
    const double changing_roots = 1 - R[n - 1];
    root_zone_water_ = total / changing_roots;
    for (int i = 0; i + 1 < n; ++i)
        uptake_share_[i] = total > 0 ? uptake_share_[i] / total : R[i] / changing_roots;
}

void Soil::addToBudgets(SiteBudget &budget, double drainage, double latent_heat, ConservingFormulas)
{
    evaporation_sum += evaporation;
    latent_sum += latent_heat * evaporation;
    budget.ground_heat += surface_heat;
    budget.evapotranspiration += evaporation;
    budget.runoff += runoff;
    budget.drainage += drainage;
}

#define CANOPIA_INSTANTIATE(Set)                                                               \
    template bool Soil::step(SiteContext &, const CanopyToSoil &, const ForcingRecord &, Set); \
    template bool Soil::update(SiteContext &, const CanopyToRoots &, const ForcingRecord &, Set);
CANOPIA_FORMULA_SETS(CANOPIA_INSTANTIATE)
#undef CANOPIA_INSTANTIATE
