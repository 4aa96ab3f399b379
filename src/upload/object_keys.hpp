// Object keys of uploaded files (prefix, dated path template, named file) and their public
// addresses. Pure text rules apart from the clock (an argument) and the "random" strategy's UUID.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.hpp"
#include "settings/config_records.hpp"

namespace quenbly::upload {

inline constexpr std::string_view kDefaultPathTemplate = "{yyyy}/{mm}/{dd}";
inline constexpr std::string_view kDefaultKeyStrategy = "original";

// Strips every leading and trailing '/' of each segment, drops the empty ones, joins with '/'.
std::string join_key_segments(const std::vector<std::string>& segments);

// "{yyyy}", "{mm}", "{dd}" of the UTC day of `now` (whole seconds since the epoch, at least 0).
std::string render_path_template(std::string_view path_template, std::chrono::system_clock::time_point now);

// The last component of the upload's path, else of its original name, else "compressed-output".
std::string key_file_name(const UploadTarget& target);

std::string build_object_key(const settings::UploadProviderConfigFile& provider,
                             const settings::WorkflowItemFile& workflow, const UploadTarget& target,
                             std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The public address of a key under the provider's public base, or nothing without a base.
std::optional<std::string> build_public_url(const settings::UploadProviderConfigFile& provider,
                                            std::string_view object_key);

}  // namespace quenbly::upload
