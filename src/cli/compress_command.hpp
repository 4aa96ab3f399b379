// `quenbly-cli compress`: collects the images, confirms an overwrite, runs compress_batch
// through the command table and reports progress and a summary.
#pragma once

#include <string>
#include <vector>

namespace quenbly::cli {

// Returns the process exit status: 0 all images done, 1 any failure, 2 a usage error.
int run_compress(const std::vector<std::string>& arguments);

}  // namespace quenbly::cli
