// Modules: a Lua state per script with the standard libraries, every
// registered primitive (global functions for kind 0, methods of the kind's
// metatable otherwise) and the user values of each kind.
#include "Diagnostics.h"
#include "Engine.h"

#include <cstdlib>

#include <string>

namespace tovel {

namespace {

// One set of limits for the whole engine, made on first use. newLuaState copies the memory limit
// into each new module, so changing it later leaves existing modules as they are.
ScriptLimits &scriptLimits()
{
    static ScriptLimits limits;
    return limits;
}

// __index of a kind's user values: the kind's primitives, and a clear
// error for anything else.
int indexMethod(lua_State *L)
{
    // Upvalue 1 is the kind's methods table and upvalue 2 the kind number. The table is shared by
    // all objects of the kind, so a primitive installed later is found through objects that
    // already exist.
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1))
        return 1;
    const auto kind = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
    if (lua_type(L, 2) == LUA_TSTRING)
        return luaL_error(L, "object of kind %d has no method '%s'", kind, lua_tostring(L, 2));
    return luaL_error(L, "object of kind %d has no field of type %s", kind, luaL_typename(L, 2));
}

// Two wraps of the same pointer and kind are the same object.
int equalUsers(lua_State *L)
{
    const auto *module = static_cast<const Module *>(lua_touserdata(L, lua_upvalueindex(1)));
    const UserBlock *a = toUser(module, L, 1);
    const UserBlock *b = toUser(module, L, 2);
    // A value that is not one of this module's objects makes toUser return null, and the
    // comparison is then false instead of an error.
    lua_pushboolean(L, a && b && a->pointer == b->pointer && a->kind == b->kind);
    return 1;
}

int userToString(lua_State *L)
{
    const auto *module = static_cast<const Module *>(lua_touserdata(L, lua_upvalueindex(1)));
    const UserBlock *block = toUser(module, L, 1);
    if (block == nullptr)
        return luaL_error(L, "object expected");
    lua_pushfstring(L, "object of kind %d at %p", block->kind, block->pointer);
    return 1;
}

// Returns the kind's registry references, building both tables on first use. The stack of L ends
// as it began, because the two luaL_ref calls pop the metatable and then the methods table.
Module::Kind ensureKind(Module *module, lua_State *L, int kind)
{
    auto found = module->kinds.find(kind);
    if (found != module->kinds.end())
        return found->second;
    if (!lua_checkstack(L, 6))
        raise("stack overflow");
    lua_newtable(L);  // the kind's methods
    lua_newtable(L);  // its metatable
    lua_pushvalue(L, -2);
    lua_pushinteger(L, kind);
    lua_pushcclosure(L, indexMethod, 2);
    lua_setfield(L, -2, "__index");
    lua_pushlightuserdata(L, module);
    lua_pushcclosure(L, equalUsers, 1);
    lua_setfield(L, -2, "__eq");
    lua_pushlightuserdata(L, module);
    lua_pushcclosure(L, userToString, 1);
    lua_setfield(L, -2, "__tostring");
    // Scripts cannot reach or change the shared metatable.
    lua_pushliteral(L, "tovel object");
    lua_setfield(L, -2, "__metatable");
    Module::Kind entry{};
    // Taken before luaL_ref pops the table. The reference keeps the metatable alive, so this
    // address cannot pass to another table while the module lives, and toUser can compare by it.
    entry.metatable = lua_topointer(L, -1);
    entry.metatableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    entry.methodsRef = luaL_ref(L, LUA_REGISTRYINDEX);
    // A finalizer run by the allocations above may have made the kind already.
    return module->kinds.emplace(kind, entry).first->second;
}

// Runs under the lua_pcall in newModule, so a Lua error during setup comes back there as a status.
// The module arrives as a light userdata argument.
int setUpModule(lua_State *L)
{
    auto *module = static_cast<Module *>(lua_touserdata(L, 1));
    luaL_openlibs(L);
    lua_newtable(L);
    module->storeRef = luaL_ref(L, LUA_REGISTRYINDEX);
    // Primitives go in by order of registration, so of two with the same name and kind the later
    // one stays.
    for (const auto &primitive : primitives())
        installPrimitive(module, L, *primitive);
    return 0;
}

int loadChunk(lua_State *L)
{
    const auto *path = static_cast<const char *>(lua_touserdata(L, 1));
    // Text only: a precompiled chunk is not checked by Lua and could crash it.
    if (luaL_loadfilex(L, path, "t") != LUA_OK)
        return lua_error(L);
    return 1;
}

// Takes ownership and gives the module the first empty slot. Slot 2 in generation 1 gives handle
// 0x00010003. On 0 nothing was registered, and the module is closed as the parameter goes away.
api_module registerModule(std::unique_ptr<Module> module)
{
    Engine &e = engine();
    size_t slot = 0;
    while (slot < e.modules.size() && e.modules[slot])
        ++slot;
    const size_t bound = scriptLimits().modules;
    // The slot number + 1 has to fit in the low 16 bits, so 65534 is the last usable slot. A bound
    // of 0 leaves only that limit.
    if (slot >= 0xFFFFu || (bound != 0 && slot >= bound))
        return 0;
    if (slot == e.modules.size()) {
        e.modules.emplace_back();
        e.moduleGenerations.push_back(1);
    }
    module->handle =
        (static_cast<uint32_t>(e.moduleGenerations[slot]) << 16) | static_cast<uint32_t>(slot + 1);
    // Must come before the move, which leaves module null.
    e.lastModule = module.get();
    e.modules[slot] = std::move(module);
    return e.modules[slot]->handle;
}

}  // namespace

// Binds a C closure of trampoline under the primitive's name, with the primitive and the module as
// its upvalues. The raw set runs no metamethod and replaces an earlier entry of that name.
void installPrimitive(Module *module, lua_State *L, const Primitive &primitive)
{
    if (!lua_checkstack(L, 4))
        raise("stack overflow");
    if (primitive.kind == API_KIND_GLOBAL) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    } else {
        const Module::Kind kind = ensureKind(module, L, primitive.kind);
        lua_rawgeti(L, LUA_REGISTRYINDEX, kind.methodsRef);
    }
    lua_pushstring(L, primitive.name.c_str());
    // The closure keeps this address, so the primitive must outlive the module and stay where it
    // is.
    lua_pushlightuserdata(L, const_cast<Primitive *>(&primitive));
    lua_pushlightuserdata(L, module);
    lua_pushcclosure(L, trampoline, 2);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void pushKindMetatable(Module *module, lua_State *L, int kind)
{
    const Module::Kind entry = ensureKind(module, L, kind);
    lua_rawgeti(L, LUA_REGISTRYINDEX, entry.metatableRef);
}

const UserBlock *toUser(const Module *module, lua_State *L, int idx)
{
    // The size check comes first because block->kind is read below, before the metatable has shown
    // whose userdata this is.
    if (lua_type(L, idx) != LUA_TUSERDATA || lua_rawlen(L, idx) != sizeof(UserBlock))
        return nullptr;
    const auto *block = static_cast<const UserBlock *>(lua_touserdata(L, idx));
    const auto kind = module->kinds.find(block->kind);
    if (kind == module->kinds.end() || !lua_getmetatable(L, idx))
        return nullptr;
    // Each kind has its own metatable in each module, so equal addresses confirm both the kind and
    // the module.
    const bool ours = lua_topointer(L, -1) == kind->second.metatable;
    lua_pop(L, 1);
    return ours ? block : nullptr;
}

void pushUser(Module *module, lua_State *L, void *pointer, int kind)
{
    if (pointer == nullptr) {
        lua_pushnil(L);  // nothing to wrap: the script sees nil
        return;
    }
    if (!lua_checkstack(L, 3))
        raise("stack overflow");
    pushKindMetatable(module, L, kind);
    auto *block = static_cast<UserBlock *>(lua_newuserdatauv(L, sizeof(UserBlock), 0));
    block->pointer = pointer;
    block->kind = kind;
    // Puts the metatable back on top, where lua_setmetatable expects it. The block is filled in by
    // then, so no metamethod sees it half made.
    lua_rotate(L, -2, 1);
    lua_setmetatable(L, -2);
}

void setScriptLimits(const ScriptLimits &limits) { scriptLimits() = limits; }

namespace {

// The allocator of a module with a memory limit: refuses to grow past it,
// which Lua reports as a memory error.
void *limitedAllocate(void *ud, void *block, size_t oldSize, size_t newSize)
{
    auto *module = static_cast<Module *>(ud);
    // For a new block Lua passes a type code in oldSize, not a byte count, so it must not enter
    // the sum.
    const size_t held = block ? oldSize : 0;
    if (newSize == 0) {
        std::free(block);
        module->memoryUsed -= held;
        return nullptr;
    }
    // With a limit of 1000 and 900 used, growing a block from 100 to 200 bytes passes and to 250
    // is refused. Shrinking skips the test, where the unsigned subtraction would wrap around.
    if (newSize > held && newSize - held > module->memoryLimit - module->memoryUsed)
        return nullptr;
    void *grown = std::realloc(block, newSize);
    if (grown == nullptr)
        return nullptr;
    // Counted only once realloc has succeeded; on failure the old block is still held and the sum
    // still right.
    module->memoryUsed = module->memoryUsed - held + newSize;
    return grown;
}

constexpr int kStepsPerHook = 1000;

// Counts instructions; past the limit every instruction raises, so that a
// script catching the error cannot keep running.
void stepHook(lua_State *L, lua_Debug *)
{
    void *ud = nullptr;
    // The allocator's user data is the module when newLuaState installed limitedAllocate, which is
    // how the hook finds its budget.
    lua_getallocf(L, &ud);
    auto *module = static_cast<Module *>(ud);
    if (module == nullptr || !module->stepLimited)
        return;
    // The hook count is 1000 at first and 1 after the limit. A budget of 2500 goes to 1500, 500
    // and -500, so the error comes at 3000 instructions.
    module->stepsLeft -= lua_gethookcount(L);
    if (module->stepsLeft > 0)
        return;
    lua_sethook(L, stepHook, LUA_MASKCOUNT, 1);
    luaL_error(L, "script ran too long");
}

}  // namespace

// Call it before raising busy, as api_exec_module does: with busy above 0 it returns at once, so a
// nested call cannot refill the budget of a script that is already running.
void refreshStepBudget(Module *module)
{
    if (!module->stepLimited || module->busy > 0)
        return;
    module->stepsLeft = static_cast<long long>(scriptLimits().instructions);
    // Set again each time because stepHook drops the count to 1 when the budget runs out.
    lua_sethook(module->L, stepHook, LUA_MASKCOUNT, kStepsPerHook);
}

namespace {

lua_State *newLuaState(Module &module)
{
    const ScriptLimits &limits = scriptLimits();
    if (limits.memoryBytes == 0 && limits.instructions == 0)
        return luaL_newstate();
    // With only a step limit the memory limit becomes the largest size_t. The allocator is still
    // needed then, since it leads stepHook to the module.
    module.memoryLimit = limits.memoryBytes ? limits.memoryBytes : static_cast<size_t>(-1);
    module.stepLimited = limits.instructions != 0;
    // Lua keeps this address for the life of the state, so the module must not move; newModule
    // therefore makes it on the heap first.
    return lua_newstate(limitedAllocate, &module);
}

}  // namespace

std::unique_ptr<Module> newModule(std::string &error)
{
    auto module = std::make_unique<Module>();
    module->L = newLuaState(*module);
    if (module->L == nullptr) {
        error = "not enough memory";
        return nullptr;
    }
    refreshStepBudget(module.get());
    lua_pushcfunction(module->L, setUpModule);
    lua_pushlightuserdata(module->L, module.get());
    if (lua_pcall(module->L, 1, 0, 0) != LUA_OK) {
        const char *text = lua_tostring(module->L, -1);
        // The text belongs to the Lua state, so it is copied before the return destroys the module
        // and closes that state.
        error = text ? text : "cannot set up the script engine";
        return nullptr;
    }
    return module;
}

// Needs a registered module that is not running: the slot comes from its handle, and the detached
// state's 0 has none. The module pointer is dangling afterwards.
void destroyModule(Module *module)
{
    Engine &e = engine();
    // Handles go stale before the state is closed, so finalizers run by lua_close can no longer
    // resolve the module, its values or its functions.
    e.values.forgetModule(module);
    for (size_t i = 0; i < e.functions.size(); ++i) {
        if (e.functions[i].module != module)
            continue;
        e.functions[i].module = nullptr;
        ++e.functionGenerations[i];
        e.freeFunctions.push_back(static_cast<uint32_t>(i));
    }
    const size_t slot = (module->handle & 0xFFFFu) - 1;
    // Generation 0 is skipped: 65535 is followed by 1.
    if (++e.moduleGenerations[slot] == 0)
        e.moduleGenerations[slot] = 1;
    module->close();
    // Empties the slot so that the search below cannot pick this module again. The object itself
    // lives until the function returns.
    std::unique_ptr<Module> gone = std::move(e.modules[slot]);
    if (e.lastModule == module) {
        e.lastModule = nullptr;
        for (auto it = e.modules.rbegin(); it != e.modules.rend(); ++it)
            if (*it) {
                e.lastModule = it->get();
                break;
            }
    }
}

void finishPendingDelete(Module *module)
{
    if (module->deleteRequested && module->busy == 0)
        destroyModule(module);
}

}  // namespace tovel

using namespace tovel;

api_module api_parse_file(const char *path, char *error)
{
    if (error)
        error[0] = '\0';
    if (path == nullptr) {
        copyMessage(error, "no script file given");
        return 0;
    }
    // From here each failing return destroys the module and closes its Lua state, so messages are
    // copied out first.
    std::string text;
    std::unique_ptr<Module> module = newModule(text);
    if (!module) {
        copyMessage(error, text);
        return 0;
    }
    lua_State *L = module->L;
    lua_pushcfunction(L, loadChunk);
    lua_pushlightuserdata(L, const_cast<char *>(path));
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
        const char *message = lua_tostring(L, -1);
        copyMessage(error, message ? message : "cannot load the script");
        return 0;
    }
    // Pops the compiled chunk and keeps it in the registry. Nothing of the script has run yet;
    // api_exec_module fetches the chunk by this reference, and can do so repeatedly.
    module->chunkRef = luaL_ref(L, LUA_REGISTRYINDEX);
    const api_module handle = registerModule(std::move(module));
    if (handle == 0) {
        copyMessage(error, "too many scripts loaded");
        return 0;
    }
    return handle;
}

int api_exec_module(api_module handle, char *error)
{
    if (error)
        error[0] = '\0';
    Engine &e = engine();
    Module *module = findModule(handle);
    if (module == nullptr || module->deleteRequested) {
        copyMessage(error, "no such script");
        return 0;
    }
    // When the module is already inside a primitive, the chunk runs on top of that primitive's
    // stack.
    lua_State *L = workingThread(module);
    if (!lua_checkstack(L, 3)) {
        copyMessage(error, "stack overflow");
        return 0;
    }
    // The script about to run may call primitives, and while those are innermost the arguments can
    // no longer be read from this call's stack.
    spillArguments();
    const int base = lua_gettop(L);
    lua_pushcfunction(L, messageHandler);
    lua_rawgeti(L, LUA_REGISTRYINDEX, module->chunkRef);
    e.lastModule = module;
    refreshStepBudget(module);
    ++module->busy;
    // The message handler sits at base + 1, below the chunk. With base 4 it is at 5 and the chunk
    // at 6.
    const int status = lua_pcall(L, 0, 0, base + 1);
    --module->busy;
    if (status != LUA_OK) {
        std::string message, traceback;
        splitError(L, -1, message, traceback);
        copyMessage(error, message);
        std::fprintf(stderr, "%s\n%s\n", message.c_str(), traceback.c_str());
    }
    lua_settop(L, base);
    // With no primitive running, no frame will release the values, so all of them go now. Inside a
    // primitive they stay until its frame ends.
    if (e.frames.empty())
        releaseValues(0);
    // Comes last because it may close L and free the module; the result below uses only the local
    // status.
    finishPendingDelete(module);
    return status == LUA_OK ? 1 : 0;
}

void api_delete_module(api_module handle)
{
    Module *module = findModule(handle);
    if (module == nullptr)
        return;
    // A script that is running cannot go away under its own feet: it goes
    // when its last call returns.
    if (module->busy > 0) {
        // From now on api_exec_module refuses the handle, and finishPendingDelete destroys the
        // module once busy is back at 0.
        module->deleteRequested = true;
        return;
    }
    destroyModule(module);
}
