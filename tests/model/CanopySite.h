#pragma once
// A site in a fresh directory for tests of the canopy layers: a few forcing
// records, optional parameter files written beforehand, and helpers to run
// model steps and read the tables back.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "driver/FormulaSetChoice.h"
#include "driver/Site.h"
#include "physics/Vapour.h"

// A forcing record of a summer day around noon.
inline ForcingRecord canopyRecord(int day = 182, int hour = 12, int minute = 0)
{
    ForcingRecord f;
    f.day = day;
    f.hour = hour;
    f.minute = minute;
    f.interval = 1800;
    f.ta = 20;
    f.ta_k = 293.15;
    f.vpd = 0.8;
    f.wind = 2.5;
    f.gsr = 600;
    f.lw_down = 330;
    f.rain = 0;
    f.pressure = 99.5;
    f.co2 = 410;
    f.observed = -9999.9;
    const double es = saturationVapourPressure(f.ta);
    f.ea = es - f.vpd;
    f.rh = f.ea / es;
    f.q = f.ea * 0.622 / f.pressure;
    f.rain_rate = 0;
    f.rho = f.pressure / (f.ta_k * 0.287058);
    return f;
}

class CanopySite {
public:
    CanopySite() : site(std::make_unique<Site>()) {}

    // Writes a file into the output directory before init.
    std::string write(const std::string &name, const std::string &text) { return dir.write(name, text); }

    // Initialises the whole site (tree, shrub, soil) from two records.
    bool init(const ForcingRecord &first = canopyRecord(182, 11, 30), int type = 0, int restart = 0)
    {
        std::ostringstream par;
        par << "_type " << type << "\n_restart " << restart << "\n_dt 10\n_zref 30\n";
        if (!exists("site.par"))
            write("site.par", par.str());
        site->forcing.clear();
        site->forcing.push_back(first);
        ForcingRecord second = first;
        second.minute += 30;
        if (second.minute >= 60) {
            second.minute -= 60;
            second.hour += 1;
        }
        site->forcing.push_back(second);
        return site->init(dir.dir());
    }

    // One model step on the given forcing with the site's formula set, the
    // layers balanced from the top.
    bool modelStep(const ForcingRecord &f)
    {
        Site &s = *site;
        return withFormulaSet(s._physics, [&](auto set) {
            if (!s.tree.step(s, s.soil.surface(set), f, set))
                return false;
            if (s._type == 1 && !s.shrub.step(s, s.soil.surface(set), f, set))
                return false;
            if (!s.soil.step(s, s.lowestLayer().towardSoil(), f, set))
                return false;
            if (!s.tree.balance(s, s.soil.surface(set), f, set))
                return false;
            if (s._type == 1 && !s.shrub.balance(s, s.soil.surface(set), f, set))
                return false;
            return s.soil.update(s, s.canopyToRoots(), f, set);
        });
    }

    bool exists(const std::string &name) const { return std::ifstream(dir.file(name)).good(); }
    std::string read(const std::string &name) const { return readWholeFile(dir.file(name)); }

    // Lines of a file, without their newlines.
    std::vector<std::string> lines(const std::string &name) const
    {
        std::vector<std::string> result;
        std::istringstream in(read(name));
        std::string line;
        while (std::getline(in, line))
            result.push_back(line);
        return result;
    }

    TempDir dir;
    std::unique_ptr<Site> site;
};
