#pragma once
// The soil column with its fine and coarse roots. Placeholder interface; the
// soil work fills it in.
#include "io/Forcing.h"
#include "physics/SurfaceLayer.h"

class Site;

class Soil {
public:
    bool init(Site& site, const ForcingRecord& first);
    bool step(Site& site, const ForcingRecord& f);
    bool update(Site& site, const ForcingRecord& f);
    void write_output(Site& site, const ForcingRecord& record);

    // State the canopy layers read.
    SurfaceLayer surface_layer;
    double _rgh = 0.01;
    double _refl = 0.1;
    double surface_temperature = 0;
    double surface_humidity = 0;
    double moisture_factor = 1;
};
