// What `quenbly-cli compress` shows while a batch runs: a live bar on a terminal, one line per
// finished image otherwise, or one JSON object per progress event; then the summary. Failures
// always go to stderr as well, and file names are shown with control characters escaped.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/events.hpp"
#include "core/records.hpp"

namespace quenbly::cli {

enum class ViewStyle { Bar, Lines, Json };

struct BatchTotals {
  std::size_t done = 0;
  std::size_t failed = 0;
  std::size_t pending = 0;         // not run because the batch was stopped
  std::uint64_t bytes_before = 0;  // of the images done
  std::uint64_t bytes_after = 0;
};

class ProgressView : public app::EventSink {
 public:
  ProgressView(ViewStyle style, const std::vector<ImageInfo>& images);

  // Progress events of the batch, from its worker threads.
  void deliver(const std::string& name, const OrderedJson& payload) override;

  // A path given that yielded no images (missing, an unreadable folder): shown and counted as failed.
  void report_unusable(const std::string& path, const std::string& reason);

  // Tallies the final payloads (the command's result) and prints the summary.
  BatchTotals finish(const std::vector<ProgressPayload>& results, std::size_t skipped,
                     std::chrono::steady_clock::duration elapsed);
  // Takes the bar off the screen when the batch could not run at all.
  void abandon();
  // Says on stderr that the batch is stopping (a signal came).
  void note_stopping();

 private:
  void draw_bar_locked();
  void clear_bar_locked();
  void report_failure_locked(const std::string& path, const std::string& reason);

  ViewStyle style_;
  const std::vector<ImageInfo>& images_;
  std::unordered_map<std::string, std::size_t> index_by_id_;
  std::mutex mutex_;
  std::vector<unsigned> progress_;  // per image, 0 to 100
  std::size_t finished_ = 0;
  std::size_t failed_ = 0;
  std::size_t unusable_ = 0;
  std::string last_bar_;
};

// "failed PATH: REASON" and a line break, the path shown with control characters escaped.
std::string failure_line(const std::string& path, const std::string& reason);

// "1.23 MB", "456 kB", "789 B" (decimal units).
std::string format_bytes(std::uint64_t bytes);

}  // namespace quenbly::cli
