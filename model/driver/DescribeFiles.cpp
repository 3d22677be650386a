#include "driver/DescribeFiles.h"

#include <filesystem>
#include <fstream>
#include <random>

#include "driver/Site.h"
#include "io/Description.h"

namespace {

// A scratch folder removed with its files when the description is made.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() / ("canopia-describe-" + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string path() const { return path_.string() + "/"; }

private:
    std::filesystem::path path_;
};

}  // namespace

bool describeFiles(std::string& json, std::string& message)
{
    ScratchFolder folder;
    const std::string forcing = folder.path() + "forcing.txt";
    std::ofstream(forcing) << "1 0 30 10 0.5 2 0 300 0 100 400\n1 1 0 10 0.5 2 0 300 0 100 400\n";
    Site site;
    FileDescription description;
    if (!readForcingData(site, forcing) || !site.init(folder.path())) {
        message = site.message;
        return false;
    }
    json = description.json();
    return true;
}
