#pragma once
// The commands of canopia-files (README.md, "canopia-files"): each writes its
// JSON answer to out and its one failure sentence to err and returns the exit
// status, so that a call of the program and a request to a serving one
// answer byte for byte alike.
#include <iosfwd>
#include <string>
#include <vector>

// The status of a call that is not one of the commands (as a name or file
// that is not canopia's).
inline constexpr int kFilesUsageStatus = 64;

extern const char *const kFilesUsage;

// words: the command and its arguments, as on the command line.
int runFilesCommand(const std::vector<std::string> &words, std::ostream &out, std::ostream &err);
