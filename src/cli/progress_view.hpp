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
  std::size_t done = 0;        // over_limit included
  std::size_t over_limit = 0;  // done, but the smallest output found is above the size limit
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
  void report_over_limit_locked(const std::string& path, const std::string& note);

  ViewStyle style_;
  const std::vector<ImageInfo>& images_;
  std::unordered_map<std::string, std::size_t> index_by_id_;
  std::mutex mutex_;
  std::vector<unsigned> progress_;  // per image, 0 to 100
  std::size_t finished_ = 0;
  std::size_t failed_ = 0;
  std::size_t over_limit_ = 0;
  std::size_t unusable_ = 0;
  std::string last_bar_;
};

// "failed PATH: REASON" and a line break, the path shown with control characters escaped.
std::string failure_line(const std::string& path, const std::string& reason);

// "1.23 MB", "456 kB", "789 B" (decimal units).
std::string format_bytes(std::uint64_t bytes);

// What a done image's row says about the size limit: "quality 62", "quality 40, 1200x800",
// "kept: already under 150 kB" or "could not reach 150 kB: 212 kB at quality 30".
std::string size_limit_note(const SizeLimitOutcome& outcome, std::uint64_t output_bytes);

}  // namespace quenbly::cli
