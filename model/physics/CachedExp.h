#pragma once
// A function of one argument that mostly repeats from one model step to the
// next (terms of the leaf and stem areas, which change at most once a day in
// the static carbon mode; a temperature read twice in one step): the last
// result is kept and reused for the same argument, so the value is the very
// same one the function gives.
#include <cmath>

template <double (*Function)(double)> class LastValue {
public:
    double operator()(double x)
    {
        if (!(x == argument_) || !known_) {
            argument_ = x;
            value_ = Function(x);
            known_ = true;
        }
        return value_;
    }

private:
    double argument_ = 0;
    double value_ = 0;
    bool known_ = false;
};

inline double plainExp(double x) { return std::exp(x); }
using CachedExp = LastValue<plainExp>;
