#pragma once
// A fresh folder under the system's temporary directory, removed with
// everything in it when the object goes (canopia-describe's scratch run, the
// benchmarks' output).
#include <filesystem>
#include <random>
#include <string>

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string &prefix)
    {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() / (prefix + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    // The folder's path ending in a separator, as the model's output path does.
    std::string path() const { return path_.string() + "/"; }

private:
    std::filesystem::path path_;
};
