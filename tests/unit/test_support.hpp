// Helpers for tests that touch the file system: a temporary folder, an environment variable
// set for one test, and small JPEG files made with the real encoder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "compressor/encode/jpeg.hpp"
#include "core/file_io.hpp"

namespace quenbly::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quenbly-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) a variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A JPEG of random noise (hard to compress) or of a smooth gradient, at the given quality.
inline std::vector<std::uint8_t> make_jpeg(std::uint32_t width, std::uint32_t height, std::uint8_t quality, bool noise,
                                           unsigned seed = 1) {
  compressor::DecodedImage image = compressor::make_image(width, height, compressor::PixelLayout::Rgb);
  std::mt19937 random(seed);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const std::size_t pixel = i / 3;
    image.pixels[i] = noise ? static_cast<std::uint8_t>(random())
                            : static_cast<std::uint8_t>((pixel % width) * 255 / width + (i % 3) * 40);
  }
  auto bytes = compressor::jpeg::compress(image, quality);
  EXPECT_TRUE(bytes) << "the JPEG fixture could not be encoded";
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

inline std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace quenbly::testing
