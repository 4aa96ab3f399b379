// Random-access reading of an image's bytes, from memory or straight from a file, so that the
// header parsers serve both the whole-image decoders and the header-only dimension reader.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace quenbly::compressor {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Copies up to out.size() bytes from offset; returns how many were copied (fewer at the end).
  virtual std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out) = 0;

  // True when all of out could be filled.
  bool read_exact(std::uint64_t offset, std::span<std::uint8_t> out) { return read_at(offset, out) == out.size(); }
};

class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// Reads with pread, so only the bytes a parser asks for are touched.
class FileByteSource final : public ByteSource {
 public:
  // Fails with the operating system's text (a folder is refused as EISDIR).
  static std::expected<FileByteSource, std::string> open(const std::filesystem::path& path);
  FileByteSource(FileByteSource&& other) noexcept;
  FileByteSource& operator=(FileByteSource&&) = delete;
  ~FileByteSource() override;

  std::uint64_t size() const override { return size_; }
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  FileByteSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace quenbly::compressor
