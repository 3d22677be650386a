// Reading the forcing file: records, derived quantities, checks and messages.
#include "io/Forcing.h"
#include "physics/Vapour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TempDir.h"

// The text mixes spaces, commas, a tab and comma plus space on purpose, since a run of separators
// between two fields must count as one. Expected values are worked out from the raw fields here,
// so the reader's formulas are checked against a second calculation.
TEST(Forcing, ReadsRecordsAndDerivesHumidityAndDensity)
{
    TempDir dir;
    const std::string path = dir.write("input.txt",
                                       "# comment\n"
                                       "182 0 0 15 0.5 2 0 300 0 100 410\n"
                                       "182,0,30, 16, 0.6\t2.5 10 310 1.8 100.5 411 -3.25\n");
    ForcingData data;
    std::string message;
    ASSERT_TRUE(readForcingFile(data, path, message)) << message;
    ASSERT_EQ(data.size(), 2u);
    // The first record has no predecessor to measure from, so its interval is 0.
    EXPECT_EQ(data[0].interval, 0);
    // Eleven fields are enough for a record; without the twelfth, observed holds this marker.
    EXPECT_EQ(data[0].observed, -9999.9);
    const ForcingRecord &r = data[1];
    EXPECT_EQ(r.interval, 1800);
    EXPECT_EQ(r.observed, -3.25);
    EXPECT_EQ(r.ta_k, 16 + 273.15);
    // The divisor is 3600 although the interval is 1800 s: the column is an hourly rate, so 1.8
    // becomes 0.0005 per second whatever the record's length.
    EXPECT_DOUBLE_EQ(r.rain_rate, 1.8 / 3600);
    EXPECT_DOUBLE_EQ(r.rho, 100.5 / (289.15 * 0.287058));
    // At 16 degrees es is about 1.817, so a deficit of 0.6 leaves ea at about 1.217, rh at about
    // 0.67 and q at about 0.0075.
    const double es = 0.611 * std::exp(17.502 * 16 / (16 + 240.97));
    EXPECT_DOUBLE_EQ(saturationVapourPressure(16), es);
    EXPECT_DOUBLE_EQ(r.ea, es - 0.6);
    EXPECT_DOUBLE_EQ(r.rh, (es - 0.6) / es);
    EXPECT_DOUBLE_EQ(r.q, (es - 0.6) * 0.622 / 100.5);
}

namespace {

// The leading blank lets a time stamp be put directly in front. There is no twelfth field, so
// these records carry no observation.
const char *kLine = " 15 0.5 2 0 300 0 100 410";  // fields 4 to 11

std::string line(const std::string &stamp) { return stamp + kLine + "\n"; }

}  // namespace

// Days run from 1 to 365, hours to 23 and minutes to 59. The step from the record before must be
// above zero and at most 3600 s: 1 0 0 to 1 1 0 passes, 1 0 0 to 1 1 1 gives 3660 s and fails.
TEST(Forcing, ChecksAndMessages)
{
    const struct {
        std::string text;
        bool ok;
        std::string message;
        // Size of data after the call, checked for failures too: a refused line adds no record, so
        // day 366 after a good day 1 leaves 1.
        std::size_t records;
    } cases[] = {
        {line("0 0 0"), false, "Bad day of year value at 0 0 0" + std::string(kLine), 0},
        {line("1 0 0") + line("366 0 0"), false, "Bad day of year value at 366 0 0" + std::string(kLine), 1},
        {line("1 24 0"), false, "Bad hour value at 1 24 0" + std::string(kLine), 0},
        {line("1 -1 0"), false, "Bad hour value at 1 -1 0" + std::string(kLine), 0},
        {line("1 0 60"), false, "Bad minute value at 1 0 60" + std::string(kLine), 0},
        {line("1 0 -1"), false, "Bad minute value at 1 0 -1" + std::string(kLine), 0},
        {line("1 0 30") + line("1 0 30"), false, "Bad time interval at 1 0 30" + std::string(kLine), 1},
        {line("1 1 0") + line("1 0 30"), false, "Bad time interval at 1 0 30" + std::string(kLine), 1},
        {line("1 0 0") + line("1 1 1"), false, "Bad time interval at 1 1 1" + std::string(kLine), 1},
        {line("1 0 0") + line("1 1 0"), true, "", 2},      // exactly one hour
        {line("365 23 30") + line("1 0 0"), true, "", 2},  // a new year
        // The line is quoted with its commas replaced by spaces and without a carriage return.
        {"1,0,0,15,0.5,2,0,300,0,100,410\r\n1,0,0,15,0.5,2,0,300,0,100,410\r\n", false,
         "Bad time interval at 1 0 0 15 0.5 2 0 300 0 100 410", 1},
        // Comments, short lines and blank lines are skipped.
        {"# 1 0 0 15 0.5 2 0 300 0 100 410\n\n   \n day hour minute\n" + line("1 0 0"), true, "", 1},
        // "#" only counts as the very first character.
        {" #" + line(" 1 0 0"), false, "Bad day of year value at  # 1 0 0" + std::string(kLine), 0},
        {"", true, "", 0},
    };
    for (const auto &c : cases) {
        TempDir dir;
        // Data and message start empty for each case, so the counts belong to one file alone and a
        // successful read can be checked for an empty message.
        ForcingData data;
        std::string message;
        EXPECT_EQ(readForcingFile(data, dir.write("in.txt", c.text), message), c.ok) << c.text;
        EXPECT_EQ(message, c.message) << c.text;
        EXPECT_EQ(data.size(), c.records) << c.text;
    }
}

// A field that reads as NaN or infinity (as the C library reads "nan",
// "inf" and "1e999") stops the reading with the quantity, the field, the
// line number and the file: the model cannot run on such a value.
TEST(Forcing, NonFiniteFieldsAreRefusedWithTheFileAndTheLine)
{
    const std::string first = "# day hour minute ...\n" + line("1 0 0");  // lines 1 and 2
    const struct {
        std::string record;  // line 3
        std::string quantity;
        std::string field;
    } cases[] = {
        {"1 0 30 nan 0.5 2 0 300 0 100 410", "air temperature", "nan"},
        {"1 0 30 15 NaN 2 0 300 0 100 410", "vapour pressure deficit", "NaN"},
        {"1 0 30 15 0.5 -nan 0 300 0 100 410", "wind speed", "-nan"},
        {"1 0 30 15 0.5 2 inf 300 0 100 410", "global radiation", "inf"},
        {"1 0 30 15 0.5 2 0 -Infinity 0 100 410", "long-wave radiation", "-Infinity"},
        {"1 0 30 15 0.5 2 0 300 1e999 100 410", "precipitation", "1e999"},
        {"1 0 30 15 0.5 2 0 300 0 -1e400 410", "air pressure", "-1e400"},
        {"1 0 30 15 0.5 2 0 300 0 100 +INF", "CO2", "+INF"},
        {"1 0 30 15 0.5 2 0 300 0 100 410 nan", "observed net uptake", "nan"},
        {"1,0,30,15,0.5,2,0,300,0,100,410,nan(0x1)", "observed net uptake", "nan(0x1)"},
    };
    for (const auto &c : cases) {
        TempDir dir;
        ForcingData data;
        std::string message;
        // The closing record is exactly one hour after 1 0 0, so it would be accepted if the bad
        // line were merely skipped. A size of 1 therefore shows that reading stops there.
        const std::string path = dir.write("in.txt", first + c.record + "\n" + line("1 1 0"));
        EXPECT_FALSE(readForcingFile(data, path, message)) << c.record;
        // The message quotes the line after its commas have become spaces, so the comma case needs
        // the same change before comparing.
        std::string quoted = c.record;
        for (char &ch : quoted)
            if (ch == ',')
                ch = ' ';
        EXPECT_EQ(message,
                  "Bad " + c.quantity + " value (" + c.field + ") at line 3 of " + path + ": " + quoted);
        EXPECT_EQ(data.size(), 1u) << c.record;
    }
    // Tiny numbers underflow to zero, and fields after the twelfth are not read.
    TempDir dir;
    ForcingData data;
    std::string message;
    EXPECT_TRUE(readForcingFile(
        data, dir.write("in.txt", line("1 0 0") + "1 0 30 1e-999 0.5 2 0 300 0 100 410 -3 nan\n"), message))
        << message;
    ASSERT_EQ(data.size(), 2u);
    // The C library can report a range error for 1e-999 as it does for 1e999, but the value is a
    // usable 0. Only a result that is not finite may stop the reading.
    EXPECT_EQ(data[1].ta, 0);
}

// Each measured quantity has a physical range (closed bounds): a missing-value
// marker, a unit mistake or a field without a number (which the C library
// reads as 0) is refused with the quantity, the value, the line and the file.
TEST(Forcing, ValuesOutsideTheirRangeOrWithoutANumberAreRefused)
{
    const std::string first = line("1 0 0");  // line 1
    const struct {
        std::string record;    // line 2, or "" when it is read
        std::string quantity;  // "" when the line is read
        std::string field;
        std::string range;  // "" for a field without a number
    } cases[] = {
        {"1 0 30 -80.1 0.5 2 0 300 0 100 410", "air temperature", "-80.1", "-80 to 60 C"},
        {"1 0 30 -300 0.5 2 0 300 0 100 410", "air temperature", "-300", "-80 to 60 C"},
        {"1 0 30 60.5 0.5 2 0 300 0 100 410", "air temperature", "60.5", "-80 to 60 C"},
        {"1 0 30 15 -0.6 2 0 300 0 100 410", "vapour pressure deficit", "-0.6", "-0.5 to 15 kPa"},
        {"1 0 30 15 15.1 2 0 300 0 100 410", "vapour pressure deficit", "15.1", "-0.5 to 15 kPa"},
        {"1 0 30 15 0.5 -0.1 0 300 0 100 410", "wind speed", "-0.1", "0 to 75 m s-1"},
        {"1 0 30 15 0.5 76 0 300 0 100 410", "wind speed", "76", "0 to 75 m s-1"},
        {"1 0 30 15 0.5 2 -51 300 0 100 410", "global radiation", "-51", "-50 to 1500 W m-2"},
        {"1 0 30 15 0.5 2 1501 300 0 100 410", "global radiation", "1501", "-50 to 1500 W m-2"},
        {"1 0 30 15 0.5 2 0 -1 0 100 410", "long-wave radiation", "-1", "0 to 800 W m-2"},
        {"1 0 30 15 0.5 2 0 801 0 100 410", "long-wave radiation", "801", "0 to 800 W m-2"},
        {"1 0 30 15 0.5 2 0 300 -0.01 100 410", "precipitation", "-0.01", "0 to 500 mm h-1"},
        {"1 0 30 15 0.5 2 0 300 501 100 410", "precipitation", "501", "0 to 500 mm h-1"},
        {"1 0 30 15 0.5 2 0 300 0 -9999 410", "air pressure", "-9999", "40 to 110 kPa"},
        {"1 0 30 15 0.5 2 0 300 0 97181 410", "air pressure", "97181", "40 to 110 kPa"},
        {"1 0 30 15 0.5 2 0 300 0 100 99", "CO2", "99", "100 to 3000 umol mol-1"},
        {"1 0 30 15 0.5 2 0 300 0 100 3001", "CO2", "3001", "100 to 3000 umol mol-1"},
        {"1 0 30 -9999 0.5 2 0 300 0 100 410", "air temperature", "-9999", "-80 to 60 C"},
        // Without a number: no range is quoted.
        {"1 0 30 15 0.5 2 0 300 0 NA 410", "air pressure", "NA", ""},
        {"1 0 30 abc 0.5 2 0 300 0 100 410", "air temperature", "abc", ""},
        {"1 0 30 15 0.5 2 0 300 0 100 - ", "CO2", "-", ""},
        {"1 0 30 15 0.5 2 0 300 0 100 410 NA", "observed net uptake", "NA", ""},
        // The bounds themselves, a leading number and the observation's missing marker are read.
        {"1 0 30 -80 -0.5 0 -50 0 0 40 100 -9999.9", "", "", ""},
        {"1 0 30 60 15 75 1500 800 500 110 3000 1e6", "", "", ""},
        {"1 0 30 15C 0.5 2 0 300 0 100kPa 410", "", "", ""},
        {"1 0 30 0 0.0 -0 +0 0e3 .0 100 410 0", "", "", ""},
    };
    for (const auto &c : cases) {
        TempDir dir;
        ForcingData data;
        std::string message;
        const std::string path = dir.write("in.txt", first + c.record + "\n");
        const bool ok = readForcingFile(data, path, message);
        if (c.quantity.empty()) {
            EXPECT_TRUE(ok) << c.record << ": " << message;
            EXPECT_EQ(data.size(), 2u) << c.record;
            continue;
        }
        EXPECT_FALSE(ok) << c.record;
        EXPECT_EQ(message, "Bad " + c.quantity + " value (" + c.field + ") at line 2 of " + path +
                               (c.range.empty() ? "" : ", outside " + c.range) + ": " + c.record);
        EXPECT_EQ(data.size(), 1u) << c.record;
    }
}

// A day, hour or minute holds digits alone: "1.9" was day 1 and "abc" hour 0.
TEST(Forcing, TimeStampsThatAreNotWholeNumbersAreRefused)
{
    const struct {
        std::string stamp;
        std::string message;  // "" when it is read
    } cases[] = {
        {"1.9 0 0", "Bad day of year value at 1.9 0 0"},
        {"1 0.5 0", "Bad hour value at 1 0.5 0"},
        {"1 0 abc", "Bad minute value at 1 0 abc"},
        {"NA 0 0", "Bad day of year value at NA 0 0"},
        {"1 - 0", "Bad hour value at 1 - 0"},
        {"1 0 30m", "Bad minute value at 1 0 30m"},
        {"1 1e1 0", "Bad hour value at 1 1e1 0"},
        {"+1 00 -0", ""},
        {"001 23 59", ""},
    };
    for (const auto &c : cases) {
        TempDir dir;
        ForcingData data;
        std::string message;
        EXPECT_EQ(readForcingFile(data, dir.write("in.txt", line(c.stamp)), message), c.message.empty())
            << c.stamp;
        EXPECT_EQ(message, c.message.empty() ? "" : c.message + kLine) << c.stamp;
    }
}

// A damaged line's control bytes would act on the terminal that shows the message.
TEST(Forcing, ControlBytesOfABadLineAreEscapedInTheMessage)
{
    TempDir dir;
    ForcingData data;
    std::string message;
    const std::string path = dir.write(
        "in.txt", "1 0 0 15 0.5 2 0 300 0 \x1b[2J 410\t\x07\n1 0 30\x1b]0;x\x07 15 0.5 2 0 300 0 100 410\n");
    EXPECT_FALSE(readForcingFile(data, path, message));
    EXPECT_EQ(message, "Bad air pressure value (\\x1b[2J) at line 1 of " + path +
                           ": 1 0 0 15 0.5 2 0 300 0 \\x1b[2J 410\t\\x07");
    ASSERT_FALSE(
        readForcingFile(data, dir.write("stamp.txt", "1 0 0\x1b[31m 15 0.5 2 0 300 0 100 410\n"), message));
    EXPECT_EQ(message, "Bad minute value at 1 0 0\\x1b[31m 15 0.5 2 0 300 0 100 410");
}

// The room for the records is bounded by the lines that can be data, so that
// a huge file of blank lines reserves nothing (it reads as no records).
TEST(Forcing, RoomIsBoundedByTheLinesThatCanBeData)
{
    const std::string data_line = "1 0 0 15 0.5 2 0 300 0 100 410\n";
    const std::string shortest = "1 2 3 4 5 6 7 8 9 0 1";  // 21 bytes: 11 fields
    const std::string spaces(1 << 17, ' ');                // crosses the reader's blocks
    const struct {
        std::string text;
        std::size_t most;
    } cases[] = {
        {"", 0},
        {std::string(300000, '\n'), 0},
        {std::string(300000, ' ') + "\n" + std::string(50000, ','), 0},
        {"#" + data_line + "# comment\n", 0},
        {"day hour minute\n\r\n\t\n", 0},
        {shortest.substr(1) + "\n", 0},
        {shortest, 1},  // no final newline
        {data_line + data_line + "\n\n" + data_line, 3},
        {data_line + "\r\n", 1},
        {spaces + "1" + spaces + "\n" + spaces + "\n", 1},
        {std::string(70000, '\n') + data_line + std::string(70000, '\n') + data_line, 2},
    };
    for (const auto &c : cases) {
        std::istringstream in(c.text);
        const ForcingExtent extent = measureForcing(in);
        EXPECT_EQ(extent.most_records, c.most) << c.text.substr(0, 40);
        EXPECT_EQ(extent.too_long_line, 0) << c.text.substr(0, 40);
        EXPECT_EQ(in.tellg(), 0) << "the stream is put back";
    }
}

// A file without line ends (zeros, a disk image) is refused at its first
// line longer than any forcing line, instead of being read as one line.
TEST(Forcing, ALineLongerThanAnyForcingLineIsRefused)
{
    const std::string data_line = "1 0 0 15 0.5 2 0 300 0 100 410\n";
    const std::string zeros(kLongestForcingLine + 1, '\0');
    const struct {
        std::string text;
        long too_long_line;
    } cases[] = {
        {std::string(kLongestForcingLine, ' ') + "\n" + data_line, 0},  // the longest there may be
        {data_line + "# " + zeros, 2},
        {data_line + data_line + zeros + "\n" + data_line, 3},
    };
    for (const auto &c : cases) {
        std::istringstream in(c.text);
        EXPECT_EQ(measureForcing(in).too_long_line, c.too_long_line);
    }
    TempDir dir;
    ForcingData data;
    std::string message;
    const std::string path = dir.write("zeros.bin", data_line + zeros);
    EXPECT_FALSE(readForcingFile(data, path, message));
    EXPECT_EQ(message, "Line 2 of " + path + " is longer than 16777216 bytes: this is no forcing file.");
    EXPECT_TRUE(data.empty());
}

TEST(Forcing, IntervalsAcrossDaysAndYears)
{
    TempDir dir;
    ForcingData data;
    std::string message;
    ASSERT_TRUE(readForcingFile(
        data, dir.write("in.txt", line("364 23 30") + line("365 0 30") + line("365 1 0")), message))
        << message;
    ASSERT_EQ(data.size(), 3u);
    // From 23:30 to 00:30 across midnight: the day difference has to enter the interval, as the
    // clock times alone would give a negative step.
    EXPECT_EQ(data[1].interval, 3600);
    EXPECT_EQ(data[2].interval, 1800);
    // From day 365 01:00 to day 1 00:00: the old record counts as day 0 of the
    // new year, 23 hours before.
    ForcingData wrap;
    // Those 23 hours are 82800 s, far over the 3600 s limit, so a new year does not excuse a gap.
    ASSERT_FALSE(readForcingFile(wrap, dir.write("wrap.txt", line("365 1 0") + line("1 0 0")), message));
    EXPECT_EQ(wrap.size(), 1u);  // records read before the failing line stay
    // The failed read left its first record behind; it is removed so that index 1 below is the
    // second record of the new file.
    wrap.clear();
    // With day 365 counted as day 0, 23:30 to 00:00 is 1800 s.
    ASSERT_TRUE(readForcingFile(wrap, dir.write("ok.txt", line("365 23 30") + line("1 0 0")), message));
    EXPECT_EQ(wrap[1].interval, 1800);
}

TEST(Forcing, FieldsAndDerivedLimits)
{
    TempDir dir;
    ForcingData data;
    std::string message;
    ASSERT_TRUE(readForcingFile(data,
                                dir.write("in.txt",
                                          "1\t0\t0\t20\t0\t1\t0\t300\t0\t100\t410\n"         // tabs, vpd 0
                                          "1, 0, 30, 20, 9, 1, 0, 300, 0, 100, 410, 2, 3\n"  // vpd above es
                                          "1 1 0 20x 1.5kPa 1 0 300 0 100 410 -9999.9"),  // no final newline
                                message))
        << message;
    ASSERT_EQ(data.size(), 3u);
    const double es = saturationVapourPressure(20);
    // A deficit of 0 is raised to 1e-5, and ea and rh are then derived from the raised value, not
    // from the field.
    EXPECT_EQ(data[0].vpd, 1e-5);
    EXPECT_DOUBLE_EQ(data[0].ea, es - 1e-5);
    EXPECT_DOUBLE_EQ(data[0].rh, (es - 1e-5) / es);
    EXPECT_EQ(data[0].observed, -9999.9);
    // At 20 degrees es is about 2.34, so a deficit of 9 would make ea about -6.7. Both rh and ea
    // stop at their floors, and q follows from the floored ea, which keeps it positive.
    EXPECT_EQ(data[1].rh, 0.01);
    EXPECT_EQ(data[1].ea, 1e-5);
    EXPECT_DOUBLE_EQ(data[1].q, 1e-5 * 0.622 / 100);
    EXPECT_EQ(data[1].observed, 2);  // field 13 is ignored
    // A number is read up to the first character that does not belong to it: "20x" gives 20 and
    // "1.5kPa" gives 1.5.
    EXPECT_EQ(data[2].ta, 20);
    EXPECT_EQ(data[2].vpd, 1.5);
    EXPECT_EQ(data[2].observed, -9999.9);
}

TEST(Forcing, WindowsLineEndsReadLikeLinuxOnes)
{
    TempDir dir;
    const std::string unix_text = "# header\n" + line("1 0 0") + line("1 0 30") + "\n" + line("1 1 0");
    std::string dos_text;
    // The blank line turns into a lone carriage return, which must still be skipped as blank;
    // otherwise the counts would differ.
    for (char c : unix_text)
        dos_text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ForcingData a, b;
    std::string message;
    ASSERT_TRUE(readForcingFile(a, dir.write("unix.txt", unix_text), message));
    ASSERT_TRUE(readForcingFile(b, dir.write("dos.txt", dos_text), message));
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 3u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].interval, b[i].interval);
        // CO2 is the last field of these lines, so it is the one with the carriage return
        // attached.
        EXPECT_EQ(a[i].co2, b[i].co2);
        EXPECT_EQ(a[i].q, b[i].q);
    }
}

TEST(Forcing, ByteOrderMarkAtTheStartIsSkipped)
{
    const std::string bom = "\xEF\xBB\xBF";
    // In the broken mark below, the literal is split before "1 0 0" because a hex escape takes in
    // every hex digit that follows, and the 1 would become part of it.
    const struct {
        std::string text;
        bool ok;
        std::string message;
        std::size_t records;
    } cases[] = {
        {bom + line("1 0 0") + line("1 0 30"), true, "", 2},
        {bom + "#" + line("1 0 0") + line("1 0 30"), true, "", 1},  // still a comment
        {bom + "1,0,0,15,0.5,2,0,300,0,100,410\r\n1,0,30,15,0.5,2,0,300,0,100,410\r\n", true, "", 2},
        {bom, true, "", 0},
        // Only at the very start: a mark further down is part of its line.
        {line("1 0 0") + bom + line("1 0 30"), false, "Bad day of year value at " + bom + "1 0 30" + kLine,
         1},
        // The first bytes of a mark followed by other text stay in the line.
        {"\xEF\xBB" + line("1 0 0"), false,
         "Bad day of year value at \xEF\xBB"
         "1 0 0" +
             std::string(kLine),
         0},
    };
    for (const auto &c : cases) {
        TempDir dir;
        ForcingData data;
        std::string message;
        EXPECT_EQ(readForcingFile(data, dir.write("in.txt", c.text), message), c.ok) << c.text;
        EXPECT_EQ(message, c.message) << c.text;
        // Stops the test on a wrong count, unlike the checks above, because the first record is
        // read next.
        ASSERT_EQ(data.size(), c.records) << c.text;
        if (!data.empty()) {
            // A mark left in front of the first field would spoil the day, so this shows that it
            // was removed before parsing.
            EXPECT_EQ(data[0].day, 1);
        }
    }
}

TEST(Forcing, FilesThatCannotBeOpenedAndGarbage)
{
    TempDir dir;
    ForcingData data;
    std::string message;
    EXPECT_FALSE(readForcingFile(data, dir.file("missing.txt"), message));
    EXPECT_EQ(message, "Failed to open " + dir.file("missing.txt"));
    // On Linux a directory can be opened as a stream and fails only when read, so a successful
    // open is not enough to go by.
    EXPECT_FALSE(readForcingFile(data, dir.dir(), message));  // a directory is no forcing file
    EXPECT_EQ(message, "Failed to open " + dir.dir());

    std::string garbage;
    // 7919 is odd, so the 4096 steps run through all 256 byte values 16 times each, zero bytes and
    // line feeds included.
    for (int i = 0; i < 4096; ++i)
        garbage += static_cast<char>((i * 7919) % 256);
    // A stretch of a million characters without a line end: line length must not be bound to a
    // fixed buffer. Such lines hold too few fields and are skipped, so the good record after them
    // still counts.
    garbage += std::string(1 << 20, 'y');
    message.clear();
    EXPECT_TRUE(readForcingFile(data, dir.write("garbage.txt", garbage + "\n" + line("1 0 0")), message));
    EXPECT_EQ(data.size(), 1u);
}

TEST(Forcing, InterpolationBetweenRecords)
{
    ForcingRecord p, c;
    p.ta = 10, c.ta = 20;
    p.rho = 1.2, c.rho = 1.1;
    p.q = 0.008, c.q = 0.01;
    c.day = 2, c.hour = 3, c.minute = 30, c.interval = 1800, c.substeps = 7, c.observed = -4;
    // The older record gets a different day and observation, so taking either from the wrong side
    // would show.
    p.observed = 9, p.day = 1;
    const ForcingRecord mid = interpolateForcing(p, c, 5);  // the middle of the first 10 s step
    // The newer record's weight is the time over its interval: 5 s of 1800 s moves ta from 10 to
    // about 10.028.
    const double f = 5.0 / 1800;
    EXPECT_DOUBLE_EQ(mid.ta, 10 * (1 - f) + 20 * f);
    EXPECT_DOUBLE_EQ(mid.rho, 1.2 * (1 - f) + 1.1 * f);
    EXPECT_DOUBLE_EQ(mid.q, 0.008 * (1 - f) + 0.01 * f);
    EXPECT_EQ(mid.day, 2);
    EXPECT_EQ(mid.hour, 3);
    EXPECT_EQ(mid.minute, 30);
    EXPECT_EQ(mid.interval, 1800);
    EXPECT_EQ(mid.substeps, 7);
    EXPECT_EQ(mid.observed, -4);
    // At the full interval the result is the newer record, at 0 the older one, so successive
    // intervals join without a jump.
    EXPECT_DOUBLE_EQ(interpolateForcing(p, c, 1800).ta, 20);
    EXPECT_DOUBLE_EQ(interpolateForcing(p, c, 0).ta, 10);
}

TEST(Forcing, RealSiteYearReadsCompletely)
{
    const std::string path = std::string(SHARED_DATA) + "/se-svb-2019.txt";
    // The data may be absent from a checkout, in which case the test is skipped, not failed.
    if (!std::ifstream(path))
        GTEST_SKIP() << "flux data not present";
    ForcingData data;
    std::string message;
    ASSERT_TRUE(readForcingFile(data, path, message)) << message;
    // 365 days of 48 half hours. The loop below starts at 1 because the first record's interval is
    // 0.
    EXPECT_EQ(data.size(), 17520u);
    for (std::size_t i = 1; i < data.size(); ++i)
        ASSERT_EQ(data[i].interval, 1800) << i;
}

TEST(Forcing, ExampleMonthPassesTheChecks)
{
    // The month that the README runs: 31 days of half hours, all twelve fields.
    const std::filesystem::path source(__FILE__);
    // Built from the path the compiler recorded for this source. If that path is relative, it
    // resolves against the working directory, and a miss ends in the skip below.
    const std::string path = (source.parent_path() / "../../examples/forcing-july.txt").string();
    if (!std::ifstream(path))
        GTEST_SKIP() << "example forcing not present";
    ForcingData data;
    std::string message;
    ASSERT_TRUE(readForcingFile(data, path, message)) << message;
    ASSERT_EQ(data.size(), 31u * 48u);
    EXPECT_EQ(data.front().day, 182);
    EXPECT_EQ(data.back().day, 212);
    int observed = 0;
    for (std::size_t i = 1; i < data.size(); ++i) {
        ASSERT_EQ(data[i].interval, 1800);
        // Exact comparison works because the marker is a fixed value, set or read as the same
        // decimal number and not calculated.
        if (data[i].observed != -9999.9)
            ++observed;
    }
    EXPECT_GT(observed, 1000);
}
