#include "driver/KeyWait.h"

#include <cerrno>

#include <termios.h>
#include <unistd.h>

void waitForKey(int fd)
{
    char c = 0;
    termios saved{};
    const bool terminal = isatty(fd) && tcgetattr(fd, &saved) == 0;
    if (terminal) {
        termios raw = saved;
        // ISIG off as well: as a signal, Ctrl-C would end the program in the
        // middle of the wait and leave the terminal without echo.
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &raw);
    }
    while (read(fd, &c, 1) < 0 && errno == EINTR) {
    }
    if (terminal)
        tcsetattr(fd, TCSANOW, &saved);
}
