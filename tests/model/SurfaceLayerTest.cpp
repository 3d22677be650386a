#include "physics/SurfaceLayer.h"
#include "physics/SurfaceExchange.h"

#include <gtest/gtest.h>

#include "FormulaSetCases.h"

#include <algorithm>
#include <cmath>

namespace {

SurfaceLayer forest()
{
    SurfaceLayer s;
    surfaceLayerSetUp(s, 20, 5, 30, 1.2, OriginalFormulas{});
    return s;
}

}  // namespace

TEST(SurfaceLayer, SetUpGivesHeightsAndStartValues)
{
    SurfaceLayer s = forest();
    EXPECT_DOUBLE_EQ(s.d, 15.4);
    EXPECT_DOUBLE_EQ(s.zm, 2.6);
    EXPECT_DOUBLE_EQ(s.zh, 0.52);
    EXPECT_DOUBLE_EQ(s.z1, 18.0);
    EXPECT_EQ(s.h, 20);
    EXPECT_EQ(s.z2, 5);
    EXPECT_EQ(s.zr, 30);
    EXPECT_EQ(s.rho, 1.2);
    EXPECT_EQ(s.ustar, 0.1);
    EXPECT_EQ(s.gH, 0.1);
    EXPECT_EQ(s.gV, 0.0622);
    EXPECT_EQ(s.u1, 1.0);
    EXPECT_EQ(s.uh, 0);
    EXPECT_EQ(s.u2, 0);
    EXPECT_EQ(s.lm, 0);
}

TEST(SurfaceLayer, NeutralProfile)
{
    SurfaceLayer s = forest();
    surfaceLayerUpdate(s, 1.0, 4.0, 0.1, 1.15, 0.0, 293.15);
    const double Lm = std::log(14.6 / 2.6);
    EXPECT_NEAR(s.ustar, 0.2319, 1e-4);
    EXPECT_DOUBLE_EQ(s.ustar, 0.4 / Lm);
    EXPECT_DOUBLE_EQ(s.uh, s.ustar / 0.4 * std::log(4.6 / 2.6));
    const double lm = std::pow(6 * 0.01 * 20 / (4.0 * 3.1415926), 0.333333);
    EXPECT_DOUBLE_EQ(s.lm, lm);
    const double a = std::sqrt(0.2 * 4.0 * 20 / lm);
    EXPECT_DOUBLE_EQ(s.u1, s.uh * std::exp(a * (18.0 / 20 - 1)));
    EXPECT_DOUBLE_EQ(s.u2, std::max(s.uh * std::exp(a * (5.0 / 20 - 1)), 0.1));
    const double D = std::log(14.6 / 0.52) * Lm;
    EXPECT_DOUBLE_EQ(s.gH, std::max(0.16 * s.u1 / D, 0.1));
    EXPECT_DOUBLE_EQ(s.gV, 0.622 * s.gH);
    EXPECT_EQ(s.rho, 1.15);
}

TEST(SurfaceLayer, LightWindMeetsTheFloors)
{
    // In a neutral profile the wind at the canopy top stays 1.43 times the
    // friction velocity (the height ratios are fixed), so only ustar and the
    // mixing length sit on their floors...
    SurfaceLayer s = forest();
    surfaceLayerUpdate(s, 0.01, 0.01, 0.0, 1.2, 0.0, 293.15);
    EXPECT_EQ(s.ustar, 0.1);
    EXPECT_EQ(s.lm, 0.1);
    EXPECT_DOUBLE_EQ(s.uh, 0.1 / 0.4 * std::log(4.6 / 2.6));
    // ...while with the light wind of a warm afternoon every floor holds.
    s = forest();
    surfaceLayerUpdate(s, 0.01, 0.01, 0.0, 1.2, 100.0, 293.15);
    EXPECT_EQ(s.ustar, 0.1);
    EXPECT_EQ(s.uh, 0.1);
    EXPECT_EQ(s.u1, 0.1);
    EXPECT_EQ(s.u2, 0.1);
    EXPECT_EQ(s.gH, 0.1);
    EXPECT_DOUBLE_EQ(s.gV, 0.0622);
}

TEST(SurfaceLayer, UnstableRaisesAndStableLowersFrictionVelocity)
{
    SurfaceLayer neutral = forest(), unstable = forest(), stable = forest();
    neutral.ustar = unstable.ustar = stable.ustar = 0.3;
    surfaceLayerUpdate(neutral, 3.0, 1.0, 0.1, 1.2, 0.0, 293.15);
    surfaceLayerUpdate(unstable, 3.0, 1.0, 0.1, 1.2, 400.0, 293.15);
    surfaceLayerUpdate(stable, 3.0, 1.0, 0.1, 1.2, -50.0, 293.15);
    EXPECT_GT(unstable.ustar, neutral.ustar);
    EXPECT_LT(stable.ustar, neutral.ustar);
    EXPECT_GT(unstable.gH, neutral.gH);
}

TEST(SurfaceLayer, StabilityUsesThePreviousFrictionVelocity)
{
    // Same inputs, different previous ustar: only the stability term differs.
    SurfaceLayer a = forest(), b = forest();
    a.ustar = 0.2;
    b.ustar = 0.6;
    surfaceLayerUpdate(a, 3.0, 1.0, 0.1, 1.2, 50.0, 293.15);
    surfaceLayerUpdate(b, 3.0, 1.0, 0.1, 1.2, 50.0, 293.15);
    EXPECT_GT(a.ustar, b.ustar);
    const double zeta = -3.92 * 18.0 * 50.0 / (0.6 * 0.6 * 0.6 * 1.2 * 1010 * 293.15);
    const double psi_h = -2 * std::log((1 + std::sqrt(1 - 16 * zeta)) * 0.5);
    EXPECT_DOUBLE_EQ(b.ustar, 0.4 * 3.0 / (std::log(14.6 / 2.6) + 0.6 * psi_h));
}

TEST(SurfaceLayer, ReusedLayerFollowsCoverAndElementSize)
{
    // In a neutral profile the previous friction velocity does not matter, so
    // a layer updated before with other inputs must match a fresh one.
    const struct {
        double cover, size;
    } steps[] = {{4.0, 0.1}, {4.0, 0.1}, {2.0, 0.1}, {2.0, 0.3}, {0.05, 0.3}, {0.01, 0.3}, {4.0, 0.1}};
    SurfaceLayer reused = forest();
    for (const auto &step : steps) {
        surfaceLayerUpdate(reused, 2.0, step.cover, step.size, 1.2, 0.0, 293.15);
        SurfaceLayer fresh = forest();
        surfaceLayerUpdate(fresh, 2.0, step.cover, step.size, 1.2, 0.0, 293.15);
        EXPECT_EQ(reused.lm, fresh.lm) << step.cover << " " << step.size;
        EXPECT_EQ(reused.u1, fresh.u1) << step.cover << " " << step.size;
        EXPECT_EQ(reused.u2, fresh.u2) << step.cover << " " << step.size;
        EXPECT_EQ(reused.gH, fresh.gH) << step.cover << " " << step.size;
    }
}

TEST(SurfaceLayer, VapourTravelsWithTheHeatAtTheEnergyConservingFormulas)
{
    // Turbulence mixes heat and vapour alike: in m s-1 their conductances are
    // one. The original formulas scale the vapour's by the ratio of molar masses.
    for (const int physics : {0, 1}) {
        withFormulaSetNumbered(physics, [&](auto set) {
            SurfaceLayer s;
            surfaceLayerSetUp(s, 20, 5, 30, 1.2, set);
            EXPECT_DOUBLE_EQ(s.gV, physics == 0 ? 0.0622 : s.gH) << physics;
            surfaceLayerUpdate(s, 3.0, 4.0, 0.1, 1.15, 50.0, 293.15);
            EXPECT_DOUBLE_EQ(s.gV, (physics == 0 ? 0.622 : 1.0) * s.gH) << physics;
        });
    }
}

TEST(SurfaceExchange, VapourConductanceTakesTheAirsMolarVolume)
{
    // 0.147 sqrt(u / d) mol m-2 s-1 for a 0.1 m leaf in 4 m s-1 of wind,
    // turned into m s-1 with the molar volume of air (M_air / rho).
    const double per_mole = 0.147 * std::sqrt(4 / 0.1);
    EXPECT_DOUBLE_EQ(vapourConductance(4, 0.1, 1.2, ConservingFormulas{}), per_mole * kMolarMassAir / 1.2);
    EXPECT_DOUBLE_EQ(vapourConductance(4, 0.1, 1.2, OriginalFormulas{}), per_mole * kMolarMassWater / 1.2);
    EXPECT_DOUBLE_EQ(surfaceConductances(4, 0.1, 1.2, ConservingFormulas{}).vapour,
                     vapourConductance(4, 0.1, 1.2, ConservingFormulas{}));
}
