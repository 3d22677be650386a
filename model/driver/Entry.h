#pragma once
// The run sequence of the canopia program: banner, forcing data, site
// initialisation and time loop, final message, wait for a key.
#include <functional>

// The exit statuses of the program: a run that stops on an error never ends
// with 0, and a script can tell from the status what kind of failure it was.
inline constexpr int kExitFinished = 0;
inline constexpr int kExitForcingUnreadable = 1;  // forcing missing, unreadable, or a bad line
inline constexpr int kExitNotStarted = 2;   // set-up failed: parameters, restart, tables cannot be created
inline constexpr int kExitStopped = 3;      // the model stopped during the run
inline constexpr int kExitWriteFailed = 4;  // a table could not be written during the run (full disk)

// Runs the model with the command-line arguments (argv[0] is the program) and
// returns the exit status above. Everything is printed on standard output;
// wait_for_key is called once before the site is destroyed, except after a
// forcing failure.
int runCanopia(int argc, const char *const *argv, const std::function<void()> &wait_for_key);
