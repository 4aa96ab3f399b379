// Semantic versions (MAJOR.MINOR.PATCH[-pre.release][+build]) and their precedence, for deciding
// whether the update server offers something newer than the running build.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quenbly::update {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release

  // Precedence: build metadata is not part of the value, a pre-release sorts before its release.
  std::strong_ordering operator<=>(const SemanticVersion& other) const;
  bool operator==(const SemanticVersion& other) const { return (*this <=> other) == 0; }
};

// A leading "v" is accepted ("v1.2.0"), as release tags are often written that way.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

}  // namespace quenbly::update
