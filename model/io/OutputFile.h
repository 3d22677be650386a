#pragma once
// A file the model writes (a table, a parameter file written with its
// defaults), opened without following a symbolic link at its path: a link in
// the output folder, dangling or not, would make the model write, or create,
// a file somewhere else. Links in the folders above are followed as always;
// reading a linked file stays allowed (io/TextFile.h).
//
// The one place of the model that calls the system's file interface for
// writing; everything else is standard C++.
#include <cstddef>
#include <string>

class OutputFile {
public:
    enum class Mode {
        Replace,  // created or emptied
        Keep,     // created when missing, an existing file left as it is
    };

    OutputFile() = default;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile() { close(); }

    // False when the file cannot be opened (error() says why: ELOOP for a
    // symbolic link) or is a pipe or a socket.
    bool open(const std::string &path, Mode mode);
    bool isOpen() const { return fd_ >= 0; }
    // Writes all of it (retrying short writes); false with error() on failure.
    bool write(const char *data, std::size_t size);
    // Cuts the file back to size bytes.
    void truncate(std::size_t size);
    void close();
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

// The sentence for a file that cannot be opened for writing: prefix + path +
// suffix ("Failed to open io/site.csv"), or, when a symbolic link stands at
// path, one saying that the model does not write through it.
std::string openForWritingFailure(const std::string &path, int error_number, const std::string &prefix,
                                  const std::string &suffix);
