// The one rule for generated output file names: which characters survive, and how a naming
// strategy turns a source path into a file name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenbly::jobs {

inline constexpr std::string_view kDefaultFilenameSuffix = "_compressed";

// Keeps Unicode letters and digits, the combining marks (and joiners) that follow a kept letter,
// and "-", "_", "."; every other character becomes one "_". Bytes that are not UTF-8 (a name in
// a legacy encoding) are kept as they are, so two such names never become one.
std::string sanitize_filename(std::string_view text);

// The file name for a save-as output: the strategy ("original", "suffix", "timestamped",
// "random", "timestamp-only", "random-only"; anything else acts as "original") applied to the
// source's stem, then "." and the extension unless it is empty. Making a batch's names unique
// is output_names' part.
std::string build_save_as_filename(std::optional<std::string_view> source_path, std::string_view extension,
                                   std::string_view strategy, std::string_view suffix);

}  // namespace quenbly::jobs
