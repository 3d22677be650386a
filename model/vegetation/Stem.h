#pragma once
// The woody part of one canopy layer: a carbon pool that respires and turns
// over into a decomposing stem-litter pool, and a stem temperature with its
// own heat capacity. Its area (SAI = carbon x specific stem area) absorbs and
// reflects radiation, intercepts rain and exchanges heat with the canopy air.
#include <string>

#include "io/Forcing.h"
#include "io/Parameters.h"
#include "io/Table.h"
#include "vegetation/CanopyEnergy.h"
#include "vegetation/InterceptionWater.h"
#include "physics/Turnover.h"
#include "site/Coupling.h"
#include "site/SiteContext.h"
#include "vegetation/TissuePool.h"

class Plant;

class Stem {
public:
    Stem();

    bool init(const ForcingRecord &first, SiteContext &site, const Plant &plant);
    // Reads the soil's moisture factor for the litter.
    void update_carbon(const SiteView &site, const SoilSurface &soil, const Plant &plant);
    template <class Set>
    void update_temperature(const ForcingRecord &f, const SiteContext &site, const Plant &plant, Set set);
    // Formula set 1: takes the temperature and fluxes the layer's balance found.
    void take_step(const TissueFluxes &step, const InterceptionWater &water, double latent_heat);
    void write_output(const ForcingRecord &record, SiteContext &site);

    ParameterFile parameterFile();
    bool readParameters(SiteContext &site, const std::string &file_path);
    bool openOutput(SiteContext &site, const std::string &file_path, bool restart);
    double sai() const { return _carbon * _ssa; }

    int _dynamic = 0;
    double _abs = 0.7, _refl = 0.3, _dim = 0.1, _dmc = 0.7;
    // Near-infrared (forest-water formulas): CLM4.5's stems, reflectance
    // 0.39 and transmittance 0.001 (absorbing the rest).
    double _nirabs = 0.61, _nirrefl = 0.39;
    double _carbon = 10;  // the stem carbon pool, kgC m-2 (the file gives its start value)
    double _ssa = 0.1;
    double _re25 = 0.4, _ere = 50;
    double _litter = 0.5;  // the stem-litter pool, kgC m-2
    double _rd25 = 0.4, _erd = 50, _rt = 25;

    double temperature = 0;    // K
    double heat_gain = 0;      // heat taken up by the stems (with their water) in the last step, W m-2
    double respiration = 0;    // umol m-2 s-1
    double decomposition = 0;  // umol m-2 s-1

    enum Column {
        TEMPERATURE,
        CARBON,
        LITTER,
        RESPIRATION,
        DECOMPOSITION,
        EVAPORATION,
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
    void addStepSums(double evaporation, double net, double sensible, double latent);
    ResidenceLoss turnover_;  // share of the carbon turned over in one step
};
