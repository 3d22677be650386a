#include "vegetation/RadiationBalance.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "physics/Constants.h"
#include "vegetation/Plant.h"

// What a stream loses and keeps in one sweep through n sub-layers, each of
// which absorbs the fraction a and reflects the fraction r of what reaches it.
// The stream reaching sub-layer k is q^k of what entered (q = 1 - r - a), so
// the sweep passes on q^n and takes a and r times 1 + q + ... + q^(n-1) out.
// Both are built by doubling the count of sub-layers bit by bit. The sum is
// formed directly, not as (1 - q^n) / (a + r), which would lose the digits of
// a and r in thin layers, where q rounds to nearly 1.
SubLayerSweep::SubLayerSweep(double a, double r, int n)
{
    const double q = 1 - r - a;
    double power = 1, sum = 0;  // q^m and 1 + q + ... + q^(m-1), from m = 0
    int bit = 1;
    while (bit <= n / 2)
        bit <<= 1;
    for (; bit > 0; bit >>= 1) {
        sum *= 1 + power;  // m -> 2m
        power *= power;
        if (n & bit) {  // m -> m + 1
            sum = 1 + q * sum;
            power *= q;
        }
    }
    absorbed = a * sum;
    reflected = r * sum;
    passed = power;
}

const SubLayerSweep &RadiationBalance::SweepCache::operator()(double a, double r, int n)
{
    if (!(a == a_ && r == r_ && n == n_)) {
        sweep_ = SubLayerSweep(a, r, n);
        a_ = a;
        r_ = r;
        n_ = n;
    }
    return sweep_;
}

int RadiationBalance::subLayers(double lai, double sai)
{
    const double n = std::max(lai, sai) / 0.1 + 1;
    // An area beyond any plant (a typing error in a leaf-area line) still
    // gives a count that an int holds.
    if (!(n < std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (n < 10)
        return 10;
    return static_cast<int>(n);
}

CanopyOptics RadiationBalance::opticsOf(const Plant &plant)
{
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
    return o;
}

LayerEmission RadiationBalance::transferStreams(const CanopyOptics &o)
{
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

        // Four sweeps, each through all n sub-layers before the next begins:
        // down through the foliage, down through the stems, up through the
        // stems, up through the foliage. Light reflected into the other
        // stream is not swept again. Each sweep's sub-layer contributions are
        // summed at once (SubLayerSweep), and kept while the areas stay.
        const SubLayerSweep &foliage = foliage_sweep_(af, rf, n);
        const SubLayerSweep &stems = stem_sweep_(as, rs, n);
        foliage_visible_down = d * foliage.absorbed;
        u += d * foliage.reflected;
        d *= foliage.passed;
        stem_net = d * stems.absorbed;
        u += d * stems.reflected;
        d *= stems.passed;
        stem_net += u * stems.absorbed;
        d += u * stems.reflected;
        u *= stems.passed;
        foliage_visible_up = u * foliage.absorbed;
        d += u * foliage.reflected;
        u *= foliage.passed;
        foliage_net = foliage_visible_down + foliage_visible_up;
        visible_down = d;
        visible_up = u;
        visible_transmitted_down += d;
        visible_transmitted_up += u;
    }

    const double el = (1 - leaf_exp_(-0.5 * o.fem * o.lai)) * o.cover;
    const double es = (1 - stem_exp_(-0.5 * o.fem * o.sai)) * o.cover;
    const double tf2 = o.t_foliage * o.t_foliage, ts2 = o.t_stem * o.t_stem;
    const double lf = kStefanBoltzmann * tf2 * tf2 * el;  // emission of the foliage per side
    const double ls = kStefanBoltzmann * ts2 * ts2 * es;  // emission of the stems per side
    const double ld = longwave_down, lu = longwave_up;
    longwave_transmitted_down = (1 - el - es + el * es) * ld + ls;
    foliage_net += el * ls - 2 * lf + el * ld + (1 - es) * el * lu;
    stem_net += es * lf - 2 * ls + (1 - el) * es * ld + es * lu;
    longwave_transmitted_up = (1 - es - el + el * es) * lu + lf;
    return {el, es, lf, ls};
}
