/*
 * Parses version text strictly and orders the results by semantic versioning precedence. The
 * parser peels the text from the right, build metadata first, then the pre-release, so that three
 * plain numbers remain. The comparison relies on what the parser guarantees, above all that
 * numeric identifiers have no leading zeros. Build metadata is checked for form and then dropped.
 */
#include "update/semantic_version.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace quenbly::update {
namespace {

bool is_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Keeps empty parts: "1..2" gives "1", "" and "2", and empty text gives one empty part. The
// callers depend on this to reject stray or missing separators.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Numbers without leading zeros, as the versioning rules require.
bool read_number(std::string_view text, std::uint64_t& out) {
  if (!is_digits(text) || (text.size() > 1 && text[0] == '0')) return false;
  // from_chars reports values beyond 64 bits as an error, so 18446744073709551616 is rejected and
  // does not wrap to 0.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_numeric = is_digits(a), b_numeric = is_digits(b);
  // Compares digits as text, so numeric identifiers of any length work without overflow: "9" is
  // below "10" by length, "12" below "15" by characters.
  if (a_numeric && b_numeric) {
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros: longer is larger
    return a.compare(b) <=> 0;
  }
  // A numeric identifier sorts before one with letters, so "1.0.0-1" is older than "1.0.0-alpha".
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
  if (auto c = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); c != 0) return c;
  if (prerelease.empty() != other.prerelease.empty())
    return prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  for (std::size_t i = 0; i < std::min(prerelease.size(), other.prerelease.size()); ++i)
    if (auto c = compare_identifiers(prerelease[i], other.prerelease[i]); c != 0) return c;
  // When the shared identifiers are equal, the longer list is newer: "1.0.0-alpha" comes before
  // "1.0.0-alpha.1".
  return prerelease.size() <=> other.prerelease.size();
}

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  auto invalid = [&] { return std::unexpected("invalid version \"" + std::string(text) + "\""); };
  std::string_view rest = text;
  if (!rest.empty() && rest[0] == 'v') rest.remove_prefix(1);
  // Must come before the search for '-', since build metadata may contain one: "1.0.0+a-b" is a
  // release, not a pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    for (auto part : split(rest.substr(plus + 1), '.'))
      if (!is_identifier(part)) return invalid();
    rest = rest.substr(0, plus);
  }
  SemanticVersion version;
  // The first dash starts the pre-release and later ones belong to it: "1.0.0-a-b" has the single
  // identifier "a-b".
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto part : split(rest.substr(dash + 1), '.')) {
      // Leading zeros are barred for purely numeric identifiers: "rc.01" is invalid, "rc.0a" is
      // fine. compare_identifiers needs this to rank numbers by length.
      if (!is_identifier(part) || (is_digits(part) && part.size() > 1 && part[0] == '0')) return invalid();
      version.prerelease.emplace_back(part);
    }
    rest = rest.substr(0, dash);
  }
  auto core = split(rest, '.');
  if (core.size() != 3 || !read_number(core[0], version.major) || !read_number(core[1], version.minor) ||
      !read_number(core[2], version.patch))
    return invalid();
  return version;
}

}  // namespace quenbly::update
