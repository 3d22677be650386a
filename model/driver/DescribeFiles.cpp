/*
 * Gets the description by setting up a real site on two made-up forcing records while a
 * FileDescription collects what is declared.
 */
#include "driver/DescribeFiles.h"

#include <fstream>

#include "driver/Site.h"
#include "io/Description.h"
#include "io/ScratchFolder.h"

bool describeFiles(std::string &json, std::string &message)
{
    ScratchFolder folder("canopia-describe-");
    const std::string forcing = folder.path() + "forcing.txt";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read.
    std::ofstream(forcing) << "1 0 30 10 0.5 2 0 300 0 100 400\n1 1 0 10 0.5 2 0 300 0 100 400\n";
    Site site;
    // Must exist before init runs, as it collects only while it lives.
    FileDescription description;
    if (!readForcingData(site, forcing) || !site.init(folder.path())) {
        message = site.message;
        return false;
    }
    json = description.json();
    return true;
}
