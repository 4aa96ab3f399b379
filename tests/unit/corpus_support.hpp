// Helpers for tests that read the shared test corpus (absent on some machines: tests skip).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../support/skip_or_fail.hpp"
#include "compressor/decode/image_header.hpp"
#include "compressor/decoded_image.hpp"

namespace quenbly::test {

inline std::optional<std::filesystem::path> corpus_dir() {
  const std::filesystem::path dir = std::filesystem::path(QUENBLY_SHARED_DIR) / "corpus";
  if (!std::filesystem::is_directory(dir)) return std::nullopt;
  return dir;
}

#define QUENBLY_REQUIRE_CORPUS(var)                                                                 \
  const auto var##_found = ::quenbly::test::corpus_dir();                                           \
  if (!var##_found) QUENBLY_SKIP_OR_FAIL("test corpus not found in " QUENBLY_SHARED_DIR "/corpus"); \
  const std::filesystem::path var = *var##_found

// Files of one corpus folder (relative name order), optionally filtered by extension.
inline std::vector<std::filesystem::path> corpus_files(const std::filesystem::path& folder,
                                                       const std::string& extension = "") {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension))
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Stored width and height of each file in MANIFEST.tsv (keyed by its relative path), for the
// files ImageMagick could measure.
inline std::map<std::string, compressor::ImageDimensions> manifest_sizes(const std::filesystem::path& corpus) {
  std::map<std::string, compressor::ImageDimensions> sizes;
  std::ifstream manifest(corpus / "MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);  // column names
  while (std::getline(manifest, line)) {
    std::vector<std::string> fields;
    std::stringstream row(line);
    for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
    if (fields.size() < 5 || fields[3] == "?" || fields[4] == "?") continue;
    sizes[fields[0]] = {static_cast<std::uint32_t>(std::stoul(fields[3])),
                        static_cast<std::uint32_t>(std::stoul(fields[4]))};
  }
  return sizes;
}

inline std::string relative_name(const std::filesystem::path& corpus, const std::filesystem::path& file) {
  return std::filesystem::relative(file, corpus).generic_string();
}

// Mean absolute difference of two same-sized images, per 8-bit RGBA sample.
inline double mean_difference(const compressor::DecodedImage& a, const compressor::DecodedImage& b) {
  const auto x = compressor::to_rgba8(a), y = compressor::to_rgba8(b);
  if (x.width != y.width || x.height != y.height) return 255.0;
  double sum = 0;
  for (std::size_t i = 0; i < x.pixels.size(); ++i) sum += std::abs(int(x.pixels[i]) - int(y.pixels[i]));
  return x.pixels.empty() ? 0.0 : sum / double(x.pixels.size());
}

}  // namespace quenbly::test
