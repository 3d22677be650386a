// Reading the forcing file: records, derived quantities, checks and messages.
#include "io/Forcing.h"

#include <gtest/gtest.h>

#include <cmath>

#include "TempDir.h"

TEST(Forcing, ReadsRecordsAndDerivesHumidityAndDensity)
{
    TempDir dir;
    const std::string path = dir.write("input.txt",
                                       "# comment\n"
                                       "182 0 0 15 0.5 2 0 300 0 100 410\n"
                                       "182,0,30, 16, 0.6\t2.5 10 310 1.8 100.5 411 -3.25\n");
    ForcingData data;
    std::string message;
    ASSERT_TRUE(readForcingFile(data, path, message)) << message;
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].interval, 0);
    EXPECT_EQ(data[0].observed, -9999.9);
    const ForcingRecord& r = data[1];
    EXPECT_EQ(r.interval, 1800);
    EXPECT_EQ(r.observed, -3.25);
    EXPECT_EQ(r.ta_k, 16 + 273.15);
    EXPECT_DOUBLE_EQ(r.rain_rate, 1.8 / 3600);
    EXPECT_DOUBLE_EQ(r.rho, 100.5 / (289.15 * 0.287058));
    const double es = 0.611 * std::exp(17.502 * 16 / (16 + 240.97));
    EXPECT_DOUBLE_EQ(saturationVapourPressure(16), es);
    EXPECT_DOUBLE_EQ(r.ea, es - 0.6);
    EXPECT_DOUBLE_EQ(r.rh, (es - 0.6) / es);
    EXPECT_DOUBLE_EQ(r.q, (es - 0.6) * 0.622 / 100.5);
}
