// canopia-describe: prints canopia's description of its files (parameter
// files, tables, forcing) as JSON, made from the components' declarations.
#include <cstring>
#include <iostream>

#include "driver/DescribeFiles.h"

int main(int argc, char **argv)
{
    if (argc > 1 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::cout << "usage: canopia-describe\nPrints the description of canopia's parameter files, tables "
                     "and forcing as JSON.\n";
        return 0;
    }
    std::string json, message;
    if (!describeFiles(json, message)) {
        std::cerr << "canopia-describe: " << message << '\n';
        return 1;
    }
    std::cout << json;
    return 0;
}
