/*
 * Keeps the live inspections as a stack linked through previous_: construction pushes, destruction
 * pops, so they must end in reverse order.
 */
#include "io/Inspection.h"

namespace {

FileInspection *live = nullptr;

}  // namespace

FileInspection::FileInspection() : previous_(live) { live = this; }

FileInspection::~FileInspection() { live = previous_; }

InspectedFile *FileInspection::file(const std::string &path)
{
    for (InspectedFile &f : files)
        if (f.path == path)
            return &f;
    return nullptr;
}

FileInspection *liveInspection() { return live; }
