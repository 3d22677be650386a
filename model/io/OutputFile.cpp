#include "io/OutputFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool OutputFile::open(const std::string &path, Mode mode)
{
    close();
    // O_NONBLOCK: a pipe without a reader is refused at once instead of
    // blocking the run; it changes nothing for a regular file.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    if (mode == Mode::Replace)
        flags |= O_TRUNC;
    do {
        fd_ = ::open(path.c_str(), flags, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        error_ = errno;
        return false;
    }
    // A pipe with a reader would take the rows somewhere unseen; a device
    // (a terminal, /dev/null) is written as it always was, blocking again.
    struct stat info {};
    if (fstat(fd_, &info) != 0 || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) ||
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd_);
        fd_ = -1;
        error_ = EINVAL;
        return false;
    }
    error_ = 0;
    return true;
}

bool OutputFile::write(const char *data, std::size_t size)
{
    if (fd_ < 0)
        return false;
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error_ = errno;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void OutputFile::truncate(std::size_t size)
{
    if (fd_ >= 0 && ftruncate(fd_, static_cast<off_t>(size)) != 0)
        error_ = errno;
}

void OutputFile::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

std::string openForWritingFailure(const std::string &path, int error_number, const std::string &prefix,
                                  const std::string &suffix)
{
    if (error_number == ELOOP)
        return path + " is a symbolic link, and canopia does not write through links.";
    return prefix + path + suffix;
}
