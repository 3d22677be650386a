// The forest-water formulas' frozen soil: each changing layer's water below
// its freezing point turns to ice with the latent heat of fusion, ice melts
// above 0 C, and the ice stays where it is: it does not flow, the roots
// cannot draw it, it takes room from infiltration and impedes the liquid
// water's flow.
#include <algorithm>
#include <cmath>

#include "io/NumberFormat.h"
#include "soil/Soil.h"

// The liquid water a layer at temperature t (K) can hold below freezing,
// kg m-2: the water whose potential psi = L_f (t - T_f) / t it is in
// equilibrium with (the freezing-point depression of Clapp and Hornberger
// soil, as CLM4.5's supercooled water, Niu and Yang 2006).
namespace {

double liquidAtTemperature(double t, double full, double psie, double b)
{
    if (t >= kFreezing)
        return full;
    const double psi = kLatentHeatOfFusion * (t - kFreezing) / t;  // J kg-1, negative
    if (psi >= psie)
        return full;
    return full * std::pow(psi / psie, -1 / b);
}

}  // namespace

void Soil::freezeAndThaw(ForestWaterFormulas)
{
    // The phase change keeps the layer's heat: what freezing releases warms
    // it, what melting takes cools it, towards the freezing point.
    for (int i = 0; i + 1 < layerCount(); ++i) {
        const double heat_capacity = Cv[i] * dz[i];  // J m-2 K-1
        if (T[i] < kFreezing) {
            const double most = liquidAtTemperature(T[i], _porosity * dz[i] * 1000, _psie, _b);
            const double excess = W[i] - std::min(most, W[i]);
            const double frozen = std::min(excess, heat_capacity * (kFreezing - T[i]) / kLatentHeatOfFusion);
            if (frozen > 0) {
                W[i] -= frozen;
                ice[i] += frozen;
                T[i] += frozen * kLatentHeatOfFusion / heat_capacity;
            }
        } else if (ice[i] > 0) {
            const double melted = std::min(ice[i], heat_capacity * (T[i] - kFreezing) / kLatentHeatOfFusion);
            ice[i] -= melted;
            W[i] += melted;
            T[i] -= melted * kLatentHeatOfFusion / heat_capacity;
        }
    }
}

// A frozen layer keeps its liquid: the floor that keeps every layer moist
// counts its ice.
double Soil::leastLiquid(double least, int i, ForestWaterFormulas) const
{
    return std::max(0.0, least - ice[i]);
}

// The ice impedance of CLM4.5 (Swenson et al. 2012): 10^(-6 F), F the
// layer's frozen share of its pores.
double Soil::impededConductivity(double k, int i, ForestWaterFormulas) const
{
    if (!(ice[i] > 0))
        return k;
    const double frozen = ice[i] / (_porosity * dz[i] * 1000);
    return k * std::pow(10.0, -6 * frozen);
}

void Soil::declareFrozenColumns(ForestWaterFormulas)
{
    const int n = layerCount();
    table.header("# " + std::to_string(n) + " columns of frozen share of water\n");
    for (int i = 0; i < n; ++i)
        table.custom([this, i](int) {
            const double total = W[i] + ice[i];
            return total > 0 ? ice[i] / total : 0.0;
        });
}

bool Soil::restoreFrozen(const std::vector<std::string> &fields, std::size_t first, ForestWaterFormulas)
{
    const std::size_t n = dz.size();
    if (fields.size() < first + n)
        return false;
    // The table's water content is the liquid's mean; the frozen share of the last row splits it.
    for (std::size_t i = 0; i < n; ++i) {
        const double share = std::clamp(leadingReal(fields[first + i]), 0.0, 0.999);
        ice[i] = W[i] * share / (1 - share);
    }
    return true;
}
