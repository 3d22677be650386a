#pragma once
// The run sequence of the canopia program: banner, forcing data, site
// initialisation and time loop, final message, wait for a key.
#include <functional>

// Runs the model with the command-line arguments (argv[0] is the program) and
// returns the exit status: 1 when the forcing data cannot be read, else 0.
// Everything is printed on standard output; wait_for_key is called once before
// the site is destroyed, except after a forcing failure.
int runCanopia(int argc, const char* const* argv, const std::function<void()>& wait_for_key);
