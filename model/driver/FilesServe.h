#pragma once
// canopia-files serve: a long-lived canopia-files for a program that would
// otherwise start one per call (a calibration's worker, once per trial).
// Each line of in is a request, a JSON array of strings (the command and its
// arguments, as on the command line); each is answered by one line on out,
// {"status": N, "out": "...", "err": "..."}, holding exactly the exit status,
// standard output and standard error of the same call of the program. A line
// that is no such array is answered as a usage error; the loop ends at the
// end of in.
#include <iosfwd>
#include <string>
#include <vector>

// The strings of a JSON array of strings (UTF-8; an escaped lone surrogate
// U+DC80..U+DCFF stands for the byte 0x80..0xFF it escapes, so that any
// path reaches the command); false when line is not one, or a string holds a
// NUL (which no argument of a command line can).
bool parseRequest(const std::string &line, std::vector<std::string> &words);

// The answer line (without its newline) to one request line.
std::string answerRequest(const std::string &line);

int serveFiles(std::istream &in, std::ostream &out);
