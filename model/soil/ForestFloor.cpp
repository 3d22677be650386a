// The forest-water formulas' forest floor: the leaf litter the canopy layers
// keep on the soil, with its own water, and the sheltered air between the
// floor and the canopy air.
#include <algorithm>
#include <cmath>

#include "io/NumberFormat.h"
#include "physics/UnderCanopy.h"
#include "soil/Soil.h"

namespace {

// Leaf litter is about half carbon by dry mass.
constexpr double kDryMassPerCarbon = 2;

// The friction velocity above the canopy, held to the least the canopy's
// surface layer keeps (a layer not yet stepped has none).
double frictionVelocity(const CanopyToSoil &low)
{
    return low.friction_velocity > 0.1 ? low.friction_velocity : 0.1;
}

}  // namespace

SurfaceConductances Soil::floorConductances(const CanopyToSoil &low, ForestWaterFormulas)
{
    // The litter insulates the soil under snow too.
    litter_mass = kDryMassPerCarbon * low.litter_carbon;
    // Turbulence carries heat and vapour alike.
    const double g = underCanopyConductance(low.area_above, _rgh, frictionVelocity(low));
    return {g, g};
}

void Soil::exchangeOnLitter(const ForcingRecord &f, const CanopyToSoil &low, double u, bool wet, double dt,
                            double latent_heat, const SurfaceConductances &g)
{
    SkinPaths paths;
    paths.air = g;
    paths.litter_resistance = litterVapourResistance(low.litter_area, frictionVelocity(low));
    // The wet share of the litter evaporates at the potential rate, the
    // share growing as the two-thirds power of its water per capacity.
    const double capacity = _litcap * litter_mass;
    const double wet_share =
        capacity > 0 ? std::pow(std::clamp(litter_water / capacity, 0.0, 1.0), 2.0 / 3) : 0;
    paths.litter_vapour = f.rho * g.vapour * wet_share;
    exchangeAtSkin(f, low, u, wet, dt, latent_heat, paths);
}

void Soil::catchInLitter(ForestWaterFormulas)
{
    // Throughfall and snowmelt wet the litter first; what it cannot hold,
    // and what it holds above a capacity that shrank, passes to the soil.
    const double room = _litcap * litter_mass - litter_water;
    const double caught = std::min(pending_water, room);
    litter_water += caught;
    pending_water -= caught;
}

void Soil::declareLitterColumns(ForestWaterFormulas)
{
    table.value("# Litter water (kg m-2)\n", litter_water).role = "litter_water";
    table.average("# Litter evaporation (kg m-2 s-1)\n", litter_evaporation_sum_).role = "litter_evaporation";
}

bool Soil::restoreLitter(const std::vector<std::string> &fields, std::size_t first, ForestWaterFormulas)
{
    if (fields.size() < first + 1)
        return false;
    litter_water = std::max(leadingReal(fields[first]), 0.0);
    return true;
}
