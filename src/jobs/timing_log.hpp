// The timing log: timing.log in the application's log folder, one timestamped line per append,
// written whole so that lines from parallel workers never mix. It never fails its caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quenbly::jobs {

// The log file: the log folder, or the configuration folder when that cannot be determined.
std::optional<std::filesystem::path> timing_log_path();

// Appends "<milliseconds since the epoch> <message>\n" with one write in append mode. Any
// failure (no folder, no permission, a full disk) loses the line and nothing else.
void append_timing_log(std::string_view message);

// One timing line: its prefix, then " key=value" per field in the order added. Values are
// written as they are, except that line breaks are escaped to keep one entry per line.
class TimingLine {
 public:
  explicit TimingLine(std::string_view prefix) : text_(prefix) {}

  TimingLine& text(std::string_view key, std::string_view value);
  TimingLine& integer(std::string_view key, std::uint64_t value);
  TimingLine& flag(std::string_view key, bool value);
  TimingLine& milliseconds(std::string_view key, double value);  // two decimals
  TimingLine& ratio(std::string_view key, double value);         // four decimals

  const std::string& str() const { return text_; }
  void append() const { append_timing_log(text_); }

 private:
  std::string text_;
};

}  // namespace quenbly::jobs
