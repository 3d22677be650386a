// A root compartment's parameters, restart and table.
#include "soil/Root.h"

#include "io/NumberFormat.h"
#include "io/Parameters.h"
#include "physics/Constants.h"

Root::Root(int root_kind)
    : kind(root_kind),
      _life(root_kind == Fine ? 1.5 : 1),
      _dead(root_kind == Fine ? 0 : 0.5),
      _rt(root_kind == Fine ? 1 : 25),
      turnover_(kSecondsPerYear, ResidenceLoss::Order::StepOverResidence)  // _rt in years
{
}

namespace {

ParameterFile rootParameterFile(Root &root)
{
    ParameterFile file;
    file.commas_separate = true;
    Parameter dead =
        realParameter("_dead", root._dead, "_dead     ", "    ->dead root carbon storage (kgC m-2)\n",
                      above(0), ": Bad _dead value.");
    if (root.kind == Root::Fine) {
        // The fine root's dead pool starts empty (or from a restart): its line
        // is written and recognised but its value is not used.
        dead.stored = false;
        dead.check = nullptr;
        dead.range.reset();
    }
    file.parameters = {
        integerParameter("_dynamic", root._dynamic, "_dynamic  ",
                         "    ->carbon storage mode (0: static; 1: dynamic)\n"),
        realParameter("_life", root._life, "_life     ", "    ->life root carbon storage (kgC m-2)\n",
                      above(0), ": Bad _life value."),
        dead,
        realParameter("_re25", root._re25, "_re25     ",
                      "    ->respiration rate of life root at T=0C (kgC kgC-1 yr-1)\n", atLeast(0),
                      ": Bad _re25 value."),
        realParameter("_ere", root._ere, "_ere      ", "    ->activation energy of _re25 (KJ mol-1)\n",
                      above(0), ": Bad _ere value."),
        realParameter("_rd25", root._rd25, "_rd25     ",
                      "    ->decomposiion rate of dead root at T=0C (kgC kgC-1 yr-1)\n", atLeast(0),
                      ": Bad _rd25 value."),
        realParameter("_erd", root._erd, "_erd      ", "    ->activation energy of _rd25 (KJ mol-1)\n",
                      above(0), ": Bad _erd value."),
        realParameter("_dmc", root._dmc, "_dmc      ", "    ->dry matter content (kgDry kgWet-1)\n", above(0),
                      ": Bad _dmc value."),
        realParameter("_rt", root._rt, "_rt       ", "    ->residence time/life expectance (year)\n",
                      above(0), ": Bad _rt value."),
    };
    return file;
}

}  // namespace

bool Root::readParameters(SiteContext &site, const std::string &file_path)
{
    return ::readParameters(rootParameterFile(*this), file_path, site.message);
}

bool Root::openOutput(SiteContext &site, const std::string &file_path)
{
    table.clear();
    table.timeHeaders();
    table.average("# Life root carbon (kgC m-2)\n", life_sum);
    table.average("# Dead root carbon (kgC m-2)\n", dead_sum);
    table.average("# Respiration (umol m-2 s-2)\n", respiration_sum);
    table.average("# Decomposition (umol m-2 s-2)\n", decomposition_sum);

    TableOpening how;
    how.restart = site._restart;
    how.restart_message = "Root: failed to restart.";
    how.restore = [this](const std::vector<std::string> &fields) {
        if (fields.size() < 5)
            return false;
        _life = leadingReal(fields[3]);
        _dead = leadingReal(fields[4]);
        return true;
    };
    return table.open(file_path, how, site.message);
}

bool Root::init(SiteContext &site)
{
    name = site.path + "root" + (kind == Fine ? ".fine" : ".coarse");
    if (!readParameters(site, name + ".par"))
        return false;
    if (!openOutput(site, name + ".csv"))
        return false;
    mortality = respiration = decomposition = 0;
    life_sum = dead_sum = respiration_sum = decomposition_sum = 0;
    return true;
}

void Root::write_output(SiteContext &site, const ForcingRecord &record)
{
    site.resp_sum += respiration_sum;
    site.resp_sum += decomposition_sum;
    table.writeRow(record);
}
