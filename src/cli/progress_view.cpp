/*
 * Shows a batch in one of three styles and adds up its result. Events enter through deliver, which
 * finds the image by its id, updates the counters behind the bar and writes a line, a JSON object
 * or a new bar; finish then builds the totals afresh from the command's results instead of those
 * counters. The public methods take the mutex, and the methods whose names end in _locked expect
 * it to be held already, so they must not lock it again. Messages on stderr first clear the bar,
 * which lives on stdout.
 */
#include "cli/progress_view.hpp"

#include <cstdio>
#include <iostream>

#include "core/path_text.hpp"

namespace quenbly::cli {
namespace {

constexpr std::size_t kBarWidth = 30;

std::string percent(double fraction) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", fraction * 100.0);
  return text;
}

}  // namespace

// The state picks the wording: "kept" and "fits" have their own, anything else is reported as a
// limit not reached. Quality and size are both optional; with neither, the last form ends after
// the byte count, as in "could not reach 150 kB: 212 kB".
std::string size_limit_note(const SizeLimitOutcome& outcome, std::uint64_t output_bytes) {
  if (outcome.state == "kept") return "kept: already under " + format_bytes(outcome.limit);
  std::string chosen = outcome.quality ? "quality " + std::to_string(*outcome.quality) : "";
  if (outcome.width && outcome.height)
    chosen += (chosen.empty() ? "" : ", ") + std::to_string(*outcome.width) + "x" + std::to_string(*outcome.height);
  if (outcome.state == "fits") return chosen;
  return "could not reach " + format_bytes(outcome.limit) + ": " + format_bytes(output_bytes) +
         (chosen.empty() ? "" : " at " + chosen);
}

std::string failure_line(const std::string& path, const std::string& reason) {
  return "failed " + path_for_display(path) + ": " + reason + "\n";
}

// Divides by 1000 until the value is below 1000 or the last unit is reached, then keeps about
// three digits: 1234567 becomes 1.234567 after two steps and prints as "1.23 MB", 12345 prints as
// "12.3 kB". Beyond the last unit the number just grows, as in "5000 TB".
std::string format_bytes(std::uint64_t bytes) {
  static constexpr const char* units[] = {"B", "kB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1000.0 && unit + 1 < std::size(units)) {
    value /= 1000.0;
    ++unit;
  }
  char text[32];
  if (unit == 0)
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  else
    std::snprintf(text, sizeof text, value < 10 ? "%.2f %s" : value < 100 ? "%.1f %s" : "%.0f %s", value, units[unit]);
  return text;
}

// Only a reference to images is kept, so the caller's vector must outlive the view and must not
// change, since the stored indexes point into it. If two images share an id, emplace keeps the
// first.
ProgressView::ProgressView(ViewStyle style, const std::vector<ImageInfo>& images)
    : style_(style), images_(images), progress_(images.size(), 0) {
  for (std::size_t i = 0; i < images.size(); ++i) index_by_id_.emplace(images[i].id, i);
  if (style_ == ViewStyle::Bar) {
    std::lock_guard lock(mutex_);
    draw_bar_locked();
  }
}

// The event's name is ignored; whether it counts is decided by its payload being readable as
// progress and by its id belonging to this batch. The lock is held to the end, so the output and
// counters of one event stay together when workers report at the same time.
void ProgressView::deliver(const std::string&, const OrderedJson& event) {
  auto payload = ProgressPayload::from_json(Json(event));
  if (!payload) return;  // not an image's progress
  std::lock_guard lock(mutex_);
  auto found = index_by_id_.find(payload->id);
  if (found == index_by_id_.end()) return;
  const ImageInfo& image = images_[found->second];
  const bool failed = payload->status == "error";
  const bool final = payload->status == "done" || failed;
  const bool over = payload->status == "done" && payload->size_limit && payload->size_limit->state == "over";
  const std::string note = payload->size_limit ? size_limit_note(*payload->size_limit, payload->compressed_size) : "";

  // This style passes the event on unchanged beside the path and leaves before the bar's counters
  // are touched. Failures and exceeded limits are still repeated on stderr.
  if (style_ == ViewStyle::Json) {
    OrderedJson line;
    line["type"] = "progress";
    line["path"] = path_to_json_text(image.path);
    line["payload"] = event;
    std::cout << dump_json(line) << '\n' << std::flush;
    if (failed) report_failure_locked(image.path, payload->error.value_or(""));
    if (over) report_over_limit_locked(image.path, note);
    return;
  }
  // A payload without a number counts as 0 for the bar.
  progress_[found->second] = payload->progress.value_or(0);
  // Relies on one final event per image, as a second one would be counted again. Failed images are
  // finished too, so a bar can read "4/4 images, 1 failed".
  if (final) ++finished_;
  if (failed) ++failed_;

  if (payload->status == "done" && style_ == ViewStyle::Lines) {
    std::cout << "done   " << path_for_display(image.path) << " -> " << path_for_display(payload->temp_path) << "  "
              << format_bytes(image.original_size) << " -> " << format_bytes(payload->compressed_size) << " (saved "
              << percent(payload->ratio) << ")" << (note.empty() ? "" : ", " + note) << "\n"
              << std::flush;
  } else if (failed) {
    report_failure_locked(image.path, payload->error.value_or(""));
  }
  if (over) report_over_limit_locked(image.path, note);
  if (style_ == ViewStyle::Bar) draw_bar_locked();
}

void ProgressView::report_unusable(const std::string& path, const std::string& reason) {
  std::lock_guard lock(mutex_);
  ++unusable_;
  if (style_ == ViewStyle::Json) {
    OrderedJson line;
    line["type"] = "unusable";
    line["path"] = path_to_json_text(path);
    line["error"] = reason;
    std::cout << dump_json(line) << '\n' << std::flush;
  }
  report_failure_locked(path, reason);
  if (style_ == ViewStyle::Bar) draw_bar_locked();
}

void ProgressView::report_failure_locked(const std::string& path, const std::string& reason) {
  clear_bar_locked();  // the message gets a line of its own above the bar
  std::cerr << failure_line(path, reason) << std::flush;
}

void ProgressView::report_over_limit_locked(const std::string& path, const std::string& note) {
  ++over_limit_;
  clear_bar_locked();
  std::cerr << "over the size limit " << path_for_display(path) << ": " << note << '\n' << std::flush;
}

// An empty last_bar_ means that no bar is on the screen, which is how it stays in the other two
// styles, so no escape codes reach their output. Emptying it also makes the next draw happen even
// if the bar's text has not changed.
void ProgressView::clear_bar_locked() {
  if (last_bar_.empty()) return;
  std::cout << "\r\033[K" << std::flush;
  last_bar_.clear();
}

void ProgressView::draw_bar_locked() {
  unsigned long total = 0;
  for (unsigned p : progress_) total += p;
  // With four images at 100, 50, 50 and 0 the total is 200 of 400, so the fraction is 0.5 and 15
  // of the 30 cells are filled. An empty batch counts as complete, which avoids dividing by zero.
  // Entries must stay within 0 to 100, or filled would exceed kBarWidth in the unsigned
  // subtraction below.
  const double fraction =
      images_.empty() ? 1.0 : static_cast<double>(total) / (100.0 * static_cast<double>(images_.size()));
  const std::size_t filled = static_cast<std::size_t>(fraction * kBarWidth);
  std::string bar = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] ";
  char counts[96];
  std::snprintf(counts, sizeof counts, "%3.0f%%  %zu/%zu images", fraction * 100.0, finished_, images_.size());
  bar += counts;
  if (over_limit_ > 0) bar += ", " + std::to_string(over_limit_) + " over the size limit";
  if (failed_ + unusable_ > 0) bar += ", " + std::to_string(failed_ + unusable_) + " failed";
  // Many events do not change the visible text; skipping those avoids needless redrawing and
  // flicker.
  if (bar == last_bar_) return;
  std::cout << "\r\033[K" << bar << std::flush;
  last_bar_ = bar;
}

void ProgressView::abandon() {
  std::lock_guard lock(mutex_);
  clear_bar_locked();
}

void ProgressView::note_stopping() {
  std::lock_guard lock(mutex_);
  clear_bar_locked();
  std::cerr << "stopping: no new image starts; waiting for the images in progress\n" << std::flush;
  if (style_ == ViewStyle::Bar) draw_bar_locked();
}

BatchTotals ProgressView::finish(const std::vector<ProgressPayload>& results, std::size_t skipped,
                                 std::chrono::steady_clock::duration elapsed) {
  BatchTotals totals;
  // Unusable paths never became images and so have no entry in results; they have to be added
  // here.
  totals.failed = unusable_;
  // Results and images are paired by position, so results must come in the order of the images
  // given to the constructor.
  for (std::size_t i = 0; i < results.size() && i < images_.size(); ++i) {
    if (results[i].status == "done") {
      ++totals.done;
      if (results[i].size_limit && results[i].size_limit->state == "over") ++totals.over_limit;
      totals.bytes_before += images_[i].original_size;
      totals.bytes_after += results[i].compressed_size;
    } else if (results[i].status == "pending") {
      ++totals.pending;
    } else {
      ++totals.failed;
    }
  }
  const double seconds = std::chrono::duration<double>(elapsed).count();
  // 2000000 bytes cut to 500000 give 0.75, shown as 75.0%. The value is negative if the outputs
  // grew, and 0 when nothing was done, where the division would have no divisor.
  const double saved = totals.bytes_before == 0
                           ? 0.0
                           : 1.0 - static_cast<double>(totals.bytes_after) / static_cast<double>(totals.bytes_before);
  std::lock_guard lock(mutex_);
  if (style_ == ViewStyle::Json) {
    OrderedJson line;
    line["type"] = "summary";
    line["done"] = totals.done;
    line["over_limit"] = totals.over_limit;
    line["failed"] = totals.failed;
    line["pending"] = totals.pending;
    line["skipped"] = skipped;
    line["bytes_before"] = totals.bytes_before;
    line["bytes_after"] = totals.bytes_after;
    line["saved_ratio"] = saved;
    line["elapsed_ms"] = seconds * 1000.0;
    std::cout << dump_json(line) << '\n' << std::flush;
    return totals;
  }
  clear_bar_locked();
  char time_text[32];
  std::snprintf(time_text, sizeof time_text, "%.2f s", seconds);
  // Here the two groups are shown apart: 10 done with 2 over the limit reads "8 done, 2 over the
  // size limit", while the JSON summary gives done as 10.
  std::cout << totals.done - totals.over_limit << " done, ";
  if (totals.over_limit > 0) std::cout << totals.over_limit << " over the size limit, ";
  std::cout << totals.failed << " failed";
  if (totals.pending > 0) std::cout << ", " << totals.pending << " stopped";
  if (skipped > 0) std::cout << ", " << skipped << " unsupported file" << (skipped == 1 ? "" : "s") << " skipped";
  std::cout << "; " << format_bytes(totals.bytes_before) << " \u2192 " << format_bytes(totals.bytes_after) << " (saved "
            << percent(saved) << ") in " << time_text << '\n'
            << std::flush;
  return totals;
}

}  // namespace quenbly::cli
