#pragma once
// The state of acclimation of an evergreen canopy's photosynthesis: a
// temperature S (C) that follows the air's with a delay, dS/dt = (Ta - S)/tau,
// and the share of its summer capacity the foliage has at that state,
// max(S - X0, 0)/Smax held at most 1 (Maekelae et al. 2004, Tree Physiology
// 24, 369-376, for boreal Scots pine and Norway spruce): the capacity
// recovers through the spring and hardens off in autumn.
#include <algorithm>
#include <cmath>

struct Acclimation {
    double _acctau = 8;    // delay, days
    double _accx0 = -4;    // state below which the capacity is nil, C
    double _accsmax = 18;  // state above X0 at which it is full, C
    double state = NAN;    // C; not a number until the first step sets it to the air's

    // Follows the air temperature ta (C) over dt seconds (exactly for a
    // steady air, so that no step length overshoots).
    void advance(double ta, double dt)
    {
        if (std::isnan(state))
            state = ta;
        state += (ta - state) * (1 - std::exp(-dt / (_acctau * 86400)));
    }
    double capacity() const
    {
        if (std::isnan(state))
            return 1;
        return std::clamp((state - _accx0) / _accsmax, 0.0, 1.0);
    }
};
