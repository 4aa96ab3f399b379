/*
 * Waits in one loop for folder events and stop signals, and compresses the files that have become
 * ready as one batch at a time. The FolderWatcher decides when a file is ready, run_batch sends
 * the files through the command session, and what was handled goes back to the watcher so it is
 * not taken again. Stop signals have two readers that take turns: the loop reads them from a
 * descriptor while idle, and a StopSignals thread takes them during a batch. This needs both
 * signals blocked before either reader starts.
 */
#include "cli/watch_command.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "cli/command_runner.hpp"
#include "cli/compress_options.hpp"
#include "cli/image_paths.hpp"
#include "cli/progress_view.hpp"
#include "cli/stop_signals.hpp"
#include "core/app_paths.hpp"
#include "core/file_io.hpp"
#include "core/ids.hpp"
#include "core/path_text.hpp"
#include "jobs/compress_batch.hpp"
#include "jobs/folder_watcher.hpp"

namespace quenbly::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "quenbly-cli watch: ";

const char* const kWatchHelp =
    "usage: quenbly-cli watch [OPTIONS] --out DIR FOLDER...\n"
    "\n"
    "Watches the folders (not their sub-folders) and compresses every image that lands in them\n"
    "(created, copied or moved in) into DIR, once its writer has finished with it: closed, and\n"
    "its size unchanged for a moment. A download or copy still being written is never taken.\n"
    "Files that arrive together are compressed as one batch. Hidden files, files without an\n"
    "image extension and the outputs written into a watched folder are never taken.\n"
    "\n"
    "Each folder's processed files are remembered (under $XDG_STATE_HOME/app.quenbly.desktop/\n"
    "watched), so no file is compressed twice, also across restarts: a restart compresses only\n"
    "what came while nobody watched. A folder watched for the first time takes the images already\n"
    "in it as done. A file written anew under a processed name is new work.\n"
    "\n"
    "Options: those of `quenbly-cli compress` (--format, --quality, --resize, --naming, --suffix,\n"
    "--threads, --json), with --out DIR required; --overwrite is not offered.\n"
    "\n"
    "Each result is printed as it is done (one line, or JSON objects with --json), then a summary\n"
    "per batch; failures go to stderr. SIGINT or SIGTERM stops: images being encoded or written\n"
    "finish, the others are left for the next start, nothing partial is written; the exit status\n"
    "is then 130 (SIGINT) or 143 (SIGTERM). Exit status 1: a folder cannot be watched, or every\n"
    "watched folder went away; 2: a usage error.\n"
    "\n"
    "Example:\n"
    "  quenbly-cli watch --format webp --quality 80 --out ~/Pictures/small ~/Pictures/Screenshots\n";

// Hands each batch's progress events to the view of that batch.
class BatchViews : public app::EventSink {
 public:
  // Events that arrive while no batch is shown are dropped.
  void deliver(const std::string& name, const OrderedJson& payload) override {
    if (current_) current_->deliver(name, payload);
  }
  // The view is borrowed, not owned: it has to be replaced by nullptr before it is destroyed. The
  // pointer has no lock of its own, so it must be changed only while no batch is delivering
  // events.
  void show(ProgressView* view) { current_ = view; }

 private:
  ProgressView* current_ = nullptr;
};

// Watches the stop signals without a timer, so an idle watcher costs no processor time at all.
int open_stop_signal_descriptor() {
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, SIGINT);
  ::sigaddset(&set, SIGTERM);
  // A signalfd reports only signals that are blocked, since unblocked ones would get their default
  // action and end the process. Being non-blocking, it lets taken_signal return 0 instead of
  // hanging when nothing is there to read.
  return ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

int taken_signal(int signal_fd) {
  signalfd_siginfo info{};
  return ::read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo)
                                                                                    : 0;
}

// Each call makes a fresh job id, so that a cancel request names exactly the batch it is meant
// for.
BatchRequest batch_request(std::vector<ImageInfo> images, const CompressOptions& options) {
  return BatchRequest{std::move(images),
                      options.settings,
                      options.resize_step,
                      options.output_dir,
                      false,
                      options.naming,
                      options.suffix,
                      "watch-" + random_uuid_v4(),
                      true,
                      options.keep_dates};
}

// Runs one batch; a signal during it stops it (the images in progress finish). Returns the
// signal taken, or 0. The sources run and their outputs go into the folders' journals; images
// the stop left unstarted are not recorded, so the next start runs them.
int run_batch(const std::vector<jobs::ReadyFile>& ready, const CompressOptions& options, CommandSession& session,
              BatchViews& views, jobs::FolderWatcher& watcher) {
  std::vector<std::string> paths;
  for (const auto& file : ready) paths.push_back(file.path.native());
  const CollectedImages collected = collect_images(paths);
  // The view keeps a reference to collected.images, so collected must stay alive and unchanged.
  // For that reason the request below gets a copy of the images and does not move them out.
  ProgressView view(options.json ? ViewStyle::Json : ViewStyle::Lines, collected.images);
  for (const auto& [path, reason] : collected.unusable) view.report_unusable(path, reason);
  // Nothing is left to compress; the unusable paths have been reported by now.
  if (collected.images.empty()) return 0;
  views.show(&view);
  BatchRequest request = batch_request(collected.images, options);
  const std::string job_id = request.job_id;
  const auto started = std::chrono::steady_clock::now();
  std::atomic<int> signal{0};
  app::CommandReply reply;
  {
    // The compress_batch call keeps this thread busy, so the cancel request is sent from the
    // signal thread. Only the first signal is kept: SIGINT followed by SIGTERM still gives exit
    // status 130.
    StopSignals signals([&](int taken) {
      int none = 0;
      signal.compare_exchange_strong(none, taken);
      view.note_stopping();
      session.run("cancel_batch", Json{{"jobId", job_id}});
    });
    reply = session.run("compress_batch", Json(request.to_json()));
  }  // read only once the signal thread has ended: one taken as the batch returned still counts
  // The view is local to this function, so the sink must let go of it before it goes out of scope.
  views.show(nullptr);
  auto results = reply ? read_json_value<std::vector<ProgressPayload>>(Json(*reply))
                       : std::expected<std::vector<ProgressPayload>, std::string>(std::unexpected(reply.error()));
  // If the batch failed as a whole, nothing is recorded as done, but a signal that came meanwhile
  // is still passed on.
  if (!results) {
    std::cerr << kProgram << results.error() << '\n';
    return signal.load();
  }
  view.finish(*results, collected.skipped, std::chrono::steady_clock::now() - started);
  // Results and images are paired by position. Failed sources are recorded like finished ones and
  // so are not tried again, while pending ones are left out. The output path is recorded as well,
  // because DIR may itself be a watched folder and the result would otherwise come back as new
  // work.
  std::vector<fs::path> done;
  for (std::size_t i = 0; i < results->size() && i < collected.images.size(); ++i) {
    const ProgressPayload& result = (*results)[i];
    if (result.status == "pending") continue;
    done.emplace_back(collected.images[i].path);
    if (result.status == "done" && !result.temp_path.empty()) done.emplace_back(result.temp_path);
  }
  if (auto recorded = watcher.record_done(done); !recorded) std::cerr << kProgram << recorded.error() << '\n';
  return signal.load();
}

}  // namespace

int run_watch(const std::vector<std::string>& arguments) {
  auto options = parse_compress_options(arguments);
  // The help flag is looked at first, so "--overwrite --help" prints the help instead of an error.
  if (options && !options->help && options->overwrite)
    options = std::unexpected(std::string("watch writes into --out DIR; --overwrite is not offered"));
  if (!options) {
    std::cerr << kProgram << options.error() << " (see quenbly-cli watch --help)\n";
    return 2;
  }
  if (options->help) {
    std::cout << kWatchHelp;
    return 0;
  }
  std::error_code error;
  // weakly_canonical accepts a path whose last parts do not exist yet, so DIR need not be there
  // already. If resolving fails, the plain absolute path is used.
  const fs::path output = fs::weakly_canonical(fs::absolute(*options->output_dir), error);
  options->output_dir = (error ? fs::absolute(*options->output_dir) : output).string();
  // The thread count travels through the process environment, so it is set before the session
  // exists; it replaces a value inherited from the shell.
  if (options->threads) ::setenv(jobs::kCompressionThreadsVariable.data(), options->threads->c_str(), 1);

  auto state = state_directory();
  if (!state) {
    std::cerr << kProgram << state.error() << '\n';
    return 1;
  }
  std::vector<fs::path> folders(options->paths.begin(), options->paths.end());
  auto watcher = jobs::FolderWatcher::start(folders, *state / "watched");
  if (!watcher) {
    std::cerr << kProgram << watcher.error() << '\n';
    return 1;
  }

  block_stop_signals();  // before the session starts threads, which inherit the mask
  // Opened only after the signals are blocked, as the descriptor depends on that.
  const int signal_fd = open_stop_signal_descriptor();
  if (signal_fd < 0) {
    std::cerr << kProgram << "cannot watch for signals: " << os_error_text(errno) << '\n';
    return 1;
  }
  BatchViews views;
  CommandSession session(views);
  for (const auto& folder : (*watcher)->folders())
    std::cerr << "watching " << path_for_display(folder.native()) << '\n';
  std::cerr << std::flush;

  for (;;) {
    pollfd waits[2] = {{signal_fd, POLLIN, 0}, {(*watcher)->descriptor(), POLLIN, 0}};
    // Without a check due the timeout is -1 and poll sleeps until something happens; otherwise it
    // wakes in time for the watcher to look at its waiting files again.
    const auto next_check = (*watcher)->time_to_next_check();
    const int timeout = next_check ? static_cast<int>(next_check->count()) : -1;
    if (::poll(waits, 2, timeout) < 0 && errno != EINTR) {
      std::cerr << kProgram << "cannot wait for events: " << os_error_text(errno) << '\n';
      return 1;
    }
    // Signals are handled before new files are taken, so a stop that comes between two batches
    // does not start another one.
    if (waits[0].revents & POLLIN)
      if (const int signal = taken_signal(signal_fd)) return exit_status_for_signal(signal);
    if (waits[1].revents & POLLIN) (*watcher)->read_events();
    // Printed before the check for remaining folders, so the reasons appear above the closing
    // message.
    for (const auto& problem : (*watcher)->take_problems()) std::cerr << kProgram << problem << '\n';
    if (!(*watcher)->watching()) {
      std::cerr << kProgram << "no folder is left to watch\n";
      return 1;
    }
    // Asked for after every wake-up, not just after folder events, since a file can also become
    // ready by time passing.
    const auto ready = (*watcher)->take_ready();
    if (ready.empty()) continue;
    // A signal taken during the batch ends the loop here, after the summary was printed and the
    // finished files were recorded.
    if (const int signal = run_batch(ready, *options, session, views, **watcher)) return exit_status_for_signal(signal);
  }
}

}  // namespace quenbly::cli
