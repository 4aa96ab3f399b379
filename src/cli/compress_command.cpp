/*
 * Takes one compress run from raw arguments to an exit status. Bad options, no usable image or a
 * refused overwrite end it before a session exists; after that the batch goes through a
 * CommandSession while a ProgressView receives its events. The set-up order matters: the signal
 * mask precedes the session, and the signal handler follows it because it uses both view and
 * session.
 */
#include "cli/compress_command.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "cli/command_runner.hpp"
#include "cli/compress_options.hpp"
#include "cli/image_paths.hpp"
#include "cli/progress_view.hpp"
#include "cli/stop_signals.hpp"
#include "core/ids.hpp"
#include "core/path_text.hpp"
#include "core/text.hpp"
#include "jobs/compress_batch.hpp"

namespace quenbly::cli {
namespace {

constexpr const char* kProgram = "quenbly-cli compress: ";

bool confirm_overwrite(std::size_t count) {
  std::cerr << "Replace " << count << " original file" << (count == 1 ? "" : "s")
            << " with the compressed version? [y/N] " << std::flush;
  std::string answer;
  // End of input counts as a refusal, as does an empty line.
  if (!std::getline(std::cin, answer)) return false;
  answer = unicode_lowercase(trim_whitespace(answer));
  return answer == "y" || answer == "yes";
}

// Fields are given by position, so their order must follow BatchRequest; no_trash is inverted on
// the way.
BatchRequest batch_request(std::vector<ImageInfo> images, const CompressOptions& options, std::string job_id) {
  return BatchRequest{std::move(images), options.settings, options.resize_step, options.output_dir, options.overwrite,
                      options.naming,    options.suffix,   std::move(job_id),   !options.no_trash,  options.keep_dates};
}

std::expected<std::vector<ProgressPayload>, std::string> read_results(const OrderedJson& reply) {
  auto results = read_json_value<std::vector<ProgressPayload>>(Json(reply));
  if (!results) return std::unexpected("unreadable reply: " + results.error());
  return results;
}

}  // namespace

int run_compress(const std::vector<std::string>& arguments) {
  auto options = parse_compress_options(arguments);
  if (!options) {
    std::cerr << kProgram << options.error() << " (see quenbly-cli compress --help)\n";
    return 2;
  }
  if (options->help) {
    std::cout << compress_help();
    return 0;
  }
  if (options->output_dir) {  // results name absolute paths, like the window's
    std::error_code ignored;
    auto absolute = std::filesystem::absolute(*options->output_dir, ignored);
    // If the path cannot be made absolute, the folder stays as it was typed.
    if (!ignored) options->output_dir = absolute.string();
  }
  const CollectedImages collected = collect_images(options->paths);
  if (collected.images.empty()) {
    for (const auto& [path, reason] : collected.unusable) std::cerr << failure_line(path, reason);
    std::cerr << kProgram << "no supported images found (" << collected.skipped << " other files skipped)\n";
    return 1;
  }
  // The question needs a terminal on stdin; a script with piped input goes straight on, as with
  // --yes.
  if (options->overwrite && !options->assume_yes && ::isatty(STDIN_FILENO) &&
      !confirm_overwrite(collected.images.size())) {
    std::cerr << "Nothing was changed.\n";
    return 1;
  }
  // Set before the session starts its threads, since setenv must not run while another thread
  // reads the environment.
  if (options->threads) ::setenv(jobs::kCompressionThreadsVariable.data(), options->threads->c_str(), 1);

  const ViewStyle style = options->json ? ViewStyle::Json : ::isatty(STDOUT_FILENO) ? ViewStyle::Bar : ViewStyle::Lines;
  ProgressView view(style, collected.images);
  for (const auto& [path, reason] : collected.unusable) view.report_unusable(path, reason);
  const std::string job_id = "cli-" + random_uuid_v4();
  block_stop_signals();  // before the session starts threads, which inherit the mask
  CommandSession session(view);
  // cancel_batch runs inline, so it does not queue behind compress_batch on the single task
  // thread; the shared job id ties it to this batch.
  StopSignals signals([&](int) {
    view.note_stopping();
    session.run("cancel_batch", Json{{"jobId", job_id}});
  });
  const auto started = std::chrono::steady_clock::now();
  auto reply = session.run("compress_batch", Json(batch_request(collected.images, *options, job_id).to_json()));
  // A failed command and an unreadable reply end in the same error path below.
  auto results = reply ? read_results(*reply)
                       : std::expected<std::vector<ProgressPayload>, std::string>(std::unexpected(reply.error()));
  if (!results) {
    view.abandon();
    std::cerr << kProgram << results.error() << '\n';
    return signals.first_signal() ? exit_status_for_signal(signals.first_signal()) : 1;
  }
  BatchTotals totals = view.finish(*results, collected.skipped, std::chrono::steady_clock::now() - started);
  // A stop signal decides the status even when images failed too.
  if (signals.first_signal()) return exit_status_for_signal(signals.first_signal());
  // With no failures and two images over the limit the status is 1, or 0 with --allow-over.
  const bool over_fails = totals.over_limit > 0 && !options->allow_over;
  return totals.failed == 0 && !over_fails ? 0 : 1;
}

}  // namespace quenbly::cli
