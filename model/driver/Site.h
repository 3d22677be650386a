#pragma once
// The model's root object: owns the forcing, both canopy layers, the soil, the
// site table and the single error message.
#include <string>

#include "io/Forcing.h"
#include "io/Table.h"
#include "soil/Soil.h"
#include "vegetation/Plant.h"

class Site {
public:
    Site();
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    bool init(const std::string& output_path);
    bool run();
    void setError(const std::string& text) { message = text; }

    bool readParameters(const std::string& file_path);
    bool writeDefaultParameters(const std::string& file_path);

    Plant tree{0};
    Plant shrub{1};
    Soil soil;
    OutputTable site_table;
    ForcingData forcing;
    std::string message;
    std::string path;

    int _dt = 10;
    int _restart = 0;
    int _type = 0;
    double _zref = 30;
    // Formula set: 0 the original formulas, whose tables never change; 1 the
    // mended ones that conserve energy in the canopy and the soil.
    int _physics = 1;

    double gpp_sum = 0, resp_sum = 0, sensible_sum = 0, latent_sum = 0;

private:
    bool openSiteTable();
};
