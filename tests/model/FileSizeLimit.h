#pragma once
// A full disk without a disk: in a child process (EXPECT_EXIT forks one),
// files may grow to limit bytes only, so that a write beyond that fails as on
// a full disk (with "File too large"; the signal such a write raises is
// ignored). body ends the child with std::exit(0) when all went as expected
// and writes what it has to show to standard error (which the test reads from
// a file, so the limit must leave room for it):
//
//   EXPECT_EXIT(withFileSizeLimit(300, [&] { ...; std::exit(0); }),
//               ::testing::ExitedWithCode(0), "^Failed to write ");
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <functional>

inline void withFileSizeLimit(rlim_t limit, const std::function<void()> &body)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit size_limit{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &size_limit) != 0)
        std::exit(2);
    body();
    std::exit(1);  // body did not say how it ended
}
