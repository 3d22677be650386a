// Primitives as global functions and as methods chosen by the object's kind.
#include "ScriptFixture.h"
#include "TestPrimitives.h"

using DispatchTest = ScriptTest;

TEST_F(DispatchTest, OneNameUnderSeveralKindsResolvesByTheObjectsKind)
{
    // enable is registered for kinds 22360 and 22364 with different results, and not for 22361,
    // though title is. cast() hands back the frame's pointer as kind 22360, so the same object
    // then finds enable: the kind in the wrapper decides, not the pointer.
    expectRuns(R"lua(
        assert(obj(22360, 0):enable() == 'window enable')
        assert(obj(22364, 0):enable() == 'grid enable')
        local frame = obj(22361, 1)
        frame:title('Demo')
        -- a frame is no window, but its pointer re-wrapped as one is
        local ok, e = pcall(function() return frame:enable() end)
        assert(not ok and e:find("object of kind 22361 has no method 'enable'", 1, true), e)
        assert(cast(frame):enable() == 'window enable')
        assert(type(enable) == 'nil' and type(title) == 'nil')   -- methods are not globals
    )lua");
    EXPECT_EQ(testprims::lastTitle, "Demo");
}

TEST_F(DispatchTest, AMethodCalledOnAnotherObjectIsAScriptError)
{
    // window.enable yields a function that can be called without its object, so the function must
    // check its first argument itself. The true passed to find turns patterns off; otherwise the
    // brackets in these messages would be read as captures. getmetatable(window) gives a string in
    // place of the real metatable, so assigning to a field of it fails.
    expectRuns(R"lua(
        local function fails(pattern, f, ...)
          local ok, e = pcall(f, ...)
          assert(not ok, 'no error')
          assert(e:find(pattern, 1, true), e)
        end
        local window, grid, frame = obj(22360, 0), obj(22364, 0), obj(22361, 0)
        local enable = window.enable
        fails("calling 'enable' on bad object (object of kind 22360 expected, got no value)", enable)
        fails("calling 'enable' on bad object (object of kind 22360 expected, got object of kind 22364)", enable, grid)
        fails("calling 'enable' on bad object (object of kind 22360 expected, got number)", enable, 5)
        fails("calling 'title' on bad object (object of kind 22361 expected, got string)", frame.title, 'x', 'y')
        fails("object of kind 22360 has no method 'nothing'", function() return window:nothing() end)
        fails("object of kind 22360 has no field of type number", function() return window[1] end)
        fails("attempt to index a userdata value", function() window.x = 1 end)
        -- the kind's metatable stays out of reach
        fails("attempt to index a string value", function() getmetatable(window).__index = nil end)
    )lua");
}

TEST_F(DispatchTest, ErrorsNameThePositionInTheScript)
{
    const std::string error = run("local w = obj(22360, 0)\n\nw:missing()\n");
    EXPECT_NE(error.find(".tov:3: object of kind 22360 has no method 'missing'"), std::string::npos) << error;
}

TEST_F(DispatchTest, ARegistrationAfterLoadingReachesLiveScripts)
{
    // late is looked up when check() runs, not when the script loads, so loading succeeds before
    // the primitive exists.
    ASSERT_EQ(run("function check() assert(late(obj(22365, 0)) == 'late') end remember('check')"), "");
    api_add_primitive("late", API_KIND_GLOBAL, [](api_context ctx, int, const api_value *) -> api_value {
        return api_create_string(ctx, "late");
    });
    EXPECT_EQ(api_call_func(testprims::savedContext, testprims::savedFunction, 0, nullptr), 1);
}
