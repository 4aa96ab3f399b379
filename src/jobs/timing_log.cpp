/*
 * Builds key=value lines and appends them, timestamped, to a log file. A TimingLine gathers its
 * fields in one string, with the typed setters formatting their value and passing it to text(),
 * and append() hands the result to the file writer. The file is opened and closed for each line,
 * so callers share no descriptor or lock.
 */
#include "jobs/timing_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <system_error>

#include "core/app_paths.hpp"

namespace quenbly::jobs {
namespace {

std::uint64_t milliseconds_since_epoch() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before 1970 gives a negative count, which the unsigned cast would turn into a huge
  // number.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Rounds to the given decimals: 1234.567 with 2 gives "1234.57". Text beyond 63 characters is cut
// by snprintf.
std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

}  // namespace

std::optional<std::filesystem::path> timing_log_path() {
  auto folder = log_directory();
  if (!folder) folder = config_directory();
  if (!folder) return std::nullopt;
  return *folder / "timing.log";
}

void append_timing_log(std::string_view message) {
  auto path = timing_log_path();
  if (!path) return;
  std::error_code ignored;
  std::filesystem::create_directories(path->parent_path(), ignored);  // 0777 before the umask
  // A folder that already exists is no error here, so only a real failure drops the line.
  if (ignored) return;
  std::string line = std::to_string(milliseconds_since_epoch());
  line += ' ';
  line += message;
  line += '\n';
  int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  // One write: O_APPEND places it whole at the end, so concurrent lines never interleave.
  [[maybe_unused]] ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

// The leading space separates the field from the prefix or the field before it. Returning *this
// lets calls be chained.
TimingLine& TimingLine::text(std::string_view key, std::string_view value) {
  text_ += ' ';
  text_ += key;
  text_ += '=';
  for (char c : value) {
    if (c == '\n')
      text_ += "\\n";
    else if (c == '\r')
      text_ += "\\r";
    else
      text_ += c;
  }
  return *this;
}

TimingLine& TimingLine::integer(std::string_view key, std::uint64_t value) { return text(key, std::to_string(value)); }

TimingLine& TimingLine::flag(std::string_view key, bool value) { return text(key, value ? "true" : "false"); }

TimingLine& TimingLine::milliseconds(std::string_view key, double value) { return text(key, fixed(value, 2)); }

TimingLine& TimingLine::ratio(std::string_view key, double value) { return text(key, fixed(value, 4)); }

}  // namespace quenbly::jobs
