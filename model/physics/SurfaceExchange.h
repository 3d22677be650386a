#pragma once
// Exchange of heat and vapour between a surface (a leaf, a stem, the soil) and
// the air around it, per unit of surface side, as velocities (m s-1).
#include <cmath>

#include "physics/Constants.h"
#include "physics/FormulaSets.h"

// Heat conductance of a surface of size `size` (m) in wind `wind` (m s-1) and
// air of density rho (kg m-3), from root = sqrt(wind / size); at least 0.01
// so that still air keeps a small exchange.
inline double heatConductanceOfRoot(double root, double rho)
{
    const double g = 0.135 * root * kMolarMassAir / rho;
    return g > 0.01 ? g : 0.01;
}

// Vapour conductance of the same surface; at least 0.01. The formula set
// gives the molar mass that turns mol m-2 s-1 into m s-1.
template <class Set> double vapourConductanceOfRoot(double root, double rho, Set)
{
    const double g = 0.147 * root * Set::kVapourMolarMass / rho;
    return g > 0.01 ? g : 0.01;
}

inline double heatConductance(double wind, double size, double rho)
{
    return heatConductanceOfRoot(std::sqrt(wind / size), rho);
}

template <class Set> double vapourConductance(double wind, double size, double rho, Set set)
{
    return vapourConductanceOfRoot(std::sqrt(wind / size), rho, set);
}

// Both conductances of one kind of surface in the air of a layer. A layer
// works them out once a step, after its surface layer is updated, and every
// process of the step reads them from there.
struct SurfaceConductances {
    double heat = 0.01;
    double vapour = 0.01;
};

template <class Set> SurfaceConductances surfaceConductances(double wind, double size, double rho, Set set)
{
    const double root = std::sqrt(wind / size);
    return {heatConductanceOfRoot(root, rho), vapourConductanceOfRoot(root, rho, set)};
}

// Vapour conductance of dry foliage per ground area: the stomata, already per
// ground area, in series with the boundary layers of both sides of every leaf
// (gv per leaf side, area the leaf area index). Zero without leaves.
inline double dryFoliageConductance(double stomatal, double gv, double area)
{
    if (!(area > 0))
        return 0;
    return 1 / (1 / stomatal + 1 / (2 * area * gv));
}
