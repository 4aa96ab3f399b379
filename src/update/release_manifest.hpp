// The release manifest the update server publishes:
//   {"version": "1.4.0", "notes": "...", "pub_date": "2025-06-01T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<minisign signature>"}}}
// "notes" may be absent or null and "pub_date" is for people; a platform's signature is the text
// of its .minisig file, or that text in Base64.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_fields.hpp"

namespace quenbly::update {

struct ReleaseDownload {
  std::string url;
  std::string signature;  // empty when the manifest has none

  static std::expected<ReleaseDownload, std::string> from_json(const Json& value);
};

struct ReleaseManifest {
  std::string version;
  std::optional<std::string> notes;
  std::map<std::string, ReleaseDownload, std::less<>> platforms;

  static std::expected<ReleaseManifest, std::string> from_json(const Json& value);
};

std::expected<ReleaseManifest, std::string> parse_release_manifest(std::string_view text);

// This build's key in "platforms": "linux-" and the machine name ("linux-x86_64", "linux-aarch64").
std::string current_platform();

}  // namespace quenbly::update
