#include "driver/FolderLock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

FolderLock::~FolderLock()
{
    if (fd_ >= 0)
        close(fd_);
}

FolderLock::Outcome FolderLock::take(const char *folder)
{
    if (fd_ >= 0)
        return Outcome::Held;
    const int fd = open(*folder ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Outcome::Unavailable;  // the run's own checks name what is wrong with the path
    int result = 0;
    do {
        result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const bool busy = errno == EWOULDBLOCK;
        close(fd);
        return busy ? Outcome::Busy : Outcome::Unavailable;
    }
    fd_ = fd;
    return Outcome::Held;
}
