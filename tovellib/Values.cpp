// Values: reading, making and storing them, and arrays. Arrays are read and
// written raw, so no script metamethod runs inside a host call.
#include "Engine.h"

#include <climits>
#include <string>

namespace tovel {

namespace {

// The outermost table is at depth 0, so 64 levels of nested tables copy and the 65th raises.
constexpr int kMaxCopyDepth = 64;
// Limits what is allocated up front; a table still grows past this as entries are set.
constexpr int kMaxArrayHint = 1 << 16;

// The value behind a handle, pushed onto its module's working thread for
// the life of the object.
class Loaded {
public:
    // Leaves module null both for handle 0 and for a handle that does not resolve. Callers that
    // want different messages for the two test value themselves.
    explicit Loaded(api_value value)
    {
        uint32_t key = 0;
        if (value == 0 || !engine().values.resolve(value, module, key)) {
            // A null module is the mark of "nothing loaded" that the methods below test, so
            // whatever resolve left there is cleared.
            module = nullptr;
            return;
        }
        L = workingThread(module);
        // Raising here leaves the object unconstructed, so the destructor does not run with top_
        // still at 0. Nothing has been pushed yet.
        if (!lua_checkstack(L, 6))
            raise("stack overflow");
        // Taken before the push, so that the destructor removes the value together with all that
        // was pushed above it.
        top_ = lua_gettop(L);
        pushEntry(module, key - 1, L);
        index = top_ + 1;
    }
    // Restores the height seen at construction, so a caller may leave keys and results above the
    // value, even when an exception ends the call. Two of these on one thread must therefore end
    // in reverse order.
    ~Loaded()
    {
        if (module)
            lua_settop(L, top_);
    }
    // A copy would cut the stack a second time, possibly below values pushed since.
    Loaded(const Loaded &) = delete;
    Loaded &operator=(const Loaded &) = delete;

    explicit operator bool() const { return module != nullptr; }
    int type() const { return module ? lua_type(L, index) : LUA_TNONE; }
    const UserBlock *user() const { return module ? toUser(module, L, index) : nullptr; }
    std::string description() const { return module ? describe(module, L, index) : "no value"; }

    Module *module = nullptr;
    lua_State *L = nullptr;
    // Counted from the bottom of the stack, so it stays right while callers push keys and values
    // above it.
    int index = 0;

private:
    int top_ = 0;
};

// "bad argument #2 to 'size' (number expected, got string)": names the
// argument when the value is one that the running primitive received.
[[noreturn]] void raiseValue(api_value value, const std::string &detail)
{
    const Engine &e = engine();
    if (e.frames.empty())
        raise("bad value (" + detail + ")");
    const Frame &frame = e.frames.back();
    const std::string &name = frame.primitive->name;
    const uint32_t index = e.values.indexOf(value);
    // The arguments of the running primitive hold argc consecutive indices starting at mark. A
    // value outside that range was not an argument and gets the general message at the end.
    if (index >= frame.mark && index < frame.mark + static_cast<uint32_t>(frame.argc)) {
        const uint32_t position = index - frame.mark;
        const bool method = frame.primitive->kind != API_KIND_GLOBAL;
        if (method && position == 0)
            raise("calling '" + name + "' on bad object (" + detail + ")");
        // With mark 10, the value at index 11 has position 1. In a global function that is
        // argument #2; in a method position 0 is the object, so it is argument #1.
        const uint32_t number = method ? position : position + 1;
        raise("bad argument #" + std::to_string(number) + " to '" + name + "' (" + detail + ")");
    }
    raise("bad value in '" + name + "' (" + detail + ")");
}

// Returns its own argument so that a check can be chained, as in need(loaded).type(). Handle 0
// fails here as well, so the getters call it just for non-zero handles and let 0 reach the "got no
// value" message.
const Loaded &need(const Loaded &loaded)
{
    if (!loaded)
        raise("invalid value handle");
    return loaded;
}

void needTable(api_value value, const Loaded &loaded)
{
    if (need(loaded).type() != LUA_TTABLE)
        raiseValue(value, "table expected, got " + loaded.description());
}

// A key text that is a decimal integer k stands for the script key k + 1.
bool decimalKey(const char *text, lua_Integer &key)
{
    // "0" gives 1, "-1" gives 0 and "007" gives 8, while "+5", "1.5" and " 5" are left as string
    // keys. The key is written on success alone.
    const char *p = text;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    // Catches both the empty text and a lone "-".
    if (*p == '\0')
        return false;
    unsigned long long magnitude = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        magnitude = magnitude * 10 + static_cast<unsigned>(*p - '0');
        if (magnitude > static_cast<unsigned long long>(LLONG_MAX))
            return false;
    }
    const auto k = static_cast<lua_Integer>(magnitude);
    // Adding 1 to LLONG_MAX would overflow, so that text stays a string key. A negative k moves
    // toward zero and always fits.
    if (!negative && k == LLONG_MAX)
        return false;
    key = negative ? -k + 1 : k + 1;
    return true;
}

// Pushes exactly one value. Reading and writing by text key both go through here, so they agree on
// which entry a text names: "3" is the integer key 4, "name" a string key.
void pushKey(lua_State *L, const char *key)
{
    lua_Integer number = 0;
    if (decimalKey(key, number))
        lua_pushinteger(L, number);
    else
        lua_pushstring(L, key);
}

// Leaves result untouched on failure. The range test must precede the cast, since converting an
// out-of-range double is undefined; the upper bound is excluded because 2^63 is a valid double but
// one more than the largest int64_t.
bool toInteger(double number, int64_t &result)
{
    // The range of int64_t is [-2^63, 2^63); NaN fails both tests.
    if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0))
        return false;
    result = static_cast<int64_t>(number);  // toward zero
    return true;
}

// Copies the value at idx of from (a thread of source) onto to (a thread
// of target). Only plain data crosses between scripts. memo (an index on
// to) maps each source table already copied to its copy, so a table
// reached twice is copied once: shared sub-tables stay shared, cycles stay
// cycles, and the cost grows with the number of distinct tables. depth
// bounds only the nesting of distinct tables (the C stack).
void copyValue(const Module *source, lua_State *from, int idx, Module *target, lua_State *to, int memo,
               int depth)
{
    // A normal return leaves one new value on to and from as it was. Space is requested at each
    // level of the recursion, because each nested table keeps its own entries on both stacks.
    if (!lua_checkstack(to, 6) || !lua_checkstack(from, 4))
        raise("stack overflow");
    // The recursive calls pass -1 and -2, which would point elsewhere once lua_next pushes onto
    // from.
    idx = lua_absindex(from, idx);
    switch (lua_type(from, idx)) {
    case LUA_TNIL:
    case LUA_TNONE:
        lua_pushnil(to);
        return;
    case LUA_TBOOLEAN:
        lua_pushboolean(to, lua_toboolean(from, idx));
        return;
    case LUA_TNUMBER:
        // Keeps the two number subtypes apart: 3 arrives as an integer and 3.0 as a float.
        if (lua_isinteger(from, idx))
            lua_pushinteger(to, lua_tointeger(from, idx));
        else
            lua_pushnumber(to, lua_tonumber(from, idx));
        return;
    case LUA_TSTRING: {
        size_t length = 0;
        // Copied by length, so zero bytes survive. The value is already a string, so nothing is
        // converted in place; converting a number key that way would upset the lua_next loop of
        // the caller.
        const char *bytes = lua_tolstring(from, idx, &length);
        lua_pushlstring(to, bytes, length);
        return;
    }
    case LUA_TTABLE: {
        // The source tables stay reachable from the value being copied
        // until the copy ends, so their addresses identify them meanwhile.
        const void *identity = lua_topointer(from, idx);
        // On a hit the finished or still growing copy is already on top of to and serves as the
        // result.
        if (lua_rawgetp(to, memo, identity) != LUA_TNIL)
            return;
        lua_pop(to, 1);
        if (depth >= kMaxCopyDepth)
            raise("table nested too deeply to pass to another script");
        // The copy gets no metatable.
        lua_newtable(to);
        lua_pushvalue(to, -1);
        // Recorded before the contents are copied. For t.self = t the inner visit then finds this
        // copy, where otherwise it would recurse until the depth limit.
        lua_rawsetp(to, memo, identity);
        lua_pushnil(from);
        while (lua_next(from, idx) != 0) {
            copyValue(source, from, -2, target, to, memo, depth + 1);
            // The key's copy left from unchanged, so -1 is still the value. On to, the stack is
            // now table, key, value, as lua_rawset expects.
            copyValue(source, from, -1, target, to, memo, depth + 1);
            lua_rawset(to, -3);
            // Drops the value but keeps the key, which lua_next needs to find the next entry.
            lua_pop(from, 1);
        }
        return;
    }
    default:
        if (const UserBlock *block = toUser(source, from, idx)) {
            // The receiving script gets a user value with the same host pointer and kind; what the
            // pointer refers to is not duplicated.
            pushUser(target, to, block->pointer, block->kind);
            return;
        }
        raise(std::string("cannot pass a ") + luaL_typename(from, idx) + " value to another script");
    }
}

// A copy into another script runs as a protected call on the receiving
// thread: running out of memory there (which a receiving script that is not
// running has no handler for) becomes an error of this copy.
struct CopyJob {
    const Module *source;
    lua_State *from;
    int index;
    Module *target;
    std::string error;
};

int copyProtected(lua_State *L)
{
    // Must be read before the stack is cleared, since clearing it makes index 1 free for the memo.
    auto *job = static_cast<CopyJob *>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    lua_newtable(L);  // the memo, at index 1
    try {
        // A ScriptError is stopped here and carried out as text, so that it does not travel
        // through lua_pcall.
        copyValue(job->source, job->from, job->index, job->target, L, 1, 0);
    } catch (const ScriptError &error) {
        job->error = error.what();
        // Failure also yields one result, so pushValue finds one value to pop whichever way the
        // copy failed.
        lua_pushnil(L);
    }
    return 1;
}

}  // namespace

std::string describe(const Module *module, lua_State *L, int idx)
{
    if (const UserBlock *block = toUser(module, L, idx))
        return "object of kind " + std::to_string(block->kind);
    return luaL_typename(L, idx);
}

// Pops the value on top of L and returns the handle under which it is kept. A nil is stored like
// any other value and gets a handle too.
api_value storeValue(Module *module, lua_State *L)
{
    Engine &e = engine();
    const api_value handle = e.values.add(module);
    // The low 24 bits of a handle are its key in the module's store table.
    const auto key = static_cast<lua_Integer>(handle & 0xFFFFFFu);
    // The running frame has the store table on its own stack. storeIndex is a position on that one
    // thread, so both module and L must match; otherwise the table is fetched from the registry.
    if (!e.frames.empty() && e.frames.back().module == module && e.frames.back().L == L) {
        lua_rawseti(L, e.frames.back().storeIndex, key);
        return handle;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, module->storeRef);
    // Turns value, store into store, value, so that lua_rawseti can pop the value and leave the
    // store to be popped after it.
    lua_rotate(L, -2, 1);
    lua_rawseti(L, -2, key);
    lua_pop(L, 1);
    return handle;
}

// Pushes one value onto L or raises. Handle 0 becomes nil, so storing 0 in an array removes the
// entry.
void pushValue(Module *target, lua_State *L, api_value value)
{
    if (value == 0) {
        lua_pushnil(L);
        return;
    }
    Module *source = nullptr;
    uint32_t key = 0;
    if (!engine().values.resolve(value, source, key))
        raise("invalid value handle");
    if (!lua_checkstack(L, 4))
        raise("stack overflow");
    // Within one script a table is passed by reference and later changes are seen by both sides;
    // across scripts the receiver gets a separate copy.
    if (source == target) {
        pushEntry(target, key - 1, L);
        return;
    }
    // Also tidies the source thread: a copy that fails midway leaves lua_next keys and values
    // there, and this object's destructor removes them.
    const Loaded loaded(value);
    CopyJob job{loaded.module, loaded.L, loaded.index, target, {}};
    lua_pushcfunction(L, copyProtected);
    lua_pushlightuserdata(L, &job);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
        // The text belongs to Lua and is copied into job.error before the pop below lets go of it.
        // An error object that is no string gives null, hence the fallback text.
        const char *text = lua_tostring(L, -1);
        job.error = text ? text : "cannot pass the value to another script";
    }
    if (!job.error.empty()) {
        lua_pop(L, 1);
        raise(job.error);
    }
}

}  // namespace tovel

using namespace tovel;

void *api_get_user(api_context, api_value value, int kind)
{
    return raising<void *>(nullptr, [&]() -> void * {
        Loaded loaded(value);
        const UserBlock *block = loaded.user();
        if (block && block->kind == kind)
            return block->pointer;
        // A non-zero handle that does not resolve is reported as invalid, while 0 goes on to the
        // message ending in "got no value". The other getters follow the same order.
        if (value != 0)
            need(loaded);
        raiseValue(value,
                   "object of kind " + std::to_string(kind) + " expected, got " + loaded.description());
    });
}

void *api_get_ptr(api_context, api_value value)
{
    return raising<void *>(nullptr, [&]() -> void * {
        Loaded loaded(value);
        if (const UserBlock *block = loaded.user())
            return block->pointer;
        // Numbers are refused, not converted. The bytes are Lua's own, so the host must not write
        // to them despite the non-const pointer.
        if (loaded.type() == LUA_TSTRING)
            return const_cast<char *>(lua_tostring(loaded.L, loaded.index));
        if (value != 0)
            need(loaded);
        raiseValue(value, "string or object expected, got " + loaded.description());
    });
}

int api_get_type(api_value value)
{
    return quiet<int>(-1, [&]() -> int {
        const Loaded loaded(value);
        const UserBlock *block = loaded.user();
        return block ? block->kind : -1;
    });
}

int64_t api_get_integer(api_context, api_value value)
{
    return raising<int64_t>(0, [&]() -> int64_t {
        Loaded loaded(value);
        const int type = loaded.type();
        if (type == LUA_TNUMBER || type == LUA_TSTRING) {
            int exact = 0;
            // Tried first so that large integers do not pass through a double, which would turn
            // 9007199254740993 into 9007199254740992. Text such as "10" converts here too.
            const lua_Integer integer = lua_tointegerx(loaded.L, loaded.index, &exact);
            if (exact)
                return integer;
            int isNumber = 0;
            const lua_Number number = lua_tonumberx(loaded.L, loaded.index, &isNumber);
            int64_t result = 0;
            // Reached by values with no exact integer: 3.7 and "3.7" give 3, and 1e300 raises.
            // Text such as "abc" is no number and falls through to "number expected, got string".
            if (isNumber) {
                if (toInteger(number, result))
                    return result;
                raiseValue(value, "number has no integer representation");
            }
        }
        if (type == LUA_TBOOLEAN)
            return lua_toboolean(loaded.L, loaded.index);
        if (value != 0)
            need(loaded);
        raiseValue(value, "number expected, got " + loaded.description());
    });
}

double api_get_number(api_context, api_value value)
{
    return raising<double>(0.0, [&]() -> double {
        Loaded loaded(value);
        const int type = loaded.type();
        if (type == LUA_TNUMBER || type == LUA_TSTRING) {
            int isNumber = 0;
            const lua_Number number = lua_tonumberx(loaded.L, loaded.index, &isNumber);
            // Integers beyond 2^53 may be rounded to the nearest double.
            if (isNumber)
                return number;
        }
        if (type == LUA_TBOOLEAN)
            return lua_toboolean(loaded.L, loaded.index);
        if (value != 0)
            need(loaded);
        raiseValue(value, "number expected, got " + loaded.description());
    });
}

const char *api_get_string(api_context, api_value value)
{
    return quiet<const char *>(nullptr, [&]() -> const char * {
        Loaded loaded(value);
        // The store keeps the string alive as long as the value lives.
        return loaded.type() == LUA_TSTRING ? lua_tostring(loaded.L, loaded.index) : nullptr;
    });
}

int api_is_integer(api_value value)
{
    return quiet<int>(0, [&]() -> int {
        Loaded loaded(value);
        // The string "3" gives 0 here although api_get_integer accepts it.
        if (loaded.type() != LUA_TNUMBER)
            return 0;
        if (lua_isinteger(loaded.L, loaded.index))
            return 1;
        int64_t integer = 0;
        const lua_Number number = lua_tonumber(loaded.L, loaded.index);
        // Truncates and compares: 3.0 matches 3, 3.5 does not, and 1e300 already fails the range
        // test.
        return toInteger(number, integer) && static_cast<lua_Number>(integer) == number;
    });
}

int api_is_string(api_value value)
{
    return quiet<int>(0, [&]() -> int {
        Loaded loaded(value);
        return loaded.type() == LUA_TSTRING;
    });
}

int api_get_array_size(api_context, api_value array)
{
    return raising<int>(0, [&]() -> int {
        Loaded loaded(array);
        // A string's length is its byte count, as # gives it to scripts.
        if (need(loaded).type() != LUA_TSTRING)
            needTable(array, loaded);
        const lua_Unsigned length = lua_rawlen(loaded.L, loaded.index);
        // The result is an int, so a longer length is reported as INT_MAX rather than wrapped.
        return length > static_cast<lua_Unsigned>(INT_MAX) ? INT_MAX : static_cast<int>(length);
    });
}

api_value api_get_array_object(api_context, api_value array, const char *key)
{
    return raising<api_value>(0, [&]() -> api_value {
        Loaded loaded(array);
        needTable(array, loaded);
        if (key == nullptr)
            raiseValue(array, "no key given");
        pushKey(loaded.L, key);
        lua_rawget(loaded.L, loaded.index);
        // An absent key is stored as nil like any other result, so the host learns of it from the
        // value, not from a test here.
        return storeValue(loaded.module, loaded.L);
    });
}

api_value api_get_array_object2(api_context, api_value array, int index)
{
    return raising<api_value>(0, [&]() -> api_value {
        Loaded loaded(array);
        needTable(array, loaded);
        // Widened before adding 1, so INT_MAX does not overflow. Index -1 reads script key 0.
        lua_rawgeti(loaded.L, loaded.index, static_cast<lua_Integer>(index) + 1);
        return storeValue(loaded.module, loaded.L);
    });
}

namespace {
// Runs body with the module and thread where a new value is made.
template <class Body> api_value create(api_context ctx, Body &&body)
{
    return quiet<api_value>(0, [&]() -> api_value {
        Module *module = moduleForCreate(ctx);
        if (module == nullptr)
            raise("invalid context");
        lua_State *L = workingThread(module);
        if (!lua_checkstack(L, 6))
            raise("stack overflow");
        StackGuard guard(L);
        body(module, L);
        return storeValue(module, L);
    });
}
}  // namespace

api_value api_create_integer(api_context ctx, int64_t value)
{
    return create(ctx, [&](Module *, lua_State *L) { lua_pushinteger(L, value); });
}

api_value api_create_string(api_context ctx, const char *text)
{
    // A null text makes an empty string, and text ends at its first zero byte.
    return create(ctx, [&](Module *, lua_State *L) { lua_pushstring(L, text ? text : ""); });
}

api_value api_create_user(api_context ctx, void *pointer, void *, int, int kind)
{
    return create(ctx, [&](Module *module, lua_State *L) { pushUser(module, L, pointer, kind); });
}

api_value api_create_array(api_context ctx, int expected_count)
{
    // A negative count becomes 0 and 1000000 becomes 65536; it affects allocation, not how many
    // entries the array may hold.
    const int hint =
        expected_count < 0 ? 0 : (expected_count > kMaxArrayHint ? kMaxArrayHint : expected_count);
    return create(ctx, [&](Module *, lua_State *L) { lua_createtable(L, hint, 0); });
}

void api_set_array_object(api_context, api_value array, const char *key, api_value value)
{
    raising<int>(0, [&]() -> int {
        Loaded loaded(array);
        needTable(array, loaded);
        if (key == nullptr)
            raiseValue(array, "no key given");
        // The key goes first because lua_rawset expects it below the value. If pushValue then
        // raises, the destructor of loaded removes the key.
        pushKey(loaded.L, key);
        pushValue(loaded.module, loaded.L, value);
        lua_rawset(loaded.L, loaded.index);
        return 0;
    });
}

void api_set_array_object2(api_context, api_value array, int index, api_value value)
{
    raising<int>(0, [&]() -> int {
        Loaded loaded(array);
        needTable(array, loaded);
        // A value from another script is copied into the array's script here, before the array is
        // touched, so a failed copy leaves the array unchanged.
        pushValue(loaded.module, loaded.L, value);
        lua_rawseti(loaded.L, loaded.index, static_cast<lua_Integer>(index) + 1);
        return 0;
    });
}
