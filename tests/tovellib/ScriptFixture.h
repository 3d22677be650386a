// Runs Tovel snippets through the engine's interface, as a host does.
#ifndef TOVELLIB_TESTS_SCRIPT_FIXTURE_H
#define TOVELLIB_TESTS_SCRIPT_FIXTURE_H

#include "tovel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

class ScriptTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (module_)
            api_delete_module(module_);
        module_ = 0;
        std::error_code ignored;
        for (const auto &path : files_)
            std::filesystem::remove(path, ignored);
    }

    // Writes the text to a fresh file and returns its path.
    std::string writeScript(const std::string &text)
    {
        static std::atomic<int> counter{0};
        const auto path =
            std::filesystem::temp_directory_path() /
            ("tovel_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".tov");
        std::ofstream(path, std::ios::binary) << text;
        files_.push_back(path.string());
        return path.string();
    }

    // Parses and runs a script; returns the error text, empty on success.
    std::string run(const std::string &text)
    {
        if (module_)
            api_delete_module(module_);
        char error[256] = "untouched";
        module_ = api_parse_file(writeScript(text).c_str(), error);
        if (module_ == 0)
            return error;
        if (api_exec_module(module_, error) > 0)
            return "";
        return error;
    }

    // Runs a script that checks itself with assert.
    void expectRuns(const std::string &text) { EXPECT_EQ(run(text), "") << text; }

    api_module module_ = 0;
    std::vector<std::string> files_;
};

#endif
