// `quenbly-cli watch` as a user runs it: a real process, real files landing, real signals.
#include <glib.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "compressor/decode/decode.hpp"
#include "test_support.hpp"

namespace quenbly {
namespace {

using namespace std::chrono_literals;
using quenbly::testing::make_jpeg;
using quenbly::testing::ScopedEnv;
using quenbly::testing::TempDir;
using quenbly::testing::write_bytes;
namespace fs = std::filesystem;

// A running `quenbly-cli watch`: its output is read as it comes; started once it says it watches.
class WatchProcess {
 public:
  // Starts the tool and blocks until it reports on stderr that it watches, at most 20 seconds, so
  // files a test writes afterwards arrive at a watcher that is already running.
  explicit WatchProcess(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {QUENBLY_CLI_PATH, "watch"});
    std::vector<gchar*> argv;
    // argv points into the strings of arguments, so nothing may be inserted there from here on.
    // The list must end with a null pointer.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    gint out_fd = -1, err_fd = -1;
    GError* error = nullptr;
    // A shell's background job ignores SIGINT, and so would the tool; a user's terminal does not.
    const GSpawnChildSetupFunc default_signals = [](gpointer) { ::signal(SIGINT, SIG_DFL); };
    // G_SPAWN_DO_NOT_REAP_CHILD leaves the child to the waitpid in stop(); without it the exit
    // status would be lost.
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr,
                                  GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDIN_FROM_DEV_NULL), default_signals,
                                  nullptr, &pid_, nullptr, &out_fd, &err_fd, &error)) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return;
    }
    // Each pipe has its own thread, so the child cannot stall on one full pipe while the other is
    // being read.
    readers_.emplace_back([this, out_fd] { read_into(out_fd, out_); });
    readers_.emplace_back([this, err_fd] { read_into(err_fd, err_); });
    EXPECT_TRUE(wait_until([&] { return err_.find("watching ") != std::string::npos; }, 20s)) << err_;
  }
  ~WatchProcess() {
    // A failed ASSERT leaves the test without calling stop(). Killing the child ends the readers,
    // and stop() joins them; destroying a thread that is still joinable would end the whole test
    // program.
    if (pid_ && !exited_) stop(SIGKILL);
  }

  // Waits for the condition on the output read so far; false on timeout.
  bool wait_until(const std::function<bool()>& condition, std::chrono::seconds timeout) {
    // The condition runs with mutex_ held, so it must read out_ and err_ directly. Calling out()
    // or err() from it would lock the same mutex twice.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, condition);
  }
  // Satisfied by count or more; tests that need an exact number check it after stop().
  bool wait_for_done(std::size_t count, std::chrono::seconds timeout = 60s) {
    return wait_until([&] { return done_count_locked() >= count; }, timeout);
  }

  // Sends the signal; returns the exit status (-1 when it did not exit normally).
  int stop(int signal) {
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    g_spawn_close_pid(pid_);
    // Keeps the destructor from signalling a process id that has been reaped and from joining the
    // readers again.
    exited_ = true;
    // The readers finish at the end of the pipes, once the child is gone. After the joins out()
    // and err() hold everything it wrote, its last lines included.
    for (auto& reader : readers_) reader.join();
    // A process killed by the signal itself gives -1. The 143 and 130 the tests expect therefore
    // mean that the tool caught the signal and exited with 128 plus its number: 15 for SIGTERM, 2
    // for SIGINT.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string out() {
    std::lock_guard lock(mutex_);
    return out_;
  }
  std::string err() {
    std::lock_guard lock(mutex_);
    return err_;
  }

 private:
  // The caller must hold mutex_. The three spaces in the search text keep summaries such as "3
  // done, 0 failed" out of the count.
  std::size_t done_count_locked() const {
    std::size_t count = 0;
    for (std::size_t at = out_.find("done   "); at != std::string::npos; at = out_.find("done   ", at + 1)) ++count;
    return count;
  }
  void read_into(int fd, std::string& text) {
    char buffer[4096];
    // Ends at 0, when the write end is closed, or on an error. The lock is taken only for the
    // append, as holding it during a blocking read would shut out the waiting test.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      std::lock_guard lock(mutex_);
      text.append(buffer, static_cast<std::size_t>(n));
      changed_.notify_all();
    }
    ::close(fd);
  }

  GPid pid_ = 0;
  bool exited_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_ while the readers run.
  std::string out_, err_;
  std::vector<std::thread> readers_;
};

// The sources named by "done SOURCE -> OUTPUT" lines, each as often as it was done.
std::multiset<std::string> done_sources(const std::string& out) {
  // A multiset, so that a source done twice shows up twice.
  std::multiset<std::string> sources;
  // The source is matched as one run without spaces, so a path containing a space would not be
  // found.
  const std::regex line(R"(done   (\S+) -> )");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
    sources.insert(fs::path((*it)[1].str()).filename().string());
  return sources;
}

class WatchCommandTest : public ::testing::Test {
 protected:
  // State goes to a folder of the test's own: two runs within a test share it, while tests do not
  // see each other's or the user's. state_ must be declared before state_home_, which reads its
  // path.
  TempDir watched_, out_, state_;
  ScopedEnv state_home_{"XDG_STATE_HOME", state_.path().string()};
  const std::vector<std::uint8_t> jpeg_ = make_jpeg(48, 32, 95, true);
};

// A burst of 200 files copied in at once: 200 outputs, each image done once, in few batches.
TEST_F(WatchCommandTest, ABurstGivesOneOutputPerFile) {
  constexpr std::size_t kFiles = 200;
  WatchProcess watch({"--quality", "60", "--out", out_.path().string(), watched_.path().string()});
  TempDir staging;
  // The files are prepared elsewhere first, so that they reach the watched folder in quick
  // succession.
  for (std::size_t i = 0; i < kFiles; ++i) write_bytes(staging / ("shot-" + std::to_string(i) + ".jpg"), jpeg_);
  for (const auto& entry : fs::directory_iterator(staging.path()))
    fs::copy_file(entry.path(), watched_.path() / entry.path().filename());
  ASSERT_TRUE(watch.wait_for_done(kFiles)) << watch.err();
  std::this_thread::sleep_for(1s);  // time for a wrong second run to show
  EXPECT_EQ(watch.stop(SIGTERM), 143);
  const auto sources = done_sources(watch.out());
  EXPECT_EQ(sources.size(), kFiles);
  // The set folds repeated names together, so its size reaches 200 only if 200 different files
  // were done.
  EXPECT_EQ(std::set<std::string>(sources.begin(), sources.end()).size(), kFiles) << "a file was done twice";
  EXPECT_EQ(std::distance(fs::directory_iterator(out_.path()), fs::directory_iterator()), std::ptrdiff_t(kFiles));
  const std::string out = watch.out();
  const std::regex summary(R"(\d+ done, \d+ failed)");
  const auto summaries = std::distance(std::sregex_iterator(out.begin(), out.end(), summary), std::sregex_iterator());
  // Running file by file would print about 200 summaries; up to 10 leaves room for a burst that is
  // picked up in several parts.
  EXPECT_LE(summaries, 10) << "a burst is batched, not run file by file";
}

// Outputs written into the watched folder itself are never taken up as new work, whatever their
// format and name.
TEST_F(WatchCommandTest, OutputsInTheWatchedFolderAreNotTakenUp) {
  const std::vector<std::vector<std::string>> option_sets = {
      {"--format", "webp"},                          // a.jpg -> a.webp beside it
      {"--naming", "suffix", "--suffix", "-small"},  // a.jpg -> a-small.jpg
      {"--format", "png", "--naming", "timestamped"},
  };
  for (const auto& options : option_sets) {
    TempDir folder;
    std::vector<std::string> arguments = options;
    // The same folder is given as the output and as the one to watch.
    arguments.insert(arguments.end(), {"--out", folder.path().string(), folder.path().string()});
    WatchProcess watch(arguments);
    write_bytes(folder / "a.jpg", jpeg_);
    ASSERT_TRUE(watch.wait_for_done(1)) << watch.err();
    // Time for the output to be taken up as a source, if it wrongly were.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(watch.stop(SIGTERM), 143);
    EXPECT_EQ(done_sources(watch.out()), std::multiset<std::string>{"a.jpg"}) << watch.out();
    // The source and its single output.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
  }
}

// A folder watched the first time keeps what it held; after a stop, a restart does only what
// came meanwhile.
TEST_F(WatchCommandTest, ARestartDoesOnlyWhatIsNew) {
  // Present before the first start, so neither run may report it.
  write_bytes(watched_ / "old.jpg", jpeg_);
  const std::vector<std::string> arguments = {"--out", out_.path().string(), watched_.path().string()};
  {
    WatchProcess watch(arguments);
    write_bytes(watched_ / "first.jpg", jpeg_);
    ASSERT_TRUE(watch.wait_for_done(1)) << watch.err();
    EXPECT_EQ(watch.stop(SIGINT), 130);
    EXPECT_EQ(done_sources(watch.out()), std::multiset<std::string>{"first.jpg"});
  }
  // Arrives while no process is watching, so the second run can only find it by comparing the
  // folder with what the first run recorded.
  write_bytes(watched_ / "meanwhile.jpg", jpeg_);
  WatchProcess watch(arguments);
  write_bytes(watched_ / "later.jpg", jpeg_);
  ASSERT_TRUE(watch.wait_for_done(2)) << watch.err();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(watch.stop(SIGTERM), 143);
  // first.jpg must be missing here, as the first run already did it.
  EXPECT_EQ(done_sources(watch.out()), (std::multiset<std::string>{"later.jpg", "meanwhile.jpg"})) << watch.out();
}

// SIGTERM in the middle of a batch: exit 143, every output whole, no temporary left; the next
// start does the images the stop left, and only those.
TEST_F(WatchCommandTest, SigtermStopsCleanlyAndTheRestWaitsForTheNextStart) {
  constexpr std::size_t kFiles = 40;
  // Large images and a single thread stretch the batch, so that the signal arrives while work is
  // left.
  const auto big = make_jpeg(640, 480, 100, true, 3);
  const std::vector<std::string> arguments = {"--threads", "1", "--out", out_.path().string(),
                                              watched_.path().string()};
  std::size_t first_run = 0;
  {
    WatchProcess watch(arguments);
    TempDir staging;
    for (std::size_t i = 0; i < kFiles; ++i) write_bytes(staging / ("p" + std::to_string(i) + ".jpg"), big);
    // A rename makes each file appear complete in one step. It works only while both temporary
    // folders are on the same file system.
    for (const auto& entry : fs::directory_iterator(staging.path()))
      fs::rename(entry.path(), watched_.path() / entry.path().filename());
    ASSERT_TRUE(watch.wait_for_done(1)) << watch.err();
    EXPECT_EQ(watch.stop(SIGTERM), 143);
    // Counted after the stop, because more images may have been finished between the first one
    // seen and the exit.
    first_run = done_sources(watch.out()).size();
    // With all 40 done there would be nothing left for the second run, and the checks below would
    // prove nothing.
    ASSERT_LT(first_run, kFiles) << "the batch ended before the signal; nothing was stopped";
  }
  for (const auto& entry : fs::directory_iterator(out_.path())) {
    EXPECT_NE(entry.path().filename().string().front(), '.') << "temporary left: " << entry.path();
    auto decoded = compressor::decode_image(entry.path());
    EXPECT_TRUE(decoded) << entry.path() << ": " << decoded.error();
  }
  // An interrupted image may leave neither a "done" line nor an output, so the two counts must
  // agree.
  EXPECT_EQ(std::distance(fs::directory_iterator(out_.path()), fs::directory_iterator()), std::ptrdiff_t(first_run));

  WatchProcess watch(arguments);
  // If the first run did 3 images, this waits for the other 37.
  ASSERT_TRUE(watch.wait_for_done(kFiles - first_run)) << watch.err();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(watch.stop(SIGTERM), 143);
  EXPECT_EQ(done_sources(watch.out()).size(), kFiles - first_run);
  EXPECT_EQ(std::distance(fs::directory_iterator(out_.path()), fs::directory_iterator()), std::ptrdiff_t(kFiles));
}

TEST_F(WatchCommandTest, RefusesWhatItCannotWatch) {
  // Status 2 goes with arguments that are refused, 1 with a folder that cannot be opened for
  // watching.
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* message;
  } cases[] = {
      {{"--out", "/tmp/x"}, 2, "no files or folders given"},
      {{"--overwrite", "/tmp"}, 2, "--overwrite is not offered"},
      {{"--out", "/tmp/x", "/no/such/folder"}, 1, "Cannot watch /no/such/folder: No such file or directory"},
  };
  for (const auto& [arguments, status, message] : cases) {
    std::vector<std::string> argv = {QUENBLY_CLI_PATH, "watch"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<gchar*> pointers;
    for (auto& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    gchar *out = nullptr, *err = nullptr;
    gint wait_status = 0;
    // Waits for the process to end, so each case must be one the tool refuses at once; a tool that
    // went on watching would hang the test.
    ASSERT_TRUE(g_spawn_sync(nullptr, pointers.data(), nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, nullptr, nullptr, &out,
                             &err, &wait_status, nullptr));
    // g_spawn_sync gives the raw wait status, from which the exit code still has to be extracted.
    EXPECT_EQ(WEXITSTATUS(wait_status), status) << err;
    EXPECT_NE(std::string(err).find(message), std::string::npos) << err;
    g_free(out);
    g_free(err);
  }
}

}  // namespace
}  // namespace quenbly
