// The outputs this process's batches wrote, each with its source: save_results copies only these,
// so a page that sends other paths cannot have any file copied over any other.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace quenbly::jobs {

class ProducedOutputs {
 public:
  void record(const std::string& output, const std::string& source);
  // The source the output was made from; nothing for a path no batch of this process wrote.
  std::optional<std::string> source_of(const std::string& output) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::string> sources_;
};

}  // namespace quenbly::jobs
