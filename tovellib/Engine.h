// Inner parts of the engine shared by its source files. Hosts include only
// tovel.h; nothing here is part of the interface.
#ifndef TOVEL_ENGINE_H
#define TOVEL_ENGINE_H

#include "tovel.h"

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tovel {

// One registration of api_add_primitive. Entries never move once made, so
// the closures of every module can point at them.
struct Primitive {
    std::string name;
    int kind;
    api_primitive function;
};
std::vector<std::unique_ptr<Primitive>> &primitives();

// The block of a user value: a native pointer that the script does not own.
struct UserBlock {
    void *pointer;
    int kind;
};

// A loaded script: its own Lua state, the store that anchors the values
// handed to the host, and one metatable per object kind.
struct Module {
    struct Kind {
        int metatableRef;
        const void *metatable;  // identity of the metatable, for recognising user values
        int methodsRef;
    };

    Module() = default;
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;
    // The Lua state goes with the module on every path, including a module
    // that never got registered.
    ~Module() { close(); }
    void close()
    {
        if (L == nullptr)
            return;
        closing = true;
        lua_close(L);
        L = nullptr;
    }

    lua_State *L = nullptr;  // main thread
    api_module handle = 0;   // 0 for the engine's own detached state
    int chunkRef = LUA_NOREF;
    int storeRef = LUA_NOREF;  // table: value key -> value
    std::unordered_map<int, Kind> kinds;
    std::unordered_map<const void *, api_function> functionHandles;
    int busy = 0;  // calls into this module that are running now
    bool deleteRequested = false;
    bool closing = false;  // being closed: finalizers may no longer reach the host
    // Resource limits (ScriptLimits in Diagnostics.h); 0 is no limit.
    std::size_t memoryUsed = 0;
    std::size_t memoryLimit = 0;
    long long stepsLeft = 0;
    bool stepLimited = false;
};

// A primitive call in progress. Values made while it runs belong to it.
//
// The arguments' values are read straight from the primitive's Lua stack
// while the call is the innermost one (the common case, and the cheap one).
// Before the call runs script code again (api_call_func, api_exec_module)
// they are copied into the store, where nested calls can reach them.
struct Frame {
    Module *module;
    lua_State *L;  // the thread that called the primitive
    const Primitive *primitive;
    uint32_t mark;     // size of the value table when the call began
    int argc;          // the arguments are the entries from mark on
    int storeIndex;    // where the module's store sits on the primitive's stack
    bool argsOnStack;  // arguments not yet copied into the store
};

// A script error raised from C++: carried to the primitive's trampoline,
// which turns it into a Lua error once the primitive's frames are gone.
class ScriptError : public std::exception {
public:
    explicit ScriptError(std::string text) : text_(std::move(text)) {}
    const char *what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

[[noreturn]] void raise(std::string text);

// ---- handles and the state of the engine -------------------------------

// Values handed to the host: a stack of entries, released frame by frame.
// A handle is the entry's index + 1 in the low 24 bits and the entry's
// generation in the high 8, so a released handle is recognised as stale.
class ValueTable {
public:
    api_value add(Module *module);
    bool resolve(api_value value, Module *&module, uint32_t &key) const;
    uint32_t size() const { return static_cast<uint32_t>(modules_.size()); }
    // Index of a live handle, or size() when the handle is not live.
    uint32_t indexOf(api_value value) const;
    // The module of the entry at index; null once that module is gone.
    Module *ownerAt(uint32_t index) const { return modules_[index]; }
    // Releases every entry from index mark on.
    void releaseFrom(uint32_t mark);
    void forgetModule(const Module *module);

private:
    std::vector<Module *> modules_;
    std::vector<uint8_t> generations_;  // kept for released slots too
};

struct FunctionEntry {
    Module *module;
    int ref;
};

struct Engine {
    std::vector<std::unique_ptr<Module>> modules;  // slot i holds handle index i + 1
    std::vector<uint16_t> moduleGenerations;
    ValueTable values;
    std::vector<FunctionEntry> functions;
    std::vector<uint8_t> functionGenerations;
    std::vector<uint32_t> freeFunctions;
    std::vector<Frame> frames;
    Module *lastModule = nullptr;      // the most recently used live module
    std::unique_ptr<Module> detached;  // home of values made while no module exists

    ~Engine();
};
Engine &engine();

Module *findModule(api_module handle);
// The module meant by a context; a null context means the module running
// now, else the most recently used one. Null when there is none.
Module *moduleOf(api_context ctx);
// Like moduleOf, but falls back to the engine's detached state.
Module *moduleForCreate(api_context ctx);
// The thread on which the module's values are worked now: the one of its
// innermost running primitive, else its main thread.
lua_State *workingThread(const Module *module);

// ---- modules -----------------------------------------------------------

std::unique_ptr<Module> newModule(std::string &error);
void destroyModule(Module *module);
// Gives a module with a step limit its full budget again, at the start of
// a call from the host into a module that is not running.
void refreshStepBudget(Module *module);
void installPrimitive(Module *module, lua_State *L, const Primitive &primitive);
// Pushes the metatable of a kind, creating it on first use.
void pushKindMetatable(Module *module, lua_State *L, int kind);
// The block of the user value at idx, or null when it is not one of this module's.
const UserBlock *toUser(const Module *module, lua_State *L, int idx);
// Pushes a new user value (nil for a null pointer).
void pushUser(Module *module, lua_State *L, void *pointer, int kind);

// ---- values ------------------------------------------------------------

// Anchors the value on top of L in the module's store and pops it.
api_value storeValue(Module *module, lua_State *L);
// Pushes a value onto L, a thread of target; copies it when it belongs to
// another state. 0 pushes nil. Raises ScriptError when impossible.
void pushValue(Module *target, lua_State *L, api_value value);
// Pushes the value of the live entry at index onto L, a thread of module.
void pushEntry(Module *module, uint32_t index, lua_State *L);
// Copies the innermost call's arguments into the store before script code
// runs again on top of it.
void spillArguments();
// Releases values from index mark on, clearing the store slots of those
// from clearFrom on (the ones below never reached the store).
void releaseValues(uint32_t mark, uint32_t clearFrom);
inline void releaseValues(uint32_t mark) { releaseValues(mark, mark); }
// Describes the value at idx for error texts ("number", "object of kind 5").
std::string describe(const Module *module, lua_State *L, int idx);

// ---- calls -------------------------------------------------------------

int trampoline(lua_State *L);
int messageHandler(lua_State *L);
// Splits the error object left by a call with messageHandler into the
// message ("file:line: text") and the traceback.
void splitError(lua_State *L, int idx, std::string &message, std::string &traceback);
// Copies a message into a host buffer of 256 bytes: cut to 255 bytes at a
// character boundary, always terminated.
void copyMessage(char *buffer, const std::string &text);
// Deletes the module when its deletion was asked for while it was running.
void finishPendingDelete(Module *module);

// Keeps the top of a Lua stack as it was found.
class StackGuard {
public:
    explicit StackGuard(lua_State *L) : L_(L), top_(lua_gettop(L)) {}
    ~StackGuard() { lua_settop(L_, top_); }
    StackGuard(const StackGuard &) = delete;
    StackGuard &operator=(const StackGuard &) = delete;

private:
    lua_State *L_;
    int top_;
};

inline void reportToStandardError(const char *text)
{
    std::fputs("tovel: ", stderr);
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
}

// Runs an operation that reports bad script values as script errors.
// Inside a primitive the error travels to the trampoline; with no primitive
// running there is no script to tell, so the text goes to standard error
// and the fallback is returned.
template <class T, class Body> T raising(T fallback, Body &&body)
{
    if (!engine().frames.empty())
        return body();
    try {
        return body();
    } catch (const ScriptError &e) {
        reportToStandardError(e.what());
        return fallback;
    }
}

// Runs an operation that hosts also use from event handlers, which may sit
// below toolkit code that no exception may cross: it throws no script
// error. A failure goes to standard error and gives the fallback. (Only a
// Lua memory error can still pass, as from any Lua call.)
template <class T, class Body> T quiet(T fallback, Body &&body)
{
    try {
        return body();
    } catch (const std::exception &e) {
        reportToStandardError(e.what());
        return fallback;
    }
}

}  // namespace tovel

#endif
