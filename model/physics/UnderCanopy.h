#pragma once
// The forest floor's exchange with the canopy air under a canopy, and what
// the litter on the floor does to the vapour of the soil below it. A flat
// plate in the wind under the canopy would exchange far more freely than the
// sheltered air near the ground lets it.
#include <cmath>

// The transfer coefficient between the ground and the canopy air: that of
// bare ground of roughness z0 (m) under friction velocity ustar (m s-1),
// (k / a) (z0 ustar / nu)^-0.45, where the canopy leaves the floor open, and
// 0.004 under a dense canopy, weighted by the gaps e^-(L + S) of the
// canopy's leaf and stem area (m2 m-2).
inline double underCanopyTransferCoefficient(double area, double z0, double ustar)
{
    constexpr double von_karman = 0.4, a = 0.13, kinematic_viscosity = 1.5e-5, dense = 0.004;
    const double bare = von_karman / a * std::pow(z0 * ustar / kinematic_viscosity, -0.45);
    const double gaps = std::exp(-area);
    return bare * gaps + dense * (1 - gaps);
}

// The floor's conductance for heat and vapour to the canopy air, m s-1: the
// transfer coefficient times the friction velocity above the canopy.
inline double underCanopyConductance(double area, double z0, double ustar)
{
    return underCanopyTransferCoefficient(area, z0, ustar) * ustar;
}

// The litter's resistance to the vapour of the soil below it (s m-1): the
// dense-canopy transfer through a layer of litter of area index litter_area
// (m2 m-2), (1 - e^-L) / (0.004 ustar).
inline double litterVapourResistance(double litter_area, double ustar)
{
    return (1 - std::exp(-litter_area)) / (0.004 * ustar);
}
