// The options of `quenbly-cli compress`, read and checked before anything is touched.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.hpp"

namespace quenbly::cli {

struct CompressOptions {
  CompressSettings settings{"original", 75};
  std::optional<ResizeStep> resize_step;
  std::optional<std::string> output_dir;
  bool overwrite = false;
  bool assume_yes = false;
  bool no_trash = false;
  bool keep_dates = false;
  std::string naming = "original";
  std::string suffix = "_compressed";
  bool allow_over = false;  // an image over the size limit does not make the run fail
  std::optional<std::string> threads;
  bool json = false;
  bool help = false;
  std::vector<std::string> paths;
};

// "150k", "2M", "1.5M" or plain bytes: k is 1,000 bytes and M 1,000,000 (either case). None for
// anything else, or below one byte.
std::optional<std::uint64_t> parse_byte_size(std::string_view text);

// Reads the arguments after "compress"; the error is a one-line message for the user.
std::expected<CompressOptions, std::string> parse_compress_options(const std::vector<std::string>& arguments);

// The text of `compress --help`; its format lists come from the format registry.
std::string compress_help();

}  // namespace quenbly::cli
