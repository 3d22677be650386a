/*
 * Accumulates running sums, one pair of values at a time, and derives the squared correlation from
 * them at the end, so no series is stored.
 */
#include "driver/UptakeCorrelation.h"

#include <cmath>

#include "io/NumberFormat.h"

void UptakeCorrelation::add(double observed, double modelled)
{
    n_ += 1;
    so_ += observed;
    sm_ += modelled;
    soo_ += observed * observed;
    smo_ += observed * modelled;
    smm_ += modelled * modelled;
}

namespace {

// A variance that is zero up to the rounding of the sums: the series is constant.
bool varies(double variance, double mean_square) { return variance > 1e-12 * mean_square; }

}  // namespace

std::string UptakeCorrelation::resultLine() const
{
    if (n_ < 1)
        return std::string();
    // Tested before the variances: a NaN variance would fail the comparison in varies and be
    // reported as a constant series.
    if (!std::isfinite(soo_) || !std::isfinite(smm_) || !std::isfinite(smo_))
        return "Correlation: undefined (observed or modelled values are not finite)\n";
    const double mo = so_ / n_;
    const double mm = sm_ / n_;
    // Observed 1, 2, 3 and modelled 2, 4, 6 give cov 28/3 - 8 = 4/3, var_m 8/3 and var_o 2/3, so r
    // = 1.
    const double cov = smo_ / n_ - mm * mo;
    const double var_m = smm_ / n_ - mm * mm;
    const double var_o = soo_ / n_ - mo * mo;
    // Also keeps the division below from having a zero divisor.
    if (!varies(var_o, soo_ / n_) || !varies(var_m, smm_ / n_))
        return "Correlation: undefined (observed or modelled values are constant)\n";
    const double r = cov / (std::sqrt(var_m) * std::sqrt(var_o));
    return "Correlation: " + formatReal(r * r) + "\n";
}
