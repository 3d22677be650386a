#pragma once
// Turnover of a carbon pool: the share lost in one step of dt seconds when 1 %
// of the pool would remain after its residence time (counted in units of
// seconds_per_unit seconds). It changes only with the step length and the
// residence time, so the last share is kept and a step costs no exp().
#include <cmath>

class ResidenceLoss {
public:
    // The canopy tissues and the roots have always formed the exponent in
    // different orders, which differ in the last bit; each keeps its own.
    enum class Order {
        RateTimesStep,      // -(ln 100 / (rt s)) dt: foliage and stems
        StepOverResidence,  // ln 0.01 dt / (rt s): roots
    };

    ResidenceLoss(double seconds_per_unit, Order order) : seconds_per_unit_(seconds_per_unit), order_(order)
    {
    }

    double perStep(int dt, double residence_time)
    {
        if (dt != dt_ || residence_time != residence_time_) {
            dt_ = dt;
            residence_time_ = residence_time;
            const double exponent = order_ == Order::RateTimesStep
                                        ? -(kLn100 / (residence_time * seconds_per_unit_)) * dt
                                        : std::log(0.01) * dt / (residence_time * seconds_per_unit_);
            share_ = 1 - std::exp(exponent);
        }
        return share_;
    }

private:
    static constexpr double kLn100 = 4.605170185988092;  // -ln 0.01

    double seconds_per_unit_;
    Order order_;
    int dt_ = 0;  // no share yet
    double residence_time_ = 0, share_ = 0;
};
