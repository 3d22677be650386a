#include "vegetation/RadiationBalance.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "physics/Constants.h"
#include "physics/SunPosition.h"
#include "vegetation/CanopySnow.h"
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
    o.leaf_nir_abs = plant.foliage._nirabs;
    o.leaf_nir_refl = plant.foliage._nirrefl;
    o.stem_nir_abs = plant.stem._nirabs;
    o.stem_nir_refl = plant.stem._nirrefl;
    o.fem = plant._fem;
    o.clumping = plant._clump;
    o.t_foliage = plant.foliage.temperature;
    o.t_stem = plant.stem.temperature;
    return o;
}

double diffuseGapFraction(double clumping, double area)
{
    // Simpson's rule over mu in 0..1; the integrand and all its derivatives
    // vanish at mu = 0, so 64 intervals give some seven digits.
    constexpr int kIntervals = 64;
    const double depth = 0.5 * clumping * area;
    double sum = 0;
    for (int i = 1; i <= kIntervals; ++i) {
        const double mu = static_cast<double>(i) / kIntervals;
        const double weight = i == kIntervals ? 1 : (i % 2 == 1 ? 4 : 2);
        sum += weight * mu * std::exp(-depth / mu);
    }
    return 2 * sum / (3 * kIntervals);
}

const CanopyOptics &RadiationBalance::underSnow(const CanopyOptics &o, ForestWaterFormulas)
{
    if (!(o.snow_cover > 0))
        return o;
    const double f = std::min(o.snow_cover, 1.0), bare = 1 - f;
    snowy_ = o;
    snowy_.leaf_abs = bare * o.leaf_abs + f * CanopySnow::kVisibleAbsorptance;
    snowy_.leaf_refl = bare * o.leaf_refl + f * CanopySnow::kVisibleReflectance;
    snowy_.stem_abs = bare * o.stem_abs + f * CanopySnow::kVisibleAbsorptance;
    snowy_.stem_refl = bare * o.stem_refl + f * CanopySnow::kVisibleReflectance;
    return snowy_;
}

LayerExtinction RadiationBalance::extinctionOf(const CanopyOptics &o, ForestWaterFormulas)
{
    const double area = o.lai + o.sai;
    if (!(o.clumping == diffuse_clumping_ && area == diffuse_area_)) {
        diffuse_clumping_ = o.clumping;
        diffuse_area_ = area;
        // The limit of a vanishing area is the mean of G clumping / mu over
        // the isotropic sky, 2 G clumping.
        diffuse_extinction_ =
            area > 1e-9 ? -std::log(diffuseGapFraction(o.clumping, area)) / area : o.clumping;
    }
    LayerExtinction x;
    x.cover = 1;
    x.beam = 0.5 * o.clumping / std::max(sun_sine, kLowestSunSine);
    x.diffuse = diffuse_extinction_;
    x.longwave = diffuse_extinction_;
    x.exponential = true;
    return x;
}

BandSweepResult RadiationBalance::sweepBand(double down, double up, double beam_share, const BandOptics &p,
                                            const CanopyOptics &o, const LayerExtinction &x,
                                            BandSweeps &sweeps)
{
    BandSweepResult r;
    const int n = subLayers(x.diffuse * o.lai, x.diffuse * o.sai);
    r.transmitted_down = (1 - x.cover) * down;
    r.transmitted_up = (1 - x.cover) * up;
    double d = x.cover * down;
    double b = d * beam_share;  // the beam's part of the downward stream
    d -= b;
    double u = x.cover * up;
    double af = p.leaf_abs * o.lai / n, rf = p.leaf_refl * o.lai / n;
    double as = p.stem_abs * o.sai / n, rs = p.stem_refl * o.sai / n;
    if (x.exponential) {
        const double leaf_meets = leaf_meets_(x.diffuse * o.lai / n);
        const double stem_meets = stem_meets_(x.diffuse * o.sai / n);
        af = p.leaf_abs * leaf_meets;
        rf = p.leaf_refl * leaf_meets;
        as = p.stem_abs * stem_meets;
        rs = p.stem_refl * stem_meets;
    }

    // The beam goes down through the foliage and the stems by its own
    // extinction first; what the areas reflect of it joins the upward
    // stream, what they let through stays in the beam.
    if (b > 0) {
        const int nb = subLayers(x.beam * o.lai, x.beam * o.sai);
        const double leaf_meets = leaf_beam_meets_(x.beam * o.lai / nb);
        const double stem_meets = stem_beam_meets_(x.beam * o.sai / nb);
        const SubLayerSweep &foliage =
            sweeps.foliage_beam(p.leaf_abs * leaf_meets, p.leaf_refl * leaf_meets, nb);
        const SubLayerSweep &stems = sweeps.stem_beam(p.stem_abs * stem_meets, p.stem_refl * stem_meets, nb);
        r.foliage_down += b * foliage.absorbed;
        u += b * foliage.reflected;
        b *= foliage.passed;
        r.stems += b * stems.absorbed;
        u += b * stems.reflected;
        b *= stems.passed;
    }

    // Four sweeps, each through all n sub-layers before the next begins:
    // down through the foliage, down through the stems, up through the
    // stems, up through the foliage. Light reflected into the other
    // stream is not swept again. Each sweep's sub-layer contributions are
    // summed at once (SubLayerSweep), and kept while the areas stay.
    const SubLayerSweep &foliage = sweeps.foliage(af, rf, n);
    const SubLayerSweep &stems = sweeps.stems(as, rs, n);
    r.foliage_down += d * foliage.absorbed;
    u += d * foliage.reflected;
    d *= foliage.passed;
    r.stems += d * stems.absorbed;
    u += d * stems.reflected;
    d *= stems.passed;
    r.stems += u * stems.absorbed;
    d += u * stems.reflected;
    u *= stems.passed;
    r.foliage_up = u * foliage.absorbed;
    d += u * foliage.reflected;
    u *= foliage.passed;
    r.beam_transmitted_down = b;
    r.remaining_down = d + b;
    r.remaining_up = u;
    r.transmitted_down += d + b;
    r.transmitted_up += u;
    return r;
}

void RadiationBalance::passNearInfrared(const CanopyOptics &o, const LayerExtinction &x, ForestWaterFormulas)
{
    nir_transmitted_down = nir_beam_transmitted_down = 0;
    nir_transmitted_up = nir_up;
    if (nir_down < 0.1)
        return;
    const BandOptics nir{o.leaf_nir_abs, o.leaf_nir_refl, o.stem_nir_abs, o.stem_nir_refl};
    const BandSweepResult r = sweepBand(nir_down, nir_up, nir_beam_share, nir, o, x, nir_sweeps_);
    foliage_net += r.foliage_down + r.foliage_up;
    stem_net += r.stems;
    nir_transmitted_down = r.transmitted_down;
    nir_transmitted_up = r.transmitted_up;
    nir_beam_transmitted_down = r.beam_transmitted_down;
}

LayerEmission RadiationBalance::transferStreams(const CanopyOptics &o, const LayerExtinction &x)
{
    foliage_visible_down = foliage_visible_up = foliage_net = stem_net = 0;
    beam_transmitted_down = 0;

    if (visible_down < 0.1) {
        visible_transmitted_down = visible_transmitted_up = 0;
    } else {
        const BandOptics visible{o.leaf_abs, o.leaf_refl, o.stem_abs, o.stem_refl};
        const BandSweepResult r =
            sweepBand(visible_down, visible_up, visible_beam_share, visible, o, x, visible_sweeps_);
        foliage_visible_down = r.foliage_down;
        foliage_visible_up = r.foliage_up;
        stem_net = r.stems;
        foliage_net = foliage_visible_down + foliage_visible_up;
        beam_transmitted_down = r.beam_transmitted_down;
        visible_down = r.remaining_down;
        visible_up = r.remaining_up;
        visible_transmitted_down = r.transmitted_down;
        visible_transmitted_up = r.transmitted_up;
    }

    const double el = (1 - leaf_exp_(-x.longwave * o.fem * o.lai)) * x.cover;
    const double es = (1 - stem_exp_(-x.longwave * o.fem * o.sai)) * x.cover;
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
