#pragma once
// Aerodynamics of one rough surface (a canopy layer or the soil): its heights,
// the wind at three levels inside the layer and the conductances between the
// exchange height and the reference height, with a stability correction that
// lags one model step behind the sensible heat flux.

struct SurfaceLayer {
    double d = 0;      // zero-plane displacement height, m
    double zm = 0;     // roughness length for momentum, m
    double zh = 0;     // roughness length for heat, m
    double z1 = 0;     // exchange height d + zm, m
    double h = 0;      // height of the roughness elements, m
    double z2 = 0;     // lower height inside the layer, m
    double zr = 0;     // reference height of the driving wind, m
    double gH = 0;     // conductance for heat between z1 and zr, m s-1
    double gV = 0;     // conductance for vapour, vapour_per_heat gH, m s-1
    double u1 = 0;     // wind at z1, m s-1
    double uh = 0;     // wind at h, m s-1
    double u2 = 0;     // wind at z2, m s-1
    double ustar = 0;  // friction velocity (previous value feeds the stability), m s-1
    double rho = 0;    // air density last passed in, kg m-3
    double lm = 0;     // mixing length of the in-canopy wind profile, m
    // Turbulence carries heat and vapour alike: one conductance in m s-1 for
    // both. The original formulas scale the vapour's by kWaterAirMassRatio.
    double vapour_per_heat = 1;

    // What the fixed heights give, kept by the set-up so that the update of
    // every model step does not take the same logarithms again.
    double log_zr_zm = 0;  // ln((zr - d) / zm)
    double log_h_zm = 0;   // ln((h - d) / zm)
    double log_zr_zh = 0;  // ln((zr - d) / zh)
    // The in-canopy profile depends only on the cover and the element size,
    // which change rarely (never for the soil): the last ones and what they gave.
    double profile_cover = -1;  // no profile yet
    double profile_size = -1;
    double u1_per_uh = 0;  // exp(a (z1 / h - 1))
    double u2_per_uh = 0;  // exp(a (z2 / h - 1))
};

// Heights from the element height h, the lower height z2 and the reference
// height zr; start values for the first update, with the vapour conductance
// per heat conductance and the start's vapour conductance (m s-1).
void surfaceLayerSetUp(SurfaceLayer &layer, double h, double z2, double zr, double rho,
                       double vapour_per_heat, double start_vapour_conductance);

// The same with the formula set's vapour conductances.
template <class Set>
void surfaceLayerSetUp(SurfaceLayer &layer, double h, double z2, double zr, double rho, Set)
{
    surfaceLayerSetUp(layer, h, z2, zr, rho, Set::kVapourPerHeat, Set::kStartVapourConductance);
}

// One update from the wind u at zr, cover index c, element size w (m), air
// density rho, sensible heat flux H (W m-2) and air temperature T (K).
void surfaceLayerUpdate(SurfaceLayer &layer, double u, double c, double w, double rho, double H, double T);
