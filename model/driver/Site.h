#pragma once
// The model's root object: owns the forcing, both canopy layers, the soil and
// the site table. Its parameters, sums and error message are the part of it
// that every component reads (SiteContext).
#include <array>
#include <string>

#include "io/Forcing.h"
#include "io/Table.h"
#include "physics/FormulaSets.h"
#include "site/SiteContext.h"
#include "driver/UptakeCorrelation.h"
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

    // Formula set (driver/FormulaSetChoice.h): 0 the original formulas, whose
    // tables never change; 1 the ones that conserve energy and water in the
    // canopy and the soil. Read from site.par, chosen once by init and run.
    int _physics = 1;

    Plant tree{0};
    Plant shrub{1};
    Soil soil;
    OutputTable site_table;
    ForcingData forcing;

    // The canopy layer above the soil: the shrub on a site with shrubs.
    const Plant &lowestLayer() const { return _type == 1 ? shrub : tree; }
    // What the soil and the roots take from both canopy layers after their balances.
    CanopyToRoots canopyToRoots() const;

    // The parts of the site's evapotranspiration that the site table writes
    // with the forest-water formulas (the snowpack's sublimation counts as
    // the floor's evaporation).
    enum EvapotranspirationPart { TRANSPIRATION, INTERCEPTION_EVAPORATION, FLOOR_EVAPORATION, ET_PARTS };

    // Whether the run stopped because a table could not be written.
    bool writeFailed() const { return write_failed_; }

private:
    template <class Set> bool initWith(Set set);
    template <class Set> bool runWith(Set set);
    // The model steps of record k; false when one fails.
    template <class Set> bool stepThroughRecord(std::size_t k, const SiteView &site, Set set);
    // The record's rows of every component and the site.
    template <class Set>
    void writeRecord(const ForcingRecord &record, UptakeCorrelation &correlation, Set set);

    // The forcing t seconds into `current`'s interval: the conserving
    // formulas give each record's means to its own interval; the original
    // ones draw a line between the end stamps, which spreads a record over
    // the interval before it and its own.
    static ForcingRecord forcingAt(const ForcingRecord &previous, const ForcingRecord &current,
                                   const ForcingRecord &next, double t, OriginalFormulas);
    static ForcingRecord forcingAt(const ForcingRecord &previous, const ForcingRecord &current,
                                   const ForcingRecord &next, double t, ConservingFormulas);
    // Both layers' balances: the original formulas go from the top; the
    // conserving ones balance the shrub first, which gives the tree's air the
    // heat and vapour the shrub's air sends up.
    bool balanceLayers(const SiteView &site, const SoilSurface &surface, const ForcingRecord &f,
                       OriginalFormulas set);
    bool balanceLayers(const SiteView &site, const SoilSurface &surface, const ForcingRecord &f,
                       ConservingFormulas set);
    // The site's budgets, kept by the conserving formulas: the water at the
    // run's start, each step's terms at the top of the tree layer, each
    // record's means.
    void startBudgets(OriginalFormulas) {}
    void startBudgets(ConservingFormulas);
    void addToBudgets(const ForcingRecord &, OriginalFormulas) {}
    void addToBudgets(const ForcingRecord &f, ConservingFormulas);
    void addToBudgets(const ForcingRecord &f, ForestWaterFormulas);
    void closeBudgets(const ForcingRecord &, OriginalFormulas) {}
    void closeBudgets(const ForcingRecord &record, ConservingFormulas);
    void declareBudgetColumns(OutputTable &, OriginalFormulas) {}
    void declareBudgetColumns(OutputTable &table, ConservingFormulas);
    void declareBudgetColumns(OutputTable &table, ForestWaterFormulas);

    // The parts of the evapotranspiration (forest-water formulas): sums over
    // the record's steps of the very terms the layers and the soil add to the
    // water budget's evapotranspiration, so that the parts add up to it. A
    // new term of the budget's evapotranspiration is one more part here, in
    // kEvapotranspirationParts (Site.cpp) and addEvapotranspirationParts.
    std::array<double, ET_PARTS> et_part_sums_{};
    void addEvapotranspirationParts();

    // The site table's columns for the set (bound to this site's sums).
    template <class Set> void declareSiteColumns(OutputTable &table, Set set);

    template <class Set> bool openSiteTable(Set set);
    // On a restart, whether the folder's site table was written by this
    // run's formula set (or by none canopia knows, which the restore then
    // judges); otherwise the message names both sets.
    bool restartsFromThisSet();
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
