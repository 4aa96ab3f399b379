/*
 * Looks for a newer release and installs it over the app's own file. A check keeps nothing for the
 * install, which fetches the manifest again and insists on the version it was asked for. The
 * install downloads into a staged file beside the target, verifies its signature and renames it
 * into place, so the target's content stays untouched until that last step. stopped_ cuts
 * transfers short, while installing_ admits one install at a time and lets stop() wait for it to
 * end.
 */
#include "update/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/file_io.hpp"
#include "update/https_fetch.hpp"
#include "update/install_target.hpp"
#include "update/minisign.hpp"
#include "update/release_manifest.hpp"
#include "update/semantic_version.hpp"

namespace quenbly::update {
namespace {

// 1 << 20 is 1 MiB, the size limit handed to https_get_text for the manifest.
constexpr std::size_t kManifestMaxBytes = 1 << 20;
constexpr std::uint64_t kProgressStep = 64 * 1024;  // fewer, larger progress events for the page

std::string refused(const std::string& why) { return "The update was refused: " + why; }

// check() calls this too, though it verifies nothing, so that a missing or unreadable key shows up
// before any network request.
std::expected<MinisignPublicKey, std::string> trusted_key(const UpdaterConfig& config) {
  if (config.endpoint.empty() || config.public_key.empty())
    return std::unexpected(std::string("Updates are not configured for this build"));
  auto key = parse_minisign_public_key(config.public_key);
  if (!key) return std::unexpected("The update public key of this build is invalid: " + key.error());
  return key;
}

std::expected<ReleaseManifest, std::string> fetch_manifest(const UpdaterConfig& config, const std::atomic<bool>& stop) {
  if (!config.endpoint.starts_with("https://"))
    return std::unexpected("The update address must use https: " + config.endpoint);
  auto text = https_get_text(config.endpoint, {config.ca_file, &stop}, kManifestMaxBytes);
  if (!text) return std::unexpected("Cannot check for updates: " + text.error());
  auto manifest = parse_release_manifest(*text);
  if (!manifest) return std::unexpected("The update server's release manifest is invalid: " + manifest.error());
  return manifest;
}

// This platform's download when the manifest offers a newer version than the running one; null
// when it does not.
std::expected<const ReleaseDownload*, std::string> newer_download(const ReleaseManifest& manifest,
                                                                  const UpdaterConfig& config) {
  auto offered = parse_semantic_version(manifest.version);
  if (!offered) return std::unexpected("The update server's release manifest is invalid: " + offered.error());
  auto running = parse_semantic_version(config.current_version);
  if (!running) return std::unexpected("This build has an " + running.error());
  // Equal versions count as nothing new. The platform is looked up after this, so a missing
  // download is an error only when the release is newer.
  if (*offered <= *running) return nullptr;
  auto found = manifest.platforms.find(config.platform);
  if (found == manifest.platforms.end())
    return std::unexpected("Version " + manifest.version + " has no download for " + config.platform);
  // The pointer leads into the manifest's map, so the manifest must outlive it.
  return &found->second;
}

// A download created beside the file it will replace, so the replacement is one rename on the
// same file system; removed unless it took the target's place.
class StagedFile {
 public:
  // Runs on early returns as well. An fd of -1 and an empty path mark what is no longer owned, so
  // a successful replace leaves nothing to undo.
  ~StagedFile() {
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }

  std::expected<void, std::string> create_beside(const std::filesystem::path& target) {
    // For /opt/app this makes the hidden name /opt/.app.update-XXXXXX. mkstemp writes the real
    // ending over the X's in place, so the path is taken from `name` afterwards.
    std::string name = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
    fd = ::mkstemp(name.data());
    if (fd < 0)
      return std::unexpected("Cannot store the update beside " + target.string() + ": " + os_error_text(errno));
    path = name;
    return {};
  }

  // Takes the target's permissions (an executable stays executable), reaches the disk, then
  // replaces the target in one step.
  std::expected<void, std::string> replace(const std::filesystem::path& target) {
    struct stat existing {};
    auto fail = [&](int error) {
      return std::unexpected("Cannot replace " + target.string() + ": " + os_error_text(error));
    };
    if (::stat(target.c_str(), &existing) != 0) return fail(errno);
    // mkstemp creates the file with access for its owner alone, so the target's mode, including
    // the set-id and sticky bits in 07777, is copied. The fsync comes before the rename so that a
    // crash does not leave the target's name on data that never reached the disk.
    if (::fchmod(fd, existing.st_mode & 07777) != 0 || ::fsync(fd) != 0) return fail(errno);
    int closed = ::close(fd);
    // Cleared before the result is examined: even after a failed close the destructor must not
    // close this number again, as it may by then belong to another file.
    fd = -1;
    if (closed != 0) return fail(errno);
    if (::rename(path.c_str(), target.c_str()) != 0) return fail(errno);
    // After the rename the staged name is gone, so the destructor has nothing to unlink. The
    // failures above keep the path and thereby get the file removed.
    path.clear();
    return {};
  }

  int fd = -1;
  std::string path;
};

}  // namespace

std::expected<std::optional<FoundUpdate>, std::string> Updater::check() {
  if (config_.package_managed) return std::unexpected(std::string(kPackageManagedUpdates));
  if (auto key = trusted_key(config_); !key) return std::unexpected(key.error());
  auto manifest = fetch_manifest(config_, stopped_);
  if (!manifest) return std::unexpected(manifest.error());
  auto download = newer_download(*manifest, config_);
  if (!download) return std::unexpected(download.error());
  // An empty optional inside a successful result means up to date; failures take the error side.
  if (!*download) return std::nullopt;
  return FoundUpdate{manifest->version, manifest->notes};
}

// The flag is set before the wait, so a running transfer sees it and ends early. With no install
// running, the wait returns at once. It must not be called from a download notice: the install
// would be waiting for itself.
void Updater::stop() {
  stopped_.store(true);
  installing_.wait(true);  // the abandoned download removes its staged file first
}

std::expected<void, std::string> Updater::download_and_install(std::string_view version,
                                                               const DownloadNotices& notices) {
  // exchange claims the flag in one atomic step, so of two simultaneous calls one proceeds. The
  // refused call returns before the guard below exists and so cannot clear the other's claim.
  if (installing_.exchange(true)) return std::unexpected(std::string("An update is already being installed"));
  // Declared ahead of the staged file and therefore destroyed after it: the file is already
  // removed or renamed when stop() is woken.
  struct ClearOnReturn {
    std::atomic<bool>& flag;
    ~ClearOnReturn() {
      flag.store(false);
      flag.notify_all();
    }
  } clear_installing{installing_};
  if (config_.package_managed) return std::unexpected(std::string(kPackageManagedUpdates));

  auto key = trusted_key(config_);
  if (!key) return std::unexpected(key.error());
  if (!config_.install_target) return std::unexpected(config_.install_target.error());
  const std::filesystem::path& target = *config_.install_target;
  auto manifest = fetch_manifest(config_, stopped_);
  if (!manifest) return std::unexpected(manifest.error());
  // The server may have published something else since the user agreed to a version. The texts
  // must match exactly, so "v1.2.0" does not stand for "1.2.0".
  if (manifest->version != version)
    return std::unexpected("Version " + std::string(version) +
                           " is no longer offered by the update server (it offers " + manifest->version + ")");
  auto download = newer_download(*manifest, config_);
  if (!download) return std::unexpected(download.error());
  if (!*download)
    return std::unexpected("Version " + manifest->version + " is not newer than this build (" +
                           config_.current_version + ")");
  const ReleaseDownload& offer = **download;
  // The signature's presence and form and the address are checked before a staged file is created,
  // so a hopeless offer costs no download.
  if (offer.signature.empty()) return std::unexpected(refused("it has no signature"));
  auto signature = parse_minisign_signature(offer.signature);
  if (!signature) return std::unexpected(refused("its signature is unreadable (" + signature.error() + ")"));
  if (!offer.url.starts_with("https://"))
    return std::unexpected(refused("its address does not use https: " + offer.url));

  StagedFile staged;
  if (auto created = staged.create_beside(target); !created) return created;
  std::uint64_t unreported = 0;
  DownloadObserver observer{
      .started = notices.started,
      .received =
          [&](std::uint64_t count) {
            // Sums up small chunks: two of 40000 bytes produce one notice of 80000, once the 65536
            // step is passed. Notices carry the bytes since the previous one, not a running total.
            unreported += count;
            if (unreported < kProgressStep) return;
            notices.progress(unreported);
            unreported = 0;
          },
  };
  if (auto fetched = https_download_to(offer.url, staged.fd, {config_.ca_file, &stopped_}, observer); !fetched)
    return std::unexpected("Cannot download the update: " + fetched.error());
  // Reports the remainder below one step, so that the notices add up to the full size.
  if (unreported > 0) notices.progress(unreported);
  notices.finished();

  // Checks the file as stored on disk, and must stay ahead of replace(). The finished notice above
  // therefore means that the transfer ended, not that the update was accepted. On a mismatch the
  // staged file is deleted on return.
  if (auto verified = verify_minisign(*key, *signature, staged.path); !verified)
    return std::unexpected(refused(verified.error()));
  return staged.replace(target);
}

}  // namespace quenbly::update
