#pragma once
// The soil column under the canopy: per layer a temperature and an amount of
// liquid water, the surface exchange with the lowest canopy layer's air, water
// flow and heat conduction between layers, and the fine and coarse roots whose
// rates depend on the soil state. The deepest layer is a fixed boundary.
#include <cmath>
#include <string>
#include <vector>

#include "io/Forcing.h"
#include "io/Table.h"
#include "physics/CachedExp.h"
#include "physics/FormulaSets.h"
#include "physics/Constants.h"
#include "physics/Snowpack.h"
#include "physics/SurfaceLayer.h"
#include "physics/Vapour.h"
#include "physics/SurfaceExchange.h"
#include "physics/UnderCanopy.h"
#include "site/Coupling.h"
#include "site/SiteContext.h"
#include "soil/Root.h"

class Soil {
public:
    // canopy_bottom: the height of the lowest layer's foliage bottom, m.
    template <class Set>
    bool init(SiteContext &site, const ForcingRecord &first, double canopy_bottom, Set set);
    template <class Set>
    bool step(SiteContext &site, const CanopyToSoil &canopy, const ForcingRecord &f, Set set);
    template <class Set>
    bool update(SiteContext &site, const CanopyToRoots &canopy, const ForcingRecord &f, Set set);
    // What the plants see of the surface as the last step left it.
    template <class Set> SoilSurface surface(Set set) const
    {
        SoilSurface s;
        s.temperature = surface_temperature;
        s.humidity = surface_humidity;
        s.reflectivity = floorReflectivity(set);
        s.nir_reflectivity = floorNearInfraredReflectivity(set);
        s.upper_temperature = upper_temperature;
        s.moisture_factor = moisture_factor;
        s.root_zone_water = root_zone_water_;
        s.rain_snow_temperature = snow_parameters.rain_snow_temperature;
        s.rain_snow_range = snow_parameters.rain_snow_range;
        s.sensible = sensible;
        s.evaporation = evaporation;
        addSurfaceConductances(s, set);
        return s;
    }
    template <class Set> void write_output(SiteContext &site, const ForcingRecord &record, Set set);

    // Fills in the default thicknesses when none were given, sizes the
    // per-layer arrays and sets root fractions and initial profiles.
    void setUpLayers();
    bool readParameters(SiteContext &site, const std::string &file_path);
    template <class Set> bool openOutput(SiteContext &site, const std::string &file_path, Set set);

    int layerCount() const { return static_cast<int>(dz.size()); }

    SurfaceLayer surface_layer;
    Root fine_root{Root::Fine};
    Root coarse_root{Root::Coarse};
    std::string name;
    OutputTable table;

    double _rgh = 0.01;
    double _fcv = 1;
    double _fgh = 1;
    double _b = 6.6;
    double _psie = -3.3;
    double _ks = 0.000072;
    double _porosity = 0.53;
    // The temperature the surface exchanges heat and vapour at, K: with the
    // original formulas the mean of the top two layers, with formula set 1
    // the skin temperature at which the surface's energy balance closes.
    double surface_temperature = 0;
    // Mean of the top two layers, K: the temperature of roots and litter.
    double upper_temperature = 0;
    // The top layer's conductivity over half its thickness (W m-2 K-1), as
    // the last step found it: the path between the skin and the top layer.
    double top_conductance = 0;
    // The top layer's water potential (J kg-1) as the last step found it.
    double top_potential = 0;
    double _Td = 6 + kFreezing;
    double _W0 = 0.32;
    double _Wd = 0.45;
    double _refl = 0.1;
    double _nirrefl = 0.2;  // near-infrared: about twice the visible, as CLM4.5's soil colours
    double _zr = 3;
    double _kw = 0.1;
    double _pw = 2;
    double pending_water = 0;
    double pending_snow = 0;  // snow the canopy passed down in the step, kg m-2
    double surface_humidity = 0;
    double moisture_factor = 1;
    double flux_sum = 0;

    // The last step's exchange at the surface and what the column lost below
    // (the site's energy and water budgets).
    double evaporation = 0;     // from the surface, kg m-2 s-1 (negative: dew)
    double sensible = 0;        // from the surface to the canopy air (formula set 1), W m-2
    double surface_heat = 0;    // into the soil at its surface, W m-2
    double runoff = 0;          // rain that found no room in the top layer, kg m-2 s-1
    double bottom_outflow = 0;  // water flowing into the fixed deepest layer in the step, kg m-2
    double evaporation_sum = 0, latent_sum = 0;  // sums over the record's steps

    // Water held by the layers above the fixed deepest one and the snow on them, kg m-2.
    double storedWater() const;

    // The snow on the floor (the forest-water formulas; none in the others).
    Snowpack snow;
    SnowParameters snow_parameters;

    // The leaf litter on the floor (the forest-water formulas; none in the
    // others): the water it holds per kg of its dry mass, its thermal
    // conductivity and bulk density, and its water.
    double _litcap = 2;             // kg kg-1
    double _litk = 0.1;             // W m-1 K-1
    double _litrho = 70;            // kg m-3
    double litter_water = 0;        // kg m-2
    double litter_mass = 0;         // dry, kg m-2, from the canopy's leaf litter in the last step
    double litter_evaporation = 0;  // of the last step, kg m-2 s-1 (part of evaporation)

    // Per layer, index 0 at the top.
    std::vector<double> T;            // temperature, K
    std::vector<double> Cv;           // volumetric heat capacity, J m-3 K-1
    std::vector<double> Fw;           // water gained in the step, kg m-2
    std::vector<double> Gh;           // heat gained in the step, W m-2
    std::vector<double> W;            // water, kg m-2 (liquid)
    std::vector<double> ice;          // frozen water, kg m-2 (the forest-water formulas; 0 in the others)
    std::vector<double> R;            // root fraction
    std::vector<double> dz;           // thickness, m
    std::vector<double> T_sum;        // sum over the record's steps, C
    std::vector<double> W_sum;        // sum over the record's steps, kg m-2
    std::vector<double> conductance;  // of the path from layer i - 1 to i, W m-2 K-1; 0 for the top layer

    // What the per-step loops need of the layers' fixed geometry, set by
    // setUpLayers so that the loops multiply instead of divide.
    struct LayerGeometry {
        double thickness;              // dz, m
        double water_to_fraction;      // 1 / (1000 dz): water in kg m-2 to m3 m-3
        double root_per_volume;        // R / dz, m-1
        double inverse_flow_distance;  // 1 / ((dz[i-1] + dz[i]) / 2), m-1; 0 for the top layer
    };
    std::vector<LayerGeometry> layer_geometry;

private:
    // The forest-water formulas' winter (soil/SoilSnow.cpp): precipitation
    // below the rain-snow temperature joins the pack, which then exchanges
    // with the canopy air in the soil's place; the floor's reflectivity is
    // the snow's where it covers the soil; the heat into the floor
    // (the site's ground heat) is what enters the pack at its skin.
    void receivePrecipitation(const ForcingRecord &, double, OriginalFormulas) {}
    void receivePrecipitation(const ForcingRecord &, double, ConservingFormulas) {}
    void receivePrecipitation(const ForcingRecord &f, double dt, ForestWaterFormulas);
    double floorReflectivity(OriginalFormulas) const { return _refl; }
    double floorReflectivity(ConservingFormulas) const { return _refl; }
    double floorReflectivity(ForestWaterFormulas) const;
    // Only the forest-water formulas follow the near-infrared to the floor.
    double floorNearInfraredReflectivity(OriginalFormulas) const { return 0; }
    double floorNearInfraredReflectivity(ConservingFormulas) const { return 0; }
    double floorNearInfraredReflectivity(ForestWaterFormulas) const;
    double heatIntoFloor(OriginalFormulas) const { return Gh[0]; }
    double heatIntoFloor(ConservingFormulas) const { return Gh[0]; }
    double heatIntoFloor(ForestWaterFormulas) const { return snow_covered_ ? snow.into_pack : Gh[0]; }
    // Snow too thin for a layer of its own melts from the top soil layer's
    // heat above 0 C (after the surface's flux into the floor is known).
    void meltThinSnow(double, OriginalFormulas) {}
    void meltThinSnow(double, ConservingFormulas) {}
    void meltThinSnow(double dt, ForestWaterFormulas);
    void declareSnowColumns(OriginalFormulas) {}
    void declareSnowColumns(ConservingFormulas) {}
    void declareSnowColumns(ForestWaterFormulas);
    bool restoreSnow(const std::vector<std::string> &, std::size_t, OriginalFormulas) { return true; }
    bool restoreSnow(const std::vector<std::string> &, std::size_t, ConservingFormulas) { return true; }
    bool restoreSnow(const std::vector<std::string> &fields, std::size_t first, ForestWaterFormulas);
    static constexpr std::size_t kSnowColumns = 9;  // that declareSnowColumns writes
    bool restoreFrozen(const std::vector<std::string> &, std::size_t, OriginalFormulas) { return true; }
    bool restoreFrozen(const std::vector<std::string> &, std::size_t, ConservingFormulas) { return true; }
    bool restoreFrozen(const std::vector<std::string> &fields, std::size_t first, ForestWaterFormulas);
    // The forest-water formulas' frozen soil (soil/FrozenSoil.cpp): water
    // below its freezing point turns to ice, which neither flows nor feeds
    // the roots and leaves the layer less room; it impedes the liquid's flow.
    double iceIn(int, OriginalFormulas) const { return 0; }
    double iceIn(int, ConservingFormulas) const { return 0; }
    double iceIn(int i, ForestWaterFormulas) const { return ice[i]; }
    double leastLiquid(double least, int, OriginalFormulas) const { return least; }
    double leastLiquid(double least, int, ConservingFormulas) const { return least; }
    double leastLiquid(double least, int i, ForestWaterFormulas) const;
    double impededConductivity(double k, int, OriginalFormulas) const { return k; }
    double impededConductivity(double k, int, ConservingFormulas) const { return k; }
    double impededConductivity(double k, int i, ForestWaterFormulas) const;
    void freezeAndThaw(OriginalFormulas) {}
    void freezeAndThaw(ConservingFormulas) {}
    void freezeAndThaw(ForestWaterFormulas);
    void declareFrozenColumns(OriginalFormulas) {}
    void declareFrozenColumns(ConservingFormulas) {}
    void declareFrozenColumns(ForestWaterFormulas);
    // The forest-water formulas' forest floor (soil/ForestFloor.cpp): the
    // litter catches the water reaching the floor up to what it holds and
    // passes the rest to the soil; it evaporates through the under-canopy
    // air, slows the soil's vapour and conducts heat poorly.
    void catchInLitter(OriginalFormulas) {}
    void catchInLitter(ConservingFormulas) {}
    void catchInLitter(ForestWaterFormulas);
    static constexpr double litterHeatResistance(OriginalFormulas) { return 0; }
    static constexpr double litterHeatResistance(ConservingFormulas) { return 0; }
    double litterHeatResistance(ForestWaterFormulas) const { return litter_mass / (_litrho * _litk); }
    void declareLitterColumns(OriginalFormulas) {}
    void declareLitterColumns(ConservingFormulas) {}
    void declareLitterColumns(ForestWaterFormulas);
    bool restoreLitter(const std::vector<std::string> &, std::size_t, OriginalFormulas) { return true; }
    bool restoreLitter(const std::vector<std::string> &, std::size_t, ConservingFormulas) { return true; }
    bool restoreLitter(const std::vector<std::string> &fields, std::size_t first, ForestWaterFormulas);
    double litter_evaporation_sum_ = 0;  // over the record's steps
    // The floor's conductances to the canopy air under the lowest layer (m
    // s-1), taking the leaf litter the layers keep on it.
    SurfaceConductances floorConductances(const CanopyToSoil &low, ForestWaterFormulas);
    // The skin's exchange on bare (snow-free) litter, with the floor's conductances g.
    void exchangeOnLitter(const ForcingRecord &f, const CanopyToSoil &low, double u, bool wet, double dt,
                          double latent_heat, const SurfaceConductances &g);
    bool snow_covered_ = false;  // the pack took the surface's place in this step
    double snowfall_sum_ = 0, melt_sum_ = 0, sublimation_sum_ = 0;  // over the record's steps

    // The wind at the soil's reference height, m s-1, from the lowest layer's profile.
    double windAtSurface(const CanopyToSoil &canopy) const
    {
        return surface_layer.zr > canopy.bottom ? canopy.wind_at_exchange : canopy.wind_at_bottom;
    }
    // The conductances between the surface and the canopy air (m s-1) that
    // the original balance of the canopy air reads; the conserving one reads
    // the surface's fluxes instead.
    void addSurfaceConductances(SoilSurface &s, OriginalFormulas set) const
    {
        s.heat_conductance = heatConductance(surface_layer.u1, _rgh, surface_layer.rho);
        s.vapour_conductance = vapourConductance(surface_layer.u1, _rgh, surface_layer.rho, set);
    }
    void addSurfaceConductances(SoilSurface &, ConservingFormulas) const {}
    // The surface exchange with the canopy air of the lowest layer (wind u at
    // the soil's reference height): radiation, sensible and latent heat,
    // evaporation (Gh[0], Fw[0]). The original formulas exchange at the top
    // layers' mean temperature and keep the heat of vaporisation in the
    // soil; the conserving ones at the skin temperature at which the
    // surface's energy balance closes.
    void exchangeAtSurface(const ForcingRecord &f, const CanopyToSoil &low, double u, bool wet, double dt,
                           double latent_heat, OriginalFormulas set);
    void exchangeAtSurface(const ForcingRecord &f, const CanopyToSoil &low, double u, bool wet, double dt,
                           double latent_heat, ConservingFormulas set);
    void exchangeAtSurface(const ForcingRecord &f, const CanopyToSoil &low, double u, bool wet, double dt,
                           double latent_heat, ForestWaterFormulas set);
    // What the conserving exchange at the skin takes from the formula set:
    // the conductances to the canopy air (m s-1), a resistance to the soil's
    // vapour above its own surface's (s m-1) and the vapour conductance of
    // the wet litter at the skin (kg m-2 s-1 per kg kg-1; 0 without litter).
    struct SkinPaths {
        SurfaceConductances air;
        double litter_resistance = 0;
        double litter_vapour = 0;
    };
    void exchangeAtSkin(const ForcingRecord &f, const CanopyToSoil &low, double u, bool wet, double dt,
                        double latent_heat, const SkinPaths &paths);
    // The conserving surface exchange's skin temperature (K): where the net
    // radiation (W m-2), the sensible heat (conductance heat, W m-2 K-1) and
    // the latent heat (vapour, kg m-2 s-1 per kg kg-1, of the pores'
    // humidity per saturation vapour pressure to_humidity) to the canopy air
    // at tc (K) and qc (kg kg-1), and the conduction into the top layer balance;
    // latent_heat in J kg-1.
    // The wet litter (open, kg m-2 s-1 per kg kg-1) evaporates at the
    // skin's saturation humidity (to_saturated per saturation vapour pressure).
    double skinTemperature(double radiation, double heat, double vapour, double to_humidity, double open,
                           double to_saturated, double tc, double qc, double latent_heat);
    // The root zone's water at the step's start: the forest-water formulas
    // find each layer's relative extractable water, the root zone's, and the
    // share of the transpiration each layer's roots draw; the others leave
    // the root zone at 1 and draw by root fraction.
    void findRootZoneWater(OriginalFormulas) {}
    void findRootZoneWater(ConservingFormulas) {}
    void findRootZoneWater(ForestWaterFormulas);
    double uptakeShare(int i, OriginalFormulas) const { return R[i]; }
    double uptakeShare(int i, ConservingFormulas) const { return R[i]; }
    double uptakeShare(int i, ForestWaterFormulas) const { return uptake_share_[i]; }
    double root_zone_water_ = 1;
    std::vector<double> uptake_share_;  // of each layer, summing to 1

    // The water passed below by the canopy enters the top layer; what finds
    // no room runs off.
    void infiltrate(double dt);
    // Water flow between the layers at the step's start (Fw), the moisture
    // factor and the top layer's potential.
    template <class Set> void flowBetweenLayers(double dt, Set set);
    // What flowWaterImplicitly needs of the flow pass: the conserving formulas keep it.
    void keepFlowState(int, double, double, double, bool, OriginalFormulas) {}
    void keepFlowState(int i, double theta, double psi, double k, bool gravity, ConservingFormulas);
    // Heat capacities and conduction between the layers at the step's start (Cv, Gh).
    template <class Set> void conductBetweenLayers(Set set);
    // The heat (W m-2) a temperature difference (K) drives through a path of
    // the given resistance (m2 K W-1) and conductance, its inverse: the
    // original formulas divide by the resistance, and a product with its
    // inverse may differ in the last bit.
    static double conductedHeat(double difference, double resistance, double, OriginalFormulas)
    {
        return difference / resistance;
    }
    static double conductedHeat(double difference, double, double conductance, ConservingFormulas)
    {
        return difference * conductance;
    }
    // What the formula set solves over the step after the passes: nothing in
    // the original formulas (forward steps), heat and water by backward
    // Euler in the conserving ones.
    void solveOverStep(double, OriginalFormulas) {}
    void solveOverStep(double dt, ConservingFormulas);
    void solveOverStep(double dt, ForestWaterFormulas);
    // Whether water flows between the last changing layer and the fixed
    // deepest one by their potentials (the deepest a wet boundary that can
    // water the column from below), or by gravity alone (free drainage: the
    // forest-water formulas, where the deepest layer's water, _Wd, only sets
    // the thermal properties of the heat boundary).
    static constexpr bool exchangesWithDeepest(OriginalFormulas) { return true; }
    static constexpr bool exchangesWithDeepest(ConservingFormulas) { return true; }
    static constexpr bool exchangesWithDeepest(ForestWaterFormulas) { return false; }
    // Applies the step's gains and the transpiration drawn by the roots
    // (kg m-2 s-1) to the changing layers; returns the water leaving the
    // column in the step, kg m-2.
    template <class Set> double applyGains(double dt, double transpiration, Set set);
    // Layer i's change of temperature in the step, K. Gh is a flux (W m-2)
    // and Cv a heat capacity per volume: the layer's thickness turns the flux
    // into a change of temperature, which the original formulas leave out.
    double warming(int i, double dt, OriginalFormulas) const { return dt * Gh[i] / Cv[i]; }
    double warming(int i, double dt, ConservingFormulas) const { return dt * Gh[i] / (Cv[i] * dz[i]); }
    // The step's evaporation and the budgets' soil terms, kept by the conserving formulas only.
    void addToBudgets(SiteBudget &, double, double, OriginalFormulas) {}
    void addToBudgets(SiteBudget &budget, double drainage, double latent_heat, ConservingFormulas);
    // Under snow the surface's vapour is sublimed, with the heat of fusion too.
    void addToBudgets(SiteBudget &budget, double drainage, double latent_heat, ForestWaterFormulas);
    // The evaporation's latent heat joins the site's in the conserving formulas.
    void addLatentHeatTo(SiteContext &, OriginalFormulas) const {}
    void addLatentHeatTo(SiteContext &site, ConservingFormulas) const { site.latent_sum += latent_sum; }
    // The columns of the soil's evaporation, written by the conserving formulas.
    void declareEvaporationColumns(OriginalFormulas) {}
    void declareEvaporationColumns(ConservingFormulas);

    // Formula set 1: the layers' temperatures by backward Euler (the heat
    // each gains over the step is what flows in at the step's end), with the
    // skin following the top layer; stable at any step.
    void conductHeatImplicitly(double dt);
    // Formula set 1: the water flow between the layers by backward Euler,
    // linearised about the step's start (the flows at the step's end, with
    // each layer's potential and the gravity flow following its water; the
    // conductivity between layers held); conserves water and stays stable at
    // any step.
    void flowWaterImplicitly(double dt, bool free_drainage);
    // What the water-flow pass found per layer for flowWaterImplicitly: the
    // water content (m3 m-3), potential (J kg-1), conductivity (kg s m-3), and
    // the gravity flow (1 where it runs, 0 in a layer at its least water).
    std::vector<double> flow_theta_, flow_psi_, flow_k_, flow_gravity_;
    // How the skin's fluxes follow the top layer's temperature (set by
    // exchangeAtSkin; all 0 before the first step has found the top layer's
    // conductance): the conductance between them that the skin's balance
    // used, the share of a change of the top layer that the skin takes on,
    // and the skin's sensible-heat conductance (W m-2 K-1) and evaporation
    // per kelvin (kg m-2 s-1 K-1) at its temperature.
    double skin_conduction_ = 0, skin_follows_ = 0, skin_heat_ = 0, skin_vapour_ = 0;
    std::vector<double> sweep_value_, sweep_factor_;  // the sweeps' working rows

    // s^b of the fixed deepest layer, whose water content s never changes.
    class LastPower {
    public:
        double operator()(double s, double b)
        {
            if (!(s == s_ && b == b_)) {
                s_ = s;
                b_ = b;
                value_ = std::pow(s, b);
            }
            return value_;
        }

    private:
        double s_ = -1, b_ = 0, value_ = 0;
    };
    LastPower deepest_power_;
    // Saturation vapour pressure at the skin: the next step's Newton step
    // starts from the temperature this step ends at.
    LastValue<saturationVapourPressureAtKelvin> skin_saturation_;
};
