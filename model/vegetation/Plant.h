#pragma once
// A canopy layer (tree: kind 0, shrub: kind 1). It owns its aerodynamics,
// radiation balance, intercepted water, foliage (with its leaf) and stem, and
// keeps the temperature and humidity of the air inside the layer. Each model
// step has two phases: step (radiation, aerodynamics, interception,
// photosynthesis, carbon) and, after every layer and the soil have stepped,
// balance (canopy air, water stores, foliage and stem temperatures).
#include <string>

#include "io/Forcing.h"
#include "io/Parameters.h"
#include "io/Table.h"
#include "physics/SurfaceExchange.h"
#include "physics/SurfaceLayer.h"
#include "site/Coupling.h"
#include "site/SiteContext.h"
#include "vegetation/CanopySnow.h"
#include "vegetation/Foliage.h"
#include "vegetation/InterceptionWater.h"
#include "vegetation/RadiationBalance.h"
#include "vegetation/Stem.h"

class Plant {
public:
    explicit Plant(int kind);

    template <class Set> bool init(const SiteView &site, const ForcingRecord &first, Set set);
    // soil: the surface as the soil's last step left it.
    template <class Set>
    bool step(const SiteView &site, const SoilSurface &soil, const ForcingRecord &f, Set set);
    template <class Set>
    bool balance(const SiteView &site, const SoilSurface &soil, const ForcingRecord &f, Set set);
    // What the soil takes from this layer when it is the lowest one.
    CanopyToSoil towardSoil() const;
    // What this layer allocates to the roots.
    RootAllocation toRoots() const;
    void write_output(SiteContext &site, const ForcingRecord &record);

    ParameterFile parameterFile();
    bool readParameters(SiteContext &site, const std::string &file_path);
    bool openOutput(SiteContext &site, const std::string &file_path);
    // Whether this layer and its organs restore from their tables: a shrub
    // layer of a tree-only site is never stepped, so its tables hold no rows
    // and it starts afresh like on a new run.
    bool restarts(const SiteContext &site) const
    {
        return site._restart != 0 && (kind == 0 || site._type == 1);
    }

    double lai() const { return foliage.carbon * foliage._sla; }
    double sai() const { return stem.sai(); }
    double cover_fraction() const;
    double allocationSum() const { return _alloc1 + _alloc2 + _alloc3 + _alloc4; }
    // Mean size of the layer's elements, weighted by leaf and stem area.
    double elementSize() const;

    SurfaceLayer surface_layer;
    // Conductances of the leaves and the stems in this step's surface layer.
    SurfaceConductances foliage_exchange, stem_exchange;
    RadiationBalance radiation;
    InterceptionWater interception;
    CanopySnow crown_snow;  // formula sets that hold snow in the crowns
    bool keeps_crown_snow = false;
    static constexpr bool keepsCrownSnow(OriginalFormulas) { return false; }
    static constexpr bool keepsCrownSnow(ConservingFormulas) { return false; }
    static constexpr bool keepsCrownSnow(ForestWaterFormulas) { return true; }
    Foliage foliage;
    Stem stem;

    std::string name;
    OutputTable table;

    int kind;

    double _ztop, _zbot;
    double _pai = 0.65, _fpr = 1, _fem = 1;
    double _clump = 1;  // clumping index of leaves and stems (forest-water formulas)
    double _alloc1 = 0.35, _alloc2 = 0.25, _alloc3 = 0.35, _alloc4 = 0.05;

    double Tc = 0;  // canopy air temperature, K
    double qc = 0;  // canopy air specific humidity, kg kg-1
    // Formula set 1: sensible heat from the canopy air to the level above in
    // the last balance, W m-2 (the next step's stability reads it).
    double upward_sensible = 0;
    // Formula set 1: vapour from the canopy air to the level above in the
    // last balance, kg m-2 s-1.
    double upward_vapour = 0;
    // Visible light the soil reflected into this layer in the step (from the
    // light the last step passed down), W m-2: the soil keeps the rest.
    double soil_reflected = 0;
    double reference_wind = 0;  // the wind at the reference height in the last step, m s-1
    // Light and long-wave radiation this layer took from the shrub layer
    // below in the step (what the shrub sent up in the last one), W m-2.
    double taken_from_below = 0;

private:
    // The sun's elevation and the direct share of the light above the tree
    // layer: the original and conserving formulas take all light as one
    // stream; the forest-water formulas find the sun at the record's middle
    // and split the light by the clearness index.
    void lightFromSun(const SiteContext &, const ForcingRecord &, OriginalFormulas) {}
    void lightFromSun(const SiteContext &, const ForcingRecord &, ConservingFormulas) {}
    void lightFromSun(const SiteContext &site, const ForcingRecord &f, ForestWaterFormulas);
    // The near-infrared of the global radiation at the top: the original and
    // conserving formulas send it down with the long-wave, where the tissues
    // take it by their thermal emissivity (nearly all of it); the
    // forest-water formulas as a shortwave band of its own, which leaves
    // reflect and transmit.
    void takeNearInfrared(const ForcingRecord &f, double nir, OriginalFormulas)
    {
        radiation.longwave_down = nir + f.lw_down;
    }
    void takeNearInfrared(const ForcingRecord &f, double nir, ConservingFormulas)
    {
        takeNearInfrared(f, nir, OriginalFormulas{});
    }
    void takeNearInfrared(const ForcingRecord &f, double nir, ForestWaterFormulas)
    {
        radiation.nir_down = nir;
        radiation.longwave_down = f.lw_down;
    }
    // The share of the rain (and snow) that meets the layer's areas: the
    // cover fraction, or all of it where the areas pass it by their own gap
    // fraction (forest-water formulas).
    double rainCover(double cover, OriginalFormulas) const { return cover; }
    double rainCover(double cover, ConservingFormulas) const { return cover; }
    double rainCover(double, ForestWaterFormulas) const { return 1; }
    int sun_stamp_ = -1;  // the record whose sun lightFromSun found
    CachedExp snow_gap_;  // the vertical gap fraction of the areas for snow
    // The share of the precipitation above the tree layer that falls as
    // snow: none in the original and conserving formulas (all reaches the
    // floor as rain); the forest-water formulas split it by the air's
    // temperature as the floor's snowpack does (Snowpack::snowFraction).
    double snowShare(const ForcingRecord &, const SoilSurface &, OriginalFormulas) const { return 0; }
    double snowShare(const ForcingRecord &, const SoilSurface &, ConservingFormulas) const { return 0; }
    double snowShare(const ForcingRecord &f, const SoilSurface &soil, ForestWaterFormulas) const;
    // The snow in the crowns (forest-water formulas): caught of `snowfall`
    // (kg m-2 s-1), unloaded and sublimated; the sublimation's latent heat
    // is drawn from the foliage's (or a leafless layer's stems') net
    // radiation, so that their balance pays it.
    void holdSnow(SiteContext &, const ForcingRecord &, double, OriginalFormulas) {}
    void holdSnow(SiteContext &, const ForcingRecord &, double, ConservingFormulas) {}
    void holdSnow(SiteContext &context, const ForcingRecord &f, double snowfall, ForestWaterFormulas);

    // The sensible heat from the canopy air to the level above (air at
    // t_ref, K) that this step's stability reads, W m-2: the original
    // formulas work it out from the state the last step left; the conserving
    // ones take what their last balance found.
    double sensibleForStability(const ForcingRecord &f, double t_ref, OriginalFormulas);
    double sensibleForStability(const ForcingRecord &f, double t_ref, ConservingFormulas);
    // The original balance: the canopy air from the tissues' temperatures at
    // the step's start, then a forward step of each tissue.
    void balanceWith(const SiteView &site, const SoilSurface &soil, const ForcingRecord &f, OriginalFormulas);
    // The conserving balance: tissue temperatures, canopy air and water
    // stores by backward Euler, stable at any step up to a forcing record.
    void balanceWith(const SiteView &site, const SoilSurface &soil, const ForcingRecord &f,
                     ConservingFormulas);
    // What the original balance links the canopy air to below: the shrub's
    // air, or the soil surface.
    struct LinkBelow {
        double heat, vapour;     // conductances, m s-1
        double temperature;      // K
        double vapour_pressure;  // kPa
    };
    LinkBelow linkBelow(const SiteView &site, const SoilSurface &soil, const ForcingRecord &f) const;
    // The conserving balance's parts: the radiation a shrub keeps of what
    // it sent the tree, the tissues as the step found them, and what the
    // layer takes of the solution (air at t_up, K, and q_up, kg kg-1, above).
    void keepRadiationSentUp(const Plant &tree);
    void describeTissues(const ForcingRecord &f, double dt, TissueExchange (&tissue)[2]);
    void takeBalance(SiteContext &context, const ForcingRecord &f, const CanopyEnergyResult &r, double t_up,
                     double q_up);
    void addLayerSums();

public:
    enum Column { AIR_TEMPERATURE, HUMIDITY, SENSIBLE, VIS_DOWN, VIS_UP, LW_DOWN, LW_UP, COLUMNS };
    double sums[COLUMNS] = {};
    // The crown snow's columns (formula sets that keep it), sums over the record's steps.
    enum SnowColumn { SNOW_CAUGHT, SNOW_UNLOADED, SNOW_SUBLIMATION, SNOW_LATENT, SNOW_COLUMNS };
    double snow_sums[SNOW_COLUMNS] = {};
};
