#include "vegetation/RadiationBalance.h"

#include <algorithm>
#include <cmath>

#include "vegetation/Plant.h"

namespace {
constexpr double kStefanBoltzmann = 5.6697e-8;
}

int RadiationBalance::subLayers(double lai, double sai) {
    const int n = static_cast<int>(std::max(lai, sai) / 0.1 + 1);
    return std::max(n, 10);
}

void RadiationBalance::transfer(const Plant& plant) {
    CanopyOptics o;
    o.lai = plant.lai();
    o.sai = plant.sai();
    o.cover = plant.cover_fraction();
    o.leaf_abs = plant.foliage._abs;
    o.leaf_refl = plant.foliage._refl;
    o.stem_abs = plant.stem._abs;
    o.stem_refl = plant.stem._refl;
    o.fem = plant._fem;
    o.t_foliage = plant.foliage.temperature;
    o.t_stem = plant.stem.temperature;
    transfer(o);
}

void RadiationBalance::transfer(const CanopyOptics& o) {
    foliage_visible_down = foliage_visible_up = foliage_net = stem_net = 0;

    if (visible_down < 0.1) {
        visible_transmitted_down = visible_transmitted_up = 0;
    } else {
        const int n = subLayers(o.lai, o.sai);
        visible_transmitted_down = (1 - o.cover) * visible_down;
        visible_transmitted_up = (1 - o.cover) * visible_up;
        double d = o.cover * visible_down;
        double u = o.cover * visible_up;
        const double af = o.leaf_abs * o.lai / n, rf = o.leaf_refl * o.lai / n;
        const double as = o.stem_abs * o.sai / n, rs = o.stem_refl * o.sai / n;

        // Each sweep passes all sub-layers before the next begins; light
        // reflected into the other stream is not swept again.
        for (int i = 0; i < n; ++i) {  // down through the foliage
            foliage_visible_down += d * af;
            foliage_net += d * af;
            u += d * rf;
            d = d - (d * rf + d * af);
        }
        for (int i = 0; i < n; ++i) {  // down through the stems
            stem_net += d * as;
            u += d * rs;
            d = d - (d * rs + d * as);
        }
        for (int i = 0; i < n; ++i) {  // up through the stems
            stem_net += u * as;
            d += u * rs;
            u = u - (u * rs + u * as);
        }
        for (int i = 0; i < n; ++i) {  // up through the foliage
            foliage_visible_up += u * af;
            foliage_net += u * af;
            d += u * rf;
            u = u - (u * rf + u * af);
        }
        visible_down = d;
        visible_up = u;
        visible_transmitted_down += d;
        visible_transmitted_up += u;
    }

    const double el = (1 - std::exp(-0.5 * o.fem * o.lai)) * o.cover;
    const double es = (1 - std::exp(-0.5 * o.fem * o.sai)) * o.cover;
    const double tf2 = o.t_foliage * o.t_foliage, ts2 = o.t_stem * o.t_stem;
    const double lf = kStefanBoltzmann * tf2 * tf2 * el;  // emission of the foliage per side
    const double ls = kStefanBoltzmann * ts2 * ts2 * es;  // emission of the stems per side
    const double ld = longwave_down, lu = longwave_up;
    longwave_transmitted_down = (1 - el - es + el * es) * ld + ls;
    foliage_net += el * ls - 2 * lf + el * ld + (1 - es) * el * lu;
    stem_net += es * lf - 2 * ls + (1 - el) * es * ld + es * lu;
    longwave_transmitted_up = (1 - es - el + el * es) * lu + lf;
}
