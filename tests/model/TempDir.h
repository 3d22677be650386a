#pragma once
// A fresh directory per test under the system's temporary directory, removed
// with everything in it when the test ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

class TempDir {
public:
    TempDir()
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::random_device random;
        std::string name = std::string("canopia-") + (info ? info->test_suite_name() : "test") + "-" +
                           (info ? info->name() : "x") + "-" + std::to_string(random());
        for (char &c : name)
            if (c == '/')
                c = '_';
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(path_);
    }
    ~TempDir()
    {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    // Path of a file in the directory.
    std::string file(const std::string &name) const { return (path_ / name).string(); }
    // Directory path ending in a separator, as the model's output path does.
    std::string dir() const { return path_.string() + "/"; }

    std::string write(const std::string &name, const std::string &text) const
    {
        std::ofstream out(file(name), std::ios::binary);
        out << text;
        return file(name);
    }

private:
    std::filesystem::path path_;
};

inline std::string readWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
