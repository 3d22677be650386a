#pragma once
// The site as its components see it. Every component operation receives the
// site (the driver's Site); most read only its settings and add to its sums
// and message (SiteContext), the layer-level ones also read the other
// components' state (SiteView). This header names the components without
// including them, so that no component includes the driver that owns it.
#include <string>

#include "site/SiteBudget.h"

class Site;
class Plant;
class Soil;

// The site's parameters, output directory, per-record sums and error message.
struct SiteContext {
    std::string path;  // output directory, ending in a separator

    int _dt = 10;
    int _restart = 0;
    int _type = 0;
    double _zref = 30;

    // Sums over the record's model steps, to which the components add.
    double gpp_sum = 0, resp_sum = 0, sensible_sum = 0, latent_sum = 0;
    // The energy and water budgets (added to and written by the formula sets that keep them).
    SiteBudget budget;

    // The one error sentence of a failed operation.
    std::string message;
    void setError(const std::string &text) { message = text; }
};

// The site with the components whose state the others read: the tree and
// shrub layers and the soil (with its roots).
struct SiteView {
    SiteView(Site &site);  // every Site converts to its view (defined by the driver)
    SiteView(SiteContext &site_context, Plant &tree_layer, Plant &shrub_layer, Soil &site_soil)
        : context(site_context), tree(tree_layer), shrub(shrub_layer), soil(site_soil)
    {
    }

    SiteContext &context;
    Plant &tree;
    Plant &shrub;
    Soil &soil;
};
