// A hostile script: every one of the registrations called in a seeded random
// order with arguments of every kind (nil, numbers out of range, empty and
// huge strings, invalid UTF-8, tables, objects of every other kind,
// destroyed windows). Script errors are expected and counted; the program
// must neither crash nor assert, and the frame must end cleanly afterwards.
//
// HOSTILE_SEEDS and HOSTILE_CALLS (environment) widen the run by hand.
#include "gui_test.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <wx/utils.h>

#include "primitives/registry.h"

using namespace tovelwin;
using namespace tovelwin::testing;

namespace {

int setting(const char *name, int fallback)
{
    const char *text = std::getenv(name);
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

std::string registrationsAsLua()
{
    std::string table = "registrations = {";
    for (const PrimitiveEntry &entry : registrationTable())
        table += "{'" + std::string(entry.name) + "', " + std::to_string(entry.kind) + "},";
    return table + "}\n";
}

const char kHostile[] = R"lua(
local calls, failures, seen = 0, 0, {}
local objects = {}          -- kind code -> list of values
local function keep(value)
    local kind = tonumber(tostring(value):match("^object of kind (%d+)"))
    if kind then
        objects[kind] = objects[kind] or {}
        table.insert(objects[kind], value)
    end
end
local f = wxframe()
keep(f)
keep(wxcast(f))
keep(wxcast(f):panel())
keep(wxcast(f):button("b"))

local huge = string.rep("x", 20000)
local plain = {nil, 0, -1, 1, 2, 7, 2^31, -2^31 - 1, math.maxinteger, math.mininteger, 1e300, -1e300,
               0/0, 1/0, 0.5, "", "0", "-5", huge, "top|left", "verbox", "\xff\xfe\xc3", "a|b|",
               "rigth", {}, {1, 2, 3}, {"a", "b"}, {{1}, {2, 3}}, {x = 1, [0] = 2}, true, false,
               function() end}
local kinds = {}
local function anyObject()
    if #kinds == 0 then return nil end
    local list = objects[kinds[math.random(#kinds)]]
    return list[math.random(#list)]
end
local function argument()
    if math.random(3) == 1 then return anyObject() end
    return plain[math.random(#plain + 1)]   -- one past the end: nil
end

for _ = 1, CALLS do
    kinds = {}
    for kind in pairs(objects) do kinds[#kinds + 1] = kind end
    table.sort(kinds)
    local entry = registrations[math.random(#registrations)]
    local name, kind = entry[1], entry[2]
    seen[name .. "/" .. kind] = true
    local args = {n = math.random(0, 6)}
    for i = 1, args.n do args[i] = argument() end
    local ok, result = pcall(function()
        if kind == 0 then return _G[name](table.unpack(args, 1, args.n)) end
        local own = objects[kind]
        if own == nil then error("no object of kind " .. kind .. " yet") end
        local target = own[math.random(#own)]
        if math.random(5) == 1 then target = argument() end  -- the method on a stranger
        return own[1][name](target, table.unpack(args, 1, args.n))
    end)
    calls = calls + 1
    if ok then
        keep(result)
    else
        failures = failures + 1
    end
end
local covered = 0
for _ in pairs(seen) do covered = covered + 1 end
capture("counts", calls, failures, covered)
)lua";

// A seed and how many calls it makes.
struct Run {
    int seed;
    int calls;
};

class HostileScript : public GuiTest, public ::testing::WithParamInterface<Run> {};

TEST_P(HostileScript, EndsWithoutACrash)
{
    // Nothing that wxexec is handed can start a program.
    wxSetEnv(wxString::FromUTF8("PATH"), wxString::FromUTF8("/nonexistent"));
    // No person answers: choosers and message boxes go to standard error.
    wxSetEnv(wxString::FromUTF8("TOVELWIN_LOG_STDERR"), wxString::FromUTF8("1"));
    const int seed = GetParam().seed;
    const int calls = GetParam().calls;
    std::string script = registrationsAsLua() + "math.randomseed(" + std::to_string(seed) + ")\n";
    std::string body = kHostile;
    body.replace(body.find("CALLS"), 5, std::to_string(calls));
    ASSERT_TRUE(run(script + body)) << error();
    flush();
    const Call counts = last("counts");
    ASSERT_EQ(counts.size(), 3u);
    std::printf("hostile seed %d: %lld calls, %lld script errors, %lld of %zu registrations reached\n", seed,
                static_cast<long long>(counts[0].integer), static_cast<long long>(counts[1].integer),
                static_cast<long long>(counts[2].integer), registrationTable().size());
    EXPECT_EQ(counts[0].integer, calls);
    destroyFrame();
    flush();
}

std::vector<Run> seeds()
{
    std::vector<Run> runs;
    const int calls = setting("HOSTILE_CALLS", 1000);
    for (int seed = 1; seed <= setting("HOSTILE_SEEDS", 4); ++seed)
        runs.push_back({seed, calls});
    return runs;
}

std::string runName(const ::testing::TestParamInfo<Run> &info)
{
    return "seed" + std::to_string(info.param.seed) + "_" + std::to_string(info.param.calls) + "calls";
}

INSTANTIATE_TEST_SUITE_P(Seeds, HostileScript, ::testing::ValuesIn(seeds()), runName);

// Runs that once crashed, kept at the length that found them: seed 73 made a
// splitter adopt notebook pages that the notebook then deleted a second time
// as the frame ended.
INSTANTIATE_TEST_SUITE_P(Found, HostileScript, ::testing::Values(Run{73, 20000}), runName);

}  // namespace
