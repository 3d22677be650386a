#pragma once
// Exchange of heat and vapour between a surface (a leaf, a stem, the soil) and
// the air around it, per unit of surface side, as velocities (m s-1).
#include <cmath>

#include "physics/Constants.h"

// Heat conductance of a surface of size `size` (m) in wind `wind` (m s-1) and
// air of density rho (kg m-3), from root = sqrt(wind / size); at least 0.01
// so that still air keeps a small exchange.
inline double heatConductanceOfRoot(double root, double rho)
{
    const double g = 0.135 * root * kMolarMassAir / rho;
    return g > 0.01 ? g : 0.01;
}

// The molar mass that turns a conductance in mol m-2 s-1 into m s-1 with
// the air's density: a mole of any gas in the air takes the air's molar
// volume, M_air / rho. The original formulas took water's molar mass for
// vapour, which makes every vapour conductance 38 % too small.
inline double vapourMolarMass(int physics) { return physics == 0 ? kMolarMassWater : kMolarMassAir; }

// Vapour conductance of the same surface; at least 0.01.
inline double vapourConductanceOfRoot(double root, double rho, int physics)
{
    const double g = 0.147 * root * vapourMolarMass(physics) / rho;
    return g > 0.01 ? g : 0.01;
}

inline double heatConductance(double wind, double size, double rho)
{
    return heatConductanceOfRoot(std::sqrt(wind / size), rho);
}

inline double vapourConductance(double wind, double size, double rho, int physics)
{
    return vapourConductanceOfRoot(std::sqrt(wind / size), rho, physics);
}

// Both conductances of one kind of surface in the air of a layer. A layer
// works them out once a step, after its surface layer is updated, and every
// process of the step reads them from there.
struct SurfaceConductances {
    double heat = 0.01;
    double vapour = 0.01;
};

inline SurfaceConductances surfaceConductances(double wind, double size, double rho, int physics)
{
    const double root = std::sqrt(wind / size);
    return {heatConductanceOfRoot(root, rho), vapourConductanceOfRoot(root, rho, physics)};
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
