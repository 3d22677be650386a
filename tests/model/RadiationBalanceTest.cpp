// Canopy radiation transfer: sub-layer count, conservation of visible and
// long-wave energy, the ordered sweeps, night and an empty layer.
#include "vegetation/RadiationBalance.h"

#include "vegetation/CanopySnow.h"

#include <gtest/gtest.h>

#include "FormulaSetCases.h"

#include <cmath>
#include <limits>
#include <random>

namespace {

constexpr double kSigma = 5.6697e-8;

CanopyOptics optics(double lai, double sai, double cover)
{
    CanopyOptics o;
    o.lai = lai;
    o.sai = sai;
    o.cover = cover;
    return o;
}

// The visible transfer written out sub-layer by sub-layer, sweep after sweep.
struct SweptVisible {
    double f1 = 0, f2 = 0, f3 = 0, f4 = 0, f11 = 0, f12 = 0, d = 0, u = 0;
};
SweptVisible sweepByLayer(const CanopyOptics &o, double vd, double vu)
{
    SweptVisible s;
    const int n = RadiationBalance::subLayers(o.lai, o.sai);
    s.f11 = (1 - o.cover) * vd;
    s.f12 = (1 - o.cover) * vu;
    double d = o.cover * vd, u = o.cover * vu;
    const double af = o.leaf_abs * o.lai / n, rf = o.leaf_refl * o.lai / n;
    const double as = o.stem_abs * o.sai / n, rs = o.stem_refl * o.sai / n;
    for (int i = 0; i < n; ++i) {
        s.f1 += d * af;
        s.f3 += d * af;
        u += d * rf;
        d = d - (d * rf + d * af);
    }
    for (int i = 0; i < n; ++i) {
        s.f4 += d * as;
        u += d * rs;
        d = d - (d * rs + d * as);
    }
    for (int i = 0; i < n; ++i) {
        s.f4 += u * as;
        d += u * rs;
        u = u - (u * rs + u * as);
    }
    for (int i = 0; i < n; ++i) {
        s.f2 += u * af;
        s.f3 += u * af;
        d += u * rf;
        u = u - (u * rf + u * af);
    }
    s.d = d;
    s.u = u;
    s.f11 += d;
    s.f12 += u;
    return s;
}

}  // namespace

TEST(RadiationBalance, SubLayerCount)
{
    EXPECT_EQ(RadiationBalance::subLayers(3.25, 1), 33);
    EXPECT_EQ(RadiationBalance::subLayers(1, 3.25), 33);
    EXPECT_EQ(RadiationBalance::subLayers(0.89, 0.5), 10);
    EXPECT_EQ(RadiationBalance::subLayers(0, 0), 10);
    EXPECT_EQ(RadiationBalance::subLayers(6, 1), 61);
    // Areas no plant has (a mistyped leaf-area line) still give a count an int holds.
    EXPECT_EQ(RadiationBalance::subLayers(1e300, 1), std::numeric_limits<int>::max());
    EXPECT_EQ(RadiationBalance::subLayers(HUGE_VAL, 1), std::numeric_limits<int>::max());
    EXPECT_EQ(RadiationBalance::subLayers(-1e300, -1e300), 10);
}

TEST(RadiationBalance, VisibleEnergyIsConserved)
{
    struct Case {
        double lai, sai, cover, vd, vu;
    };
    const Case cases[] = {{3.25, 1, 0.8, 400, 30},
                          {6, 0.1, 1, 250, 0},
                          {0.3, 2.5, 0.65, 90, 12},
                          {0, 1, 0.65, 120, 5}};
    for (const Case &c : cases) {
        RadiationBalance r;
        r.visible_down = c.vd;
        r.visible_up = c.vu;
        // No long-wave input and no emission (0 K): the net radiation terms
        // hold the visible absorption only.
        CanopyOptics o = optics(c.lai, c.sai, c.cover);
        o.t_foliage = o.t_stem = 0;
        r.transfer(o, ConservingFormulas{});
        const double total = r.foliage_visible_down + r.foliage_visible_up + r.stem_net +
                             r.visible_transmitted_down + r.visible_transmitted_up;
        EXPECT_NEAR(total, c.vd + c.vu, 1e-9 * (c.vd + c.vu)) << "lai " << c.lai << " sai " << c.sai;
        EXPECT_NEAR(r.foliage_net, r.foliage_visible_down + r.foliage_visible_up, 1e-9);
        EXPECT_EQ(r.longwave_transmitted_down, 0);
        EXPECT_EQ(r.longwave_transmitted_up, 0);
    }
}

TEST(RadiationBalance, SweepsMatchTheLayerByLayerTransfer)
{
    struct Case {
        double lai, sai, cover, vd, vu, leaf_abs, leaf_refl, stem_abs, stem_refl;
    };
    const Case cases[] = {
        {3.25, 1, 0.8, 400, 30, 0.8, 0.13, 0.7, 0.3},
        {6, 1, 1, 420, 15, 0.8, 0.13, 0.7, 0.3},
        {0.1, 1, 0.65, 50, 5, 0.8, 0.13, 0.7, 0.3},
        {3, 1, 0.7, 300, 40, 0.5, 0.45, 0.2, 0.75},
        {0, 0.4, 0.65, 120, 9, 0.8, 0.13, 0.7, 0.3},
        {12, 4, 0.9, 700, 60, 0.9, 0.09, 0.6, 0.3},
        // Thin layers: each sub-layer takes out only a few digits' worth.
        {1e-9, 1, 0.65, 400, 30, 0.8, 0.13, 0.7, 0.3},
        {1e-12, 0.5, 0.65, 400, 30, 0.8, 0.13, 0.7, 0.3},
        {0.3, 1e-10, 0.7, 200, 20, 0.8, 0.13, 0.7, 0.3},
        {1e-16, 1e-16, 1, 300, 10, 0.8, 0.13, 0.7, 0.3},
    };
    for (const Case &c : cases) {
        CanopyOptics o = optics(c.lai, c.sai, c.cover);
        o.leaf_abs = c.leaf_abs;
        o.leaf_refl = c.leaf_refl;
        o.stem_abs = c.stem_abs;
        o.stem_refl = c.stem_refl;
        o.t_foliage = o.t_stem = 0;
        RadiationBalance r;
        r.visible_down = c.vd;
        r.visible_up = c.vu;
        r.transfer(o, ConservingFormulas{});
        const SweptVisible s = sweepByLayer(o, c.vd, c.vu);
        // Every field to rounding, however small it is.
        const auto tol = [](double x) { return 1e-12 * std::fabs(x); };
        EXPECT_NEAR(r.foliage_visible_down, s.f1, tol(s.f1)) << "lai " << c.lai;
        EXPECT_NEAR(r.foliage_visible_up, s.f2, tol(s.f2)) << "lai " << c.lai;
        EXPECT_NEAR(r.foliage_net, s.f3, tol(s.f3)) << "lai " << c.lai;
        EXPECT_NEAR(r.stem_net, s.f4, tol(s.f4)) << "lai " << c.lai;
        EXPECT_NEAR(r.visible_transmitted_down, s.f11, tol(s.f11)) << "lai " << c.lai;
        EXPECT_NEAR(r.visible_transmitted_up, s.f12, tol(s.f12)) << "lai " << c.lai;
        EXPECT_NEAR(r.visible_down, s.d, tol(s.d)) << "lai " << c.lai;
        EXPECT_NEAR(r.visible_up, s.u, tol(s.u)) << "lai " << c.lai;
    }
}

TEST(RadiationBalance, SweepsRunInOrderWithoutRepeatedScattering)
{
    // Foliage only, full cover, no light from below: the downward sweep
    // leaves d0 q^n (q = 1 - af - rf) and reflects d0 rf (1 - q^n) / (af + rf)
    // upward; that light crosses the foliage once more in the last sweep and
    // is not reflected down again into a later sweep.
    const double lai = 2, d0 = 300;
    const int n = RadiationBalance::subLayers(lai, 0);
    CanopyOptics o = optics(lai, 0, 1);
    o.t_foliage = o.t_stem = 0;
    RadiationBalance r;
    r.visible_down = d0;
    r.transfer(o, ConservingFormulas{});

    const double af = 0.8 * lai / n, rf = 0.13 * lai / n, q = 1 - af - rf;
    const double qn = std::pow(q, n);
    const double up = d0 * rf * (1 - qn) / (af + rf);
    EXPECT_NEAR(r.foliage_visible_down, d0 * af * (1 - qn) / (af + rf), 1e-9);
    EXPECT_NEAR(r.foliage_visible_up, up * af * (1 - qn) / (af + rf), 1e-9);
    EXPECT_NEAR(r.visible_transmitted_up, up * qn, 1e-9);
    EXPECT_NEAR(r.visible_transmitted_down, d0 * qn + up * rf * (1 - qn) / (af + rf), 1e-9);
    EXPECT_EQ(r.stem_net, 0);
    // The remaining streams are kept in the input fields.
    EXPECT_EQ(r.visible_down, r.visible_transmitted_down);
    EXPECT_EQ(r.visible_up, r.visible_transmitted_up);
}

TEST(RadiationBalance, NightLeavesOnlyLongWaveTerms)
{
    CanopyOptics o = optics(3, 1, 0.9);
    o.t_foliage = 285;
    o.t_stem = 283;
    RadiationBalance r;
    r.foliage_visible_down = r.foliage_visible_up = 7;  // stale values of an earlier step
    r.visible_down = 0.09;
    r.visible_up = 0.5;
    r.visible_transmitted_down = r.visible_transmitted_up = 11;
    r.longwave_down = 320;
    r.longwave_up = 380;
    r.transfer(o, OriginalFormulas{});  // the original long-wave terms, written out below

    EXPECT_EQ(r.foliage_visible_down, 0);
    EXPECT_EQ(r.foliage_visible_up, 0);
    EXPECT_EQ(r.visible_transmitted_down, 0);
    EXPECT_EQ(r.visible_transmitted_up, 0);

    const double el = (1 - std::exp(-0.5 * 3)) * 0.9, es = (1 - std::exp(-0.5 * 1)) * 0.9;
    const double lf = kSigma * std::pow(285.0, 4) * el, ls = kSigma * std::pow(283.0, 4) * es;
    EXPECT_NEAR(r.foliage_net, el * ls - 2 * lf + el * 320 + (1 - es) * el * 380, 1e-9);
    EXPECT_NEAR(r.stem_net, es * lf - 2 * ls + (1 - el) * es * 320 + es * 380, 1e-9);
    EXPECT_NEAR(r.longwave_transmitted_down, (1 - el - es + el * es) * 320 + ls, 1e-9);
    EXPECT_NEAR(r.longwave_transmitted_up, (1 - es - el + el * es) * 380 + lf, 1e-9);
}

TEST(RadiationBalance, EmptyLayerPassesEverything)
{
    CanopyOptics o = optics(0, 0, 1);
    o.t_foliage = 290;
    o.t_stem = 290;
    RadiationBalance r;
    r.visible_down = 200;
    r.visible_up = 20;
    r.longwave_down = 500;
    r.longwave_up = 400;
    r.transfer(o, ConservingFormulas{});
    EXPECT_EQ(r.visible_transmitted_down, 200);
    EXPECT_EQ(r.visible_transmitted_up, 20);
    EXPECT_EQ(r.longwave_transmitted_down, 500);
    EXPECT_EQ(r.longwave_transmitted_up, 400);
    EXPECT_EQ(r.foliage_net, 0);
    EXPECT_EQ(r.stem_net, 0);
}

TEST(RadiationBalance, GapsPassTheirShareDirectly)
{
    // A layer that absorbs nearly everything still lets the gap fraction through.
    CanopyOptics o = optics(20, 0, 0.65);
    o.leaf_abs = 0.99;
    o.leaf_refl = 0.009;
    o.t_foliage = o.t_stem = 0;
    RadiationBalance r;
    r.visible_down = 100;
    r.visible_up = 10;
    r.transfer(o, ConservingFormulas{});
    EXPECT_NEAR(r.visible_transmitted_down, 35, 0.1);
    EXPECT_NEAR(r.visible_transmitted_up, 3.5, 0.1);
}

TEST(RadiationBalance, RepeatedTransfersDependOnlyOnTheirInputs)
{
    // One balance stepped through changing areas gives what a fresh one gives.
    RadiationBalance reused;
    for (double lai : {3.0, 3.0, 0.5, 0.0, 6.0}) {
        CanopyOptics o = optics(lai, lai / 3, 0.8);
        o.t_foliage = 290;
        o.t_stem = 288;
        RadiationBalance fresh;
        for (RadiationBalance *r : {&reused, &fresh}) {
            r->visible_down = 250;
            r->visible_up = 20;
            r->longwave_down = 330;
            r->longwave_up = 390;
            r->transfer(o, ConservingFormulas{});
        }
        EXPECT_EQ(reused.foliage_net, fresh.foliage_net) << lai;
        EXPECT_EQ(reused.stem_net, fresh.stem_net) << lai;
        EXPECT_EQ(reused.longwave_transmitted_down, fresh.longwave_transmitted_down) << lai;
        EXPECT_EQ(reused.visible_transmitted_up, fresh.visible_transmitted_up) << lai;
    }
}

// Whatever enters a layer leaves it or is absorbed: for random temperatures,
// areas, cover and inputs, the inputs equal the foliage and stem net
// radiation plus the four transmitted streams. The original formulas lose
// the foliage's emission through the stems and the stems' through the foliage.
TEST(RadiationBalance, LayerConservesEnergy)
{
    std::mt19937 random(11);
    auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    for (int k = 0; k < 200; ++k) {
        CanopyOptics o = optics(uniform(0, 8), uniform(0, 3), uniform(0.05, 1));
        o.fem = uniform(0.3, 2);
        o.t_foliage = uniform(240, 320);
        o.t_stem = uniform(240, 320);
        const double vd = k % 2 ? uniform(0, 0.09) : uniform(0.1, 500);  // night and day
        const double vu = uniform(0, 0.2) * vd;
        const double ld = uniform(150, 600), lu = uniform(250, 500);
        for (int physics : {0, 1}) {
            withFormulaSetNumbered(physics, [&](auto set) {
                RadiationBalance r;
                r.visible_down = vd;
                r.visible_up = vu;
                r.longwave_down = ld;
                r.longwave_up = lu;
                r.transfer(o, set);
                const double entering = (vd < 0.1 ? 0 : vd + vu) + ld + lu;
                const double leaving = r.foliage_net + r.stem_net + r.longwave_transmitted_down +
                                       r.longwave_transmitted_up + r.visible_transmitted_down +
                                       r.visible_transmitted_up;
                const double el = (1 - std::exp(-0.5 * o.fem * o.lai)) * o.cover;
                const double es = (1 - std::exp(-0.5 * o.fem * o.sai)) * o.cover;
                const double lost = (1 - es) * kSigma * std::pow(o.t_foliage, 4) * el +
                                    (1 - el) * kSigma * std::pow(o.t_stem, 4) * es;
                EXPECT_NEAR(leaving, entering - (physics == 0 ? lost : 0), 1e-9 * entering)
                    << "case " << k << ", _physics " << physics;
            });
        }
    }
}

namespace {

// A layer of the forest-water formulas under `visible` W m-2 from above, of
// which the share `beam` comes straight from a sun `elevation` degrees high,
// with nothing from below and cold surfaces (no long-wave of their own).
RadiationBalance forestLayer(const CanopyOptics &o, double visible, double beam, double elevation)
{
    RadiationBalance r;
    r.visible_down = visible;
    r.visible_up = 0;
    r.longwave_down = r.longwave_up = 0;
    r.sun_sine = std::sin(elevation * 3.14159265358979323846 / 180);
    r.visible_beam_share = beam;
    r.transfer(o, ForestWaterFormulas{});
    return r;
}

CanopyOptics coldOptics(double lai, double sai, double clumping)
{
    CanopyOptics o = optics(lai, sai, 0.65);  // the cover no longer counts
    o.clumping = clumping;
    o.t_foliage = o.t_stem = 0;
    return o;
}

}  // namespace

TEST(RadiationBalance, ForestWaterBeamPassesByTheGapFraction)
{
    // Black leaves and stems: what reaches the floor is what met none of
    // them, exp(-0.5 clumping (LAI + SAI) / sin(elevation)), the sun held at
    // least some 2.9 degrees high.
    struct Case {
        double lai, sai, clumping, elevation;
    } cases[] = {{5, 0, 1, 60}, {2, 0.5, 1, 30},    {3, 1, 0.6, 90},
                 {1, 0, 1, 10}, {0.5, 0.2, 0.8, 1}, {0, 0, 1, 45}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lai);
        CanopyOptics o = coldOptics(c.lai, c.sai, c.clumping);
        o.leaf_abs = o.stem_abs = 1;
        o.leaf_refl = o.stem_refl = 0;
        const RadiationBalance r = forestLayer(o, 400, 1, c.elevation);
        const double sine = std::max(std::sin(c.elevation * 3.14159265358979323846 / 180), 0.05);
        const double gap = std::exp(-0.5 * c.clumping * (c.lai + c.sai) / sine);
        EXPECT_NEAR(r.visible_transmitted_down, 400 * gap, 1e-9 * 400);
        EXPECT_NEAR(r.beam_transmitted_down, 400 * gap, 1e-9 * 400);
        EXPECT_NEAR(r.foliage_net + r.stem_net, 400 * (1 - gap), 1e-9 * 400);
    }
}

TEST(RadiationBalance, ForestWaterDiffuseLightAndLongWavePassByTheHemisphericalGapFraction)
{
    // 2 E3(0.5 clumping area), the uncollided share of isotropic sky light.
    struct Case {
        double clumping, area, gap;
    } cases[] = {{1, 1, 0.4432087285503569},
                 {1, 2, 0.2193839343955204},
                 {0.5, 10, 0.03259073875333767},
                 {1, 6, 0.017861293112045453}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.area);
        EXPECT_NEAR(diffuseGapFraction(c.clumping, c.area), c.gap, 1e-7);
        // Split between leaves and stems, black: the diffuse light and the
        // long-wave from the sky both pass by that same gap fraction.
        CanopyOptics o = coldOptics(0.75 * c.area, 0.25 * c.area, c.clumping);
        o.leaf_abs = o.stem_abs = 1;
        o.leaf_refl = o.stem_refl = 0;
        RadiationBalance r;
        r.visible_down = 300;
        r.longwave_down = 250;
        r.transfer(o, ForestWaterFormulas{});
        EXPECT_NEAR(r.visible_transmitted_down, 300 * c.gap, 1e-6 * 300);
        EXPECT_NEAR(r.longwave_transmitted_down, 250 * c.gap, 1e-6 * 250);
    }
}

TEST(RadiationBalance, ForestWaterLeafAreaFiveUnderAHighSunShadesTheFloor)
{
    // Leaves that reflect and transmit, stems, any split of direct and
    // diffuse light: leaf area 5 under a sun 60 degrees high lets at most a
    // tenth of the visible light through; the cover fraction of the other
    // sets let a third of it by.
    for (double beam : {1.0, 0.7, 0.3, 0.0})
        for (double sai : {0.0, 1.0}) {
            SCOPED_TRACE(beam);
            const RadiationBalance r = forestLayer(coldOptics(5, sai, 1), 500, beam, 60);
            EXPECT_LE(r.visible_transmitted_down, 0.1 * 500);
            EXPECT_GT(r.visible_transmitted_down, 0);
        }
    RadiationBalance conserving;
    conserving.visible_down = 500;
    conserving.transfer(optics(5, 0, 0.65), ConservingFormulas{});
    EXPECT_GT(conserving.visible_transmitted_down, 0.3 * 500);
}

TEST(RadiationBalance, ForestWaterSplitConservesTheLight)
{
    // What is neither transmitted down or up nor reflected is absorbed by
    // the leaves or the stems, for any sun, split, clumping and floor.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int k = 0; k < 200; ++k) {
        CanopyOptics o = coldOptics(8 * unit(random), 2 * unit(random), 0.3 + 0.7 * unit(random));
        o.leaf_abs = 0.5 + 0.45 * unit(random);
        o.leaf_refl = (1 - o.leaf_abs) * unit(random);
        o.stem_abs = 0.5 + 0.45 * unit(random);
        o.stem_refl = (1 - o.stem_abs) * unit(random);
        o.snow_cover = k % 3 == 0 ? 0 : unit(random);  // bare and snowy crowns
        o.leaf_nir_abs = 0.2 + 0.6 * unit(random);
        o.leaf_nir_refl = (1 - o.leaf_nir_abs) * unit(random);
        o.stem_nir_abs = 0.2 + 0.6 * unit(random);
        o.stem_nir_refl = (1 - o.stem_nir_abs) * unit(random);
        RadiationBalance r;
        r.visible_down = 1 + 600 * unit(random);
        r.visible_up = r.visible_down * 0.9 * unit(random);
        r.sun_sine = unit(random);
        r.visible_beam_share = unit(random);
        // The near-infrared, dark in one case of four (it then passes up).
        r.nir_down = k % 4 == 3 ? 0.05 * unit(random) : 1 + 700 * unit(random);
        r.nir_up = r.nir_down * 0.9 * unit(random) + (k % 4 == 3 ? 5 : 0);
        r.nir_beam_share = unit(random);
        const double in = r.visible_down + r.visible_up + (k % 4 == 3 ? r.nir_up : r.nir_down + r.nir_up);
        r.transfer(o, ForestWaterFormulas{});
        const double out = r.visible_transmitted_down + r.visible_transmitted_up + r.nir_transmitted_down +
                           r.nir_transmitted_up + r.foliage_net + r.stem_net;
        EXPECT_NEAR(out, in, 1e-9 * in) << k;
        EXPECT_GE(r.foliage_visible_down, 0);
        EXPECT_LE(r.beam_transmitted_down, r.visible_transmitted_down + 1e-12);
        EXPECT_LE(r.nir_beam_transmitted_down, r.nir_transmitted_down + 1e-12);
    }
}

TEST(RadiationBalance, ForestWaterCrownSnowBrightensTheCrownsByItsCover)
{
    // Crown snow gives the share of the areas it covers snow's optics: a
    // crown wholly under snow is a bare one with snow's reflectance and
    // absorptance, half under snow lies between, and the other formula sets
    // hold no crown snow, so the load changes nothing there.
    CanopyOptics bare = coldOptics(4.5, 0.8, 0.7);
    CanopyOptics white = bare;
    white.leaf_abs = white.stem_abs = CanopySnow::kVisibleAbsorptance;
    white.leaf_refl = white.stem_refl = CanopySnow::kVisibleReflectance;
    struct Case {
        double cover;
        const CanopyOptics *same_as;  // the optics it must equal, if any
    };
    const Case cases[] = {{0, &bare}, {1, &white}, {3, &white}, {0.5, nullptr}};
    const RadiationBalance plain = forestLayer(bare, 300, 0.6, 35);
    const RadiationBalance snowy = forestLayer(white, 300, 0.6, 35);
    EXPECT_GT(snowy.visible_transmitted_up, 3 * plain.visible_transmitted_up);
    EXPECT_LT(snowy.foliage_net, plain.foliage_net);
    for (const Case &c : cases) {
        CanopyOptics o = bare;
        o.snow_cover = c.cover;
        const RadiationBalance r = forestLayer(o, 300, 0.6, 35);
        if (c.same_as) {
            const RadiationBalance expected = c.same_as == &bare ? plain : snowy;
            EXPECT_EQ(r.visible_transmitted_up, expected.visible_transmitted_up) << c.cover;
            EXPECT_EQ(r.visible_transmitted_down, expected.visible_transmitted_down) << c.cover;
            EXPECT_EQ(r.foliage_net, expected.foliage_net) << c.cover;
            EXPECT_EQ(r.stem_net, expected.stem_net) << c.cover;
        } else {
            EXPECT_GT(r.visible_transmitted_up, plain.visible_transmitted_up);
            EXPECT_LT(r.visible_transmitted_up, snowy.visible_transmitted_up);
            EXPECT_LT(r.foliage_net, plain.foliage_net);
            EXPECT_GT(r.foliage_net, snowy.foliage_net);
        }
    }
    for (int physics : {0, 1}) {
        withFormulaSetNumbered(physics, [&](auto set) {
            CanopyOptics o = optics(4.5, 0.8, 0.7);
            RadiationBalance a, b;
            a.visible_down = b.visible_down = 300;
            a.transfer(o, set);
            o.snow_cover = 1;
            b.transfer(o, set);
            EXPECT_EQ(a.visible_transmitted_up, b.visible_transmitted_up) << physics;
            EXPECT_EQ(a.foliage_net, b.foliage_net) << physics;
        });
    }
}

TEST(RadiationBalance, ForestWaterNearInfraredTakesTheVisiblePathWithItsOwnOptics)
{
    // Given the visible light's optics and streams, the near-infrared band
    // leaves the layer exactly as the visible does and is absorbed as much,
    // for every sun and split; and the other sets leave it alone (their
    // near-infrared travels with the long-wave).
    for (double lai : {0.3, 2.0, 6.0})
        for (double beam : {0.0, 0.4, 0.9}) {
            CanopyOptics o = coldOptics(lai, 0.2 * lai, 0.6);
            o.leaf_nir_abs = o.leaf_abs;
            o.leaf_nir_refl = o.leaf_refl;
            o.stem_nir_abs = o.stem_abs;
            o.stem_nir_refl = o.stem_refl;
            RadiationBalance r;
            r.visible_down = r.nir_down = 400;
            r.visible_up = r.nir_up = 30;
            r.sun_sine = 0.5;
            r.visible_beam_share = r.nir_beam_share = beam;
            r.transfer(o, ForestWaterFormulas{});
            EXPECT_DOUBLE_EQ(r.nir_transmitted_down, r.visible_transmitted_down);
            EXPECT_DOUBLE_EQ(r.nir_transmitted_up, r.visible_transmitted_up);
            EXPECT_DOUBLE_EQ(r.nir_beam_transmitted_down, r.beam_transmitted_down);
            const double visible_absorbed = r.foliage_visible_down + r.foliage_visible_up;
            const double stems_visible =
                400 + 30 - r.visible_transmitted_down - r.visible_transmitted_up - visible_absorbed;
            EXPECT_NEAR(r.foliage_net, 2 * visible_absorbed, 1e-9 * r.foliage_net);
            EXPECT_NEAR(r.stem_net, 2 * stems_visible, 1e-9 * 400);
            for (int physics : {0, 1})
                withFormulaSetNumbered(physics, [&](auto set) {
                    RadiationBalance other = r;
                    other.nir_transmitted_down = other.nir_transmitted_up = -1;
                    other.transfer(o, set);
                    EXPECT_EQ(other.nir_transmitted_down, -1);
                    EXPECT_EQ(other.nir_transmitted_up, -1);
                });
        }
}

TEST(RadiationBalance, ForestWaterLeavesReflectAndPassMuchOfTheNearInfrared)
{
    // A closed needleleaf crown (CLM4.5's leaves and stems) under a high sun
    // over a black floor: nearly all of the visible light is absorbed, but
    // a fifth of the near-infrared passes, where the long-wave path took
    // nearly all of it.
    CanopyOptics o = coldOptics(5, 1, 0.8);
    o.leaf_abs = 0.88, o.leaf_refl = 0.07;
    o.stem_abs = 0.839, o.stem_refl = 0.16;
    o.leaf_nir_abs = 0.55, o.leaf_nir_refl = 0.35;
    o.stem_nir_abs = 0.609, o.stem_nir_refl = 0.39;
    RadiationBalance r;
    r.visible_down = r.nir_down = 300;
    r.sun_sine = std::sin(50 * 3.14159265358979323846 / 180);
    r.visible_beam_share = r.nir_beam_share = 0.7;
    r.transfer(o, ForestWaterFormulas{});
    const double visible_albedo = r.visible_transmitted_up / 300;
    const double nir_albedo = r.nir_transmitted_up / 300;
    const double nir_absorbed = 1 - (r.nir_transmitted_up + r.nir_transmitted_down) / 300;
    // The sweeps send what the areas reflect up (and back down) through the
    // whole layer, so little of it leaves at the top; the rest reaches the
    // floor or is absorbed.
    EXPECT_LT(visible_albedo, 0.01);
    EXPECT_GT(nir_albedo, 3 * visible_albedo);
    EXPECT_GT(r.nir_transmitted_down, 3 * r.visible_transmitted_down);
    EXPECT_GT(r.nir_transmitted_down, 0.1 * 300);
    EXPECT_LT(nir_absorbed, 0.85);
}
