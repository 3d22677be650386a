// The site: initialisation of all components in their fixed order, the time
// loop and the comparison with the observed net uptake.
#include "driver/Site.h"

#include <cmath>
#include <iostream>

#include "driver/FormulaSetChoice.h"
#include "driver/PreviousTables.h"
#include "driver/RecordCheck.h"
#include "driver/UptakeCorrelation.h"
#include "io/ForcingInInterval.h"
#include "io/Parameters.h"
#include "physics/Vapour.h"

Site::Site() = default;

SiteView::SiteView(Site &site) : SiteView(site, site.tree, site.shrub) {}

bool readForcingData(Site &site, const std::string &path)
{
    return readForcingFile(site.forcing, path, site.message);
}

namespace {

ParameterFile siteParameterFile(Site &site)
{
    ParameterFile file;
    file.commas_separate = true;
    file.parameters = {
        integerParameter("_type", site._type, "_type      ", "    ->site type (0: no shrub; 1: has shrub)\n",
                         atLeast(0).atMost(1), ": Bad site type."),
        integerParameter("_restart", site._restart, "_restart   ",
                         "    ->restart (1) from previous run or new start (0)\n"),
        integerParameter("_dt", site._dt, "_dt        ", "    ->time step (s) to run model\n", atLeast(1),
                         ": Bad time step."),
        realParameter("_zref", site._zref, "_zref      ",
                      "    ->reference height of measurements above canopy (m)\n", atLeast(1),
                      ": Bad site reference height."),
        integerParameter("_physics", site._physics, "_physics   ",
                         "    ->formulas (0: original, tables as before; 1: energy-conserving canopy and "
                         "soil; 2: 1 with forest water, still growing: its tables may change)\n",
                         atLeast(0).atMost(kFormulaSetCount - 1), ": Bad _physics value."),
    };
    return file;
}

}  // namespace

bool Site::readParameters(const std::string &file_path)
{
    return ::readParameters(siteParameterFile(*this), file_path, message);
}

void Site::declareBudgetColumns(ConservingFormulas)
{
    // The site's energy and water budgets; the roles name them for canopia-lab.
    SiteBudget::Means &m = budget.means;
    site_table.value("#Net radiation (W m-2)\n", m.net_radiation).role = "net_radiation";
    site_table.value("#Ground heat flux (W m-2)\n", m.ground_heat).role = "ground_heat";
    site_table.value("#Canopy heat storage change (W m-2)\n", m.heat_storage).role = "heat_storage";
    site_table.value("#Energy balance residual (W m-2)\n", m.energy_residual).role = "energy_residual";
    site_table.value("#Precipitation (kg m-2 s-1)\n", m.precipitation).role = "precipitation";
    site_table.value("#Evapotranspiration (kg m-2 s-1)\n", m.evapotranspiration).role = "evapotranspiration";
    site_table.value("#Runoff (kg m-2 s-1)\n", m.runoff).role = "runoff";
    site_table.value("#Drainage (kg m-2 s-1)\n", m.drainage).role = "drainage";
    site_table.value("#Water storage change (kg m-2 s-1)\n", m.water_storage).role = "water_storage";
    site_table.value("#Water balance residual (kg m-2 s-1)\n", m.water_residual).role = "water_residual";
}

template <class Set> bool Site::openSiteTable(Set set)
{
    site_table.clear();
    site_table.header("#Day of the year\n");
    site_table.header("#Hour\n");
    site_table.header("#Minute\n");
    // The roles name the ecosystem totals that canopia-lab and the desktop evaluate.
    site_table.average("#Gross primary production (umol m-2 s-1)\n", gpp_sum).role = "gpp";
    site_table.average("#Total resperiation (umol m-2 s-1)\n", resp_sum).role = "respiration";
    site_table.average("#Sensible heat flux (W m-2)\n", sensible_sum).role = "sensible_heat";
    site_table.average("#Letent heat flux (W m-2)\n", latent_sum).role = "latent_heat";
    declareBudgetColumns(set);
    return site_table.open(path + "site.csv", message);
}

bool Site::init(const std::string &output_path)
{
    if (forcing.empty()) {
        setError("Empty input data.");
        return false;
    }
    // An empty output path names the working directory.
    path = output_path.empty() ? std::string(".") : output_path;
    if (path.back() != '/' && path.back() != '\\')
        path += '/';

    if (!readParameters(path + "site.par") || !settlePreviousTables(path, message))
        return false;
    return withFormulaSet(_physics, [this](auto set) { return initWith(set); });
}

template <class Set> bool Site::initWith(Set set)
{
    gpp_sum = resp_sum = sensible_sum = latent_sum = 0;
    budget = SiteBudget{};
    write_failed_ = false;
    // No table is replaced before every component has read its parameters
    // and restored its state: a failed start leaves the earlier run's tables.
    for (OutputTable *table : tables())
        table->holdCreation();
    if (!openSiteTable(set))
        return false;

    const ForcingRecord &first = forcing.front();
    const SiteView site(*this);
    if (!tree.init(site, first, set))
        return false;
    // The shrub's files are created and its checks applied whatever the site type.
    if (!shrub.init(site, first, set))
        return false;
    if (!soil.init(*this, first, lowestLayer()._zbot, set))
        return false;
    return createTables();
}

double Site::storedWater() const
{
    double water = tree.interception.stored[InterceptionWater::FOLIAGE] +
                   tree.interception.stored[InterceptionWater::STEM] + soil.storedWater();
    if (_type == 1)
        water += shrub.interception.stored[InterceptionWater::FOLIAGE] +
                 shrub.interception.stored[InterceptionWater::STEM];
    return water;
}

std::array<OutputTable *, 12> Site::tables()
{
    return {&site_table,       &tree.table,  &tree.foliage.table,   &tree.foliage.leaf.table,
            &tree.stem.table,  &shrub.table, &shrub.foliage.table,  &shrub.foliage.leaf.table,
            &shrub.stem.table, &soil.table,  &soil.fine_root.table, &soil.coarse_root.table};
}

namespace {

std::string stampText(const OutputTable::Stamp &stamp)
{
    return "day " + std::to_string(stamp.day) + " " + std::to_string(stamp.hour) + ":" +
           (stamp.minute < 10 ? "0" : "") + std::to_string(stamp.minute);
}

}  // namespace

bool Site::createTables()
{
    const OutputTable *first_restored = nullptr;
    for (const OutputTable *table : tables()) {
        if (!table->restored())
            continue;
        if (!first_restored) {
            first_restored = table;
        } else if (!(table->restartStamp() == first_restored->restartStamp())) {
            setError("Failed to restart: " + first_restored->path() + " ends on " +
                     stampText(first_restored->restartStamp()) + " but " + table->path() + " on " +
                     stampText(table->restartStamp()) + ".");
            return false;
        }
    }
    const auto all = tables();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!all[i]->canCreate(message)) {
            for (std::size_t j = 0; j < i; ++j)
                all[j]->abandon();
            return false;
        }
    }
    for (OutputTable *table : all)
        if (!table->create(message))
            return false;
    return true;
}

bool Site::flushTables(bool report)
{
    bool written = true;
    for (OutputTable *table : tables()) {
        if (table->flush() || !written)
            continue;
        written = false;
        if (report) {
            setError(table->failure());
            write_failed_ = true;
        }
    }
    if (written)
        dropPreviousTables(site_table, tables());
    return written;
}

ForcingRecord Site::forcingAt(const ForcingRecord &previous, const ForcingRecord &current,
                              const ForcingRecord &, double t, OriginalFormulas)
{
    return interpolateForcing(previous, current, t);
}

ForcingRecord Site::forcingAt(const ForcingRecord &previous, const ForcingRecord &current,
                              const ForcingRecord &next, double t, ConservingFormulas)
{
    return forcingInInterval(previous, current, next, t);
}

bool Site::balanceLayers(const SiteView &site, const SoilSurface &surface, const ForcingRecord &f,
                         OriginalFormulas set)
{
    if (!tree.balance(site, surface, f, set))
        return false;
    return _type != 1 || shrub.balance(site, surface, f, set);
}

bool Site::balanceLayers(const SiteView &site, const SoilSurface &surface, const ForcingRecord &f,
                         ConservingFormulas set)
{
    if (_type == 1 && !shrub.balance(site, surface, f, set))
        return false;
    return tree.balance(site, surface, f, set);
}

CanopyToRoots Site::canopyToRoots() const
{
    CanopyToRoots canopy;
    canopy.transpiration = tree.interception.transpiration();
    canopy.layer[0] = tree.toRoots();
    if (_type == 1) {
        canopy.transpiration += shrub.interception.transpiration();
        canopy.layer[1] = shrub.toRoots();
        canopy.layers = 2;
    }
    return canopy;
}

void Site::startBudgets(ConservingFormulas) { budget.water_at_start = storedWater(); }

void Site::addToBudgets(const ForcingRecord &f, ConservingFormulas)
{
    // What the tree layer's top lets in, less what leaves it upwards.
    budget.net_radiation +=
        f.gsr + f.lw_down - tree.radiation.visible_transmitted_up - tree.radiation.longwave_transmitted_up;
    budget.precipitation += f.rain_rate;
}

void Site::closeBudgets(const ForcingRecord &record, ConservingFormulas)
{
    budget.closeRecord(record.substeps, _dt, sensible_sum, latent_sum, storedWater());
}

bool Site::run()
{
    if (forcing.size() < 2)
        return true;
    return withFormulaSet(_physics, [this](auto set) { return runWith(set); });
}

template <class Set> bool Site::runWith(Set set)
{
    // Whatever way the run ends, every completed record's rows are in the tables.
    struct FlushAtEnd {
        Site &site;
        // On an early return the error already stored stays the message.
        ~FlushAtEnd() { site.flushTables(false); }
    } flush_at_end{*this};

    UptakeCorrelation correlation;
    int last_day = -1;
    startBudgets(set);
    const SiteView site(*this);
    for (std::size_t k = 1; k < forcing.size(); ++k) {
        ForcingRecord &current = forcing[k];
        if (current.day != last_day) {
            if (!flushTables())
                return false;
            std::cout << "day " << current.day << '\n' << std::flush;
            last_day = current.day;
        }
        if (!stepThroughRecord(k, site, set))
            return false;
        writeRecord(current, correlation, set);
        if (!recordIsFinite(tables(), current, message))
            return false;
    }
    if (!flushTables())
        return false;
    std::cout << correlation.resultLine() << std::flush;
    return true;
}

template <class Set> bool Site::stepThroughRecord(std::size_t k, const SiteView &site, Set set)
{
    const ForcingRecord &previous = forcing[k - 1];
    ForcingRecord &current = forcing[k];
    const ForcingRecord &next = k + 1 < forcing.size() ? forcing[k + 1] : current;
    const bool with_shrub = _type == 1;
    current.substeps = 0;
    if (current.interval % _dt != 0) {
        setError("Error: data interval and dt not compatible.");
        return false;
    }
    // The surface as the soil's last step (or its start) left it.
    SoilSurface surface = soil.surface(set);
    for (int m = 0; m < current.interval; m += _dt) {
        current.substeps += 1;
        const double t = m + _dt * 0.5;
        const ForcingRecord f = forcingAt(previous, current, next, t, set);
        latent_heat = latentHeatOfVaporisation(f.ta, set);
        if (!tree.step(site, surface, f, set))
            return false;
        if (with_shrub && !shrub.step(site, surface, f, set))
            return false;
        CanopyToSoil below = lowestLayer().towardSoil();
        if (with_shrub) {  // the tree's leaf litter falls through the shrub
            below.litter_carbon += tree.foliage._litter;
            below.litter_area += tree.foliage._litter * tree.foliage._sla;
        }
        if (!soil.step(*this, below, f, set))
            return false;
        surface = soil.surface(set);
        if (!balanceLayers(site, surface, f, set))
            return false;
        if (!soil.update(*this, canopyToRoots(), f, set))
            return false;
        addToBudgets(f, set);
    }
    return true;
}

template <class Set>
void Site::writeRecord(const ForcingRecord &record, UptakeCorrelation &correlation, Set set)
{
    tree.write_output(*this, record);
    if (_type == 1)
        shrub.write_output(*this, record);
    soil.write_output(*this, record, set);
    closeBudgets(record, set);

    if (std::fabs(record.observed) < kMissingMagnitude)
        correlation.add(record.observed, (gpp_sum - resp_sum) / record.substeps);
    site_table.writeRow(record);
}
