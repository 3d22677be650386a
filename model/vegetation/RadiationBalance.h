#pragma once
// Radiation partition of one canopy layer: visible radiation followed through
// thin foliage and stem sub-layers in four ordered sweeps, long-wave radiation
// through one emissivity per surface kind, and a cover fraction through whose
// gaps part of every stream bypasses the layer. The forest-water formulas
// close the gaps and let the areas themselves pass light by their gap
// fraction instead, the sun's direct beam and the diffuse light each by its
// own extinction. All values in W m-2.

#include "physics/CachedExp.h"
#include "physics/FormulaSets.h"

class Plant;

// The share 1 - exp(-x) of a stream that a sub-layer of optical depth x intercepts.
inline double interceptedShare(double x) { return -std::expm1(-x); }
using CachedInterception = LastValue<interceptedShare>;

// What a stream loses and keeps in one sweep through n sub-layers, each of
// which absorbs the fraction a and reflects the fraction r of what reaches it.
struct SubLayerSweep {
    SubLayerSweep(double a, double r, int n);
    double absorbed = 0, reflected = 0, passed = 1;  // shares of what entered
};

// The layer properties the transfer needs.
struct CanopyOptics {
    double lai = 0, sai = 0;
    double cover = 1;  // cover fraction
    double leaf_abs = 0.8, leaf_refl = 0.13;
    double stem_abs = 0.7, stem_refl = 0.3;
    // The near-infrared band (forest-water formulas).
    double leaf_nir_abs = 0.425, leaf_nir_refl = 0.4;
    double stem_nir_abs = 0.61, stem_nir_refl = 0.39;
    double fem = 1;                        // structural factor for emissivity
    double clumping = 1;                   // clumping index of leaves and stems (forest-water formulas)
    double t_foliage = 298, t_stem = 298;  // K
    double snow_cover = 0;                 // share of the areas under crown snow (forest-water formulas)
};

// The long-wave emission of a layer's surfaces and the shares of a stream
// each kind absorbs, as the transfer found them.
struct LayerEmission {
    double foliage_absorbs = 0, stems_absorb = 0;  // el, es
    double foliage = 0, stems = 0;                 // emission per side, W m-2
};

// How a layer's leaves and stems meet the light: the share of every stream
// that meets the layer at all (the rest passes its gaps), and the light each
// unit of leaf or stem area intercepts, of the direct beam, of the diffuse
// light and of the long-wave radiation (the emissivity's exponent).
// With `exponential` a sub-layer of area A intercepts 1 - exp(-k A) of what
// reaches it, so that the sub-layers together let through exactly exp(-k
// area) untouched; else k A, the first term of it.
struct LayerExtinction {
    double cover = 1;
    double beam = 1, diffuse = 1;
    double longwave = 0.5;
    bool exponential = false;
};

// The share of diffuse light, isotropic over the sky, that passes leaves and
// stems of area `area` with clumping index `clumping`, spherically oriented
// (G = 0.5), without touching them: 2 times the integral over mu = sin of the
// elevation of mu exp(-G clumping area / mu), the hemispherical gap fraction
// (as CLM4.5's uncollided diffuse light, Oleson et al. 2013).
double diffuseGapFraction(double clumping, double area);

// One shortwave band's light as a layer's sweeps leave it: what the foliage
// absorbed of the downward and upward streams and the stems of both, the
// streams left inside the layer, and what leaves it downwards (with the
// beam's part of that) and upwards, outside the cover fraction included.
struct BandSweepResult {
    double foliage_down = 0, foliage_up = 0, stems = 0;
    double remaining_down = 0, remaining_up = 0;
    double transmitted_down = 0, transmitted_up = 0, beam_transmitted_down = 0;
};

// How a band meets the tissues: the share of the light meeting them that
// each absorbs and reflects.
struct BandOptics {
    double leaf_abs = 0, leaf_refl = 0, stem_abs = 0, stem_refl = 0;
};

struct RadiationBalance {
    double foliage_visible_down = 0;  // foliage absorbed visible of the downward stream (sunlit)
    double foliage_visible_up = 0;    // foliage absorbed visible of the upward stream (shaded)
    double foliage_net = 0;           // foliage net radiation
    double stem_net = 0;              // stem net radiation
    double longwave_down = 0;         // long-wave entering from above (input)
    double longwave_up = 0;           // long-wave entering from below (input)
    double visible_down = 0;          // visible entering from above (input); the remaining
                                      // downward stream after the transfer
    double visible_up = 0;            // visible entering from below (input); the remaining
                                      // upward stream after the transfer
    double longwave_transmitted_down =
        0;  // long-wave (and, but at `_physics 2`, near-infrared) leaving downwards
    double longwave_transmitted_up = 0;   // long-wave leaving upwards
    double visible_transmitted_down = 0;  // visible leaving downwards
    double visible_transmitted_up = 0;    // visible leaving upwards
    // Formula sets that follow the sun's beam: the sine of its elevation and
    // the share of visible_down (input) that comes straight from it, and the
    // beam's part of visible_transmitted_down after the transfer.
    double sun_sine = 1;
    double visible_beam_share = 0;
    double beam_transmitted_down = 0;
    // The forest-water formulas follow the near-infrared (NIR) as a
    // shortwave band of its own (the others add it to the long-wave): its
    // streams entering from above and below and the beam's share of the
    // downward one (inputs), and what leaves the layer. Its absorbed part
    // joins foliage_net and stem_net.
    double nir_down = 0, nir_up = 0, nir_beam_share = 0;
    double nir_transmitted_down = 0, nir_transmitted_up = 0, nir_beam_transmitted_down = 0;

    // Number of sub-layers the visible sweeps use for the given areas.
    static int subLayers(double lai, double sai);

    template <class Set> void transfer(const Plant &plant, Set set) { transfer(opticsOf(plant), set); }
    template <class Set> void transfer(const CanopyOptics &optics, Set set)
    {
        const bool dark = visible_down < 0.1;
        const double up = visible_up;
        const CanopyOptics &seen = underSnow(optics, set);
        const LayerExtinction extinction = extinctionOf(seen, set);
        passEmissionThrough(transferStreams(seen, extinction), set);
        passUpInTheDark(dark, up, set);
        passNearInfrared(seen, extinction, set);
    }
    static CanopyOptics opticsOf(const Plant &plant);

    // The original and conserving formulas: a leaf or stem area intercepts
    // all light that meets it (an extinction of 1 per unit area) inside the
    // cover fraction, and emits by 1 - exp(-0.5 fem area) there.
    LayerExtinction extinctionOf(const CanopyOptics &optics, OriginalFormulas) const
    {
        return {optics.cover, 1, 1, 0.5, false};
    }
    LayerExtinction extinctionOf(const CanopyOptics &optics, ConservingFormulas) const
    {
        return extinctionOf(optics, OriginalFormulas{});
    }
    // The forest-water formulas: no gaps beside the areas; the beam passes
    // by exp(-G clumping (LAI + SAI) / sin(elevation)), G = 0.5, the diffuse
    // light and the long-wave by the hemispherical gap fraction, turned
    // into one extinction per unit area for the layer's whole area.
    LayerExtinction extinctionOf(const CanopyOptics &optics, ForestWaterFormulas);

    // The leaves and stems as the visible light meets them: the original and
    // conserving formulas hold no crown snow; the forest-water formulas give
    // the share of the areas the snow covers snow's reflectance and
    // absorptance (CanopySnow), as CLM4.5 weights the canopy's optics by its
    // snow-covered share.
    const CanopyOptics &underSnow(const CanopyOptics &optics, OriginalFormulas) const { return optics; }
    const CanopyOptics &underSnow(const CanopyOptics &optics, ConservingFormulas) const { return optics; }
    const CanopyOptics &underSnow(const CanopyOptics &optics, ForestWaterFormulas);

private:
    // Both visible streams and the long-wave exchange as every set has them.
    LayerEmission transferStreams(const CanopyOptics &optics, const LayerExtinction &extinction);
    // The original formulas lose the foliage's downward emission that passes
    // the stems and the stems' upward emission that passes the foliage.
    void passEmissionThrough(const LayerEmission &, OriginalFormulas) {}
    // The conserving formulas let it through where not absorbed: without
    // these terms up to some 200 W m-2 would vanish inside the layer.
    void passEmissionThrough(const LayerEmission &e, ConservingFormulas)
    {
        longwave_transmitted_down += (1 - e.stems_absorb) * e.foliage;
        longwave_transmitted_up += (1 - e.foliage_absorbs) * e.stems;
    }

    // Too little light to sweep: the original and conserving formulas let
    // none through either way, which loses the light a bright floor (snow)
    // sends up at dusk; the forest-water formulas pass it up unchanged.
    void passUpInTheDark(bool, double, OriginalFormulas) {}
    void passUpInTheDark(bool, double, ConservingFormulas) {}
    void passUpInTheDark(bool dark, double up, ForestWaterFormulas)
    {
        if (dark)
            visible_transmitted_up = up;
    }

    // The original and conserving formulas add the near-infrared to the
    // long-wave stream before the transfer (Plant::step); the forest-water
    // formulas sweep it through the layer as the visible light, with the
    // tissues' NIR properties, and a layer in the dark passes the NIR from
    // below up unchanged as it does the visible.
    void passNearInfrared(const CanopyOptics &, const LayerExtinction &, OriginalFormulas) {}
    void passNearInfrared(const CanopyOptics &, const LayerExtinction &, ConservingFormulas) {}
    void passNearInfrared(const CanopyOptics &optics, const LayerExtinction &extinction, ForestWaterFormulas);

    // The last sweep and the sub-layers it went through: the areas change at
    // most once a day in the static carbon mode.
    class SweepCache {
    public:
        const SubLayerSweep &operator()(double a, double r, int n);

    private:
        double a_ = -1, r_ = -1;
        int n_ = 0;  // no sweep yet
        SubLayerSweep sweep_{0, 0, 0};
    };
    // One band's sweeps, kept apart so that each band's stay cached.
    struct BandSweeps {
        SweepCache foliage, stems, foliage_beam, stem_beam;
    };

    // One shortwave band (down > 0 from above, up from below, the beam's
    // share of down) through the cover fraction's areas: first the beam by
    // its own extinction, then four diffuse sweeps.
    BandSweepResult sweepBand(double down, double up, double beam_share, const BandOptics &band,
                              const CanopyOptics &optics, const LayerExtinction &extinction,
                              BandSweeps &sweeps);

    CachedExp leaf_exp_, stem_exp_;  // transmissivities for the emissivities
    BandSweeps visible_sweeps_, nir_sweeps_;
    CachedInterception leaf_meets_, stem_meets_, leaf_beam_meets_, stem_beam_meets_;
    // The diffuse extinction for the last clumping and area: they change at
    // most once a day in the static carbon mode.
    double diffuse_clumping_ = -1, diffuse_area_ = -1, diffuse_extinction_ = 1;
    CanopyOptics snowy_;  // the last optics under crown snow
};
