#pragma once
// One root compartment of the site (fine or coarse roots), shared by the tree
// and the shrub layer: a live carbon pool that respires and turns over and a
// dead pool that decomposes. The soil owns both roots, computes their rates in
// its step and drives their update and output; what they take from the
// canopy comes in the driver's record.
#include <string>

#include "io/Forcing.h"
#include "io/Table.h"
#include "physics/Turnover.h"
#include "site/Coupling.h"
#include "site/SiteContext.h"

class Root {
public:
    enum Kind { Fine = 0, Coarse = 1 };

    explicit Root(int root_kind);

    bool init(SiteContext &site);
    // Sets mortality, respiration and decomposition of the current step from
    // the soil surface temperature (K) and the soil's moisture factor.
    void computeRates(const SiteContext &site, double surface_temperature, double moisture_factor);
    // Takes the share of both layers' net assimilation allocated to it; the
    // fine root passes its turnover to the live pool of the receiver (the
    // coarse root), which the coarse root does not use.
    bool update(const SiteContext &site, const CanopyToRoots &canopy, Root *turnover_receiver = nullptr);
    void write_output(SiteContext &site, const ForcingRecord &record);

    bool readParameters(SiteContext &site, const std::string &file_path);
    bool openOutput(SiteContext &site, const std::string &file_path);

    std::string name;
    OutputTable table;

    int _dynamic = 0;
    int kind;
    double _life;
    double _dead;
    double _re25 = 1.5;
    double _ere = 50;
    double _rd25 = 2;
    double _erd = 50;
    double _dmc = 0.5;
    double _rt;

    double mortality = 0;      // live carbon turned over in the step, kgC m-2
    double respiration = 0;    // umol m-2 s-1
    double decomposition = 0;  // umol m-2 s-1

    double life_sum = 0, dead_sum = 0, respiration_sum = 0, decomposition_sum = 0;

private:
    ResidenceLoss turnover_;  // share of the live carbon turned over in one step
};
