#pragma once
// Helpers for tests that run the whole model: synthetic forcing files, a
// capture of standard output, and checks over the tables a run leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "io/NumberFormat.h"

// Half-hourly forcing lines with a daily cycle of temperature and sunlight,
// a shower in the afternoon and an observed uptake that follows the light.
// The first record is at day/00:00; `records` lines in all.
inline std::string syntheticForcing(int records, int day = 182, bool with_observation = true)
{
    std::string text = "# day hour minute ta vpd wind gsr lw rain pressure co2 observed\n";
    for (int k = 0; k < records; ++k) {
        const int minutes = k * 30;
        const int d = day + minutes / 1440;
        const int hour = minutes % 1440 / 60;
        const int minute = minutes % 60;
        const double phase = (hour + minute / 60.0 - 6) / 24 * 2 * 3.14159265;
        const double ta = 14 + 6 * std::sin(phase);
        const double gsr = std::max(0.0, 700 * std::sin(phase));
        const double rain = hour == 15 ? 2.5 : 0;
        std::ostringstream line;
        line << d << ", " << hour << ", " << minute << ", " << ta << ", "
             << 0.4 + 0.8 * std::max(0.0, std::sin(phase)) << ", " << 2.5 << ", " << gsr << ", " << 310
             << ", " << rain << ", " << 99.5 << ", " << 410;
        if (with_observation)
            line << ", " << (gsr > 1 ? 0.02 * gsr - 2 : -3 - 0.1 * (k % 7));
        text += line.str() + "\n";
    }
    return text;
}

// Collects what is written to std::cout while it lives.
class CoutCapture {
public:
    CoutCapture() : saved_(std::cout.rdbuf(buffer_.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(saved_); }
    CoutCapture(const CoutCapture &) = delete;
    CoutCapture &operator=(const CoutCapture &) = delete;
    std::string text() const { return buffer_.str(); }

private:
    std::ostringstream buffer_;
    std::streambuf *saved_;
};

// Paths of the tables (".csv") in a directory.
inline std::vector<std::string> tablesIn(const std::string &dir)
{
    std::vector<std::string> tables;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".csv")
            tables.push_back(entry.path().string());
    return tables;
}

// The first field of any data row that is not a finite number, with its
// place; empty when every field is finite.
inline std::string firstNonFiniteField(const std::string &table_path)
{
    std::ifstream in(table_path);
    std::string line;
    int line_number = 0;
    while (std::getline(in, line)) {
        ++line_number;
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) {
            const double v = leadingReal(field);
            const bool has_letters = field.find_first_of("naifNAIF") != std::string::npos;
            if (!std::isfinite(v) || has_letters)
                return table_path + ":" + std::to_string(line_number) + ": '" + field + "'";
        }
    }
    return std::string();
}

inline int dataRowCount(const std::string &table_path)
{
    std::ifstream in(table_path);
    std::string line;
    int rows = 0;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#')
            ++rows;
    return rows;
}

// Lines of printed text that start with prefix.
inline std::vector<std::string> linesStartingWith(const std::string &text, const std::string &prefix)
{
    std::vector<std::string> found;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line);
    return found;
}

// Runs in another working directory and comes back.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string &dir) : saved_(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~WorkingDirectory() { std::filesystem::current_path(saved_); }
    WorkingDirectory(const WorkingDirectory &) = delete;
    WorkingDirectory &operator=(const WorkingDirectory &) = delete;

private:
    std::filesystem::path saved_;
};

// The columns of a table by their header titles (without units).
inline std::map<std::string, std::vector<double>> readColumns(const std::string &path)
{
    std::ifstream in(path);
    std::vector<std::string> names;
    std::map<std::string, std::vector<double>> columns;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        if (line[0] == '#') {
            std::string title = line.substr(line.find_first_not_of("# "));
            title = title.substr(0, title.find(" ("));
            // "8 columns of temperature": temperature 1 .. temperature 8.
            const std::size_t block = title.find(" columns of ");
            if (block != std::string::npos) {
                const int count = leadingInteger(title);
                for (int i = 1; i <= count; ++i)
                    names.push_back(title.substr(block + 12) + " " + std::to_string(i));
            } else {
                names.push_back(title);
            }
            continue;
        }
        std::istringstream fields(line);
        std::string field;
        for (std::size_t i = 0; std::getline(fields, field, ',') && i < names.size(); ++i)
            columns[names[i]].push_back(leadingReal(field));
    }
    return columns;
}

// Checks the site table's budgets of a run of half-hourly records: every
// record's water balance residual within 1e-4 kg m-2 and its energy residual
// within `energy_limit` W m-2; returns the water residual summed over the run
// (kg m-2), which a caller holds to its own limit.
inline double expectRecordBudgetsClose(const std::string &site_csv, double energy_limit)
{
    auto c = readColumns(site_csv);
    EXPECT_GT(c["Net radiation"].size(), 0u) << site_csv;
    double water = 0;
    for (std::size_t k = 0; k < c["Net radiation"].size(); ++k) {
        EXPECT_LT(std::fabs(c["Energy balance residual"][k]), energy_limit) << "record " << k;
        const double record = c["Water balance residual"][k] * 1800;
        EXPECT_LT(std::fabs(record), 1e-4) << "record " << k;
        water += record;
    }
    return water;
}
