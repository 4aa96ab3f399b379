// quenbly-cli info: what the window would list for some files (the load_images command).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quenbly::cli {

extern const std::string_view kInfoHelp;

// Prints one JSON record per listed file on stdout (without the preview unless --thumbnails) and
// names the files that would not be listed on stderr; 0 only when every file is listed.
int run_info(const std::vector<std::string>& arguments);

}  // namespace quenbly::cli
