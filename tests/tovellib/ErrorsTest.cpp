// Errors: from primitives to scripts, and from scripts to the host.
#include "ScriptFixture.h"
#include "TestPrimitives.h"

#include <cstring>

using ErrorsTest = ScriptTest;

TEST_F(ErrorsTest, PrimitiveErrorsReachTheScriptWithItsPosition)
{
    expectRuns(R"lua(
        local ok, e = pcall(function()
          input()
        end)
        assert(not ok and e:match("%.tov:3: bad arguments to 'input'$"), e)
        ok, e = pcall(function() fail('unsupported icon type') end)
        assert(not ok and e:match("%.tov:6: unsupported icon type$"), e)
        ok, e = pcall(obj, 22360)                  -- too few arguments
        assert(not ok and e == "bad arguments to 'obj'", e)
        ok, e = pcall(obj, 22360, 9)
        assert(not ok and e == "no such object", e)
        -- the script goes on normally afterwards
        assert(obj(22360, 1):enable() == 'window enable')
    )lua");
}

TEST_F(ErrorsTest, CppObjectsOfAFailingPrimitiveAreDestroyedFirst)
{
    testprims::guardsDestroyed = 0;
    expectRuns(R"lua(
        assert(guarded(obj(22360, 0)) == 1)
        local ok, e = pcall(guarded, obj(22361, 0))
        assert(not ok and e:find("bad argument #1 to 'guarded' (object of kind 22360 expected, got object of kind 22361)", 1, true), e)
    )lua");
    EXPECT_EQ(testprims::liveGuards, 0);
    // One guard from the call that succeeds and one from the call that fails; an error that jumped
    // past the C++ frame would leave the second alive.
    EXPECT_EQ(testprims::guardsDestroyed, 2);
}

TEST_F(ErrorsTest, ParseAndRunErrorsFillTheBuffer)
{
    EXPECT_NE(run("local x = = 1\n").find(".tov:1: unexpected symbol near '='"), std::string::npos);
    EXPECT_NE(run("\n\nerror('stop here')\n").find(".tov:3: stop here"), std::string::npos);
    EXPECT_NE(run("fail('incorrect option string')").find(".tov:1: incorrect option string"),
              std::string::npos);
    EXPECT_EQ(run("error({})"), "(error object is a table value)");
    EXPECT_EQ(run("error(setmetatable({}, {__tostring = function() return 'custom' end}))"), "custom");
    EXPECT_EQ(run("error()"), "(error object is a nil value)");

    char error[256] = "untouched";
    EXPECT_EQ(api_parse_file("/nonexistent/dir/script.tov", error), 0u);
    EXPECT_NE(std::strstr(error, "cannot open /nonexistent/dir/script.tov"), nullptr) << error;
    EXPECT_EQ(api_parse_file(nullptr, error), 0u);
    EXPECT_EQ(api_exec_module(0, error), 0);
    EXPECT_STREQ(error, "no such script");
}

TEST_F(ErrorsTest, PrecompiledChunksAreRefused)
{
    char error[256];
    // The explicit length carries the text past its zero byte; built from the bare literal it
    // would end after five bytes. The escape byte and "Lua" are the signature of a precompiled
    // chunk.
    EXPECT_EQ(api_parse_file(writeScript(std::string("\x1bLua\x54\x00 binary", 12)).c_str(), error), 0u);
    EXPECT_NE(std::strstr(error, "binary chunk"), nullptr) << error;
}

TEST_F(ErrorsTest, LongMessagesAreCutTo255BytesAndTerminated)
{
    // Larger than the 256 bytes the engine may fill, so that a write past them lands on a known X:
    // 255 bytes of message and the terminator end at error[255].
    char error[300];
    std::memset(error, 'X', sizeof error);
    module_ = api_parse_file(writeScript("error(string.rep('a', 1000))").c_str(), error);
    ASSERT_NE(module_, 0u);
    EXPECT_EQ(api_exec_module(module_, error), 0);
    EXPECT_EQ(std::strlen(error), 255u);
    EXPECT_EQ(error[256], 'X') << "wrote past the 256-byte buffer";
    EXPECT_EQ(error[254], 'a');

    // A cut never splits a UTF-8 character (each 'é' is two bytes).
    const std::string message = run("error(string.rep('\xC3\xA9', 300), 0)");
    // Level 0 adds no position, so the message is 600 bytes of two-byte characters; 255 would
    // split the 128th, and the cut falls back to 127 whole ones, 254 bytes.
    EXPECT_EQ(message.size(), 254u);
    EXPECT_EQ(message.substr(252), "\xC3\xA9");
}
