// The engine's state and its handle tables: modules, values, functions and
// the stack of running primitive calls.
#include "Diagnostics.h"
#include "Engine.h"

#include <algorithm>

namespace tovel {

namespace {
constexpr uint32_t kIndexBits = 24;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
// An entry's index + 1 must fit in 24 bits, so at most 16777214 entries are live at once and slot
// 0 stays free to mean no value.
constexpr uint32_t kMaxValues = kIndexMask - 1;
}  // namespace

Engine &engine()
{
    static Engine state;
    return state;
}

Engine::~Engine()
{
    // Close what the host left open, so that nothing outlives the program.
    frames.clear();
    // Closing here runs the finalizers while the handle tables still exist. Left to member
    // destruction, modules would go last, after those tables.
    for (auto &module : modules)
        if (module)
            module->close();
    if (detached)
        detached->close();
}

[[noreturn]] void raise(std::string text) { throw ScriptError(std::move(text)); }

// Packs generation and index + 1: index 4 in generation 1 gives 0x01000005. Raises before anything
// changes when the table is full.
api_value ValueTable::add(Module *module)
{
    const uint32_t index = size();
    if (index >= kMaxValues)
        raise("too many values in one call");
    modules_.push_back(module);
    // Only an index never used before needs a generation; a reused one keeps the count that
    // releaseFrom moved on.
    if (generations_.size() <= index)
        generations_.push_back(1);
    return (static_cast<uint32_t>(generations_[index]) << kIndexBits) | (index + 1);
}

uint32_t ValueTable::indexOf(api_value value) const
{
    const uint32_t slot = value & kIndexMask;
    // generations_ also covers released slots, so the bound has to be the live size.
    if (slot == 0 || slot > size())
        return size();
    const uint32_t index = slot - 1;
    if (generations_[index] != (value >> kIndexBits) || modules_[index] == nullptr)
        return size();
    return index;
}

bool ValueTable::resolve(api_value value, Module *&module, uint32_t &key) const
{
    const uint32_t index = indexOf(value);
    if (index == size())
        return false;
    module = modules_[index];
    key = index + 1;
    return true;
}

// mark must not exceed size(). The generations move on before the resize because size() bounds the
// loop; released handles then fail in indexOf.
void ValueTable::releaseFrom(uint32_t mark)
{
    for (uint32_t i = mark; i < size(); ++i)
        ++generations_[i];
    modules_.resize(mark);
}

// The entries stay in place as null: removing them would shift the indexes held by other handles
// and by the marks of running frames.
void ValueTable::forgetModule(const Module *module)
{
    for (auto &owner : modules_)
        if (owner == module)
            owner = nullptr;
}

void releaseValues(uint32_t mark, uint32_t clearFrom)
{
    Engine &e = engine();
    const uint32_t end = e.values.size();
    // Clear the store slots so that the values can be collected. Setting an
    // existing key to nil never allocates, so this cannot raise, and it is
    // safe while an error unwinds.
    Module *owner = nullptr;
    lua_State *L = nullptr;
    // With mark 3, clearFrom 5 and 7 entries, store keys 6 and 7 are cleared while entries 3 to 6
    // are all released. A run of entries with one owner pushes its store once.
    for (uint32_t index = std::max(mark, clearFrom); index < end; ++index) {
        Module *next = e.values.ownerAt(index);
        if (next == nullptr)
            continue;
        if (next != owner) {
            if (L)
                lua_pop(L, 1);
            owner = next;
            L = workingThread(owner);
            if (!lua_checkstack(L, 2)) {
                L = nullptr;
                owner = nullptr;
                continue;
            }
            lua_rawgeti(L, LUA_REGISTRYINDEX, owner->storeRef);
        }
        lua_pushnil(L);
        lua_rawseti(L, -2, static_cast<lua_Integer>(index) + 1);
    }
    if (L)
        lua_pop(L, 1);
    e.values.releaseFrom(mark);
}

void pushEntry(Module *module, uint32_t index, lua_State *L)
{
    const Engine &e = engine();
    if (!e.frames.empty()) {
        const Frame &top = e.frames.back();
        if (index >= top.mark) {
            // With mark 10 and argc 2, index 11 is the second argument, at stack position 2.
            if (top.argsOnStack && index < top.mark + static_cast<uint32_t>(top.argc)) {
                lua_pushvalue(top.L, static_cast<int>(index - top.mark) + 1);
                if (top.L != L)
                    lua_xmove(top.L, L, 1);
                return;
            }
            // storeIndex is a position on top.L and means nothing on another thread.
            if (module == top.module && L == top.L) {
                lua_rawgeti(L, top.storeIndex, static_cast<lua_Integer>(index) + 1);
                return;
            }
        } else {
            // An argument of an outer call that never reached the store: only
            // a primitive run by a finalizer or a hook in the middle of that
            // call can see such a handle.
            for (auto frame = e.frames.rbegin(); frame != e.frames.rend(); ++frame) {
                if (frame->mark > index)
                    continue;
                if (frame->argsOnStack && index < frame->mark + static_cast<uint32_t>(frame->argc))
                    raise("value of an outer primitive call used in a nested one");
                break;
            }
        }
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, module->storeRef);
    lua_rawgeti(L, -1, static_cast<lua_Integer>(index) + 1);
    lua_remove(L, -2);
}

// Argument i goes to key mark + i, the index + 1 that pushEntry looks up, so handles already given
// out keep working.
void spillArguments()
{
    Engine &e = engine();
    if (e.frames.empty())
        return;
    Frame &top = e.frames.back();
    if (!top.argsOnStack)
        return;
    for (int i = 1; i <= top.argc; ++i) {
        lua_pushvalue(top.L, i);
        lua_rawseti(top.L, top.storeIndex, static_cast<lua_Integer>(top.mark) + i);
    }
    top.argsOnStack = false;
}

// Handle 0x00010003 means slot 3 in generation 1. destroyModule moves the generation on, so the
// old handle gives null even after the slot is reused.
Module *findModule(api_module handle)
{
    Engine &e = engine();
    const uint32_t slot = handle & 0xFFFFu;
    if (slot == 0 || slot > e.modules.size())
        return nullptr;
    if (e.moduleGenerations[slot - 1] != (handle >> 16))
        return nullptr;
    return e.modules[slot - 1].get();
}

Module *moduleOf(api_context ctx)
{
    Engine &e = engine();
    if (ctx != 0)
        return findModule(ctx);
    // The detached state has handle 0, so its frames are passed over here, while moduleForCreate
    // accepts them.
    for (auto it = e.frames.rbegin(); it != e.frames.rend(); ++it)
        if (it->module->handle != 0)
            return it->module;
    return e.lastModule;
}

Module *moduleForCreate(api_context ctx)
{
    Engine &e = engine();
    if (ctx != 0)
        return findModule(ctx);
    if (!e.frames.empty())
        return e.frames.back().module;
    if (e.lastModule)
        return e.lastModule;
    if (!e.detached) {
        std::string error;
        // A failed creation leaves detached null: the caller gets null and the next call tries
        // again.
        e.detached = newModule(error);
    }
    return e.detached.get();
}

lua_State *workingThread(const Module *module)
{
    const auto &frames = engine().frames;
    // A primitive may have been called from a coroutine, whose stack is not the main thread's.
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        if (it->module == module)
            return it->L;
    return module->L;
}

}  // namespace tovel

tovel::EngineCounts tovel::engineCounts()
{
    const Engine &e = engine();
    EngineCounts counts{};
    // Entries of a deleted module still count until their frame releases them.
    counts.values = e.values.size();
    counts.functions = e.functions.size() - e.freeFunctions.size();
    for (const auto &module : e.modules)
        if (module)
            ++counts.modules;
    counts.frames = e.frames.size();
    return counts;
}
