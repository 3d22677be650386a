// canopia: forest carbon, energy and water exchange model (console program).
#include <cerrno>

#include <termios.h>
#include <unistd.h>

#include "driver/Entry.h"

namespace {

// Waits for one key. On a terminal the key counts without Enter and is not
// echoed; otherwise one byte (or the end of the input) ends the wait.
void waitForKey()
{
    char c = 0;
    termios saved{};
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    while (read(STDIN_FILENO, &c, 1) < 0 && errno == EINTR) {
    }
    if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace

int main(int argc, char** argv)
{
    return runCanopia(argc, argv, waitForKey);
}
