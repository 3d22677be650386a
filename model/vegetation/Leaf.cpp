#include "vegetation/Leaf.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "io/NumberFormat.h"
#include "physics/Constants.h"
#include "physics/SurfaceExchange.h"
#include "physics/TemperatureResponse.h"
#include "physics/Vapour.h"
#include "vegetation/Plant.h"

namespace {

constexpr double kPhotonsPerWatt = 4.6;  // visible W m-2 to umol photons m-2 s-1
constexpr int kMaxIterations = 100;

// The small root of 0.95 A^2 - (Av + Aj) A + Av Aj = 0: a smooth transition
// between the two limitations, below both.
double colimit(double av, double aj)
{
    const double s = av + aj;
    const double disc = s * s - 3.8 * av * aj;
    if (disc < 0)
        return std::min(av, aj);
    return (s - std::sqrt(disc)) / 1.9;
}

}  // namespace

Leaf::Leaf() = default;

double Leaf::gammaStar(double t_leaf)
{
    return 105000 / (2904.12 * temperatureResponse(-29, temperatureTerm(t_leaf)));
}

double Leaf::carboxylationFactor(double t_leaf, double topt_c, double ep, double ea)
{
    const double topt = topt_c + 273.0;
    const double y = (t_leaf - topt) / (0.008314 * topt * t_leaf);
    return ep * std::exp(ea * y) / (ep - ea * (1 - std::exp(ep * y)));
}

double Leaf::colimited(double av, double aj) { return colimit(av, aj); }

void Leaf::respirationTerm(double t_leaf, double lai)
{
    if (t_leaf == rd_t_ && lai == rd_lai_)
        return;
    rd_ = lai * _rd25 * temperatureResponse(_erd, temperatureTerm(t_leaf));
    rd_t_ = t_leaf;
    rd_lai_ = lai;
}

void Leaf::photosynthesisTerms(double t_leaf, double lai)
{
    if (t_leaf == cached_t_ && lai == cached_lai_)
        return;
    const double x = temperatureTerm(t_leaf);
    kc_ = 274.6 * temperatureResponse(80.5, x);
    ko_ = 419.8 * temperatureResponse(14.5, x);
    gamma_ = 105000 / (2904.12 * temperatureResponse(-29, x));
    vm_ = _vmax * carboxylationFactor(t_leaf, _topt, _ep, _ea) * lai;
    cached_t_ = t_leaf;
    cached_lai_ = lai;
}

double Leaf::minimumConductance(double rho) const { return _g0 * kMolarMassWater / rho; }

namespace {

// Gas exchange of the layer at one intercellular CO2 mole fraction Ci.
struct GasExchange {
    double av, aj, a, gs, gt;
};

// What the Ci searches of the sunlit and the shaded part share in one step.
struct CiProblem {
    double vm, gamma, km, ca, gb, g0, gs_slope, ci_floor;

    GasExchange exchange(double ci, double j) const
    {
        GasExchange g;
        g.av = vm * (ci - gamma) / (ci + km);
        g.aj = j * (ci - gamma) / (ci + 2 * gamma);
        g.a = colimit(g.av, g.aj);
        g.gs = g0 + gs_slope * g.a;
        g.gt = g.gs * gb / (g.gs + gb);
        return g;
    }
};

// The Ci search of one part, at that part's electron transport rate j.
struct CiSearch {
    double j = 0;
    double ci = 0, a = 0, gs = 0;
    bool settled = false;
};

// One damped Newton step of a search towards A(Ci) = gt (Ca - Ci); true once
// the step is below 0.1 umol mol-1.
bool newtonStep(const CiProblem &p, CiSearch &s)
{
    const double ci = s.ci;
    const GasExchange g = p.exchange(ci, s.j);
    s.a = g.a;
    s.gs = g.gs;

    // Slope of the residual, weighting each limitation by how close the
    // co-limited rate is to the other one; equal weights when the two
    // limitations coincide with the result.
    const double ev = std::fabs(g.av - g.a), ej = std::fabs(g.aj - g.a);
    const double wsum = ev + ej;
    const double wv = wsum > 0 ? ej / wsum : 0.5;
    const double wj = wsum > 0 ? ev / wsum : 0.5;
    double d = ((p.vm - g.av) / (ci + p.km) + g.gt) * wv + ((s.j - g.aj) / (ci + p.km) + g.gt) * wj;
    if (std::fabs(d) < 1e-5)
        d = d >= 0 ? 1e-5 : -1e-5;

    double cnew = ci - (g.a - g.gt * (p.ca - ci)) / d;
    if (!(cnew > p.ci_floor))
        cnew = p.ci_floor;
    if (!(cnew < p.ca))
        cnew = p.ca;
    s.ci = cnew;
    return std::fabs(ci - cnew) <= 0.1;
}

// The Ci at which assimilation equals the supply through stomata and boundary
// layer, A(Ci) = gt (Ca - Ci), found by bisection on [low, high]. False when
// the residual does not change sign there (or is not a number at an end).
bool bracketedRoot(const CiProblem &p, double j, double low, double high, double &root)
{
    auto residual = [&](double ci) {
        const GasExchange g = p.exchange(ci, j);
        return g.a - g.gt * (p.ca - ci);
    };
    double f_low = residual(low);
    const double f_high = residual(high);
    // Comparisons with a value that is not a number are false: no bracket.
    const bool bracketed = (f_low <= 0 && f_high >= 0) || (f_low >= 0 && f_high <= 0);
    if (!(low <= high) || !bracketed)
        return false;
    if (f_low == 0) {
        root = low;
        return true;
    }
    // 0.001 umol mol-1 is far below the 0.1 to which the iteration converges.
    while (high - low > 0.001) {
        const double mid = 0.5 * (low + high);
        const double f_mid = residual(mid);
        if ((f_mid < 0) == (f_low < 0)) {
            low = mid;
            f_low = f_mid;
        } else {
            high = mid;
        }
    }
    root = 0.5 * (low + high);
    return true;
}

// Solves every search from Ci = 0.7 Ca. Their Newton steps alternate within
// one loop, so that the processor overlaps their chains of divisions; each
// search takes exactly the steps it would take alone. A search that has not
// settled within the limit falls back to bisection between the bounds the
// steps keep to.
bool solve(const CiProblem &p, CiSearch *searches, int count)
{
    for (int k = 0; k < count; ++k)
        searches[k].ci = 0.7 * p.ca;
    bool all_settled = false;
    for (int it = 0; it < kMaxIterations && !all_settled; ++it) {
        all_settled = true;
        for (int k = 0; k < count; ++k) {
            CiSearch &s = searches[k];
            if (!s.settled)
                s.settled = newtonStep(p, s);
            all_settled = all_settled && s.settled;
        }
    }
    for (int k = 0; k < count; ++k) {
        CiSearch &s = searches[k];
        if (s.settled)
            continue;
        if (!bracketedRoot(p, s.j, p.ci_floor, p.ca, s.ci))
            return false;
        const GasExchange g = p.exchange(s.ci, s.j);
        s.a = g.a;
        s.gs = g.gs;
    }
    return true;
}

// The root zone's water stress scales the carboxylation capacity and the
// stomatal slope (a factor 1 leaves them exact).
void stressWithSoilWater(CiProblem &p, double stress)
{
    p.vm *= stress;
    p.gs_slope *= stress;
}

// The sunlit part, computed last, completes the leaf's step: its assimilation
// joins the shaded part's, and the step's values join the table's sums.
void takeSunlitPart(Leaf &leaf, const ForcingRecord &f, const LeafEnvironment &env, const CiProblem &p,
                    const CiSearch &s, double rd)
{
    double cs = p.ca - s.a / p.gb;
    if (!(cs > 0.5 * p.ca))
        cs = 0.5 * p.ca;
    double *const sums = leaf.sums;
    leaf.assimilation += s.a;
    sums[Leaf::GPP] += leaf.assimilation;
    sums[Leaf::DARK_RESP] += rd;
    sums[Leaf::VM] += p.vm;
    sums[Leaf::J] += s.j;
    sums[Leaf::KM] += p.km;
    sums[Leaf::CS] += cs;
    sums[Leaf::CI] += s.ci;
    sums[Leaf::GAMMA] += p.gamma;
    sums[Leaf::GS] += s.gs;
    sums[Leaf::GB] += p.gb;
    sums[Leaf::VIS_RATIO] += (env.absorbed_down + env.absorbed_up) / f.gsr;
    leaf.surface_conductance = s.gs * kMolarMassWater / f.rho;
}

}  // namespace

template <class Set> bool Leaf::compute(const ForcingRecord &f, const LeafEnvironment &env, Set set)
{
    const int both[] = {SHADED, SUNLIT};
    return computeParts(f, env, both, 2, set);
}

template <class Set>
bool Leaf::computePart(const ForcingRecord &f, const LeafEnvironment &env, int part, Set set)
{
    return computeParts(f, env, &part, 1, set);
}

double Leaf::nightConductance(const ForcingRecord &f, OriginalFormulas) const
{
    const double rho_vs =
        kMolarMassWater * saturationVapourPressure(f.ta) / (0.0083144598 * (f.ta + kFreezing));
    return _g0 * kMolarMassWater / rho_vs;
}

// The exponential form in the relative extractable water S of the root
// zone, (1 - exp(-_stress S)) / (1 - exp(-_stress)): with the default 5
// transpiration stays near its unstressed value until S falls below about
// 0.4, where Granier et al. (1999) found it declining in forest stands.
double Leaf::waterStress(double root_zone_water, ForestWaterFormulas) const
{
    return (1 - std::exp(-_stress * root_zone_water)) / (1 - std::exp(-_stress));
}

double Leaf::nightConductance(const ForcingRecord &f, ConservingFormulas) const
{
    return minimumConductance(f.rho);
}

template <class Set>
bool Leaf::computeParts(const ForcingRecord &f, const LeafEnvironment &env, const int *parts, int count,
                        Set set)
{
    respirationTerm(env.temperature, env.lai);
    const bool with_sunlit = parts[count - 1] == SUNLIT;
    dark_respiration = rd_;

    if (f.gsr < 1.0) {
        assimilation = 0;
        if (!with_sunlit)
            return true;
        sums[DARK_RESP] += rd_;
        surface_conductance = nightConductance(f, set);
        return true;
    }

    photosynthesisTerms(env.temperature, env.lai);
    const double qj = _qn * _jmax;
    CiSearch searches[2];
    double rd[2];
    for (int k = 0; k < count; ++k) {
        const double absorbed = parts[k] == SUNLIT ? env.absorbed_down : env.absorbed_up;
        const double photons = kPhotonsPerWatt * absorbed;
        searches[k].j = _jmax * photons / std::sqrt(qj * qj + photons * photons);
        rd[k] = rd_ / (0.001 * photons + 1);  // light inhibition of dark respiration
    }

    const double gv = env.vapour_conductance;
    double gb = gv * f.rho / kMolarMassWater;
    if (!(gb > 0.5))
        gb = 0.5;

    CiProblem p;
    p.vm = vm_;
    p.gamma = gamma_;
    p.km = kc_ * (1 + 210 / ko_);
    p.ca = f.co2;
    p.gb = gb;
    p.g0 = _g0;
    const double humidity = _vpd != 0 ? 1 / (1 + _gd * f.vpd) : f.rh;
    p.gs_slope = _g1 * humidity / p.ca;
    p.ci_floor = 1.01 * p.gamma;
    stressWithSoilWater(p, waterStress(env.root_zone_water, set));
    p.vm *= env.capacity;
    for (int k = 0; k < count; ++k)
        searches[k].j *= env.capacity;
    if (!solve(p, searches, count))
        return false;

    for (int k = 0; k < count; ++k) {
        const CiSearch &s = searches[k];
        dark_respiration = rd[k];
        if (parts[k] == SHADED) {
            assimilation = s.a;
            continue;
        }
        takeSunlitPart(*this, f, env, p, s, rd[k]);
    }
    return true;
}

ParameterFile Leaf::parameterFile()
{
    ParameterFile file;
    file.commas_separate = false;
    file.open_failure_suffix = ".";
    file.parameters = {
        realParameter("_vmax", _vmax, "_vmax    ",
                      "\t->carboxylation rate at optimal temperature (umol m-2 s-1)\n", atLeast(0),
                      ": Bad leaf _vmax value."),
        realParameter("_jmax", _jmax, "_jmax    ",
                      "\t->electron transport rate at optimal temperature (umol m-2 s-1)\n", above(0),
                      ": Bad leaf _jmax value."),
        realParameter("_topt", _topt, "_topt    ", "\t->optimal temperature (C)\n", above(0),
                      ": Bad _topt value."),
        realParameter("_ep", _ep, "_ep      ", "    ->enthalpy term of the Boltzmann function (J mol-1)\n",
                      above(0), ": Bad leaf _ep value."),
        realParameter("_ea", _ea, "_ea      ",
                      "    ->activation energy of the Boltzmann function (J mol-1)\n", above(0),
                      ": Bad leaf _ea value."),
        realParameter("_qn", _qn, "_qn      ", "    ->quantum yield coefficient\n", above(0),
                      ": Bad leaf _qn value."),
        realParameter("_rd25", _rd25, "_rd25    ", "    ->dark respiration rate at T=25C (umol m-2 s-1)\n",
                      atLeast(0), ": Bad _rd25 value."),
        realParameter("_erd", _erd, "_erd     ", "    ->activation energy of dark respiration (KJ mol-1)\n",
                      above(0), ": Bad _erd value."),
        realParameter("_g0", _g0, "_g0      ",
                      "    ->minimum stomatal conductance of water vapor (mol m-2 s-1)\n", above(0),
                      ": Bad leaf _g0 value."),
        realParameter("_g1", _g1, "_g1      ", "    ->sensitivity coefficient\n", above(0),
                      ": Bad leaf _g1 value."),
        realParameter("_gd", _gd, "_gd      ", "    ->VPD coefficient \n", above(0), ": Bad leaf _gd value."),
        integerParameter("_vpd", _vpd, "_vpd     ",
                         "    ->use VPD (_vpd=1) or RH (_vpd=0) in surface conductivity calculation\n"),
        realParameter("_stress", _stress, "_stress  ", "    ->coefficient of soil moisture stress\n",
                      above(0), ": Bad leaf _stress value."),
        realParameter("_acctau", acclimation._acctau, "_acctau  ",
                      "    ->delay of the state of acclimation to the air temperature (days)\n", above(0),
                      ": Bad leaf _acctau value."),
        realParameter("_accx0", acclimation._accx0, "_accx0   ",
                      "    ->state of acclimation below which photosynthesis rests (C)\n"),
        realParameter("_accsmax", acclimation._accsmax, "_accsmax ",
                      "    ->state of acclimation above _accx0 at full photosynthetic capacity (C)\n",
                      above(0), ": Bad leaf _accsmax value."),
    };
    return file;
}

bool Leaf::readParameters(SiteContext &site, const std::string &file_path)
{
    return ::readParameters(parameterFile(), file_path, site.message);
}

// Declares the columns and creates the table (restoring from it first on a restart).
bool Leaf::openOutput(SiteContext &site, const std::string &file_path, bool restart)
{
    table.clear();
    table.timeHeaders();
    table.average("# Gross production (umol m-2 s-1)\n", sums[GPP]);
    table.average("# Dark respiration (umol m-2 -s)\n", sums[DARK_RESP]);
    table.average("# Carboxylation rate of sunlit leaf Vm (umol m-2 s-1)\n", sums[VM]);
    table.average("# Electron transport rate of sunlit leaf Jm (umol m-2 s-1)\n", sums[J]);
    table.average("# Cv of Av=Vm*(Ci-Gamma)/(Ci+Cv) (umol mol-1)\n", sums[KM]);
    table.average("# Cs of sunlit leaf (umol mol-1)\n", sums[CS]);
    table.average("# Ci of sunlit leaf (umol mol-1)\n", sums[CI]);
    table.average("# Gamma of sunlit lesf (umol mol-1)\n", sums[GAMMA]);
    table.average("# Stomato conductance (mol m-2 s-1)\n", sums[GS]);
    table.average("# Leaf surface conductance (mol m-2 s-1)\n", sums[GB]);
    table.average("# Ratio of absorbed VIS to GSR\n", sums[VIS_RATIO]);
    // Without acclimation the leaf keeps no state across runs: its table is always new.
    if (!keeps_acclimation)
        return table.open(file_path, site.message);
    table.value("# State of acclimation (C)\n", acclimation.state).role = "acclimation";
    TableOpening how;
    how.restart = restart;
    how.restart_message = "Leaf: failed to restart.";
    how.restore = [this](const std::vector<std::string> &fields) {
        if (fields.size() < 3 + COLUMNS + 1)
            return false;
        acclimation.state = leadingReal(fields[3 + COLUMNS]);
        return std::isfinite(acclimation.state);
    };
    return table.open(file_path, how, site.message);
}

bool Leaf::init(SiteContext &site, const Plant &plant)
{
    name = site.path + (plant.kind == 1 ? "shrub" : "tree") + ".leaf";
    if (!readParameters(site, name + ".par"))
        return false;

    assimilation = 0;
    dark_respiration = 0;
    surface_conductance = _g0 * kMolarMassWater / 1000;
    std::fill(std::begin(sums), std::end(sums), 0.0);
    cached_t_ = cached_lai_ = rd_t_ = rd_lai_ = -1;
    acclimation.state = NAN;

    return openOutput(site, name + ".csv", plant.restarts(site));
}

template <class Set>
bool Leaf::step(const ForcingRecord &f, SiteContext &site, const Plant &plant, const SoilSurface &soil,
                Set set)
{
    LeafEnvironment env;
    env.temperature = plant.foliage.temperature;
    env.lai = plant.lai();
    env.absorbed_down = plant.radiation.foliage_visible_down;
    env.absorbed_up = plant.radiation.foliage_visible_up;
    env.vapour_conductance = plant.foliage_exchange.vapour;
    env.root_zone_water = soil.root_zone_water;
    acclimate(f, site._dt, set);
    env.capacity = capacity(set);
    if (compute(f, env, set))
        return true;
    site.setError("Leaf iterate method failed to converge.");
    return false;
}

void Leaf::write_output(const ForcingRecord &record, SiteContext &site)
{
    site.gpp_sum += sums[GPP];
    site.resp_sum += sums[DARK_RESP];
    table.writeRow(record);
}

#define CANOPIA_INSTANTIATE(Set)                                                                             \
    template bool Leaf::step(const ForcingRecord &, SiteContext &, const Plant &, const SoilSurface &, Set); \
    template bool Leaf::compute(const ForcingRecord &, const LeafEnvironment &, Set);                        \
    template bool Leaf::computePart(const ForcingRecord &, const LeafEnvironment &, int, Set);
CANOPIA_FORMULA_SETS(CANOPIA_INSTANTIATE)
#undef CANOPIA_INSTANTIATE
