#pragma once
// The soil column under the canopy: per layer a temperature and an amount of
// liquid water, the surface exchange with the lowest canopy layer's air, water
// flow and heat conduction between layers, and the fine and coarse roots whose
// rates depend on the soil state. The deepest layer is a fixed boundary.
#include <string>
#include <vector>

#include "io/Forcing.h"
#include "io/Table.h"
#include "physics/Constants.h"
#include "physics/SurfaceLayer.h"
#include "site/SiteContext.h"
#include "vegetation/Root.h"

class Soil {
public:
    bool init(const SiteView& site, const ForcingRecord& first);
    bool step(const SiteView& site, const ForcingRecord& f);
    bool update(const SiteView& site, const ForcingRecord& f);
    void write_output(SiteContext& site, const ForcingRecord& record);

    // Fills in the default thicknesses when none were given, sizes the
    // per-layer arrays and sets root fractions and initial profiles.
    void setUpLayers();
    bool readParameters(SiteContext& site, const std::string& file_path);
    bool openOutput(SiteContext& site, const std::string& file_path);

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
    double surface_temperature = 0;
    double _Td = 6 + kFreezing;
    double _W0 = 0.32;
    double _Wd = 0.45;
    double _refl = 0.1;
    double _zr = 3;
    double _kw = 0.1;
    double _pw = 2;
    double pending_water = 0;
    double surface_humidity = 0;
    double moisture_factor = 1;
    double flux_sum = 0;

    // Per layer, index 0 at the top.
    std::vector<double> T;      // temperature, K
    std::vector<double> Cv;     // volumetric heat capacity, J m-3 K-1
    std::vector<double> Fw;     // water gained in the step, kg m-2
    std::vector<double> Gh;     // heat gained in the step, W m-2
    std::vector<double> W;      // water, kg m-2
    std::vector<double> R;      // root fraction
    std::vector<double> dz;     // thickness, m
    std::vector<double> T_sum;  // sum over the record's steps, C
    std::vector<double> W_sum;  // sum over the record's steps, kg m-2

    // What the per-step loops need of the layers' fixed geometry, set by
    // setUpLayers so that the loops multiply instead of divide.
    struct LayerGeometry {
        double thickness;              // dz, m
        double water_to_fraction;      // 1 / (1000 dz): water in kg m-2 to m3 m-3
        double root_per_volume;        // R / dz, m-1
        double inverse_flow_distance;  // 1 / ((dz[i-1] + dz[i]) / 2), m-1; 0 for the top layer
    };
    std::vector<LayerGeometry> layer_geometry;
};
