#pragma once
// A canopy layer (tree: kind 0, shrub: kind 1). Placeholder interface; the
// canopy-layer work fills it in.
#include "io/Forcing.h"

class Site;

class Plant {
public:
    explicit Plant(int kind);

    bool init(Site& site, const ForcingRecord& first);
    bool step(Site& site, const ForcingRecord& f);
    bool balance(Site& site, const ForcingRecord& f);
    void write_output(Site& site, const ForcingRecord& record);

    int kind;
};
