// Object keys of uploaded files (prefix, dated path template, named file) and their public
// addresses. Pure text rules apart from the clock (an argument) and the "random" strategy's UUID.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.hpp"
#include "settings/config_records.hpp"

namespace quenbly::upload {

inline constexpr std::string_view kDefaultPathTemplate = "{yyyy}/{mm}/{dd}";
inline constexpr std::string_view kDefaultKeyStrategy = "original";

// Joins the non-empty pieces between the slashes of every segment with single '/'s (a public
// link drops empty pieces, so the key does too).
std::string join_key_segments(const std::vector<std::string>& segments);

// Refuses "." and ".." pieces in the provider's path prefix and the workflow's path template,
// naming the text: a key keeps them as written, but a browser resolves them in the public link,
// which would then name another object (or another bucket's).
std::expected<void, std::string> check_key_segments(const settings::UploadProviderConfigFile& provider,
                                                    const settings::WorkflowItemFile& workflow);

// "{yyyy}", "{mm}", "{dd}" of the UTC day of `now` (whole seconds since the epoch, at least 0).
std::string render_path_template(std::string_view path_template, std::chrono::system_clock::time_point now);

// The last component of the upload's path, else of its original name, else "compressed-output";
// bytes that are not UTF-8 appear in the exact text form of paths (core/path_text).
std::string key_file_name(const UploadTarget& target);

std::string build_object_key(const settings::UploadProviderConfigFile& provider,
                             const settings::WorkflowItemFile& workflow, const UploadTarget& target,
                             std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The public address of a key under the provider's public base, or nothing without a base.
std::optional<std::string> build_public_url(const settings::UploadProviderConfigFile& provider,
                                            std::string_view object_key);

}  // namespace quenbly::upload
