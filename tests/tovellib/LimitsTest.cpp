// The engine's resource limits: how many scripts, how much memory, how many
// instructions. Hosts run without them; harnesses that run untrusted text
// (the fuzz targets) rely on them.
#include "ScriptFixture.h"
#include "TestPrimitives.h"

#include "Diagnostics.h"

namespace {

class LimitsTest : public ScriptTest {
protected:
    void TearDown() override
    {
        ScriptTest::TearDown();
        tovel::setScriptLimits({});
    }
    static void limit(std::size_t memoryBytes, unsigned long long instructions, std::size_t modules = 0)
    {
        tovel::ScriptLimits limits;
        limits.memoryBytes = memoryBytes;
        limits.instructions = instructions;
        limits.modules = modules;
        tovel::setScriptLimits(limits);
    }
};

// The refused script's Lua state is closed as well (the sanitizer build's
// leak check sees it otherwise).
TEST_F(LimitsTest, TooManyScriptsIsAnErrorAndTheRefusedOneIsFreed)
{
    ASSERT_EQ(run("x = 1"), "");
    const std::size_t loaded = tovel::engineCounts().modules;
    limit(0, 0, loaded);
    char error[256] = "";
    EXPECT_EQ(api_parse_file(writeScript("y = 2").c_str(), error), 0u);
    EXPECT_STREQ(error, "too many scripts loaded");
    EXPECT_EQ(tovel::engineCounts().modules, loaded);
}

TEST_F(LimitsTest, ARunawayScriptStopsEvenWhenItCatchesTheError)
{
    limit(0, 100000);
    const std::string error = run(R"lua(
        while true do pcall(function() while true do end end) end
    )lua");
    EXPECT_NE(error.find("script ran too long"), std::string::npos) << error;
}

TEST_F(LimitsTest, AScriptThatGrowsPastTheMemoryLimitGetsAMemoryError)
{
    limit(4 << 20, 0);
    const std::string error = run(R"lua(
        local t = {}
        for i = 1, 1e9 do t[i] = string.rep('x', 1000) .. i end
    )lua");
    EXPECT_NE(error.find("not enough memory"), std::string::npos) << error;
    EXPECT_EQ(run("local ok = pcall(string.rep, 'x', 1 << 30) assert(not ok)"), "");
}

}  // namespace

namespace {

// A value too big for the receiving script's memory: the copy fails as a
// script error of the call, not as an unprotected error of the receiver.
TEST_F(LimitsTest, AValueTooBigForTheReceiverIsAnErrorOfTheCall)
{
    limit(2 << 20, 0);
    char error[256];
    const api_module receiver =
        api_parse_file(writeScript("function receive(t) got = t end remember('receive')").c_str(), error);
    ASSERT_NE(receiver, 0u) << error;
    ASSERT_EQ(api_exec_module(receiver, error), 1) << error;
    testing::internal::CaptureStderr();
    expectRuns(R"lua(
        local big = {}
        for i = 1, 9000 do big[i] = ('%099d'):format(i) end
        assert(forward(big) == 1)
        assert(forward(big) == 0, 'the receiver holds the first copy: no room for a second')
        assert(forward({1, 2, 3}) == 1)
    )lua");
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("not enough memory"), std::string::npos) << output;
    api_delete_module(receiver);
}

}  // namespace
