// Calls across the boundary: scripts calling primitives (the trampoline),
// the host calling script functions, and the errors of both.
#include "Engine.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tovel {

namespace {

constexpr int kInlineArguments = 8;

// A primitive call in progress: values made while it runs are released
// when it ends, however it ends.
class FrameScope {
public:
    FrameScope(Module *module, lua_State *L, const Primitive *primitive, int argc, int storeIndex)
        : module_(module)
    {
        Engine &e = engine();
        mark_ = e.values.size();
        e.frames.push_back(Frame{module, L, primitive, mark_, argc, storeIndex, true});
        ++module_->busy;
    }
    ~FrameScope()
    {
        Engine &e = engine();
        const Frame &frame = e.frames.back();
        releaseValues(mark_, frame.argsOnStack ? mark_ + static_cast<uint32_t>(frame.argc) : mark_);
        e.frames.pop_back();
        --module_->busy;
    }
    FrameScope(const FrameScope &) = delete;
    FrameScope &operator=(const FrameScope &) = delete;

private:
    Module *module_;
    uint32_t mark_;
};

// Gives the arguments handles and calls the primitive. Returns the number
// of results left on the stack.
int runPrimitive(lua_State *L, Module *module, const Primitive &primitive)
{
    Engine &e = engine();
    const int argc = lua_gettop(L);
    if (!lua_checkstack(L, 4))
        raise("stack overflow");
    api_value inlineArguments[kInlineArguments];
    std::vector<api_value> manyArguments;
    api_value *argv = inlineArguments;
    if (argc > kInlineArguments) {
        manyArguments.resize(static_cast<size_t>(argc));
        argv = manyArguments.data();
    }
    // The store stays just above the arguments while the primitive runs.
    lua_rawgeti(L, LUA_REGISTRYINDEX, module->storeRef);
    FrameScope frame(module, L, &primitive, argc, argc + 1);
    for (int i = 0; i < argc; ++i)
        argv[i] = e.values.add(module);

    if (primitive.kind != API_KIND_GLOBAL) {
        // A method needs its object: `local f = obj.method; f()` must not
        // hand the host something else.
        const UserBlock *self = argc > 0 ? toUser(module, L, 1) : nullptr;
        if (self == nullptr || self->kind != primitive.kind)
            raise("calling '" + primitive.name + "' on bad object (object of kind " +
                  std::to_string(primitive.kind) + " expected, got " +
                  (argc > 0 ? describe(module, L, 1) : std::string("no value")) + ")");
    }

    const api_value result = primitive.function(module->handle, argc, argv);
    if (result == 0)
        return 0;
    if (e.values.indexOf(result) == e.values.size())
        raise("'" + primitive.name + "' returned an invalid value");
    pushValue(module, L, result);
    return 1;
}

// Values made for an api_call_func go when it returns. With no primitive
// running that is every value made so far. Inside a primitive it is the
// values passed and all made after the first of them; the primitive's
// arguments and the values it made before stay until it returns.
void releaseAfterCall(int count, const api_value *values)
{
    Engine &e = engine();
    if (e.frames.empty()) {
        releaseValues(0);
        return;
    }
    const Frame &frame = e.frames.back();
    const uint32_t mark = frame.mark + static_cast<uint32_t>(frame.argc);
    uint32_t from = e.values.size();
    for (int i = 0; values != nullptr && i < count; ++i) {
        const uint32_t index = e.values.indexOf(values[i]);
        if (index >= mark && index < from)
            from = index;
    }
    releaseValues(from);
}

FunctionEntry *findFunction(api_function function)
{
    Engine &e = engine();
    const uint32_t slot = function & 0xFFFFFFu;
    if (slot == 0 || slot > e.functions.size())
        return nullptr;
    if (e.functionGenerations[slot - 1] != (function >> 24) || e.functions[slot - 1].module == nullptr)
        return nullptr;
    return &e.functions[slot - 1];
}

api_function newFunctionHandle(Module *module, int ref)
{
    Engine &e = engine();
    uint32_t index = 0;
    if (!e.freeFunctions.empty()) {
        index = e.freeFunctions.back();
        e.freeFunctions.pop_back();
    } else {
        if (e.functions.size() >= 0xFFFFFEu)
            return 0;
        index = static_cast<uint32_t>(e.functions.size());
        e.functions.push_back(FunctionEntry{nullptr, LUA_NOREF});
        e.functionGenerations.push_back(1);
    }
    e.functions[index] = FunctionEntry{module, ref};
    return (static_cast<uint32_t>(e.functionGenerations[index]) << 24) | (index + 1);
}

}  // namespace

int trampoline(lua_State *L)
{
    const auto *primitive = static_cast<const Primitive *>(lua_touserdata(L, lua_upvalueindex(1)));
    auto *module = static_cast<Module *>(lua_touserdata(L, lua_upvalueindex(2)));
    // Finalizers run while a script is unloaded; by then the host may be
    // half gone, so they cannot call it.
    if (module->closing)
        return luaL_error(L, "'%s' called while the script is unloaded", primitive->name.c_str());
    bool failed = false;
    std::string failure;
    int results = 0;
    try {
        results = runPrimitive(L, module, *primitive);
    } catch (const std::exception &error) {
        // Caught here, outside the primitive: its frames and the values it
        // made are gone before Lua unwinds further.
        failed = true;
        failure = error.what();
    }
    if (failed) {
        luaL_where(L, 1);
        lua_pushlstring(L, failure.data(), failure.size());
        lua_concat(L, 2);
        return lua_error(L);
    }
    return results;
}

int messageHandler(lua_State *L)
{
    const char *message = lua_tostring(L, 1);
    if (message == nullptr) {
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING)
            message = lua_tostring(L, -1);
        else
            message = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    // The error travels as {message, traceback}, so that the host's buffer
    // gets the message alone.
    lua_createtable(L, 2, 0);
    lua_pushstring(L, message);
    lua_rawseti(L, -2, 1);
    luaL_traceback(L, L, nullptr, 1);
    lua_rawseti(L, -2, 2);
    return 1;
}

void splitError(lua_State *L, int idx, std::string &message, std::string &traceback)
{
    idx = lua_absindex(L, idx);
    if (lua_type(L, idx) == LUA_TTABLE) {
        lua_rawgeti(L, idx, 1);
        lua_rawgeti(L, idx, 2);
        const char *text = lua_tostring(L, -2);
        const char *trace = lua_tostring(L, -1);
        message = text ? text : "";
        traceback = trace ? trace : "";
        lua_pop(L, 2);
        return;
    }
    const char *text = lua_tostring(L, idx);  // memory errors skip the handler
    message = text ? text : "unknown error";
    traceback.clear();
}

void copyMessage(char *buffer, const std::string &text)
{
    if (buffer == nullptr)
        return;
    constexpr size_t kLimit = 255;
    size_t length = std::min(text.size(), kLimit);
    if (length < text.size()) {
        // Do not split a UTF-8 character: back up to the start of the one cut.
        size_t cut = length;
        while (cut > 0 && length - cut < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        if ((static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80)
            length = cut;
    }
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

}  // namespace tovel

using namespace tovel;

void api_input_error(api_context)
{
    const Engine &e = engine();
    const std::string name = e.frames.empty() ? std::string("?") : e.frames.back().primitive->name;
    throw ScriptError("bad arguments to '" + name + "'");
}

void api_runtime_error(api_context, const char *text) { throw ScriptError(text ? text : "runtime error"); }

api_function api_get_func(api_context ctx, const char *name)
{
    return quiet<api_function>(0, [&]() -> api_function {
        Module *module = moduleOf(ctx);
        if (module == nullptr || name == nullptr)
            return 0;
        lua_State *L = workingThread(module);
        if (!lua_checkstack(L, 4))
            raise("stack overflow");
        StackGuard guard(L);
        // Raw lookup: a script's guard on undefined globals must not fire here.
        lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
        lua_pushstring(L, name);
        lua_rawget(L, -2);
        if (!lua_isfunction(L, -1))
            return 0;
        const void *identity = lua_topointer(L, -1);
        const auto known = module->functionHandles.find(identity);
        if (known != module->functionHandles.end())
            return known->second;
        const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
        const api_function handle = newFunctionHandle(module, ref);
        if (handle == 0) {
            luaL_unref(L, LUA_REGISTRYINDEX, ref);
            raise("too many script functions");
        }
        module->functionHandles.emplace(identity, handle);
        return handle;
    });
}

int api_call_func(api_context, api_function function, int count, const api_value *values)
{
    Engine &e = engine();
    const FunctionEntry *entry = findFunction(function);
    if (entry == nullptr || entry->module->deleteRequested) {
        reportToStandardError("call of a function that does not exist");
        releaseAfterCall(count, values);
        return 0;
    }
    Module *module = entry->module;
    const int ref = entry->ref;
    lua_State *L = workingThread(module);
    if (count < 0 || (count > 0 && values == nullptr) || !lua_checkstack(L, count + 3)) {
        reportToStandardError("bad argument list for a script function");
        releaseAfterCall(count, values);
        return 0;
    }
    spillArguments();
    const int base = lua_gettop(L);
    lua_pushcfunction(L, messageHandler);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    try {
        for (int i = 0; i < count; ++i)
            pushValue(module, L, values[i]);
    } catch (const ScriptError &error) {
        lua_settop(L, base);
        reportToStandardError(error.what());
        releaseAfterCall(count, values);
        return 0;
    }
    e.lastModule = module;
    refreshStepBudget(module);
    ++module->busy;
    const int status = lua_pcall(L, count, 0, base + 1);
    --module->busy;
    if (status != LUA_OK) {
        std::string message, traceback;
        splitError(L, -1, message, traceback);
        std::fprintf(stderr, "%s\n%s\n", message.c_str(), traceback.c_str());
    }
    lua_settop(L, base);
    releaseAfterCall(count, values);
    finishPendingDelete(module);
    return status == LUA_OK ? 1 : 0;
}
