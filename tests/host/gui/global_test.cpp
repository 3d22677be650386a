// Global primitives.
#include "gui_test.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include <wx/app.h>
#include <wx/gdicmn.h>

#include "objects.h"

using namespace tovelwin;
using namespace tovelwin::testing;

namespace {

using Global = GuiTest;

// Each path is split once and read back in two ways, through the named fields and through the
// indices 1 to 3, so both forms must agree. For C:\run.tar.gz the last dot divides the name,
// giving "run.tar" and "gz". The root directory keeps its backslash, while C:\data comes back
// without a trailing one.
TEST_F(Global, SplitKeepsWindowsPathRules)
{
    const struct {
        const char *path;
        const char *dir;
        const char *name;
        const char *ext;
    } cases[] = {
        {R"(C:\data\run.txt)", R"(C:\data)", "run", "txt"},
        {"run.txt", "", "run", "txt"},
        {R"(C:\data\README)", R"(C:\data)", "README", ""},
        {R"(C:\run.tar.gz)", R"(C:\)", "run.tar", "gz"},
        {"", "", "", ""},
    };
    for (const auto &c : cases) {
        clearCalls();
        // A Lua long bracket takes backslashes literally, so C:\data reaches wxsplit without
        // escaping.
        ASSERT_TRUE(run(std::string("local p = wxsplit([[") + c.path + R"(]])
            capture("parts", p.path, p[1], p.name, p[2], p.ext, p[3])
        )")) << error();
        const Call parts = last("parts");
        // This must stop the test on a mismatch, because the checks below index six elements.
        ASSERT_EQ(parts.size(), 6u);
        EXPECT_TRUE(isString(parts[0], c.dir)) << c.path;
        EXPECT_TRUE(isString(parts[1], c.dir)) << c.path;
        EXPECT_TRUE(isString(parts[2], c.name)) << c.path;
        EXPECT_TRUE(isString(parts[3], c.name)) << c.path;
        EXPECT_TRUE(isString(parts[4], c.ext)) << c.path;
        EXPECT_TRUE(isString(parts[5], c.ext)) << c.path;
    }
}

TEST_F(Global, SplitOfANonStringGivesThreeEmptyParts)
{
    // A value of the wrong type is tolerated here, whereas a call with no argument at all is a
    // script error.
    ASSERT_TRUE(run(R"(local p = wxsplit(42) capture("parts", p.path, p.name, p.ext))")) << error();
    const Call parts = last("parts");
    ASSERT_EQ(parts.size(), 3u);
    for (const Captured &part : parts)
        EXPECT_TRUE(isString(part, ""));
}

TEST_F(Global, FrameAndCast)
{
    // pcall turns a failing push into false, so the snippet runs to its end and both outcomes can
    // be captured.
    ASSERT_TRUE(run(R"(
        local frame = wxframe()
        capture("frame", frame, wxcast(frame))
        local ok = pcall(function() frame:push("f", "size") end)
        capture("frameAsWindow", tostring(ok))
        ok = pcall(function() wxcast(frame):push("f", "size") end)
        capture("castAsWindow", tostring(ok))
    )")) << error();
    // Both values hold the same pointer; the cast changes the kind code alone, and with it the set
    // of methods the script reaches.
    const Call values = last("frame");
    EXPECT_EQ(values[0].kind, KIND_FRAME);
    EXPECT_EQ(values[0].pointer, frame());
    EXPECT_EQ(values[1].kind, KIND_WINDOW);
    EXPECT_EQ(values[1].pointer, frame());
    // A frame is not accepted as a window until it is cast.
    EXPECT_TRUE(isString(last("frameAsWindow")[0], "false"));
    // No function "f" is defined here, and the push still succeeds: the name is not required to
    // exist when a handler is attached.
    EXPECT_TRUE(isString(last("castAsWindow")[0], "true"));
}

TEST_F(Global, ScreenSizeAndActivity)
{
    ASSERT_TRUE(run(R"(
        local size = wxsize()
        capture("size", size[1], size[2])
        capture("active", wxactive())
    )")) << error();
    int width = 0;
    int height = 0;
    // The expected size is asked of the toolkit at run time, so the test does not depend on a
    // particular display.
    wxDisplaySize(&width, &height);
    EXPECT_TRUE(isInteger(last("size")[0], width));
    EXPECT_TRUE(isInteger(last("size")[1], height));
    // Whether the program is active depends on the desktop it runs on, so both answers pass and
    // the type is what is pinned down.
    const Captured active = last("active")[0];
    ASSERT_EQ(active.type, Captured::Type::Integer);
    EXPECT_TRUE(active.integer == 0 || active.integer == 1);
}

TEST_F(Global, MissingArgumentsAreInputErrors)
{
    for (const char *call : {"wxmsg()", "wxcast()", "wxexec()", "wxsplit()"}) {
        EXPECT_FALSE(run(call)) << call;
        EXPECT_NE(error().find("bad arguments"), std::string::npos) << error();
    }
    // Extra arguments are ignored; a non-string message shows an empty text.
    EXPECT_TRUE(run(R"(wxmsg("hello", 1, 2) wxmsg({}) wxexit(1))")) << error();
}

TEST_F(Global, ExecStartsTheCommandDetached)
{
    const std::string marker = ::testing::TempDir() + "tovelwin_exec_marker";
    // A marker left by an earlier run would end the wait below at once and hide a command that
    // never started.
    std::remove(marker.c_str());
    // An empty command and a number follow the real one; neither may raise a script error.
    ASSERT_TRUE(run("wxexec([[sh -c 'echo started > " + marker + "']]) wxexec('') wxexec(5)")) << error();
    bool found = false;
    // The command runs on its own, so its file appears at some later moment. The wait is up to 100
    // rounds of 50 ms, about five seconds, and ends as soon as the file can be opened.
    for (int i = 0; i < 100 && !found; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        flush();
        found = std::ifstream(marker).good();
    }
    EXPECT_TRUE(found);
    std::remove(marker.c_str());
}

}  // namespace
