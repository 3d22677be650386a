#include "physics/SurfaceLayer.h"

#include <cmath>

#include "physics/Constants.h"

namespace {

double atLeast(double value, double floor) { return value < floor ? floor : value; }

}  // namespace

void surfaceLayerSetUp(SurfaceLayer &layer, double h, double z2, double zr, double rho,
                       double vapour_per_heat, double start_vapour_conductance)
{
    layer = SurfaceLayer{};
    layer.d = 0.77 * h;
    layer.zm = 0.13 * h;
    layer.zh = 0.2 * layer.zm;
    layer.z1 = layer.d + layer.zm;
    layer.h = h;
    layer.z2 = z2;
    layer.zr = zr;
    layer.rho = rho;
    layer.ustar = 0.1;
    layer.vapour_per_heat = vapour_per_heat;
    layer.gH = 0.1;
    layer.gV = start_vapour_conductance;
    layer.u1 = 1.0;
    layer.log_zr_zm = std::log((zr - layer.d) / layer.zm);
    layer.log_h_zm = std::log((h - layer.d) / layer.zm);
    layer.log_zr_zh = std::log((zr - layer.d) / layer.zh);
}

void surfaceLayerUpdate(SurfaceLayer &s, double u, double c, double w, double rho, double H, double T)
{
    s.rho = rho;
    const double cover = c < 0.1 ? 0.1 : c;

    // Stability from the previous friction velocity; 3.92 = 0.4 * 9.8 and
    // kAirHeatCapacity is that of air at constant pressure.
    const double zeta = -3.92 * s.z1 * H / (s.ustar * s.ustar * s.ustar * rho * kAirHeatCapacity * T);
    double psi_m, psi_h;
    if (zeta >= 0) {
        psi_m = psi_h = 6 * std::log(1 + zeta);
    } else {
        psi_h = -2 * std::log((1 + std::sqrt(1 - 16 * zeta)) * 0.5);
        psi_m = 0.6 * psi_h;
    }

    const double Lm = s.log_zr_zm + psi_m;
    s.ustar = atLeast(0.4 * u / Lm, 0.1);
    s.uh = atLeast(s.ustar / 0.4 * (s.log_h_zm + psi_m), 0.1);
    if (cover != s.profile_cover || w != s.profile_size) {
        s.lm = atLeast(std::pow(6 * w * w * s.h / (cover * 3.1415926), 0.333333), 0.1);
        const double a = std::sqrt(0.2 * cover * s.h / s.lm);
        s.u1_per_uh = std::exp(a * (s.z1 / s.h - 1));
        s.u2_per_uh = std::exp(a * (s.z2 / s.h - 1));
        s.profile_cover = cover;
        s.profile_size = w;
    }
    s.u1 = atLeast(s.uh * s.u1_per_uh, 0.1);
    s.u2 = atLeast(s.uh * s.u2_per_uh, 0.1);
    const double D = atLeast((s.log_zr_zh + psi_h) * Lm, 0.1);
    s.gH = atLeast(0.16 * s.u1 / D, 0.1);
    s.gV = s.vapour_per_heat * s.gH;
}
