// `quenbly-cli watch`: watches folders and compresses each image that lands in them once its
// writer is done, through the same command table as `compress`, until SIGINT or SIGTERM.
#pragma once

#include <string>
#include <vector>

namespace quenbly::cli {

// Returns the process exit status: 130 or 143 after SIGINT or SIGTERM, 1 when it cannot watch
// (or every folder went away), 2 for a usage error.
int run_watch(const std::vector<std::string>& arguments);

}  // namespace quenbly::cli
