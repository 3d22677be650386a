// Values and arrays as the host reads and makes them.
#include "ScriptFixture.h"
#include "TestPrimitives.h"

#include "Diagnostics.h"

using ValuesTest = ScriptTest;

// The primitives int, num, str and the like each pass one argument through one host getter and
// hand back what it gave. The value -9007199254740993 is -(2^53 + 1), which a double cannot hold,
// so a detour through floating point would change it.
TEST_F(ValuesTest, IntegersNumbersAndStringsAsTheHostReadsThem)
{
    expectRuns(R"lua(
        assert(int(42) == 42 and math.type(int(42)) == 'integer')
        assert(int(-9007199254740993) == -9007199254740993)   -- 64-bit exact
        assert(int(3.0) == 3)
        assert(int(2.9) == 2 and int(-2.9) == -2)              -- toward zero
        assert(int('17') == 17 and int('2.5') == 2)
        assert(int(true) == 1 and int(false) == 0)
        assert(num(2.5) == '2.5' and num(7) == '7' and num('1e3') == '1000')
        assert(str('abc') == 'abc')
        assert(str(12) == 0 and str({}) == 0 and str(nil) == 0) -- no text
        assert(isint(5) == 1 and isint(5.0) == 1 and isint(5.5) == 0 and isint('5') == 0)
        assert(isstr('x') == 1 and isstr(5) == 0)
        assert(kindof(5) == -1 and kindof('x') == -1 and kindof({}) == -1 and kindof(io.stdout) == -1)
        assert(kindof(obj(22361, 0)) == 22361)
        assert(ptr(obj(22360, 2)) == 2)
        assert(ptr('bytes') == 'bytes')
    )lua");
}

// The raw string literal leaves \0 for Lua to turn into a zero byte. 'a\0b\0' therefore has length
// 4, where a count that stops at the first zero would give 1.
TEST_F(ValuesTest, StringLengthCountsZeroBytes)
{
    expectRuns(R"lua(
        assert(len('') == 0 and len('abc') == 3)
        assert(len('a\0b\0') == 4)
        assert(len(string.rep('\0', 1000)) == 1000)
        assert(len({}) == 0 and len({'a', 'b'}) == 2)
        for _, v in ipairs({12, true, obj(22360, 0)}) do
          assert(not pcall(len, v), 'length of ' .. tostring(v))
        end
        assert(not pcall(len, nil))
    )lua");
}

// The helper fails matches plain text, so each line also pins the argument position and the type
// name in the message. 1e300 and 0/0 are numbers, but neither has a 64-bit integer value, which is
// why their message differs from the one for a table.
TEST_F(ValuesTest, ConversionsThatCannotWorkAreScriptErrors)
{
    expectRuns(R"lua(
        local function fails(pattern, f, ...)
          local ok, e = pcall(f, ...)
          assert(not ok, 'no error')
          assert(e:find(pattern, 1, true), e)
        end
        fails("bad argument #1 to 'int' (number has no integer representation)", int, 1e300)
        fails("bad argument #1 to 'int' (number has no integer representation)", int, 0/0)
        fails("bad argument #1 to 'int' (number expected, got table)", int, {})
        fails("bad argument #1 to 'int' (number expected, got nil)", int, nil)
        fails("bad argument #1 to 'num' (number expected, got string)", num, 'abc')
        fails("bad argument #1 to 'ptr' (string or object expected, got number)", ptr, 5)
        fails("bad argument #2 to 'obj' (number expected, got object of kind 22360)", obj, 1, obj(22360, 0))
    )lua");
}

// Each obj call makes a new userdata, so a and b are equal only through their metatable's
// comparison, and rawequal still tells them apart. The last line relies on title returning its own
// first argument.
TEST_F(ValuesTest, UserValuesCompareByPointerAndKindAndShowBoth)
{
    expectRuns(R"lua(
        local a, b = obj(22360, 1), obj(22360, 1)
        assert(a == b and rawequal(a, b) == false)
        assert(a ~= obj(22360, 2))
        assert(a ~= obj(22361, 1))       -- same pointer, other kind
        assert(a ~= io.stdout and a ~= 1)
        local text = tostring(a)
        assert(text:find('kind 22360', 1, true) and text:find('0x', 1, true), text)
        assert(type(a) == 'userdata' and getmetatable(a) == 'tovel object')
        assert(obj(22361, 0):title('x') == obj(22361, 0))
    )lua");
}

// Host index i is stored at Lua index i + 1, and a key text that reads as an integer is treated as
// such an index: '3' lands in t[4], '007' in t[8] and '-1' in t[0]. '1x' is no number and the
// twenty nines exceed 64 bits, so both stay string keys.
TEST_F(ValuesTest, ArraysTheHostMakesAreSequencesFromOne)
{
    expectRuns(R"lua(
        local p = pair(640, 480)
        assert(#p == 2 and p[1] == 640 and p[2] == 480 and p['0'] == nil)
        local l = list(4)
        assert(#l == 4 and l[1] == 0 and l[4] == 30)
        local seen = 0
        for i, v in ipairs(l) do seen = seen + 1; assert(v == 10 * (i - 1)) end
        assert(seen == 4 and #list(0) == 0)
        local t = put({}, 'name', 'x')
        assert(t.name == 'x')
        t = put({}, '3', 'y'); assert(t[4] == 'y')
        t = put({}, '-1', 'z'); assert(t[0] == 'z')
        t = put({}, '007', 'w'); assert(t[8] == 'w')
        t = put({}, '1x', 'v'); assert(t['1x'] == 'v')
        t = put({}, '', 'e'); assert(t[''] == 'e')
        t = put({}, '99999999999999999999', 'big'); assert(t['99999999999999999999'] == 'big')
        t = put({5}, '0', nil); assert(t[1] == nil)
    )lua");
}

// The same shift applies on reading: '0' gives t[1] and '-1' gives t[0]. The size covers the
// sequence alone, so {1, 2, 3, x = 5} counts 3.
TEST_F(ValuesTest, ArraysTheScriptPassesAreReadFromIndexZero)
{
    expectRuns(R"lua(
        assert(sum({1, 2, 3}) == 6 and sum({}) == 0)
        assert(size({1, 2, 3, x = 5}) == 3)
        assert(field({'a', 'b'}, '0') == 'a' and field({'a', 'b'}, '1') == 'b')
        assert(field({size = 12}, 'size') == 12)
        assert(field({[0] = 'zero'}, '-1') == 'zero')
        assert(field({}, 'missing') == nil)
        -- raw access: metamethods of the script's tables do not run
        local proxy = setmetatable({}, {__index = function() error('ran') end, __len = function() error('ran') end})
        assert(size(proxy) == 0 and field(proxy, '0') == nil)
        local parts = setmetatable({1, 2}, {__newindex = function() error('ran') end})
        assert(put(parts, '5', 6)[6] == 6)
    )lua");
}

TEST_F(ValuesTest, ValuesMadeBeforeAnyScriptExists)
{
    // Context 0 stands for no script, which tests something only while no module is loaded; the
    // fixture's TearDown has to have deleted those of earlier tests.
    ASSERT_EQ(tovel::engineCounts().modules, 0u);
    const api_value text = api_create_string(0, "free");
    const api_value list = api_create_array(0, 2);
    api_set_array_object2(0, list, 0, api_create_integer(0, 5));
    // The text "1" and the index 0 used above address neighbouring slots of one list, hence the
    // size of 2 below.
    api_set_array_object(0, list, "1",
                         api_create_user(0, &testprims::objects[3], nullptr, 0, testprims::kGrid));
    // The handles are still good here because no primitive and no api_call_func has ended since
    // they were made; either would release values.
    EXPECT_STREQ(api_get_string(0, text), "free");
    EXPECT_EQ(api_get_array_size(0, list), 2);
    EXPECT_EQ(api_get_integer(0, api_get_array_object2(0, list, 0)), 5);
    EXPECT_EQ(api_get_type(api_get_array_object(0, list, "1")), testprims::kGrid);
    EXPECT_EQ(api_get_ptr(0, api_get_array_object(0, list, "1")), &testprims::objects[3]);
}

TEST_F(ValuesTest, ValuesOfOneScriptPassedToAnotherAreCopied)
{
    ASSERT_EQ(run("function f() end remember('f')"), "");
    // Kept now, since the second script's own remember call overwrites savedContext.
    const api_context first = testprims::savedContext;
    char error[256];
    // Loaded by hand and not with run, which would delete the first script's module before parsing
    // this one.
    const api_module second = api_parse_file(writeScript(R"lua(
        function receive(s, l)
          assert(s == 'text' and #l == 2 and l[1] == obj(22364, 3) and l[2].deep[1] == 7, 'bad copy')
          received = true
        end
        function check() assert(received) end
        remember('receive')
    )lua")
                                                 .c_str(),
                                             error);
    ASSERT_NE(second, 0u) << error;
    ASSERT_EQ(api_exec_module(second, error), 1) << error;
    ASSERT_NE(testprims::savedContext, first);

    // Everything is made under the first script's context and then passed to a function of the
    // second. Lua sees host index 0 as l[1] and index 1 as l[2], which is what receive checks.
    const api_value list = api_create_array(first, 2);
    api_set_array_object2(first, list, 0,
                          api_create_user(first, &testprims::objects[3], nullptr, 0, testprims::kGrid));
    const api_value inner = api_create_array(first, 0);
    const api_value deep = api_create_array(first, 1);
    api_set_array_object2(first, deep, 0, api_create_integer(first, 7));
    api_set_array_object(first, inner, "deep", deep);
    api_set_array_object2(first, list, 1, inner);
    const api_value args[2] = {api_create_string(first, "text"), list};
    // No primitive is running, so this call releases every value made so far when it returns;
    // list, inner, deep and args must not be used after it.
    EXPECT_EQ(api_call_func(testprims::savedContext, testprims::savedFunction, 2, args), 1);
    // The script sets received only after its assert has passed, so check succeeds only if receive
    // ran to its end.
    EXPECT_EQ(
        api_call_func(testprims::savedContext, api_get_func(testprims::savedContext, "check"), 0, nullptr),
        1);
    // The fixture owns just the first module, so the test deletes this one itself.
    api_delete_module(second);
}

// With no primitive running there is no script to take an error. Each call must return its neutral
// result, such as 0, null or -1, and leave a message on standard error.
TEST_F(ValuesTest, FailuresOutsideAnyCallGoToStandardErrorNotToTheHost)
{
    ASSERT_EQ(run("function f() end remember('f')"), "");
    const api_context ctx = testprims::savedContext;
    // Capture starts after the script has loaded, so the output holds only what the calls below
    // print.
    testing::internal::CaptureStderr();
    EXPECT_EQ(api_create_integer(ctx + 0x10000, 1), 0u) << "stale context";
    EXPECT_EQ(api_get_user(ctx, api_create_integer(ctx, 1), testprims::kWindow), nullptr);
    EXPECT_EQ(api_get_array_size(ctx, api_create_integer(ctx, 7)), 0);
    EXPECT_EQ(api_get_integer(ctx, 0xDEADBEEF), 0);
    EXPECT_EQ(api_get_string(ctx, 0xDEADBEEF), nullptr);
    EXPECT_EQ(api_get_type(0xDEADBEEF), -1);
    EXPECT_EQ(api_is_integer(0), 0);
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("invalid context"), std::string::npos) << output;
    EXPECT_NE(output.find("object of kind 22360 expected, got number"), std::string::npos) << output;
    EXPECT_NE(output.find("table expected, got number"), std::string::npos) << output;
    EXPECT_NE(output.find("invalid value handle"), std::string::npos) << output;
}

// A table reached twice is copied once: sharing and cycles survive the copy,
// and a chain where every level holds the previous one twice (2^40 paths)
// passes at once.
TEST_F(ValuesTest, SharedTablesAndCyclesStaySoInAnotherScript)
{
    char error[256];
    // The receiver stays outside the fixture, because expectRuns loads the sending script into
    // module_. The sender never calls remember, so forward still finds this script's receive.
    const api_module receiver = api_parse_file(writeScript(R"lua(
        function receive(chain, cyclic)
          local levels = 0
          while chain[1] do
            assert(chain[1] == chain[2], 'sharing lost at level ' .. levels)
            chain = chain[1]
            levels = levels + 1
          end
          assert(levels == 40, 'levels ' .. levels)
          assert(cyclic.self == cyclic and cyclic.inner.outer == cyclic, 'cycle lost')
          assert(cyclic[cyclic] == 'key', 'table key lost')
          received = true
        end
        function check() assert(received) end
        remember('receive')
    )lua")
                                                   .c_str(),
                                               error);
    ASSERT_NE(receiver, 0u) << error;
    ASSERT_EQ(api_exec_module(receiver, error), 1) << error;

    // Forty rounds around one empty table give the 40 levels that receive counts. Forward runs as
    // a primitive of this script, so the copy is made in the middle of a call.
    expectRuns(R"lua(
        local chain = {}
        for _ = 1, 40 do chain = {chain, chain} end
        local cyclic = {inner = {}}
        cyclic.self = cyclic
        cyclic.inner.outer = cyclic
        cyclic[cyclic] = 'key'
        assert(forward(chain, cyclic) == 1)
    )lua");
    // Asks the receiver directly whether its asserts all passed, apart from the result that
    // forward gave the sender.
    EXPECT_EQ(
        api_call_func(testprims::savedContext, api_get_func(testprims::savedContext, "check"), 0, nullptr),
        1);
    api_delete_module(receiver);
}

// Nesting of distinct tables stays bounded (the copy recurses per level).
TEST_F(ValuesTest, TablesNestedTooDeeplyForAnotherScriptAreAScriptError)
{
    char error[256];
    const api_module receiver =
        api_parse_file(writeScript("function receive(t) end remember('receive')").c_str(), error);
    ASSERT_NE(receiver, 0u) << error;
    ASSERT_EQ(api_exec_module(receiver, error), 1) << error;
    // Capture has to begin before the script runs, since api_call_func prints the reason while
    // forward is still working.
    testing::internal::CaptureStderr();
    // Copying the arguments fails before receive is entered. Forward then returns 0 and the sender
    // carries on, so the script as a whole must still succeed.
    expectRuns(R"lua(
        local deep = {}
        for _ = 1, 1000 do deep = {deep} end
        assert(forward(deep) == 0)
    )lua");
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("nested too deeply"), std::string::npos) << output;
    api_delete_module(receiver);
}
