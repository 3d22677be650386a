#pragma once
// The soil column with its fine and coarse roots. Placeholder interface; the
// soil work fills it in.
#include "io/Forcing.h"

class Site;

class Soil {
public:
    bool init(Site& site, const ForcingRecord& first);
    bool step(Site& site, const ForcingRecord& f);
    bool update(Site& site, const ForcingRecord& f);
    void write_output(Site& site, const ForcingRecord& record);
};
