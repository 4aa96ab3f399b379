// The application updater: asks the update server's release manifest for a newer version, and
// downloads, verifies and installs one. Nothing is replaced before the download's minisign
// signature has been checked against the public key this build trusts.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quenbly::update {

struct UpdaterConfig {
  std::string endpoint;         // https address of the release manifest
  std::string public_key;       // minisign public key (see parse_minisign_public_key)
  std::string ca_file;          // trust anchors replacing the system's (tests); empty for the system's
  std::string current_version;  // of the running build
  std::string platform;         // its key in the manifest's "platforms"
  std::expected<std::filesystem::path, std::string> install_target;  // or why this copy cannot update itself
  // Installed by the system's package manager, which alone updates it: nothing is checked,
  // downloaded or replaced.
  bool package_managed = false;
};

// The build's settings, each overridable by the environment variable of the same name
// (QUENBLY_UPDATE_ENDPOINT, QUENBLY_UPDATE_PUBKEY), plus QUENBLY_UPDATE_CA_FILE.
UpdaterConfig configured_updater(std::string current_version);

struct FoundUpdate {
  std::string version;
  std::optional<std::string> notes;
};

struct DownloadNotices {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> progress;
  std::function<void()> finished;
};

class Updater {
 public:
  explicit Updater(UpdaterConfig config) : config_(std::move(config)) {}

  // Nothing when the server offers no newer version than the running one.
  std::expected<std::optional<FoundUpdate>, std::string> check();

  // Installs `version`, which must still be the one the server offers. Progress goes to
  // `notices`; the running program is not restarted.
  std::expected<void, std::string> download_and_install(std::string_view version, const DownloadNotices& notices);

  bool package_managed() const { return config_.package_managed; }

  // Abandons a download in progress and any later one, returning once the abandoned download has
  // removed its staged file; the app calls it when it shuts down, so quitting never waits for a
  // download to finish.
  void stop();

 private:
  UpdaterConfig config_;
  std::atomic<bool> installing_{false};
  std::atomic<bool> stopped_{false};
};

}  // namespace quenbly::update
