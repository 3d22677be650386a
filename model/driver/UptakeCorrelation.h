#pragma once
// Squared Pearson correlation between the observed and the modelled mean net
// carbon uptake of the forcing records that carry an observation.
#include <string>

class UptakeCorrelation {
public:
    void add(double observed, double modelled);
    // The line printed after a run: "Correlation: " and r squared, or a plain
    // sentence when r is undefined because a series does not vary. Empty when
    // no record carried an observation.
    std::string resultLine() const;

private:
    int n_ = 0;
    double so_ = 0, sm_ = 0, soo_ = 0, smo_ = 0, smm_ = 0;
};
