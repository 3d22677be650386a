// Leaf photosynthesis: the temperature terms at their known points, the
// co-limitation, the dark and daylight paths of a step, the humidity switch
// and the Ci iteration's result.
#include "FormulaSetCases.h"
#include "physics/SurfaceExchange.h"
#include "physics/Vapour.h"
#include "vegetation/Leaf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

ForcingRecord dayRecord()
{
    ForcingRecord f;
    f.ta = 25;
    f.ta_k = 298.15;
    f.gsr = 500;
    f.vpd = 1.2;
    f.rh = 0.6;
    f.co2 = 400;
    f.rho = 1.18;
    f.pressure = 101.3;
    return f;
}

LeafEnvironment environment(double t_leaf = 298)
{
    LeafEnvironment env;
    env.temperature = t_leaf;
    env.lai = 3;
    env.absorbed_down = 150;
    env.absorbed_up = 20;
    env.vapour_conductance =
        vapourConductance(1.5, 0.1, 1.18, OriginalFormulas{});  // 0.1 m leaves in 1.5 m s-1 of wind
    return env;
}

// Runs both parts of one model step; true when both converge.
template <class Set = ConservingFormulas>
bool fullStep(Leaf &leaf, const ForcingRecord &f, const LeafEnvironment &env, Set set = {})
{
    return leaf.compute(f, env, set);
}

}  // namespace

TEST(Leaf, TemperatureTermsAtTheirKnownPoints)
{
    EXPECT_NEAR(Leaf::gammaStar(298), 36.1555, 5e-5);
    // The carboxylation factor is exactly 1 at the optimum (273.0, not 273.15).
    EXPECT_EQ(Leaf::carboxylationFactor(38 + 273.0, 38, 220, 55), 1.0);
    EXPECT_LT(Leaf::carboxylationFactor(38 + 273.15 + 10, 38, 220, 55), 1.0);
    EXPECT_LT(Leaf::carboxylationFactor(290, 38, 220, 55), 1.0);

    // At 298 K the Michaelis constants take their reference values, and so
    // does the dark respiration (read in darkness, before light inhibition).
    Leaf leaf;
    ForcingRecord f = dayRecord();
    ASSERT_TRUE(fullStep(leaf, f, environment(298)));
    EXPECT_NEAR(leaf.sums[Leaf::KM], 274.6 * (1 + 210 / 419.8), 1e-9);
    EXPECT_NEAR(leaf.sums[Leaf::GAMMA], 36.1555, 5e-5);
    f.gsr = 0.5;
    Leaf dark;
    ASSERT_TRUE(dark.computePart(f, environment(298), Leaf::SUNLIT, ConservingFormulas{}));
    EXPECT_NEAR(dark.dark_respiration, 3 * 1.5, 1e-12);
}

TEST(Leaf, VmaxAtOptimumScalesWithLai)
{
    Leaf leaf;
    ForcingRecord f = dayRecord();
    ASSERT_TRUE(fullStep(leaf, f, environment(38 + 273.0)));
    EXPECT_DOUBLE_EQ(leaf.sums[Leaf::VM], 75 * 3);
}

TEST(Leaf, ColimitedRateLiesBelowBothLimits)
{
    const double av = 12.5;
    EXPECT_NEAR(Leaf::colimited(av, av), av * (1 - std::sqrt(0.05)) / 0.95, 1e-12);
    EXPECT_LT(Leaf::colimited(10, 20), 10);
    EXPECT_GT(Leaf::colimited(10, 1000), 9.9);
    // With one limit zero the rate is zero.
    EXPECT_EQ(Leaf::colimited(0, 8), 0);
}

TEST(Leaf, DarkStepAccumulatesOnlyUninhibitedRespiration)
{
    Leaf leaf;
    leaf._g0 = 0.003;
    ForcingRecord f = dayRecord();
    f.gsr = 0.99;
    LeafEnvironment env = environment(298);
    const OriginalFormulas original;  // the original night conductance

    ASSERT_TRUE(leaf.computePart(f, env, Leaf::SHADED, original));
    EXPECT_EQ(leaf.sums[Leaf::DARK_RESP], 0);  // the shaded call adds nothing
    ASSERT_TRUE(leaf.computePart(f, env, Leaf::SUNLIT, original));
    EXPECT_EQ(leaf.assimilation, 0);
    EXPECT_NEAR(leaf.sums[Leaf::DARK_RESP], 3 * 1.5, 1e-12);
    for (int c = Leaf::VM; c < Leaf::COLUMNS; ++c)
        EXPECT_EQ(leaf.sums[c], 0) << "column " << c;
    const double rho_vs = 0.018016 * saturationVapourPressure(25) / (0.0083144598 * 298.15);
    EXPECT_NEAR(leaf.surface_conductance, 0.003 * 0.018016 / rho_vs, 1e-15);

    // 1.0 W m-2 is already daylight: respiration is inhibited by light.
    Leaf day;
    f.gsr = 1.0;
    ASSERT_TRUE(fullStep(day, f, env));
    EXPECT_GT(day.sums[Leaf::VM], 0);
    EXPECT_NEAR(day.sums[Leaf::DARK_RESP], 3 * 1.5 / (0.001 * 4.6 * 150 + 1), 1e-12);
}

TEST(Leaf, DaylightStepSumsBothPartsAndSolvesTheDiffusion)
{
    Leaf leaf;
    const ForcingRecord f = dayRecord();
    const LeafEnvironment env = environment(300);
    ASSERT_TRUE(leaf.computePart(f, env, Leaf::SHADED, ConservingFormulas{}));
    const double shaded = leaf.assimilation;
    ASSERT_TRUE(leaf.computePart(f, env, Leaf::SUNLIT, ConservingFormulas{}));
    EXPECT_GT(shaded, 0);
    EXPECT_GT(leaf.assimilation, shaded);
    EXPECT_EQ(leaf.sums[Leaf::GPP], leaf.assimilation);
    const double sunlit = leaf.assimilation - shaded;

    // The reported Ci balances supply and demand to within the tolerance.
    const double gs = leaf.sums[Leaf::GS], gb = leaf.sums[Leaf::GB];
    const double gt = gs * gb / (gs + gb);
    const double ci = leaf.sums[Leaf::CI];
    EXPECT_NEAR(sunlit, gt * (f.co2 - ci), 0.1 * gt + 1e-6);
    EXPECT_GT(ci, 1.01 * leaf.sums[Leaf::GAMMA]);
    EXPECT_LT(ci, f.co2);
    EXPECT_NEAR(leaf.sums[Leaf::VIS_RATIO], 170.0 / 500, 1e-12);
    EXPECT_NEAR(leaf.surface_conductance, gs * 0.018016 / f.rho, 1e-15);
}

TEST(Leaf, HumidityTermFollowsTheSwitch)
{
    const LeafEnvironment env = environment(300);
    auto conductance = [&](int vpd_switch, double vpd) {
        Leaf leaf;
        leaf._vpd = vpd_switch;
        ForcingRecord f = dayRecord();
        f.vpd = vpd;
        EXPECT_TRUE(fullStep(leaf, f, env));
        return leaf.sums[Leaf::GS];
    };
    // Relative humidity: the deficit is ignored.
    EXPECT_EQ(conductance(0, 0.5), conductance(0, 2.5));
    // Any non-zero switch uses the deficit.
    EXPECT_EQ(conductance(2, 1.5), conductance(1, 1.5));
    EXPECT_GT(conductance(1, 0.5), conductance(1, 2.5));
}

TEST(Leaf, ZeroCarboxylationCapacityStillConverges)
{
    Leaf leaf;
    leaf._vmax = 0;
    ASSERT_TRUE(fullStep(leaf, dayRecord(), environment(300)));
    EXPECT_EQ(leaf.assimilation, 0);
    EXPECT_NEAR(leaf.sums[Leaf::GS], leaf._g0, 1e-15);
}

TEST(Leaf, BothLimitsAtTheResultTakeEqualSlopeWeights)
{
    // No carboxylation capacity and no light on this part: Av = Aj = A = 0,
    // so both weights of the slope are zero. Equal weights make the slope
    // the total conductance, and the Newton step lands on Ca.
    Leaf leaf;
    leaf._vmax = 0;
    LeafEnvironment env = environment(300);
    env.absorbed_down = 0;
    const ForcingRecord f = dayRecord();
    ASSERT_TRUE(leaf.computePart(f, env, Leaf::SUNLIT, ConservingFormulas{}));
    EXPECT_EQ(leaf.assimilation, 0);
    EXPECT_EQ(leaf.sums[Leaf::CI], f.co2);
    EXPECT_EQ(leaf.sums[Leaf::J], 0);
}

// The night conductance of the mended formulas is the daytime one at A = 0:
// the minimum opening "_g0", converted with the air density as by day, so
// nothing jumps at the switch between night and day.
TEST(Leaf, NightConductanceEqualsTheDaytimeOneAtZeroAssimilation)
{
    for (double g0 : {0.001, 0.003, 0.01}) {
        for (double ta : {-10.0, 5.0, 25.0}) {
            SCOPED_TRACE("g0 " + std::to_string(g0) + ", ta " + std::to_string(ta));
            ForcingRecord f = dayRecord();
            f.ta = ta;
            f.ta_k = ta + 273.15;
            f.rho = 101.3 / (f.ta_k * 0.287058);
            LeafEnvironment env = environment(f.ta_k);

            // Daylight without carboxylation capacity or light: A = 0, gs = _g0.
            Leaf day;
            day._g0 = g0;
            day._vmax = 0;
            env.absorbed_down = env.absorbed_up = 0;
            ASSERT_TRUE(fullStep(day, f, env));
            ASSERT_EQ(day.assimilation, 0);

            Leaf night;
            night._g0 = g0;
            f.gsr = 0.5;
            ASSERT_TRUE(fullStep(night, f, env));
            EXPECT_NEAR(night.surface_conductance, day.surface_conductance, 1e-15);
            EXPECT_DOUBLE_EQ(night.surface_conductance, night.minimumConductance(f.rho));

            // The original conversion gives many times more at night.
            Leaf original;
            original._g0 = g0;
            ASSERT_TRUE(fullStep(original, f, env, OriginalFormulas{}));
            EXPECT_GT(original.surface_conductance, 50 * day.surface_conductance);
        }
    }
}

namespace {

// A strongly light-limited leaf whose Newton steps keep overshooting.
struct Overshooting {
    Leaf leaf;
    ForcingRecord f = dayRecord();
    LeafEnvironment env = environment(313.837);
    Overshooting()
    {
        leaf._vmax = 31.9594;
        leaf._jmax = 2.08831;
        leaf._g1 = 0.369456;
        leaf._g0 = 0.00496471;
        f.co2 = 155.012;
        env.lai = 6.52636;
        env.absorbed_down = 104.506;
        env.vapour_conductance = vapourConductance(4.64029, 0.1, 1.2, OriginalFormulas{});
        f.rho = 1.2;
        f.vpd = 1;
    }
};

}  // namespace

// Where the Newton steps do not settle, the root is found by bracketing: the
// assimilation then equals the supply through stomata and boundary layer.
TEST(Leaf, NonConvergingIterationFallsBackToBracketing)
{
    for (int physics : {0, 1}) {
        withFormulaSetNumbered(physics, [&](auto set) {
            Overshooting c;
            ASSERT_TRUE(c.leaf.computePart(c.f, c.env, Leaf::SUNLIT, set)) << physics;
            const double a = c.leaf.assimilation, ci = c.leaf.sums[Leaf::CI];
            const double gs = c.leaf.sums[Leaf::GS], gb = c.leaf.sums[Leaf::GB];
            const double gt = gs * gb / (gs + gb);
            EXPECT_GT(a, 0);
            EXPECT_GT(ci, 1.01 * c.leaf.sums[Leaf::GAMMA]);
            EXPECT_LT(ci, c.f.co2);
            // A root within 0.001 umol mol-1 of Ci: the residual is well within
            // its slope (about gt) times that.
            EXPECT_NEAR(a, gt * (c.f.co2 - ci), 0.01 * gt + 1e-9);
            EXPECT_DOUBLE_EQ(gs, c.leaf._g0 + c.leaf._g1 / (1 + c.f.vpd) * a / c.f.co2);
        });
    }
}

// No root between the bounds (here a CO2 value that is not a number): the
// step fails and accumulates nothing.
TEST(Leaf, NoBracketedRootAccumulatesNothing)
{
    Overshooting c;
    c.f.co2 = std::nan("");
    EXPECT_FALSE(c.leaf.computePart(c.f, c.env, Leaf::SUNLIT, ConservingFormulas{}));
    for (int col = 0; col < Leaf::COLUMNS; ++col)
        EXPECT_EQ(c.leaf.sums[col], 0) << "column " << col;
}

TEST(Leaf, CiIterationBoundsApplyLowerThenUpper)
{
    // With Ca below 1.01 Gamma* the lower bound is applied first and the
    // upper bound Ca wins: the iterate is Ca.
    Leaf leaf;
    ForcingRecord f = dayRecord();
    f.co2 = 30;
    ASSERT_TRUE(fullStep(leaf, f, environment(298)));
    EXPECT_EQ(leaf.sums[Leaf::CI], 30);
}

// A step solves the shaded and the sunlit part together; it must leave every
// bit as the two parts computed one after the other do, whether the parts
// take different numbers of Newton steps, one needs the bracketing, or it is
// dark.
TEST(Leaf, JointStepEqualsThePartsInTurn)
{
    struct Case {
        const char *what;
        double gsr, absorbed_down, absorbed_up, t_leaf;
        bool overshooting;
    };
    const Case cases[] = {
        {"bright sun, dim shade", 800, 300, 5, 300, false},
        {"overcast", 60, 20, 15, 290, false},
        {"cold morning", 30, 12, 1, 275, false},
        {"no light absorbed below", 500, 150, 0, 298, false},
        {"darkness", 0.5, 0, 0, 285, false},
        {"sunlit part needs the bracketing", 500, 104.506, 20, 298, true},
    };
    for (const Case &c : cases) {
        for (int physics : {0, 1}) {
            withFormulaSetNumbered(physics, [&](auto set) {
                // Two leaves set up alike: one steps, the other computes the parts.
                Overshooting joint_setup, in_turn_setup;
                Leaf fresh_joint, fresh_in_turn;
                Leaf &joint = c.overshooting ? joint_setup.leaf : fresh_joint;
                Leaf &in_turn = c.overshooting ? in_turn_setup.leaf : fresh_in_turn;
                ForcingRecord f = c.overshooting ? joint_setup.f : dayRecord();
                LeafEnvironment env = c.overshooting ? joint_setup.env : environment(c.t_leaf);
                f.gsr = c.gsr;
                env.absorbed_down = c.absorbed_down;
                env.absorbed_up = c.absorbed_up;

                ASSERT_TRUE(joint.compute(f, env, set)) << c.what;
                ASSERT_TRUE(in_turn.computePart(f, env, Leaf::SHADED, set)) << c.what;
                ASSERT_TRUE(in_turn.computePart(f, env, Leaf::SUNLIT, set)) << c.what;
                EXPECT_EQ(joint.assimilation, in_turn.assimilation) << c.what;
                EXPECT_EQ(joint.dark_respiration, in_turn.dark_respiration) << c.what;
                EXPECT_EQ(joint.surface_conductance, in_turn.surface_conductance) << c.what;
                for (int col = 0; col < Leaf::COLUMNS; ++col)
                    EXPECT_EQ(joint.sums[col], in_turn.sums[col]) << c.what << ", column " << col;
            });
        }
    }
}

// The forest-water formulas scale carboxylation and the stomatal slope with
// the root zone's water: unstressed at field capacity (the conserving leaf
// exactly), less assimilation and conductance the drier the root zone,
// nothing but the minimum conductance at wilting.
TEST(Leaf, RootZoneWaterStressesTheLeafWithTheForestWaterFormulas)
{
    const ForcingRecord f = dayRecord();
    Leaf conserving;
    ASSERT_TRUE(fullStep(conserving, f, environment(298)));
    double last_a = 0, last_gs = 0;
    const double waters[] = {1, 0.6, 0.3, 0.1, 0};
    for (double water : waters) {
        SCOPED_TRACE(water);
        Leaf leaf;
        LeafEnvironment env = environment(298);
        env.root_zone_water = water;
        ASSERT_TRUE(fullStep(leaf, f, env, ForestWaterFormulas{}));
        const double stress = (1 - std::exp(-leaf._stress * water)) / (1 - std::exp(-leaf._stress));
        EXPECT_NEAR(leaf.sums[Leaf::VM], stress * conserving.sums[Leaf::VM],
                    1e-12 * conserving.sums[Leaf::VM]);
        if (water == 1) {
            EXPECT_EQ(leaf.assimilation, conserving.assimilation);
            EXPECT_EQ(leaf.surface_conductance, conserving.surface_conductance);
        } else {
            EXPECT_LT(leaf.assimilation, last_a);
            EXPECT_LT(leaf.surface_conductance, last_gs);
        }
        if (water == 0) {
            EXPECT_EQ(leaf.assimilation, 0);
            EXPECT_NEAR(leaf.sums[Leaf::GS], leaf._g0, 1e-12);
        }
        last_a = leaf.assimilation;
        last_gs = leaf.surface_conductance;
    }
    // Other sets take no notice of the root zone.
    Leaf dry;
    LeafEnvironment env = environment(298);
    env.root_zone_water = 0;
    ASSERT_TRUE(fullStep(dry, f, env));
    EXPECT_EQ(dry.assimilation, conserving.assimilation);
}

// The state of acclimation follows a step change of the air temperature as
// exp(-t / tau) at any step length, and the capacity it gives rises from
// nothing at X0 to full at X0 + Smax.
TEST(Acclimation, FollowsTheAirWithItsDelayAndScalesTheCapacity)
{
    for (double dt : {10.0, 1800.0}) {
        Acclimation a;
        a.advance(-10, dt);
        EXPECT_EQ(a.state, -10);  // it starts at the air temperature
        EXPECT_EQ(a.capacity(), 0);
        const double days = 8;  // one delay
        const int steps = static_cast<int>(days * 86400 / dt);
        for (int k = 0; k < steps; ++k)
            a.advance(15, dt);
        EXPECT_NEAR(a.state, 15 - 25 * std::exp(-1.0), 1e-6) << dt;
    }
    struct Case {
        double state, capacity;
    };
    for (const auto &[state, capacity] :
         {Case{-20, 0}, Case{-4, 0}, Case{5, 0.5}, Case{14, 1}, Case{25, 1}}) {
        Acclimation a;
        a.state = state;
        EXPECT_NEAR(a.capacity(), capacity, 1e-12) << state;
    }
}
