#pragma once
// The leaves of one canopy layer: a carbon pool that follows a prescribed
// seasonal leaf area (static mode) or grows from net assimilation and is shed
// into a decomposing litter pool when the prescribed leaf area falls (dynamic
// mode), and a foliage temperature with its own heat capacity.
#include <string>

#include "io/Forcing.h"
#include "io/Parameters.h"
#include "io/Table.h"
#include "vegetation/CanopyEnergy.h"
#include "vegetation/InterceptionWater.h"
#include "physics/Turnover.h"
#include "site/Coupling.h"
#include "site/SiteContext.h"
#include "vegetation/Leaf.h"
#include "vegetation/TissuePool.h"

class Plant;

class Foliage {
public:
    static constexpr int kDays = 365;

    Foliage();

    bool init(const ForcingRecord &first, SiteContext &site, const Plant &plant);
    // Fills the leaf-area table with the default seasonal curve.
    void setSeasonalCurve(double lai_max);
    // Leaf area prescribed for a day of the year (days outside 1..365 are
    // taken as the nearest end of the table).
    double laiOnDay(int day) const;
    // True when the prescribed leaf area is about to fall on this day.
    bool shedding(int day) const;

    void ensure_carbon(const ForcingRecord &f);
    // Reads the soil's surface temperature and moisture factor for the litter.
    void update_carbon(const ForcingRecord &f, const SiteView &site, const SoilSurface &soil,
                       const Plant &plant);
    template <class Set>
    void update_temperature(const ForcingRecord &f, const SiteContext &site, const Plant &plant, Set set);
    // Formula set 1: takes the temperature and fluxes the layer's balance found.
    void take_step(const ForcingRecord &f, const TissueFluxes &step, const InterceptionWater &water,
                   double latent_heat);
    void write_output(const ForcingRecord &record, SiteContext &site);

    ParameterFile parameterFile();
    bool readParameters(SiteContext &site, const std::string &file_path);
    bool openOutput(SiteContext &site, const std::string &file_path, bool restart);

    Leaf leaf;

    int _dynamic = 0;
    double _abs = 0.8, _refl = 0.13, _dim = 0.1, _sla = 12, _dmc = 0.5;
    // Near-infrared (forest-water formulas): the mean of CLM4.5's needleleaf
    // and broadleaf leaves, reflectance 0.40 and transmittance 0.175.
    double _nirabs = 0.425, _nirrefl = 0.4;
    double _litter = 0.1;  // the leaf-litter pool, kgC m-2 (the file gives its start value)
    double _rd25 = 1, _erd = 50, _rt = 30;
    double lai_table[kDays] = {};

    double carbon = 0;         // leaf carbon, kgC m-2
    double decomposition = 0;  // litter decomposition of the step, umol m-2 s-1
    double temperature = 0;    // K
    double heat_gain = 0;      // heat the leaves (with their water) gained in the last step, W m-2

    enum Column {
        TEMPERATURE,
        CARBON,
        LITTER,
        DECOMPOSITION,
        EVAPORATION,
        TRANSPIRATION,
        NET_RADIATION,
        SENSIBLE,
        LATENT,
        COLUMNS
    };
    double sums[COLUMNS] = {};

    std::string name;
    OutputTable table;

private:
    // Adds a step's values to the record's sums (the temperature and pools as they stand).
    void addStepSums(double evaporation, double transpiration, double net, double sensible, double latent);
    ResidenceLoss shed_;  // share of the leaf carbon shed in one step while leaves fall
};
