/*
 * A mutex-guarded map from output path to source path, matched by exact string.
 */
#include "jobs/produced_outputs.hpp"

namespace quenbly::jobs {

void ProducedOutputs::record(const std::string& output, const std::string& source) {
  std::lock_guard lock(mutex_);
  // An output recorded again takes the source of its latest recording.
  sources_.insert_or_assign(output, source);
}

std::optional<std::string> ProducedOutputs::source_of(const std::string& output) const {
  std::lock_guard lock(mutex_);
  const auto found = sources_.find(output);
  if (found == sources_.end()) return std::nullopt;
  return found->second;
}

}  // namespace quenbly::jobs
