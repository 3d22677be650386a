#include "driver/DescribeFiles.h"

#include <fstream>

#include "driver/FormulaSetChoice.h"
#include "driver/Site.h"
#include "io/Description.h"
#include "io/ScratchFolder.h"
#include "physics/Vapour.h"

bool describeFiles(std::string &json, std::string &message)
{
    ScratchFolder folder("canopia-describe-");
    const std::string forcing = folder.path() + "forcing.txt";
    std::ofstream(forcing) << "1 0 30 10 0.5 2 0 300 0 100 400\n1 1 0 10 0.5 2 0 300 0 100 400\n";
    FileDescription description;
    // The default set first, with every file at its defaults (the parameter
    // files are described from it); then each other set, for its tables.
    const int default_set = Site()._physics;
    for (int k = -1; k < kFormulaSetCount; ++k) {
        if (k == default_set)
            continue;
        const int formula_set = k < 0 ? default_set : k;
        if (k >= 0)
            std::ofstream(folder.path() + "site.par") << "_physics " << formula_set << "\n";
        description.startRun(formula_set);
        Site site;
        if (!readForcingData(site, forcing) || !site.init(folder.path())) {
            message = site.message;
            return false;
        }
    }
    // Every set's latent heat, evaluated from the set's own function: the tools
    // turn the model's latent heat into evaporated water with it.
    for (int k = 0; k < kFormulaSetCount; ++k)
        withFormulaSet(k, [&description, k](auto set) {
            const double at_0c = latentHeatOfVaporisation(0.0, set);
            description.addFormulaSet(k, at_0c, latentHeatOfVaporisation(1.0, set) - at_0c);
            return true;
        });
    json = description.json();
    return true;
}
