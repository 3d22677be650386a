#pragma once
// The model's root object: owns the forcing, both canopy layers, the soil and
// the site table. Its parameters, sums and error message are the part of it
// that every component reads (SiteContext).
#include <array>
#include <string>

#include "io/Forcing.h"
#include "io/Table.h"
#include "site/SiteContext.h"
#include "soil/Soil.h"
#include "vegetation/Plant.h"

class Site : public SiteContext {
public:
    Site();
    Site(const Site &) = delete;
    Site &operator=(const Site &) = delete;

    bool init(const std::string &output_path);
    bool run();

    bool readParameters(const std::string &file_path);

    Plant tree{0};
    Plant shrub{1};
    Soil soil;
    OutputTable site_table;
    ForcingData forcing;

    // Whether the run stopped because a table could not be written.
    bool writeFailed() const { return write_failed_; }

private:
    bool openSiteTable();
    // Every table of the site, in the order of initialisation.
    std::array<OutputTable *, 12> tables();
    // After every component has read its parameters and restored: checks
    // that the restored tables end on the same record, then creates every
    // table; on failure no table has been replaced.
    bool createTables();
    // Writes the rows every table holds (each new day and at the end of a
    // run). On a failed write the table's sentence becomes the message (when
    // report is set) and the result is false.
    bool flushTables(bool report = true);

    // Water on the foliage and stems of the stepped layers and in the soil
    // above its fixed deepest layer, kg m-2.
    double storedWater() const;

    bool write_failed_ = false;
};

// Appends the records of the input file to site.forcing; on failure stores the
// reader's message in the site and returns false.
bool readForcingData(Site &site, const std::string &path);
