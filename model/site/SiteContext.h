#pragma once
// The site as its components see it. Every component operation receives the
// site (the driver's Site); most read only its settings and add to its sums
// and message (SiteContext), the canopy layers also read each other's state
// (SiteView). What the canopy and the soil hand each other comes in the
// records of site/Coupling.h. This header names the components without
// including them, so that no component includes the driver that owns it.
#include <string>

#include "physics/Constants.h"
#include "physics/SunPosition.h"
#include "site/SiteBudget.h"

class Site;
class Plant;

// The site's parameters, output directory, per-record sums and error message.
struct SiteContext {
    std::string path;  // output directory, ending in a separator

    int _dt = 10;
    int _restart = 0;
    int _type = 0;
    double _zref = 30;
    // Where the site lies and what its forcing's clock is (the formula sets
    // that follow the sun's beam through the canopy).
    SitePlace place;

    // The latent heat of vaporisation of the step, J kg-1: every component
    // turns its evaporation into heat with it (the driver sets it each step
    // from the formula set and the air's temperature).
    double latent_heat = kLatentHeat;

    // Sums over the record's model steps, to which the components add.
    double gpp_sum = 0, resp_sum = 0, sensible_sum = 0, latent_sum = 0;
    // The energy and water budgets (added to and written by the formula sets that keep them).
    SiteBudget budget;

    // The one error sentence of a failed operation.
    std::string message;
    void setError(const std::string &text) { message = text; }
};

// The site with the canopy layers, whose state each other reads: the tree
// layer the shrub's light, air and fluxes, the shrub the tree's.
struct SiteView {
    SiteView(Site &site);  // every Site converts to its view (defined by the driver)
    SiteView(SiteContext &site_context, Plant &tree_layer, Plant &shrub_layer)
        : context(site_context), tree(tree_layer), shrub(shrub_layer)
    {
    }

    SiteContext &context;
    Plant &tree;
    Plant &shrub;
};
