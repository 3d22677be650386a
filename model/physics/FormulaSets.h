#pragma once
// The formula sets canopia runs, each a type. site.par's `_physics` picks one
// once (driver/FormulaSetChoice.h); the time loop is compiled for each, and
// every process that differs between sets is a function overloaded on these
// types beside the process it belongs to (docs/model.md lists where). A set
// that extends another derives from it, so it keeps each of that set's
// functions it does not replace.
#include "physics/Constants.h"

// The original formulas: what they write never changes.
struct OriginalFormulas {
    // Turns a vapour conductance in mol m-2 s-1 into m s-1 with the air's
    // density. The original formulas take water's molar mass, which makes
    // every vapour conductance 38 % too small.
    static constexpr double kVapourMolarMass = kMolarMassWater;
    // A surface layer's vapour conductance per heat conductance, and its
    // vapour conductance before the first update (m s-1).
    static constexpr double kVapourPerHeat = kWaterAirMassRatio;
    static constexpr double kStartVapourConductance = 0.0622;
};

// The mended formulas, which conserve energy and water in the canopy and the
// soil: a mole of any gas in the air takes the air's molar volume, and
// turbulence carries heat and vapour alike.
struct ConservingFormulas {
    static constexpr double kVapourMolarMass = kMolarMassAir;
    static constexpr double kVapourPerHeat = 1;
    static constexpr double kStartVapourConductance = 0.1;  // the start's heat conductance
};

// The forest-water formulas: the conserving ones with the water of a forest
// as land models write it (one latent heat of vaporisation, of the air's
// temperature, for every component).
struct ForestWaterFormulas : ConservingFormulas {};

// Every set, for the explicit instantiation of the code compiled per set:
// X(type) once each, in the order of their `_physics` numbers.
#define CANOPIA_FORMULA_SETS(X) X(OriginalFormulas) X(ConservingFormulas) X(ForestWaterFormulas)
