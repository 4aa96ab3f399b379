// The options of `quenbly-cli compress`, read and checked before anything is touched.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/records.hpp"

namespace quenbly::cli {

struct CompressOptions {
  CompressSettings settings{"original", 75};
  std::optional<ResizeStep> resize_step;
  std::optional<std::string> output_dir;
  bool overwrite = false;
  bool assume_yes = false;
  std::string naming = "original";
  std::string suffix = "_compressed";
  std::optional<std::string> threads;
  bool json = false;
  bool help = false;
  std::vector<std::string> paths;
};

// Reads the arguments after "compress"; the error is a one-line message for the user.
std::expected<CompressOptions, std::string> parse_compress_options(const std::vector<std::string>& arguments);

extern const char* const kCompressHelp;

}  // namespace quenbly::cli
