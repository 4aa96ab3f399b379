/*
 * Reads the update server's JSON into typed values and names the platform entry that this machine
 * should look up. Parsing goes from the whole text to the manifest object and then to its platform
 * entries, and the first error ends it. Versions, addresses and signatures are kept as text here;
 * their meaning is checked by the updater.
 */
#include "update/release_manifest.hpp"

#include <sys/utsname.h>

namespace quenbly::update {

std::expected<ReleaseDownload, std::string> ReleaseDownload::from_json(const Json& value) {
  if (auto ok = expect_json_object(value, "ReleaseDownload"); !ok) return std::unexpected(ok.error());
  ReleaseDownload download;
  std::optional<std::string> signature;
  auto read = FieldReader(value).required("url", download.url).nullable("signature", signature).finish(0);
  if (!read) return std::unexpected(read.error());
  // A signature left unset becomes an empty string and not an error, so a check can still report
  // the version; the updater refuses the install later.
  download.signature = signature.value_or("");
  return download;
}

std::expected<ReleaseManifest, std::string> ReleaseManifest::from_json(const Json& value) {
  if (auto ok = expect_json_object(value, "ReleaseManifest"); !ok) return std::unexpected(ok.error());
  ReleaseManifest manifest;
  auto read = FieldReader(value).required("version", manifest.version).nullable("notes", manifest.notes).finish(0);
  if (!read) return std::unexpected(read.error());
  auto platforms = value.find("platforms");
  if (platforms == value.end() || !platforms->is_object())
    return std::unexpected(std::string("missing field `platforms` (an object of downloads by platform)"));
  for (const auto& [platform, entry] : platforms->items()) {
    // One malformed entry rejects the whole manifest, even when it belongs to another platform.
    // The message names it, as in "platforms.linux-aarch64: ...".
    auto download = ReleaseDownload::from_json(entry);
    if (!download) return std::unexpected("platforms." + platform + ": " + download.error());
    manifest.platforms.emplace(platform, std::move(*download));
  }
  return manifest;
}

std::expected<ReleaseManifest, std::string> parse_release_manifest(std::string_view text) {
  // The false turns off exceptions: malformed text gives a discarded value, which has to be tested
  // before use.
  Json document = Json::parse(text, nullptr, false);
  if (document.is_discarded()) return std::unexpected(std::string("it is not JSON"));
  return ReleaseManifest::from_json(document);
}

std::string current_platform() {
  struct utsname names {};
  ::uname(&names);
  return std::string("linux-") + names.machine;
}

}  // namespace quenbly::update
