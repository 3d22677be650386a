// The site: initialisation of all components in their fixed order, the time
// loop and the comparison with the observed net uptake.
#include "driver/Site.h"

#include <cmath>
#include <iostream>
#include <iterator>
#include <utility>
#include <vector>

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
        // Where the sun stands (the forest-water formulas; the others read and keep these lines only).
        realParameter("_lat", site.place.latitude, "_lat       ", "    ->site latitude (degrees north)\n",
                      atLeast(-90).atMost(90), ": Bad _lat value."),
        realParameter("_lon", site.place.longitude, "_lon       ", "    ->site longitude (degrees east)\n",
                      atLeast(-180).atMost(360), ": Bad _lon value."),
        realParameter("_utc", site.place.utc_offset, "_utc       ",
                      "    ->hours the forcing's clock is ahead of UTC (its time zone)\n",
                      atLeast(-14).atMost(14), ": Bad _utc value."),
    };
    return file;
}

}  // namespace

bool Site::readParameters(const std::string &file_path)
{
    return ::readParameters(siteParameterFile(*this), file_path, message);
}

void Site::declareBudgetColumns(OutputTable &table, ConservingFormulas)
{
    // The site's energy and water budgets; the roles name them for canopia-lab.
    SiteBudget::Means &m = budget.means;
    table.value("#Net radiation (W m-2)\n", m.net_radiation).role = "net_radiation";
    table.value("#Ground heat flux (W m-2)\n", m.ground_heat).role = "ground_heat";
    table.value("#Canopy heat storage change (W m-2)\n", m.heat_storage).role = "heat_storage";
    table.value("#Energy balance residual (W m-2)\n", m.energy_residual).role = "energy_residual";
    table.value("#Precipitation (kg m-2 s-1)\n", m.precipitation).role = "precipitation";
    table.value("#Evapotranspiration (kg m-2 s-1)\n", m.evapotranspiration).role = "evapotranspiration";
    table.value("#Runoff (kg m-2 s-1)\n", m.runoff).role = "runoff";
    table.value("#Drainage (kg m-2 s-1)\n", m.drainage).role = "drainage";
    table.value("#Water storage change (kg m-2 s-1)\n", m.water_storage).role = "water_storage";
    table.value("#Water balance residual (kg m-2 s-1)\n", m.water_residual).role = "water_residual";
}

namespace {

// The parts of the evapotranspiration in Site::EvapotranspirationPart's order:
// header line and role.
struct EvapotranspirationPartColumn {
    const char *header;
    const char *role;
};
constexpr EvapotranspirationPartColumn kEvapotranspirationParts[] = {
    {"#Transpiration (kg m-2 s-1)\n", "transpiration"},
    {"#Interception evaporation (kg m-2 s-1)\n", "interception_evaporation"},
    {"#Floor evaporation (kg m-2 s-1)\n", "floor_evaporation"},
};
static_assert(std::size(kEvapotranspirationParts) == Site::ET_PARTS, "one column per part");

}  // namespace

void Site::declareBudgetColumns(OutputTable &table, ForestWaterFormulas)
{
    declareBudgetColumns(table, ConservingFormulas{});
    for (std::size_t i = 0; i < et_part_sums_.size(); ++i)
        table.average(kEvapotranspirationParts[i].header, et_part_sums_[i]).role =
            kEvapotranspirationParts[i].role;
}

template <class Set> void Site::declareSiteColumns(OutputTable &table, Set set)
{
    table.clear();
    table.header("#Day of the year\n");
    table.header("#Hour\n");
    table.header("#Minute\n");
    // The roles name the ecosystem totals that canopia-lab and the desktop evaluate.
    table.average("#Gross primary production (umol m-2 s-1)\n", gpp_sum).role = "gpp";
    table.average("#Total resperiation (umol m-2 s-1)\n", resp_sum).role = "respiration";
    table.average("#Sensible heat flux (W m-2)\n", sensible_sum).role = "sensible_heat";
    table.average("#Letent heat flux (W m-2)\n", latent_sum).role = "latent_heat";
    declareBudgetColumns(table, set);
}

template <class Set> bool Site::openSiteTable(Set set)
{
    declareSiteColumns(site_table, set);
    return site_table.open(path + "site.csv", message);
}

bool Site::restartsFromThisSet()
{
    if (_restart == 0)
        return true;
    // The site table's columns differ between every two sets.
    std::vector<std::vector<std::string>> headers_per_set;
    for (int number = 0; number < kFormulaSetCount; ++number) {
        OutputTable table;
        withFormulaSet(number, [this, &table](auto set) {
            declareSiteColumns(table, set);
            return true;
        });
        std::vector<std::string> lines;
        for (const TableHeading &heading : table.headings())
            lines.push_back(heading.line);
        headers_per_set.push_back(std::move(lines));
    }
    const std::string table = path + "site.csv";
    const int written_by = formulaSetOfTable(table, headers_per_set, _physics);
    if (written_by < 0 || written_by == _physics)
        return true;
    const std::string other = std::to_string(written_by);
    setError("Failed to restart from " + table + ": it was written by _physics " + other +
             " and this run uses _physics " + std::to_string(_physics) +
             "; move the old tables away or set _physics " + other + ".");
    return false;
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

    if (!readParameters(path + "site.par") || !settlePreviousTables(path, message) || !restartsFromThisSet())
        return false;
    return withFormulaSet(_physics, [this](auto set) { return initWith(set); });
}

template <class Set> bool Site::initWith(Set set)
{
    gpp_sum = resp_sum = sensible_sum = latent_sum = 0;
    budget = SiteBudget{};
    et_part_sums_.fill(0);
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
                   tree.interception.stored[InterceptionWater::STEM] + soil.storedWater() +
                   tree.crown_snow.stored;
    if (_type == 1)
        water += shrub.interception.stored[InterceptionWater::FOLIAGE] +
                 shrub.interception.stored[InterceptionWater::STEM] + shrub.crown_snow.stored;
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
    budget.net_radiation += f.gsr + f.lw_down - tree.radiation.visible_transmitted_up -
                            tree.radiation.longwave_transmitted_up - tree.radiation.nir_transmitted_up;
    budget.precipitation += f.rain_rate;
}

void Site::addToBudgets(const ForcingRecord &f, ForestWaterFormulas)
{
    addToBudgets(f, ConservingFormulas{});
    addEvapotranspirationParts();
}

void Site::addEvapotranspirationParts()
{
    // The step's terms as Plant::balance and Soil::addToBudgets gave them to the budget.
    for (const Plant *layer : {&tree, &shrub}) {
        if (layer == &shrub && _type != 1)
            continue;
        const InterceptionWater &water = layer->interception;
        et_part_sums_[TRANSPIRATION] += water.foliage_transpiration;
        // Snow held in the crowns is intercepted water too: its sublimation counts here.
        et_part_sums_[INTERCEPTION_EVAPORATION] += water.evaporation[InterceptionWater::FOLIAGE] +
                                                   water.evaporation[InterceptionWater::STEM] +
                                                   layer->crown_snow.sublimation;
    }
    // The snowpack's sublimation is the floor's evaporation while snow covers it.
    et_part_sums_[FLOOR_EVAPORATION] += soil.evaporation;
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
