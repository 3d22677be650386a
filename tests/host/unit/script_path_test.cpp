/*
 * Checks how the script's path is derived from the command line. A first argument decides the
 * path; without one the program's own path is used. Either way a final ".exe" becomes ".tvl", and
 * the file lookup is passed in as a function, so no real files are needed.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "script_path.h"

using tovelwin::chooseScriptPath;
using tovelwin::replaceExeExtension;

TEST(ScriptPath, ExeExtensionInAnyCaseBecomesTvl)
{
    const struct {
        const char *path;
        const char *script;
    } cases[] = {
        {"VIEWER.Exe", "VIEWER.tvl"},
        {"viewer.eXe", "viewer.tvl"},
        {"viewer.EXE", "viewer.tvl"},
        {"C:\\Apps\\Viewer.EXE", "C:\\Apps\\Viewer.tvl"},
        {".exe", ".tvl"},
        {"viewer.exe.bak", "viewer.exe.bak"},
        {"viewer.tvl", "viewer.tvl"},
        {"viewerexe", "viewerexe"},
        {"exe", "exe"},
        {"", ""},
        {"a.ex", "a.ex"},
        {"/usr/bin/tovelwin", "/usr/bin/tovelwin"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(replaceExeExtension(c.path), c.script) << c.path;
}

TEST(ScriptPath, FirstArgumentWinsAndOthersAreIgnored)
{
    // No file exists for these calls, which shows that an argument is taken without looking for
    // it.
    const auto none = [](const std::string &) { return false; };
    EXPECT_EQ(chooseScriptPath({"/opt/tovelwin", "demo.tvl", "more", "args"}, none), "demo.tvl");
    EXPECT_EQ(chooseScriptPath({"/opt/tovelwin", "other.exe"}, none), "other.tvl");
    EXPECT_EQ(chooseScriptPath({"/opt/tovelwin", "x"}, none), "x");
}

TEST(ScriptPath, ProgramPathWithoutArgument)
{
    // One script exists, so "/opt/viewer" gains the extension while "/opt/other" does not.
    const std::set<std::string> files = {"/opt/viewer.tvl"};
    const auto exists = [&files](const std::string &path) { return files.count(path) != 0; };
    EXPECT_EQ(chooseScriptPath({"C:\\Apps\\Viewer.EXE"}, exists), "C:\\Apps\\Viewer.tvl");
    // Linux programs have no ".exe": the script beside the program is found.
    EXPECT_EQ(chooseScriptPath({"/opt/viewer"}, exists), "/opt/viewer.tvl");
    // Without such a file the path is used unchanged (the engine reports it).
    EXPECT_EQ(chooseScriptPath({"/opt/other"}, exists), "/opt/other");
    // A path shorter than ".exe" must come through whole, and an empty argument list gives an
    // empty path.
    EXPECT_EQ(chooseScriptPath({"ab"}, exists), "ab");
    EXPECT_EQ(chooseScriptPath({}, exists), "");
}
