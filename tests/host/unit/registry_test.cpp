#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "objects.h"
#include "primitives/registry.h"

using namespace tovelwin;

TEST(RegistrationTable, HoldsTheEightySevenRegistrationsByKind)
{
    const std::vector<PrimitiveEntry> &table = registrationTable();
    ASSERT_EQ(table.size(), 87u);
    std::map<int, int> perKind;
    for (const PrimitiveEntry &entry : table)
        ++perKind[entry.kind];
    const std::map<int, int> expected = {
        {KIND_GLOBAL, 8}, {KIND_FRAME, 15}, {KIND_WINDOW, 34},  {KIND_HTML, 2},  {KIND_SPLITTER, 3},
        {KIND_GRID, 12},  {KIND_TREE, 2},   {KIND_NOTEBOOK, 3}, {KIND_SIZER, 5}, {KIND_MENUBAR, 3},
    };
    EXPECT_EQ(perKind, expected);
    EXPECT_STREQ(table.front().name, "wxmsg");
    EXPECT_STREQ(table.back().name, "label");
}

// A name registered twice for one kind would silently replace the first, and
// a line copied without changing its function would make one primitive do
// another's work: each name and kind appears once, each with a function of
// its own.
TEST(RegistrationTable, EachNameAndKindOnceWithItsOwnFunction)
{
    std::set<std::pair<std::string, int>> names;
    std::map<api_primitive, std::string> functions;
    for (const PrimitiveEntry &entry : registrationTable()) {
        ASSERT_NE(entry.name, nullptr);
        const std::string label = std::string(entry.name) + "/" + std::to_string(entry.kind);
        EXPECT_GT(std::strlen(entry.name), 0u);
        EXPECT_TRUE(names.insert({entry.name, entry.kind}).second) << label << " is registered twice";
        EXPECT_NE(entry.function, nullptr) << label;
        const auto [previous, added] = functions.insert({entry.function, label});
        EXPECT_TRUE(added) << label << " has the function of " << previous->second;
    }
}

// The additions come after the 87 and never take a name and kind of theirs
// (which would replace one of the 87 for scripts) nor share a function.
TEST(RegistrationTable, AdditionsLeaveTheEightySevenAlone)
{
    std::set<std::pair<std::string, int>> names;
    std::set<api_primitive> functions;
    for (const PrimitiveEntry &entry : registrationTable()) {
        names.insert({entry.name, entry.kind});
        functions.insert(entry.function);
    }
    ASSERT_FALSE(additionsTable().empty());
    for (const PrimitiveEntry &entry : additionsTable()) {
        const std::string label = std::string(entry.name) + "/" + std::to_string(entry.kind);
        EXPECT_TRUE(names.insert({entry.name, entry.kind}).second) << label << " is registered twice";
        EXPECT_NE(entry.function, nullptr) << label;
        EXPECT_TRUE(functions.insert(entry.function).second) << label << " shares a function";
    }
}
