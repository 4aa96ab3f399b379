/*
 * Turns inotify events into a batch of image files that have stopped changing. Starting resolves
 * each given folder, adds its watch, opens its journal and then either marks the present images as
 * seen or queues the unknown ones. Reading events keeps a per-folder map of waiting names up to
 * date. Taking the ready files checks that map against the disk and the journal and empties what
 * has settled, and recording a finished batch writes to the same journals, which is what stops
 * outputs from coming back. All state lives in the watcher without locking, so calls must not
 * overlap.
 */
#include "jobs/folder_watcher.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "compressor/formats.hpp"
#include "core/file_io.hpp"
#include "core/path_text.hpp"

namespace quenbly::jobs {
namespace {

namespace fs = std::filesystem;

// The last two are flags, not events. IN_ONLYDIR makes adding the watch fail if the path has
// stopped being a folder since it was checked. IN_EXCL_UNLINK silences files already deleted from
// the folder; otherwise a program still writing to one would put its name back among the waiting
// files.
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM |
                                        IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

std::string cannot_watch(const fs::path& folder, const std::string& why) {
  return "Cannot watch " + path_for_display(folder.native()) + ": " + why;
}

}  // namespace

bool is_watchable_name(const std::string& name) {
  return !name.empty() && name.front() != '.' && compressor::detect_format(name).has_value();
}

std::expected<std::unique_ptr<FolderWatcher>, std::string> FolderWatcher::start(const std::vector<fs::path>& folders,
                                                                                const fs::path& state_folder,
                                                                                std::chrono::milliseconds settle) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return std::unexpected("Cannot watch folders: " + os_error_text(errno));
  // From here the watcher owns the descriptor, so each early return below closes it through the
  // destructor.
  std::unique_ptr<FolderWatcher> watcher(new FolderWatcher(fd, settle));
  for (const auto& given : folders) {
    std::error_code error;
    const fs::path folder = fs::canonical(given, error);
    if (error) return std::unexpected(cannot_watch(given, os_error_text(error.value())));
    if (!fs::is_directory(folder, error)) return std::unexpected(cannot_watch(given, "not a folder"));
    watcher->paths_.push_back(fs::absolute(given));
    // Compared by canonical path, because adding a watch for the same folder again returns the
    // same watch number, and events would then reach only the first entry. Given /a, a link to /a,
    // and /b, folders_ holds two entries and folder_of_path_ is 0, 0, 1.
    const auto same = std::find_if(watcher->folders_.begin(), watcher->folders_.end(),
                                   [&](const Folder& known) { return known.path == folder; });
    if (same != watcher->folders_.end()) {
      watcher->folder_of_path_.push_back(static_cast<std::size_t>(same - watcher->folders_.begin()));
      continue;
    }
    // The watch comes before the look through the folder, so a file landing in between is not missed.
    const int watch = ::inotify_add_watch(fd, folder.c_str(), kFolderEvents);
    if (watch < 0) return std::unexpected(cannot_watch(given, os_error_text(errno)));
    auto journal = WatchJournal::open(watch_journal_path(state_folder, folder));
    if (!journal) return std::unexpected(cannot_watch(given, journal.error()));
    // Must come before the emplace_back, while the size is still the index the new folder will
    // get.
    watcher->folder_of_path_.push_back(watcher->folders_.size());
    // The reference holds only until the next emplace_back, so it must not be kept beyond this
    // round of the loop.
    Folder& added = watcher->folders_.emplace_back(Folder{folder, watch, std::move(*journal), {}});
    if (added.journal.is_new()) {
      // Watching a folder must not run everything it already holds (a screenshots folder with
      // years of pictures): those are taken as seen.
      std::vector<std::pair<std::string, FileIdentity>> present;
      for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().native();
        if (!is_watchable_name(name)) continue;
        if (auto identity = identify_file(it->path())) present.emplace_back(name, *identity);
      }
      if (auto remembered = added.journal.remember(present); !remembered)
        return std::unexpected(cannot_watch(given, remembered.error()));
    } else {
      watcher->look_through(added);
    }
    if (auto compacted = added.journal.drop_entries_of_gone_files(folder); !compacted)
      return std::unexpected(cannot_watch(given, compacted.error()));
  }
  return watcher;
}

FolderWatcher::~FolderWatcher() { ::close(inotify_fd_); }

// A folder that was removed or moved keeps its place in folders_, so that indexes stay valid, and
// is told apart only by its watch of -1.
bool FolderWatcher::watching() const {
  return std::any_of(folders_.begin(), folders_.end(), [](const Folder& folder) { return folder.watch >= 0; });
}

void FolderWatcher::look_through(Folder& folder) {
  std::error_code error;
  for (fs::directory_iterator it(folder.path, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().native();
    // A name already waiting is left alone: its entry may say that a writer has it open, and
    // overwriting it would lose that.
    if (!is_watchable_name(name) || folder.waiting.contains(name)) continue;
    const auto identity = identify_file(it->path());
    if (!identity || folder.journal.contains(name, *identity)) continue;
    // Taken as closed, with the settle time starting now. If a program is in fact still writing,
    // its next write arrives as an event and marks the file open again.
    folder.waiting[name] = Waiting{false, identity, Clock::now()};
  }
}

void FolderWatcher::read_events() {
  // Room for 64 events with the longest names: 64 * (16 + 255 + 1) = 17408 bytes. Reading fails
  // when the buffer cannot hold even the next event, and the alignment is needed for the cast
  // below.
  alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
  const auto now = Clock::now();
  for (;;) {
    const ssize_t length = ::read(inotify_fd_, buffer, sizeof buffer);
    if (length <= 0) return;  // EAGAIN: nothing more waits
    for (ssize_t offset = 0; offset < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      // Advanced before any of the continue statements below, so a skipped event cannot be read
      // again. The length covers the name with its padding.
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // This has to be tested before the lookup by watch number: an overflow event carries -1,
      // which is also the watch of a folder that is gone.
      if (event->mask & IN_Q_OVERFLOW) {
        problems_.push_back("Too many files arrived at once for the event queue; looking through the folders again");
        for (Folder& folder : folders_)
          if (folder.watch >= 0) look_through(folder);
        continue;
      }
      const auto found = std::find_if(folders_.begin(), folders_.end(),
                                      [&](const Folder& folder) { return folder.watch == event->wd; });
      // Happens for events still queued after a folder was given up. A deleted folder sends
      // IN_DELETE_SELF and then IN_IGNORED; the second finds no folder here, so the problem is
      // reported once.
      if (found == folders_.end()) continue;
      Folder& folder = *found;
      if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
        // A watch follows the folder itself, not its path, so a moved folder would go on sending
        // events. A deleted one loses its watch by itself. The number is needed here, so this
        // comes before it is set to -1.
        if (event->mask & IN_MOVE_SELF) ::inotify_rm_watch(inotify_fd_, folder.watch);
        problems_.push_back("Stopped watching " + path_for_display(folder.path.native()) +
                            ": the folder was removed or moved away");
        folder.watch = -1;
        folder.waiting.clear();
        continue;
      }
      // An event without a name concerns the folder itself.
      if ((event->mask & IN_ISDIR) || event->len == 0) continue;
      const std::string name(event->name);
      if (!is_watchable_name(name)) continue;
      // A rename inside the folder comes as two events: the old name is dropped here and the new
      // one added below. A download renamed from "x.png.crdownload" to "x.png" thus first enters
      // the map as a finished file.
      if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
        folder.waiting.erase(name);
      } else if (event->mask & (IN_CREATE | IN_MODIFY)) {
        // Creates the entry or reopens a closed one. While writer_open is set the file is neither
        // timed nor taken, whatever its age.
        Waiting& waiting = folder.waiting[name];
        waiting.writer_open = true;
        waiting.changed_at = now;
      } else if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
        // The identity taken at this moment is what take_ready compares with later. It may be
        // empty if the file has already gone again.
        folder.waiting[name] = Waiting{false, identify_file(folder.path / name), now};
      }
    }
  }
}

std::optional<std::chrono::milliseconds> FolderWatcher::time_to_next_check() const {
  std::optional<Clock::time_point> next;
  // Files with an open writer are left out, since their closing comes as an event and wakes the
  // owner anyway.
  for (const Folder& folder : folders_)
    for (const auto& [name, waiting] : folder.waiting)
      if (!waiting.writer_open && (!next || waiting.changed_at < *next)) next = waiting.changed_at;
  if (!next) return std::nullopt;
  // Rounded up, so the owner does not wake just before the file is due: 0.4 ms left gives 1 ms,
  // where cutting it off would give 0 and a busy loop.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next + settle_ - Clock::now());
  // An overdue file gives 0 rather than a negative time, which poll would take as waiting forever.
  return std::max(left, std::chrono::milliseconds(0));
}

std::vector<ReadyFile> FolderWatcher::take_ready() {
  std::vector<ReadyFile> ready;
  const auto now = Clock::now();
  for (std::size_t index = 0; index < folders_.size(); ++index) {
    Folder& folder = folders_[index];
    for (auto it = folder.waiting.begin(); it != folder.waiting.end();) {
      Waiting& waiting = it->second;
      if (waiting.writer_open || now - waiting.changed_at < settle_) {
        ++it;
        continue;
      }
      const fs::path path = folder.path / it->first;
      const auto identity = identify_file(path);
      // The settle time starts afresh with the new identity: a file closed at 0 ms and found
      // different at 400 ms is looked at again at 800 ms at the earliest.
      if (identity && identity != waiting.identity) {  // changed without a word (a writer through mmap): wait again
        waiting.identity = identity;
        waiting.changed_at = now;
        ++it;
        continue;
      }
      // Gone, not a regular file, empty (a writer that fills it later says so), or already run.
      if (identity && identity->size > 0 && !folder.journal.contains(it->first, *identity))
        ready.push_back({index, path});
      // Erased whether or not it was handed over; only a new event or another look through the
      // folder brings the name back.
      it = folder.waiting.erase(it);
    }
  }
  // Report each file under the first of the given folders that names its folder.
  for (ReadyFile& file : ready)
    file.folder = static_cast<std::size_t>(std::find(folder_of_path_.begin(), folder_of_path_.end(), file.folder) -
                                           folder_of_path_.begin());
  // Each map is already in name order, but files from several folders still have to be merged into
  // one order.
  std::sort(ready.begin(), ready.end(), [](const ReadyFile& a, const ReadyFile& b) { return a.path < b.path; });
  return ready;
}

std::expected<void, std::string> FolderWatcher::record_done(const std::vector<fs::path>& files) {
  std::vector<std::vector<std::pair<std::string, FileIdentity>>> by_folder(folders_.size());
  for (const auto& file : files) {
    std::error_code error;
    // Resolved the same way as the watched folders, so a path through a link still matches. The
    // comparison is exact, so a file in a sub-folder matches nothing.
    const fs::path parent = fs::weakly_canonical(file.parent_path(), error);
    const auto found =
        std::find_if(folders_.begin(), folders_.end(), [&](const Folder& folder) { return folder.path == parent; });
    if (error || found == folders_.end()) continue;
    // The identity is read now, so this must run after the outputs are complete. A file that no
    // longer exists, such as a replaced source, is skipped.
    if (auto identity = identify_file(file))
      by_folder[static_cast<std::size_t>(found - folders_.begin())].emplace_back(file.filename().native(), *identity);
  }
  // Stops at the first journal that fails, leaving the later folders' files unrecorded.
  for (std::size_t index = 0; index < folders_.size(); ++index)
    if (auto remembered = folders_[index].journal.remember(by_folder[index]); !remembered) return remembered;
  return {};
}

std::vector<std::string> FolderWatcher::take_problems() { return std::exchange(problems_, {}); }

}  // namespace quenbly::jobs
