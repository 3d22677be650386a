// How tovelwin finds its script.
#ifndef TOVELWIN_SCRIPT_PATH_H
#define TOVELWIN_SCRIPT_PATH_H

#include <functional>
#include <string>
#include <vector>

namespace tovelwin {

// A path of at least four characters that ends in ".exe" in any mix of cases
// gets the extension "tvl"; any other path is returned unchanged.
std::string replaceExeExtension(const std::string &path);

// The script to run for a command line (arguments[0] is the program path):
// the first argument when there is one, otherwise the program's own path,
// each with ".exe" replaced by ".tvl". Programs have no ".exe" on Linux, so a
// program path without it is taken plus ".tvl" when that file exists (for
// "demo" beside "demo.tvl"); `exists` tells whether a file exists.
std::string chooseScriptPath(const std::vector<std::string> &arguments,
                             const std::function<bool(const std::string &)> &exists);

}  // namespace tovelwin

#endif
