// How a record's means fill its interval (formula set 1): fluxes held, the
// air's state on a continuous line whose mean is the record's value.
#include "io/ForcingInInterval.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

ForcingRecord record(double ta, double gsr, double rain_rate, double vpd)
{
    ForcingRecord r;
    r.interval = 1800;
    r.ta = ta;
    r.ta_k = ta + 273.15;
    r.gsr = gsr;
    r.lw_down = 2 * gsr + 300;
    r.rain_rate = rain_rate;
    r.wind = gsr / 100;
    r.vpd = vpd;
    r.ea = 1.5 - vpd;
    r.rh = 0.3 + vpd / 2;
    r.q = 0.01 - vpd / 100;
    r.pressure = 100 - ta / 10;
    r.co2 = 400 + ta;
    r.rho = 1.2 - ta / 1000;
    return r;
}

// The mean over the model steps (midpoints of 10 s steps) of one quantity.
double stepMean(const ForcingRecord &p, const ForcingRecord &c, const ForcingRecord &n,
                double ForcingRecord::*field)
{
    double sum = 0;
    int steps = 0;
    for (int m = 0; m < c.interval; m += 10, ++steps)
        sum += forcingInInterval(p, c, n, m + 5).*field;
    return sum / steps;
}

}  // namespace

TEST(ForcingInInterval, EachIntervalReceivesItsOwnRecordsMeans)
{
    // A sunrise: no light before, full light in the record, more after.
    const ForcingRecord p = record(5, 0, 0, 0.2), c = record(9, 400, 1e-4, 0.5), n = record(16, 700, 0, 0.9);
    for (auto field :
         {&ForcingRecord::gsr, &ForcingRecord::lw_down, &ForcingRecord::rain_rate, &ForcingRecord::wind}) {
        // Held: every step of the interval has the record's value.
        EXPECT_EQ(forcingInInterval(p, c, n, 5).*field, c.*field);
        EXPECT_EQ(forcingInInterval(p, c, n, 1795).*field, c.*field);
    }
    for (auto field : {&ForcingRecord::ta, &ForcingRecord::ta_k, &ForcingRecord::vpd, &ForcingRecord::ea,
                       &ForcingRecord::rh, &ForcingRecord::q, &ForcingRecord::pressure, &ForcingRecord::co2,
                       &ForcingRecord::rho})
        EXPECT_NEAR(stepMean(p, c, n, field), c.*field, 1e-9 * std::fabs(c.*field));
    // The line meets the neighbours' lines at the stamps: the mean of the two records.
    EXPECT_DOUBLE_EQ(forcingInInterval(p, c, n, 0).ta, 7);
    EXPECT_DOUBLE_EQ(forcingInInterval(p, c, n, 1800).ta, 12.5);
    EXPECT_DOUBLE_EQ(forcingInInterval(c, n, n, 0).ta, 12.5);
    // Its middle makes up for the ends: 1.5 * 9 - (5 + 16) / 4.
    EXPECT_DOUBLE_EQ(forcingInInterval(p, c, n, 900).ta, 8.25);
    // Time, substeps and observation stay the record's own.
    ForcingRecord stamped = c;
    stamped.day = 3, stamped.hour = 7, stamped.minute = 30, stamped.observed = -2;
    const ForcingRecord f = forcingInInterval(p, stamped, n, 400);
    EXPECT_EQ(f.day, 3);
    EXPECT_EQ(f.hour, 7);
    EXPECT_EQ(f.minute, 30);
    EXPECT_EQ(f.observed, -2);
}

TEST(ForcingInInterval, HumidityKeepsItsLimitsWhereTheLineOvershoots)
{
    // A dry record between two saturated ones: the line dips below zero deficit at the ends.
    const ForcingRecord p = record(10, 0, 0, 1e-5), c = record(10, 0, 0, 2), n = record(10, 0, 0, 1e-5);
    ForcingRecord wet_p = p, wet_n = n;
    wet_p.rh = wet_n.rh = 1;
    ForcingRecord dry = c;
    dry.rh = 0.2;
    dry.ea = 0;
    for (double t : {0.0, 300.0, 900.0, 1500.0, 1800.0}) {
        const ForcingRecord f = forcingInInterval(wet_p, dry, wet_n, t);
        EXPECT_GE(f.vpd, 1e-5) << t;
        EXPECT_GE(f.ea, 1e-5) << t;
        EXPECT_GE(f.rh, 0.01) << t;
        EXPECT_LE(f.rh, 1) << t;
        EXPECT_GE(f.q, 0) << t;
    }
    // A record without neighbours stands for itself all through its interval.
    EXPECT_DOUBLE_EQ(forcingInInterval(c, c, c, 123).ta, 10);
}
