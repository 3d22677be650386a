// The host calling script functions: saved contexts, nesting, failures
// reported on standard error, and no accumulation over many calls.
#include "ScriptFixture.h"
#include "TestPrimitives.h"

#include "Diagnostics.h"

using testprims::savedContext;
using testprims::savedFunction;

namespace {

// Highest count of live values that the last pump() saw, sampled after each of its calls; the test
// of a million calls reads it.
size_t mostValuesSeen = 0;

// pump(name, n): calls a script function n times from inside a primitive,
// as events dispatched during a modal loop would; keeps its own value.
api_value pump(api_context ctx, int argc, const api_value *argv)
{
    if (argc < 2)
        api_input_error(ctx);
    const api_value own = api_create_string(ctx, "kept");
    const api_function function = api_get_func(ctx, api_get_string(ctx, argv[0]));
    const int64_t n = api_get_integer(ctx, argv[1]);
    mostValuesSeen = 0;
    for (int64_t i = 0; i < n; ++i) {
        // Nothing here releases these two values: the call has to take them, or n turns would
        // leave 2n values behind.
        const api_value values[2] = {api_create_string(ctx, "timer"), api_create_integer(ctx, i)};
        api_call_func(ctx, function, 2, values);
        mostValuesSeen = std::max(mostValuesSeen, tovel::engineCounts().values);
    }
    return own;  // still valid after all those calls
}

// forget(): deletes the running script's own module.
api_value forget(api_context ctx, int, const api_value *)
{
    api_delete_module(ctx);
    // Needs ctx after its module was deleted, which works only while the deletion waits for the
    // running call to end.
    return api_create_integer(ctx, 1);
}

// Runs during static initialization, so both primitives are registered before the first test
// starts.
const bool registered = [] {
    api_add_primitive("pump", API_KIND_GLOBAL, pump);
    api_add_primitive("forget", API_KIND_GLOBAL, forget);
    return true;
}();

// Lua's memory in kilobytes after a full collection, as the script sees it.
double scriptMemory()
{
    const api_function measure = api_get_func(savedContext, "measure");
    // EXPECT, since ASSERT needs a function returning void. If the call fails, the number returned
    // is whatever was stored there before.
    EXPECT_EQ(api_call_func(savedContext, measure, 0, nullptr), 1);
    return testprims::lastNumber;
}

}  // namespace

using CallsTest = ScriptTest;

TEST_F(CallsTest, ASavedContextCallsTheScriptLater)
{
    ASSERT_EQ(run(R"lua(
        function onEvent(name, n, w) got = {name, n, w} end
        function check() assert(got[1] == 'size' and got[2] == 640 and got[3] == obj(22360, 2)) end
        remember('onEvent')
    )lua"),
              "");
    ASSERT_NE(savedFunction, 0u);
    // Built outside any primitive; obj(22360, 2) in check() must equal this wrapper of the same
    // pointer.
    const api_value values[3] = {
        api_create_string(savedContext, "size"), api_create_integer(savedContext, 640),
        api_create_user(savedContext, &testprims::objects[2], nullptr, 0, testprims::kWindow)};
    EXPECT_EQ(api_call_func(savedContext, savedFunction, 3, values), 1);
    EXPECT_EQ(api_call_func(savedContext, api_get_func(savedContext, "check"), 0, nullptr), 1);
    EXPECT_EQ(tovel::engineCounts().values, 0u);
}

TEST_F(CallsTest, FunctionsAreFoundByNameOnly)
{
    // The __index handler raises an error for each undefined global, so looking up "missing" must
    // give 0 without letting that error out.
    ASSERT_EQ(run(R"lua(
        function f() end
        notAFunction = 5
        setmetatable(_G, {__index = function(_, k) error('undefined global ' .. k) end})
        remember('f')
    )lua"),
              "");
    EXPECT_EQ(api_get_func(savedContext, "f"), savedFunction) << "one handle per function";
    EXPECT_EQ(api_get_func(savedContext, "missing"), 0u);
    EXPECT_EQ(api_get_func(savedContext, "notAFunction"), 0u);
    EXPECT_EQ(api_get_func(savedContext, nullptr), 0u);
    EXPECT_EQ(api_call_func(savedContext, 12345, 0, nullptr), 0);
}

TEST_F(CallsTest, ErrorsInCalledFunctionsGoToStandardErrorWithATraceback)
{
    ASSERT_EQ(run(R"lua(
        local function inner() fail('unsupported image type') end
        function onEvent() inner() end
        function yields() coroutine.yield() end
        remember('onEvent')
    )lua"),
              "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(api_call_func(savedContext, savedFunction, 0, nullptr), 0);
    std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find(".tov:2: unsupported image type"), std::string::npos) << output;
    EXPECT_NE(output.find("stack traceback:"), std::string::npos) << output;
    EXPECT_NE(output.find("in function 'onEvent'"), std::string::npos) << output;

    testing::internal::CaptureStderr();
    EXPECT_EQ(api_call_func(savedContext, api_get_func(savedContext, "yields"), 0, nullptr), 0);
    output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("yield"), std::string::npos) << output;
    EXPECT_EQ(tovel::engineCounts().frames, 0u);
}

TEST_F(CallsTest, PrimitivesScriptsAndPrimitivesNest)
{
    // call('level', 5) runs level() six times, for n = 5 down to 0, each inside the primitive that
    // the one before called; n % 4 keeps the object index within 0 to 3. The coroutine yields
    // between two finished nests, so neither may disturb its state. peekDeeper() reads t and then
    // starts a second stash() inside the first, whose callee must see the new object and not t.
    expectRuns(R"lua(
        function level(n, w)
          assert(w:enable() == 'window enable')
          if n == 0 then reached = true return end
          assert(call('level', n - 1, obj(22360, n % 4)) == 1)
        end
        assert(call('level', 5, obj(22360, 0)) == 1 and reached)
        -- inside coroutines too
        local co = coroutine.wrap(function()
          assert(call('level', 2, obj(22360, 0)) == 1)
          coroutine.yield(1)
          assert(call('level', 2, obj(22360, 0)) == 1)
          return 2
        end)
        assert(co() == 1 and co() == 2)
        -- a value that a nested call passed on stays with its caller
        assert(pump('level', 0) == 'kept')
        -- nested primitives can use the values of the calls around them
        local t = {1, 2}
        function peek(x) assert(unstash() == t and x == 'x') end
        function peekObject() assert(unstash() == obj(22364, 1)) end
        function peekDeeper() assert(unstash() == t and stash(obj(22364, 1), 'peekObject') == 1) end
        assert(stash(t, 'peek', 'x') == 1)
        assert(stash(t, 'peekDeeper') == 1)
    )lua");
}

TEST_F(CallsTest, RunawayNestingStopsWithAnErrorNotACrash)
{
    testing::internal::CaptureStderr();
    // The call() that hits the limit reports to standard error and returns 0, so the levels above
    // it go on and the script ends without an error; depth then holds the deepest n reached. The
    // addition in forever() matters: a plain return forever() would be a tail call, which uses no
    // stack and would never end.
    const std::string error = run(R"lua(
        function down(n) depth = n; call('down', n + 1) end
        down(1)
        assert(depth > 20, depth)
        function forever() return 1 + forever() end
        assert(call('forever') == 0)
        assert(obj(22360, 0):enable() == 'window enable')
    )lua");
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, "");
    EXPECT_NE(output.find("stack overflow"), std::string::npos) << output.substr(0, 500);
    EXPECT_EQ(tovel::engineCounts().frames, 0u);
}

TEST_F(CallsTest, AScriptDeletedWhileRunningGoesWhenItsCallEnds)
{
    EXPECT_EQ(run("assert(forget() == 1) assert(obj(22360, 0):enable() == 'window enable')"), "");
    char error[256];
    EXPECT_EQ(api_exec_module(module_, error), 0);
    EXPECT_EQ(tovel::engineCounts().modules, 0u);
}

TEST_F(CallsTest, AMillionCallsLeaveMemoryFlat)
{
    ASSERT_EQ(run(R"lua(
        count = 0
        function onEvent(name, n, w) count = count + 1 end
        function measure() collectgarbage() collectgarbage() num(collectgarbage('count')) end
        function check(expected) assert(count == expected, count) end
        remember('onEvent')
    )lua"),
              "");
    const auto callOnce = [](int64_t i) {
        const api_value values[3] = {
            api_create_string(savedContext, "timer"), api_create_integer(savedContext, i),
            api_create_user(savedContext, &testprims::objects[0], nullptr, 0, testprims::kWindow)};
        return api_call_func(savedContext, savedFunction, 3, values);
    };
    constexpr int64_t kWarmUp = 10000;
    constexpr int64_t kCalls = 1000000;
    for (int64_t i = 0; i < kWarmUp; ++i)
        ASSERT_EQ(callOnce(i), 1);
    // The order counts: the warm-up keeps growth that happens once out of the baseline, and
    // measure() is looked up here before the function count below, so a handle made for it is not
    // taken for a leak.
    const double before = scriptMemory();
    const tovel::EngineCounts countsBefore = tovel::engineCounts();
    for (int64_t i = 0; i < kCalls; ++i)
        if (callOnce(i) != 1)
            FAIL() << "call " << i << " failed";
    const double after = scriptMemory();
    const tovel::EngineCounts countsAfter = tovel::engineCounts();
    // 16 kilobytes over 1,000,000 calls is about 0.016 bytes a call; leaking a single byte a call
    // would add about 977 kilobytes.
    EXPECT_LT(after - before, 16.0) << "kilobytes grew from " << before << " to " << after;
    EXPECT_EQ(countsAfter.values, 0u);
    EXPECT_EQ(countsAfter.functions, countsBefore.functions);
    // 1,010,000 calls, warm-up included: a call that returned 1 without running onEvent would show
    // here.
    const api_value expected = api_create_integer(savedContext, kWarmUp + kCalls);
    EXPECT_EQ(api_call_func(savedContext, api_get_func(savedContext, "check"), 1, &expected), 1);

    // The same from inside a primitive, as events during a modal loop.
    expectRuns("function onTick(name, n) end assert(pump('onTick', 100000) == 'kept')");
    // The 100,000 turns create 200,000 arguments, so a peak below 10 shows that they go after each
    // call and not when pump() returns.
    EXPECT_LT(mostValuesSeen, 10u);
}

TEST_F(CallsTest, AScriptBeingUnloadedCannotReachTheHost)
{
    // keep is a global, so its finalizer runs when the Lua state closes; guarded() would then
    // raise guardsDestroyed if it got as far as making its guard.
    ASSERT_EQ(run("keep = setmetatable({}, {__gc = function() guarded() end})"), "");
    const int before = testprims::guardsDestroyed;
    api_delete_module(module_);
    module_ = 0;
    EXPECT_EQ(testprims::guardsDestroyed, before) << "a primitive ran during unloading";
}
