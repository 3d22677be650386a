#include "io/ForcingInInterval.h"

#include <algorithm>

ForcingRecord forcingInInterval(const ForcingRecord &previous, const ForcingRecord &current,
                                const ForcingRecord &next, double t)
{
    // The line: (p + c) / 2 at the start, m = 1.5 c − (p + n) / 4 at the
    // middle, (c + n) / 2 at the end; its mean (start + 2 m + end) / 4 is c.
    // As weights of p and n (c takes the rest):
    const double x = 2 * t / current.interval;
    double wp, wn;
    if (x < 1) {
        wp = 0.5 * (1 - x) - 0.25 * x;
        wn = -0.25 * x;
    } else {
        const double y = x - 1;
        wp = -0.25 * (1 - y);
        wn = -0.25 * (1 - y) + 0.5 * y;
    }
    const double wc = 1 - wp - wn;
    auto state = [&](double ForcingRecord::*field) {
        return wp * previous.*field + wc * current.*field + wn * next.*field;
    };

    ForcingRecord r = current;
    r.ta = state(&ForcingRecord::ta);
    r.ta_k = state(&ForcingRecord::ta_k);
    r.pressure = state(&ForcingRecord::pressure);
    r.co2 = state(&ForcingRecord::co2);
    r.rho = state(&ForcingRecord::rho);
    // The line may overshoot between records; humidity keeps the limits the
    // reader gives each record.
    r.vpd = std::max(state(&ForcingRecord::vpd), 1e-5);
    r.ea = std::max(state(&ForcingRecord::ea), 1e-5);
    r.q = std::max(state(&ForcingRecord::q), 0.0);
    r.rh = std::clamp(state(&ForcingRecord::rh), 0.01, 1.0);
    return r;
}
