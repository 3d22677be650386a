// The table of registered primitives. Hosts register from static
// initialisers, before any module exists and in no particular order with
// other translation units, so the table is a function-local static.
#include "Engine.h"

namespace tovel {

std::vector<std::unique_ptr<Primitive>> &primitives()
{
    static std::vector<std::unique_ptr<Primitive>> table;
    return table;
}

namespace {

int installInModule(lua_State *L)
{
    auto *module = static_cast<Module *>(lua_touserdata(L, 1));
    const auto *primitive = static_cast<const Primitive *>(lua_touserdata(L, 2));
    installPrimitive(module, L, *primitive);
    return 0;
}

// A module already loaded offers a late registration too.
void installInLiveModules(const Primitive &primitive)
{
    Engine &e = engine();
    for (auto &module : e.modules) {
        if (!module)
            continue;
        lua_State *L = workingThread(module.get());
        if (!lua_checkstack(L, 3))
            continue;
        lua_pushcfunction(L, installInModule);
        lua_pushlightuserdata(L, module.get());
        lua_pushlightuserdata(L, const_cast<Primitive *>(&primitive));
        if (lua_pcall(L, 2, 0, 0) != LUA_OK)
            lua_pop(L, 1);
    }
}

}  // namespace
}  // namespace tovel

using namespace tovel;

void api_add_primitive(const char *name, int kind, api_primitive function)
{
    if (name == nullptr || *name == '\0' || function == nullptr)
        return;
    for (auto &entry : primitives()) {
        if (entry->kind == kind && entry->name == name) {
            entry->function = function;  // a second registration replaces the first
            return;
        }
    }
    primitives().push_back(std::make_unique<Primitive>(Primitive{name, kind, function}));
    installInLiveModules(*primitives().back());
}
