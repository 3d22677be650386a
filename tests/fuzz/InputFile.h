// The model's readers take paths: a fuzz input is written to a file of its
// own per process (on a memory file system when there is one) and read back.
#ifndef FUZZ_INPUT_FILE_H
#define FUZZ_INPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

inline std::string fuzzInputPath(const char *name)
{
    const char *directory = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(directory) + "/" + name + "_" + std::to_string(getpid());
}

// Replaces the file at path with the bytes; false when it cannot be written.
inline bool writeInputFile(const std::string &path, const uint8_t *data, std::size_t size)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

#endif
