#pragma once
// How a record's values fill its interval when every record is stamped at the
// end of its interval and holds the means over it (formula set 1). Fluxes
// (radiation, rain) and the wind are held at the record's value through the
// interval: the interval receives exactly its own energy and water. The air's
// state (temperature, humidity, pressure, CO2, density) follows a continuous
// line through the interval whose mean is the record's value: at the
// interval's ends the mean of the two records that meet there, at its middle
// the value that makes the line's mean the record's.
#include "io/Forcing.h"

// The forcing t seconds after the start of `current`'s interval; `previous`
// and `next` are the neighbouring records (a record itself where it has none).
ForcingRecord forcingInInterval(const ForcingRecord &previous, const ForcingRecord &current,
                                const ForcingRecord &next, double t);
