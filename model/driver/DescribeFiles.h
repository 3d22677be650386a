#pragma once
// canopia's description of its own files (io/Description.h), made by
// initialising a site with its default parameters in a scratch folder.
#include <string>

// The description as JSON; false with message set when the site cannot be set up.
bool describeFiles(std::string &json, std::string &message);
