// Every component's parameter reader on any bytes. The first byte picks the
// component; the rest is the file. A rejected file gives one message.
#include <cstdlib>
#include <string>

#include "InputFile.h"
#include "driver/Site.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const std::string path = fuzzInputPath("parameters_fuzz");
    if (!writeInputFile(path, data + 1, size - 1))
        return 0;
    static Site *site = nullptr;
    delete site;  // a fresh site per input: the readers keep earlier values
    site = new Site;
    bool ok = false;
    switch (data[0] % 9) {
    case 0:
        ok = site->readParameters(path);
        break;
    case 1:
        ok = site->soil.readParameters(*site, path);
        break;
    case 2:
        ok = site->tree.readParameters(*site, path);
        break;
    case 3:
        ok = site->shrub.readParameters(*site, path);
        break;
    case 4:
        ok = site->tree.foliage.readParameters(*site, path);
        break;
    case 5:
        ok = site->tree.foliage.leaf.readParameters(*site, path);
        break;
    case 6:
        ok = site->tree.stem.readParameters(*site, path);
        break;
    case 7:
        ok = site->soil.fine_root.readParameters(*site, path);
        break;
    default:
        ok = site->soil.coarse_root.readParameters(*site, path);
        break;
    }
    if (!ok && site->message.empty())
        std::abort();
    return 0;
}
