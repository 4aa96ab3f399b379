// Watching folders for new images: inotify on each folder (not its sub-folders), a file taken
// only once its writer is done with it, and a journal per folder so that nothing is run twice,
// also across restarts, and the outputs written into a watched folder never come back as work.
//
// A file is done when its last writer closed it (or it was moved in) and its size and time then
// stayed the same for the settle time: a download or a copy still being written is left alone,
// however long it pauses. Hidden names (our own and other programs' temporaries start with a
// dot) and names without an image extension (".part", ".crdownload") are never taken. Files
// that become ready together are handed over together, so a burst is one batch.
//
// The watcher has no thread: its owner waits for its descriptor (and the next check's time) in
// its own loop, then calls read_events and take_ready.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jobs/watch_journal.hpp"

namespace quenbly::jobs {

struct ReadyFile {
  std::size_t folder = 0;  // index into folders()
  std::filesystem::path path;
};

class FolderWatcher {
 public:
  // How long a closed file must keep its size and time. Long enough for a program that closes
  // and reopens its file between pieces in one go; short enough that a screenshot feels instant.
  static constexpr std::chrono::milliseconds kDefaultSettle{400};

  // Watches the folders (the same folder given twice is watched once). A folder watched for the
  // first time takes the images already in it as seen; in a folder watched before, those that
  // came while nobody watched are new work. Fails, naming the folder, when one cannot be watched.
  static std::expected<std::unique_ptr<FolderWatcher>, std::string> start(
      const std::vector<std::filesystem::path>& folders, const std::filesystem::path& state_folder,
      std::chrono::milliseconds settle = kDefaultSettle);

  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Readable when events wait; then call read_events.
  int descriptor() const { return inotify_fd_; }
  void read_events();

  // How long until a waiting file may be ready; nullopt while none is closed (nothing to time).
  std::optional<std::chrono::milliseconds> time_to_next_check() const;

  // The files ready now, sorted by path; each is handed over once. Call it only after the files
  // of the previous batch were recorded with record_done, so that its outputs are known.
  std::vector<ReadyFile> take_ready();

  // Records the files run and the outputs written, each in the journal of the watched folder it
  // lies in (files elsewhere are not watched and need no record).
  std::expected<void, std::string> record_done(const std::vector<std::filesystem::path>& files);

  // What went wrong since the last call, as lines for the user: a watched folder removed or
  // moved away, events lost to a full queue (the folders are then looked through again).
  std::vector<std::string> take_problems();

  // The folders, as given to start() made absolute, in that order.
  const std::vector<std::filesystem::path>& folders() const { return paths_; }
  // Whether any folder is still watched.
  bool watching() const;

 private:
  using Clock = std::chrono::steady_clock;

  struct Waiting {
    bool writer_open = false;              // created or written to, not closed since
    std::optional<FileIdentity> identity;  // when last closed, moved in or found
    Clock::time_point changed_at{};
  };
  struct Folder {
    std::filesystem::path path;
    int watch = -1;  // -1 once the folder is gone
    WatchJournal journal;
    std::map<std::string, Waiting> waiting;  // by file name
  };

  FolderWatcher(int inotify_fd, std::chrono::milliseconds settle) : inotify_fd_(inotify_fd), settle_(settle) {}
  // Puts every image of the folder that the journal does not know among the waiting files.
  void look_through(Folder& folder);

  int inotify_fd_;
  std::chrono::milliseconds settle_;
  std::vector<std::filesystem::path> paths_;
  std::vector<Folder> folders_;
  std::vector<std::size_t> folder_of_path_;  // index into folders_ per entry of paths_
  std::vector<std::string> problems_;
};

// Whether a file of this name in a watched folder is an image that may be work: not hidden,
// with a supported image extension.
bool is_watchable_name(const std::string& name);

}  // namespace quenbly::jobs
