#include "driver/Entry.h"

#include <iostream>
#include <memory>
#include <string>

#include "driver/FolderLock.h"
#include "driver/Site.h"

namespace {

void printBanner(std::ostream &out)
{
    out << "\nCanopia version 1.02\n\n"
        << "Forest carbon, energy and water exchange model.\n"
        << "Tree layer, optional shrub layer and soil column, stepped through\n"
        << "a meteorological forcing series.\n"
        << "Written by the canopia developers.\n\n"
        << "Usage:\n"
        << "  canopia.exe [input_file_name output_path_name]\n\n";
}

}  // namespace

int runCanopia(int argc, const char *const *argv, const std::function<void()> &wait_for_key)
{
    std::ostream &out = std::cout;
    printBanner(out);

    // Taken once the forcing is read and held until every table is closed.
    FolderLock folder_lock;
    // The site is large (both canopy layers, the soil and every open table):
    // keep it off the stack.
    auto site = std::make_unique<Site>();

    std::string input_path = "io/input.txt";
    std::string output_path = "io";
    if (argc >= 2)
        input_path = argv[1];
    if (argc >= 3)
        output_path = argv[2];

    site->forcing.clear();
    if (!readForcingData(*site, input_path)) {
        out << site->message << std::flush;
        return kExitForcingUnreadable;
    }

    int status = kExitFinished;
    if (folder_lock.take(output_path.c_str()) == FolderLock::Outcome::Busy) {
        site->setError("Another canopia run is writing into " + output_path +
                       ": wait until it ends or choose another folder.");
        status = kExitNotStarted;
    } else if (!site->init(output_path))
        status = kExitNotStarted;
    else if (!site->run())
        status = site->writeFailed() ? kExitWriteFailed : kExitStopped;
    if (status == kExitFinished)
        out << "\nFinished. Press any key to end.\n";
    else
        out << site->message;
    out << std::flush;

    wait_for_key();
    site.reset();  // closes every table
    return status;
}
