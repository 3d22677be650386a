#include "registry.h"

#include <cstring>
#include <initializer_list>

namespace tovelwin {

namespace {

bool sameName(const char *a, int kindA, const char *b, int kindB)
{
    return kindA == kindB && std::strcmp(a, b) == 0;
}

} // namespace

PrimitiveList orderedPrimitives(std::vector<std::string> *problems)
{
    PrimitiveList implemented;
    for (const PrimitiveList &area :
         {globalPrimitives(), framePrimitives(), barPrimitives(), handlerPrimitives(),
          windowPrimitives(), controlPrimitives(), sizerPrimitives(), gridPrimitives(),
          treePrimitives(), containerPrimitives()})
        implemented.insert(implemented.end(), area.begin(), area.end());

    const std::vector<PrimitiveName> &order = registrationOrder();
    PrimitiveList ordered;
    for (const PrimitiveName &slot : order) {
        int found = 0;
        for (const PrimitiveEntry &entry : implemented)
            if (sameName(entry.name, entry.kind, slot.name, slot.kind)) {
                if (found++ == 0)
                    ordered.push_back(entry);
            }
        if (found > 1 && problems != nullptr)
            problems->push_back(std::string("duplicate primitive ") + slot.name + " of kind " +
                                std::to_string(slot.kind));
    }
    if (problems != nullptr)
        for (const PrimitiveEntry &entry : implemented) {
            bool known = false;
            for (const PrimitiveName &slot : order)
                known = known || sameName(entry.name, entry.kind, slot.name, slot.kind);
            if (!known)
                problems->push_back(std::string("primitive ") + entry.name + " of kind " +
                                    std::to_string(entry.kind) + " is not in the registration order");
        }
    return ordered;
}

void registerPrimitives()
{
    for (const PrimitiveEntry &entry : orderedPrimitives())
        api_add_primitive(entry.name, entry.kind, entry.function);
}

} // namespace tovelwin
