// Saving copies of finished outputs into a folder, or over their source files.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/records.hpp"
#include "jobs/produced_outputs.hpp"

namespace quenbly::jobs {

// Copies each result's "temp_path" to its destination: the matching entry of `original_paths`
// when overwriting, otherwise `output_dir` plus the file name built from that entry (strategy
// "original"). Results whose file is gone are skipped. A "temp_path" that `produced` does not
// hold, or an overwrite of any file but that output's own source, is refused. The first refusal
// or failed copy ends the call with its reason; copies already made stay. Returns the paths
// written, in order.
std::expected<std::vector<std::string>, std::string> save_results(const std::vector<CompressResult>& results,
                                                                  const std::string& output_dir, bool overwrite,
                                                                  const std::vector<std::string>& original_paths,
                                                                  const ProducedOutputs& produced);

}  // namespace quenbly::jobs
