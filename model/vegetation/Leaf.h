#pragma once
// Leaf photosynthesis and stomatal conductance of one canopy layer: gross
// assimilation co-limited by carboxylation and electron transport, dark
// respiration, and the stomatal conductance that follows assimilation. The
// intercellular CO2 that satisfies both the biochemistry and the diffusion
// through stomata and boundary layer is found by a damped Newton iteration.
// Fluxes are per square metre of ground (capacities scale with the LAI).
#include <string>

#include "io/Forcing.h"
#include "io/Parameters.h"
#include "io/Table.h"
#include "physics/FormulaSets.h"
#include "site/Coupling.h"
#include "site/SiteContext.h"
#include "vegetation/Acclimation.h"

class Plant;

// What the leaf needs from its canopy layer in one call.
struct LeafEnvironment {
    double temperature = 298;          // foliage temperature, K
    double lai = 0;                    // leaf area index
    double absorbed_down = 0;          // foliage absorbed visible of the downward stream, W m-2
    double absorbed_up = 0;            // foliage absorbed visible of the upward stream, W m-2
    double vapour_conductance = 0.01;  // boundary layer of one leaf side, m s-1
    double root_zone_water = 1;        // the root zone's relative extractable water (0 to 1)
    double capacity = 1;               // share of the photosynthetic capacity the foliage has acclimated to
};

class Leaf {
public:
    enum Part { SUNLIT = 0, SHADED = 1 };

    Leaf();

    bool init(SiteContext &site, const Plant &plant);
    // One model step: the shaded part, then the sunlit part, which adds the
    // step to the sums.
    template <class Set>
    bool step(const ForcingRecord &f, SiteContext &site, const Plant &plant, const SoilSurface &soil,
              Set set);
    // The same computation from explicit inputs; false when the Ci iteration
    // does not converge (no message is stored here).
    template <class Set> bool compute(const ForcingRecord &f, const LeafEnvironment &env, Set set);
    // One part alone, as it is computed within a step.
    template <class Set>
    bool computePart(const ForcingRecord &f, const LeafEnvironment &env, int part, Set set);
    void write_output(const ForcingRecord &record, SiteContext &site);

    ParameterFile parameterFile();
    bool readParameters(SiteContext &site, const std::string &file_path);
    // restart: whether the layer restarts from its tables (a leaf keeping its
    // acclimation reads the state back).
    bool openOutput(SiteContext &site, const std::string &file_path, bool restart);

    // Stomatal conductance at the minimum opening as a velocity, m s-1, for
    // air of density rho (kg m-3): the night value of the mended formulas.
    double minimumConductance(double rho) const;

    // Temperature and co-limitation terms, exposed for their known values.
    static double gammaStar(double t_leaf);
    static double carboxylationFactor(double t_leaf, double topt_c, double ep, double ea);
    static double colimited(double av, double aj);

    // Parameters.
    double _vmax = 75, _jmax = 85, _topt = 38, _ep = 220, _ea = 55, _qn = 8.5;
    double _rd25 = 1.5, _erd = 50, _g0 = 0.003, _g1 = 5.6, _gd = 1;
    int _vpd = 1;
    double _stress = 5;

    double assimilation = 0;
    double dark_respiration = 0;
    double surface_conductance = 0;

    // Output sums, in column order.
    enum Column { GPP, DARK_RESP, VM, J, KM, CS, CI, GAMMA, GS, GB, VIS_RATIO, COLUMNS };
    double sums[COLUMNS] = {};

    // The state of acclimation and its parameters; its column and restart
    // belong to the formula sets that set keeps_acclimation before init.
    Acclimation acclimation;
    bool keeps_acclimation = false;
    static constexpr bool keepsAcclimation(OriginalFormulas) { return false; }
    static constexpr bool keepsAcclimation(ConservingFormulas) { return false; }
    static constexpr bool keepsAcclimation(ForestWaterFormulas) { return true; }

    std::string name;
    OutputTable table;

private:
    // Terms that depend only on temperature and LAI (and the parameters,
    // fixed after init); kept between the two calls of one model step, which
    // share them. Darkness needs the respiration only.
    void respirationTerm(double t_leaf, double lai);
    void photosynthesisTerms(double t_leaf, double lai);
    // The given parts in turn (SHADED before SUNLIT), their Ci found together.
    template <class Set>
    bool computeParts(const ForcingRecord &f, const LeafEnvironment &env, const int *parts, int count,
                      Set set);
    // The surface conductance of the night (m s-1): the conserving formulas
    // convert the minimum as by day, so that the conductance is continuous
    // across the switch at A = 0; the original ones with the saturation
    // vapour density.
    double nightConductance(const ForcingRecord &f, OriginalFormulas) const;
    double nightConductance(const ForcingRecord &f, ConservingFormulas) const;
    // The factor (0 to 1) by which the root zone's water scales the leaf's
    // carboxylation capacity and stomatal slope: 1 but in the forest-water
    // formulas, where it falls from 1 at field capacity to 0 at wilting,
    // the more steeply the larger _stress.
    // The forest-water formulas' evergreen acclimation: the state follows
    // the air each step and scales the capacities; the others keep full
    // capacity all year.
    void acclimate(const ForcingRecord &, double, OriginalFormulas) {}
    void acclimate(const ForcingRecord &, double, ConservingFormulas) {}
    void acclimate(const ForcingRecord &f, double dt, ForestWaterFormulas) { acclimation.advance(f.ta, dt); }
    double capacity(OriginalFormulas) const { return 1; }
    double capacity(ConservingFormulas) const { return 1; }
    double capacity(ForestWaterFormulas) const { return acclimation.capacity(); }
    double waterStress(double, OriginalFormulas) const { return 1; }
    double waterStress(double, ConservingFormulas) const { return 1; }
    double waterStress(double root_zone_water, ForestWaterFormulas) const;
    double rd_t_ = -1, rd_lai_ = -1, rd_ = 0;
    double cached_t_ = -1, cached_lai_ = -1;
    double kc_ = 0, ko_ = 0, gamma_ = 0, vm_ = 0;
};
