#pragma once
// exp of an argument that mostly repeats from one model step to the next
// (terms of the leaf and stem areas, which change at most once a day in the
// static carbon mode): the last result is kept and reused for the same argument.
#include <cmath>

class CachedExp {
public:
    double operator()(double x) {
        if (!(x == argument_)) {
            argument_ = x;
            value_ = std::exp(x);
        }
        return value_;
    }

private:
    double argument_ = 0;
    double value_ = 1;
};
