// Whatever a script passes, a primitive call either works or is a script
// error that pcall catches; the process never goes down.
#include "ScriptFixture.h"
#include "TestPrimitives.h"

#include "Diagnostics.h"

namespace {

// One row of the table. The code is pasted into a single line of script, so a Lua line comment in
// it would swallow the closing end.
struct Case {
    const char *code;   // statements run inside pcall
    const char *error;  // expected piece of the error text; null when the code must work
};

// Rows differ in where the call is stopped. A method taken off its object is refused by the
// trampoline's kind check before the primitive runs, while sum({1, 'x'}) fails halfway through the
// walk, on a value that came from a table and not from the argument list. The 10000 nils pass
// obj's count check, outgrow the eight inline argument slots and fail only when the second one is
// read. The sum of 1 to 200000 is 200000 * 200001 / 2 = 20000100000, more than 32 bits hold.
const Case kCases[] = {
    {"obj()", "bad arguments to 'obj'"},
    {"obj(22360, nil)", "bad argument #2 to 'obj' (number expected, got nil)"},
    {"obj({}, 0)", "bad argument #1 to 'obj' (number expected, got table)"},
    {"obj(22360, 2^63)", "number has no integer representation"},
    {"obj(22360, -math.huge)", "number has no integer representation"},
    {"obj(22360, '1')", nullptr},
    {"obj(22360, 1.9)", nullptr},
    {"obj(table.unpack({}, 1, 10000))", "to 'obj' (number expected, got nil)"},
    {"local big = {} for i = 1, 200000 do big[i] = i end obj(22360, 0, table.unpack(big))", nullptr},
    {"obj(22360, 0):title('x')", "object of kind 22360 has no method 'title'"},
    {"local f = obj(22361, 0).title f()", "calling 'title' on bad object"},
    {"local f = obj(22361, 0).title f(obj(22360, 0), 'x')", "calling 'title' on bad object"},
    {"obj(22360, 0).enable(obj(22361, 0))", "calling 'enable' on bad object"},
    {"obj(22360, 0).enable(io.stdout)",
     "calling 'enable' on bad object (object of kind 22360 expected, got userdata)"},
    {"obj(22361, 0):title(nil)", nullptr},
    {"obj(22361, 0):title(('\\0\\255\\254'):rep(1000))", nullptr},
    {"assert(str('\\255\\254\\0x') == '\\255\\254')", nullptr},
    {"sum(5)", "bad argument #1 to 'sum' (table expected, got number)"},
    {"sum('abc')", "table expected, got string"},
    {"sum(nil)", "table expected, got nil"},
    {"sum(obj(22360, 0))", "table expected, got object of kind 22360"},
    {"sum({1, 'x'})", "bad value in 'sum' (number expected, got string)"},
    {"sum({{}, 2})", "bad value in 'sum' (number expected, got table)"},
    {"local t = {} t[1] = t sum(t)", "number expected, got table"},
    {"local t = {} local c = t for i = 1, 100000 do c[1] = {} c = c[1] end sum(t)",
     "number expected, got table"},
    {"local t = {} for i = 1, 200000 do t[i] = i end assert(sum(t) == 20000100000)", nullptr},
    {"field(obj(22360, 0), '0')", "table expected, got object of kind 22360"},
    {"field(nil, '0')", "table expected, got nil"},
    {"assert(field({x = 1}, nil) == nil)", nullptr},
    {"put(obj(22360, 0), 'k', 1)", "table expected"},
    {"assert(put({}, 'k', print).k == print)", nullptr},
    {"ptr(nil)", "bad argument #1 to 'ptr' (string or object expected, got nil)"},
    {"ptr(print)", "string or object expected, got function"},
    {"ptr(io.stdout)", "string or object expected, got userdata"},
    {"cast(5)", "string or object expected, got number"},
    {"int(io.stdout)", "number expected, got userdata"},
    {"int(coroutine.create(print))", "number expected, got thread"},
    {"assert(kindof(io.stdout) == -1 and kindof(nil) == -1)", nullptr},
    {"coroutine.wrap(function() obj() end)()", "bad arguments to 'obj'"},
    {"setmetatable({}, {__gc = function() obj(22360, 0):enable() end}) collectgarbage() collectgarbage()",
     nullptr},
    {"debug.sethook(function() obj(22360, 0):enable() end, '', 1) sum({1, 2, 3}) debug.sethook()", nullptr},
    {"input()", "bad arguments to 'input'"},
    {"fail(nil)", ""},
};

}  // namespace

using UntrustedArgumentsTest = ScriptTest;

TEST_F(UntrustedArgumentsTest, EachCaseWorksOrIsACatchableScriptError)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.code);
        std::string script = "local ok, e = pcall(function() " + std::string(c.code) + " end)\n";
        // The expected text goes into a [==[ ]==] literal, so its quotes need no escaping, and
        // find runs in plain mode, so that parentheses and dots are not taken as pattern
        // characters.
        if (c.error)
            script += "assert(not ok, 'no error') assert(type(e) == 'string' and e:find(" +
                      std::string("[==[") + c.error + "]==], 1, true), e)\n";
        else
            script += "assert(ok, e)\n";
        // A mismatch trips an assert outside the pcall, which makes run return that text instead
        // of an empty string.
        EXPECT_EQ(run(script), "");
        // Both counts must be back at zero after every row, also after a failed one: FrameScope's
        // destructor drops the frame and its values while the ScriptError unwinds.
        EXPECT_EQ(tovel::engineCounts().values, 0u);
        EXPECT_EQ(tovel::engineCounts().frames, 0u);
    }
}
