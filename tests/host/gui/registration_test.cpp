// The registration table: every primitive that tovelwin offers scripts, with
// its kind, in the order of registration.
#include "gui_test.h"

#include <ostream>
#include <string>
#include <vector>

#include "objects.h"
#include "primitives/registry.h"

using namespace tovelwin;
using namespace tovelwin::testing;

namespace {

struct Registration {
    std::string name;
    int kind;
    bool operator==(const Registration &other) const { return name == other.name && kind == other.kind; }
};

std::ostream &operator<<(std::ostream &out, const Registration &r) { return out << r.name << "/" << r.kind; }

// The 87 registrations as the program's reference lists them, table after
// table, top to bottom.
const std::vector<Registration> kTable = {
    // Global primitives, kind 0.
    {"wxmsg", 0},
    {"wxframe", 0},
    {"wxcast", 0},
    {"wxactive", 0},
    {"wxsize", 0},
    {"wxexit", 0},
    {"wxexec", 0},
    {"wxsplit", 0},
    // Frame, kind 22361.
    {"timer", 22361},
    {"directory", 22361},
    {"file", 22361},
    {"color", 22361},
    {"font", 22361},
    {"icon", 22361},
    {"title", 22361},
    {"size", 22361},
    {"menubar", 22361},
    {"toolbar", 22361},
    {"statusbar", 22361},
    {"push", 22361},
    {"pop", 22361},
    {"update", 22361},
    {"evth", 22361},
    // Window, kind 22360.
    {"enable", 22360},
    {"disable", 22360},
    {"button", 22360},
    {"bitmap", 22360},
    {"pixmap", 22360},
    {"bgcolor", 22360},
    {"checkbox", 22360},
    {"close", 22360},
    {"combobox", 22360},
    {"cursor", 22360},
    {"fgcolor", 22360},
    {"font", 22360},
    {"focus", 22360},
    {"get", 22360},
    {"grid", 22360},
    {"hwnd", 22360},
    {"id", 22360},
    {"notebook", 22360},
    {"panel", 22360},
    {"push", 22360},
    {"radiobox", 22360},
    {"html", 22360},
    {"set", 22360},
    {"size", 22360},
    {"sizer", 22360},
    {"slider", 22360},
    {"splitter", 22360},
    {"statictext", 22360},
    {"style", 22360},
    {"textbox", 22360},
    {"treeview", 22360},
    {"refresh", 22360},
    {"position", 22360},
    {"wrap", 22360},
    // HTML view, kind 22368.
    {"load", 22368},
    {"font", 22368},
    // Splitter, kind 22363.
    {"min", 22363},
    {"horizontal", 22363},
    {"vertical", 22363},
    // Grid, kind 22364.
    {"__get", 22364},
    {"__set", 22364},
    {"label", 22364},
    {"rows", 22364},
    {"cols", 22364},
    {"selcols", 22364},
    {"clear", 22364},
    {"width", 22364},
    {"height", 22364},
    {"enable", 22364},
    {"disable", 22364},
    {"readonly", 22364},
    // Tree view, kind 22365.
    {"root", 22365},
    {"append", 22365},
    // Notebook, kind 22366.
    {"add", 22366},
    {"select", 22366},
    {"delete", 22366},
    // Sizer, kind 22362.
    {"add", 22362},
    {"sizer", 22362},
    {"update", 22362},
    {"width", 22362},
    {"height", 22362},
    // Menu bar, kind 22367.
    {"check", 22367},
    {"enable", 22367},
    {"label", 22367},
};

// The registration table keeps this order entry for entry: no registration
// may move, change its kind or go missing.
TEST(RegistrationTable, TheFixedOrderIsTheTable)
{
    ASSERT_EQ(kTable.size(), 87u);
    std::vector<Registration> order;
    for (const PrimitiveEntry &entry : registrationTable())
        order.push_back({entry.name, entry.kind});
    EXPECT_EQ(order, kTable);
}

// Every registration reaches scripts: a global function for kind 0, a
// method of every value of its kind otherwise.
TEST_F(GuiTest, EveryRegistrationIsAFunctionOrAMethodOfItsKind)
{
    // A value of any kind; only its methods are looked at, never called.
    static int placeholder = 0;
    api_add_primitive("valueofkind", API_KIND_GLOBAL, [](api_context ctx, int argc, const api_value *argv) {
        if (argc < 1)
            api_input_error(ctx);
        return api_create_user(ctx, &placeholder, nullptr, 0,
                               static_cast<int>(api_get_integer(ctx, argv[0])));
    });
    std::string script = R"(
        local function check(name, kind)
            local found
            if kind == 0 then
                found = rawget(_G, name)
            else
                local ok, method = pcall(function() return valueofkind(kind)[name] end)
                found = ok and method or nil
            end
            capture("found", name, kind, type(found) == "function" and 1 or 0)
        end
    )";
    for (const Registration &r : kTable)
        script += "check('" + r.name + "', " + std::to_string(r.kind) + ")\n";
    ASSERT_TRUE(run(script)) << error();
    ASSERT_EQ(calls("found").size(), kTable.size());
    for (size_t i = 0; i < kTable.size(); ++i)
        EXPECT_TRUE(isInteger(calls("found")[i][2], 1)) << kTable[i];
}

}  // namespace
