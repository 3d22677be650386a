// Where canopia writes, a symbolic link is refused: a table or a parameter
// file written with its defaults would otherwise replace, or create, a file
// outside the output folder. Reading a linked parameter file stays allowed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "ModelRun.h"
#include "TempDir.h"
#include "driver/Entry.h"
#include "io/OutputFile.h"

namespace {

// Runs the program's entry point in-process on one forcing file and one output folder, and returns
// its exit status. What it prints to cout lands in `printed`, overwriting the text of an earlier
// call, so one string can serve several runs.
int runQuietly(const std::string &forcing, const std::string &folder, std::string &printed)
{
    // The array borrows the strings' buffers, so both must stay unchanged until runCanopia
    // returns.
    const char *argv[] = {"canopia", forcing.c_str(), folder.c_str()};
    CoutCapture capture;
    const int status = runCanopia(3, argv, [] {});
    printed = capture.text();
    return status;
}

// Returns the last line that is not empty, without its newline: for "a\nb\n", end is 2 and start
// is 1, giving "b". With no earlier newline start is npos, and the unsigned end - start wraps to
// end + 1, the full length: "abc" gives 2 - npos = 3. Empty text gives an empty string.
std::string lastLine(const std::string &text)
{
    const std::size_t end = text.find_last_not_of('\n');
    const std::size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

}  // namespace

TEST(OutputLinks, ALinkWhereCanopiaWritesIsRefusedAndTheFileOutsideUntouched)
{
    const struct {
        const char *name;  // in the output folder, a link to a file outside
        bool dangling;     // the file outside does not exist
        bool earlier_run;  // the folder holds a finished run first (the link replaces its file)
    } cases[] = {
        {"site.csv", false, false},      {"site.csv", true, false}, {"soil.csv", false, true},
        {"root.coarse.csv", true, true}, {"tree.par", true, false}, {"shrub.leaf.par", true, false},
        {"soil.par", true, true},
    };
    for (const auto &c : cases) {
        TempDir dir, outside;
        const std::string forcing = dir.write("forcing.txt", syntheticForcing(4));
        std::filesystem::create_directory(dir.file("out"));
        const std::string folder = dir.file("out");
        std::string printed;
        if (c.earlier_run) {
            ASSERT_EQ(runQuietly(forcing, folder, printed), 0) << printed;
            // create_symlink below throws if the name is taken, so the finished run's file has to
            // go first.
            std::filesystem::remove(folder + "/" + c.name);
        }
        const std::string target = outside.file("target");
        if (!c.dangling)
            outside.write("target", "precious\n");
        // A link can be made to a target that does not exist, which is how the dangling cases
        // arise.
        std::filesystem::create_symlink(target, folder + "/" + c.name);

        EXPECT_EQ(runQuietly(forcing, folder, printed), 2) << c.name;
        EXPECT_EQ(lastLine(printed),
                  folder + "/" + c.name + " is a symbolic link, and canopia does not write through links.")
            << c.name;
        if (c.dangling)
            EXPECT_FALSE(std::filesystem::exists(target)) << c.name << ": a file was created outside";
        else
            EXPECT_EQ(readWholeFile(target), "precious\n") << c.name;
        // is_symlink looks at the link itself, so a run that swapped it for a regular file fails
        // here even with the target untouched.
        EXPECT_TRUE(std::filesystem::is_symlink(folder + "/" + c.name)) << c.name;
    }
}

TEST(OutputLinks, ALinkedParameterFileIsRead)
{
    TempDir dir, outside;
    const std::string forcing = dir.write("forcing.txt", syntheticForcing(4));
    const std::string shared = outside.write("site.par", "_dt 60\n");
    std::filesystem::create_directory(dir.file("out"));
    std::filesystem::create_symlink(shared, dir.file("out/site.par"));
    std::string printed;
    EXPECT_EQ(runQuietly(forcing, dir.file("out"), printed), 0) << printed;
    // The shared file must keep its one line: it is read through the link, not filled up with
    // defaults.
    EXPECT_EQ(readWholeFile(shared), "_dt 60\n");
    EXPECT_EQ(dataRowCount(dir.file("out/site.csv")), 3);
}

TEST(OutputLinks, PipesAreRefusedAndDevicesWritten)
{
    TempDir dir;
    OutputFile file;
    std::filesystem::create_symlink("/dev/null", dir.file("link"));
    // The link is refused although its target, /dev/null, is accepted when opened directly below.
    EXPECT_FALSE(file.open(dir.file("link"), OutputFile::Mode::Keep));
    EXPECT_EQ(openForWritingFailure(dir.file("link"), file.error(), "Failed to open ", ""),
              dir.file("link") + " is a symbolic link, and canopia does not write through links.");
    ASSERT_TRUE(file.open("/dev/null", OutputFile::Mode::Replace));
    EXPECT_TRUE(file.write("x", 1));
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    EXPECT_FALSE(file.open(dir.file("pipe"), OutputFile::Mode::Replace));  // no reader: not waited for
    // A pipe gets the caller's prefix and suffix around the path, while the link's message above
    // uses neither.
    EXPECT_EQ(openForWritingFailure(dir.file("pipe"), file.error(), "Failed to open ", "."),
              "Failed to open " + dir.file("pipe") + ".");
}
