// The program entry: banner, arguments, messages, key wait and exit status.
#include "driver/Entry.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "ModelRun.h"
#include "TempDir.h"
#include "driver/FolderLock.h"
#include "driver/KeyWait.h"
#include "io/TextFile.h"

namespace {

const char kBanner[] =
    "\nCanopia version 1.02\n\n"
    "Forest carbon, energy and water exchange model.\n"
    "Tree layer, optional shrub layer and soil column, stepped through\n"
    "a meteorological forcing series.\n"
    "Written by the canopia developers.\n\n"
    "Usage:\n"
    "  canopia.exe [input_file_name output_path_name]\n\n";

struct Outcome {
    int status = -1;
    int key_waits = 0;
    std::string printed;
};

Outcome runWith(const std::vector<std::string> &args)
{
    std::vector<const char *> argv{"canopia"};
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    Outcome outcome;
    CoutCapture capture;
    outcome.status =
        runCanopia(static_cast<int>(argv.size()), argv.data(), [&outcome] { ++outcome.key_waits; });
    outcome.printed = capture.text();
    return outcome;
}

}  // namespace

TEST(Entry, SuccessfulRun)
{
    TempDir dir;
    const std::string input = dir.write("input.txt", syntheticForcing(5));
    const Outcome o = runWith({input, dir.dir()});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.key_waits, 1);
    EXPECT_EQ(o.printed.rfind(kBanner, 0), 0u) << o.printed;
    const std::string after_banner = o.printed.substr(sizeof kBanner - 1);
    EXPECT_EQ(after_banner.rfind("day 182\n", 0), 0u) << after_banner;
    const std::string finished = "\nFinished. Press any key to end.\n";
    ASSERT_GE(o.printed.size(), finished.size());
    EXPECT_EQ(o.printed.substr(o.printed.size() - finished.size()), finished);
    EXPECT_EQ(linesStartingWith(o.printed, "Correlation: ").size(), 1u);
    EXPECT_EQ(dataRowCount(dir.file("site.csv")), 4);
}

TEST(Entry, MissingInputEndsAtOnceWithStatusOne)
{
    TempDir dir;
    const std::string input = dir.file("nothing.txt");
    const Outcome o = runWith({input, dir.dir()});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.key_waits, 0);
    EXPECT_EQ(o.printed, std::string(kBanner) + "Failed to open " + input);
    EXPECT_FALSE(pathExists(dir.file("site.par")));
}

TEST(Entry, BadForcingLineEndsWithStatusOne)
{
    TempDir dir;
    const std::string input =
        dir.write("input.txt", "182 0 0 10 0.5 2 0 300 0 100 400\n366 0 30 10 0.5 2 0 300 0 100 400\n");
    const Outcome o = runWith({input, dir.dir()});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.key_waits, 0);
    EXPECT_EQ(o.printed, std::string(kBanner) + "Bad day of year value at 366 0 30 10 0.5 2 0 300 0 100 400");
}

// A run that stops on an error never ends with status 0: 2 when it could not
// start, 3 when the model stopped during the run.
TEST(Entry, FailuresAfterTheForcingEndWithTheirStatusAfterTheKey)
{
    struct Case {
        const char *name;
        std::string forcing;
        std::string site_par;
        std::string message;
        int status;
    };
    const Case cases[] = {
        {"no records", "# only a comment\n", "", "Empty input data.", kExitNotStarted},
        {"bad site parameter", syntheticForcing(3), "_type 3\n", "site.par: Bad site type.", kExitNotStarted},
        {"not a number", syntheticForcing(3), "_zref abc\n", "site.par: Bad site reference height.",
         kExitNotStarted},
        {"restart without tables", syntheticForcing(3), "_restart 1\n",
         "Plant: failed to restart from DIR/tree.csv.", kExitNotStarted},
        {"incompatible step", syntheticForcing(3), "_dt 7\n", "Error: data interval and dt not compatible.",
         kExitStopped},
    };
    for (const Case &c : cases) {
        TempDir dir;
        const std::string input = dir.write("input.txt", c.forcing);
        if (!c.site_par.empty())
            dir.write("site.par", c.site_par);
        const Outcome o = runWith({input, dir.dir()});
        EXPECT_EQ(o.status, c.status) << c.name;
        EXPECT_EQ(o.key_waits, 1) << c.name;
        // The stored message ends the output, without a newline of its own
        // (DIR/ stands for the case's folder).
        std::string message = c.message;
        if (message.find("DIR/") != std::string::npos)
            message.replace(message.find("DIR/"), 4, dir.dir());
        ASSERT_GE(o.printed.size(), message.size()) << c.name;
        EXPECT_EQ(o.printed.substr(o.printed.size() - message.size()), message) << c.name;
        EXPECT_EQ(o.printed.find("Finished."), std::string::npos) << c.name;
    }
}

TEST(Entry, DefaultPathsAreRelativeToTheWorkingDirectory)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("io"));
    dir.write("io/input.txt", syntheticForcing(3));
    dir.write("other.txt", syntheticForcing(2));
    WorkingDirectory here(dir.dir());

    Outcome o = runWith({});
    EXPECT_EQ(o.status, 0) << o.printed;
    EXPECT_EQ(dataRowCount(dir.file("io/site.csv")), 2);
    EXPECT_TRUE(pathExists(dir.file("io/soil.par")));

    // One argument: the input; the output directory stays "io".
    o = runWith({"other.txt"});
    EXPECT_EQ(o.status, 0) << o.printed;
    EXPECT_EQ(dataRowCount(dir.file("io/site.csv")), 1);

    // Further arguments are ignored.
    o = runWith({"other.txt", "io", "extra"});
    EXPECT_EQ(o.status, 0) << o.printed;
}

TEST(Entry, MissingOutputDirectoryIsNotCreated)
{
    TempDir dir;
    const std::string input = dir.write("input.txt", syntheticForcing(3));
    const Outcome o = runWith({input, dir.file("absent")});
    EXPECT_EQ(o.status, kExitNotStarted);
    EXPECT_EQ(o.key_waits, 1);
    EXPECT_FALSE(pathExists(dir.file("absent")));
    const std::string expected = "Failed to open " + dir.file("absent") + "/site.par";
    EXPECT_EQ(o.printed.substr(o.printed.size() - expected.size()), expected);
}

TEST(KeyWait, OneByteOrTheEndOfAPipe)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "xy", 2), 2);
    waitForKey(fds[0]);  // takes one byte only
    char rest = 0;
    EXPECT_EQ(read(fds[0], &rest, 1), 1);
    EXPECT_EQ(rest, 'y');
    close(fds[1]);
    waitForKey(fds[0]);  // end of input ends the wait
    close(fds[0]);
}

TEST(KeyWait, TerminalTakesInterruptAsAKeyAndGetsItsSettingsBack)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        GTEST_SKIP() << "no pseudo-terminal";
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_NE(before.c_lflag & ISIG, 0u);

    std::thread waiter([slave] { waitForKey(slave); });
    termios during{};
    for (int i = 0; i < 10000; ++i) {  // until the wait has set up the terminal
        tcgetattr(slave, &during);
        if (!(during.c_lflag & ICANON))
            break;
        usleep(1000);
    }
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // Ctrl-C is a key like any other; were it still the interrupt character
    // the terminal would swallow it, so a plain key follows in that case.
    EXPECT_EQ(write(master, "\x03", 1), 1);
    if (during.c_lflag & ISIG) {
        EXPECT_EQ(write(master, "x", 1), 1);
    }
    waiter.join();

    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    close(slave);
    close(master);
}

// One writer per output folder: a second run is refused before it touches
// anything, and the folder is free again once the first has ended.
TEST(Entry, ASecondRunOnTheSameFolderIsRefused)
{
    TempDir dir;
    const std::string input = dir.write("input.txt", syntheticForcing(4));
    std::filesystem::create_directory(dir.file("out"));
    const std::string folder = dir.file("out");
    {
        FolderLock first;
        ASSERT_EQ(first.take(folder.c_str()), FolderLock::Outcome::Held);
        const Outcome o = runWith({input, folder});
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.printed, std::string(kBanner) + "Another canopia run is writing into " + folder +
                                 ": wait until it ends or choose another folder.");
        EXPECT_EQ(o.key_waits, 1);
        EXPECT_TRUE(std::filesystem::is_empty(folder));
        FolderLock second;
        EXPECT_EQ(second.take(folder.c_str()), FolderLock::Outcome::Busy);
    }
    EXPECT_EQ(runWith({input, folder}).status, 0);
    FolderLock after;
    EXPECT_EQ(after.take(folder.c_str()), FolderLock::Outcome::Held);  // the run let it go
    FolderLock missing;
    EXPECT_EQ(missing.take(dir.file("none").c_str()), FolderLock::Outcome::Unavailable);
}

// A restart reads its state from tables its own formula set wrote: another
// set's columns hold other quantities (or none), so a start on them is
// refused before anything is written; the same set restarts.
TEST(Entry, ARestartRefusesTheTablesOfAnotherFormulaSet)
{
    struct Case {
        int written_by, restarts_with;
        bool refused;
    };
    const Case cases[] = {{0, 1, true}, {1, 2, true},  {2, 1, true},  {2, 0, true},
                          {0, 2, true}, {0, 0, false}, {1, 1, false}, {2, 2, false}};
    for (const Case &c : cases) {
        const std::string from = std::to_string(c.written_by), to = std::to_string(c.restarts_with);
        SCOPED_TRACE("_physics " + from + " then " + to);
        TempDir dir;
        const std::string input = dir.write("input.txt", syntheticForcing(4));
        dir.write("site.par", "_physics " + from + "\n");
        ASSERT_EQ(runWith({input, dir.dir()}).status, kExitFinished);
        dir.write("site.par", "_physics " + to + "\n_restart 1\n");
        std::map<std::string, std::string> before;
        for (const auto &entry : std::filesystem::directory_iterator(dir.dir()))
            before[entry.path().filename().string()] = readWholeFile(entry.path().string());

        const Outcome o = runWith({input, dir.dir()});
        if (!c.refused) {
            EXPECT_EQ(o.status, kExitFinished) << o.printed;
            EXPECT_EQ(dataRowCount(dir.file("site.csv")), 3);
            continue;
        }
        EXPECT_EQ(o.status, kExitNotStarted);
        const std::string message = "Failed to restart from " + dir.file("site.csv") +
                                    ": it was written by _physics " + from + " and this run uses _physics " +
                                    to + "; move the old tables away or set _physics " + from + ".";
        ASSERT_GE(o.printed.size(), message.size());
        EXPECT_EQ(o.printed.substr(o.printed.size() - message.size()), message);
        std::map<std::string, std::string> after;
        for (const auto &entry : std::filesystem::directory_iterator(dir.dir()))
            after[entry.path().filename().string()] = readWholeFile(entry.path().string());
        EXPECT_TRUE(after == before) << "the folder changed";
    }
}
