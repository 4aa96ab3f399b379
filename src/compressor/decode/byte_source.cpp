/*
 * Implements both byte sources with one contract: read_at returns a short count instead of an
 * error, which read_exact turns into false. The file variant owns its descriptor from open until
 * destruction.
 */
#include "compressor/decode/byte_source.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/file_io.hpp"

namespace quenbly::compressor {

std::size_t MemoryByteSource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  // Returning here keeps the subtraction below from wrapping; with 10 bytes, offset 8 and room for
  // 4, 2 are copied.
  if (offset >= bytes_.size()) return 0;
  const std::size_t count = std::min<std::uint64_t>(out.size(), bytes_.size() - offset);
  std::memcpy(out.data(), bytes_.data() + offset, count);
  return count;
}

std::expected<FileByteSource, std::string> FileByteSource::open(const std::filesystem::path& path) {
  auto fd = open_regular_file(path);
  if (!fd) return std::unexpected(fd.error());
  FileByteSource source(*fd, 0);
  struct stat info {};
  // On failure the destructor of `source` closes the descriptor.
  if (::fstat(*fd, &info) != 0) return std::unexpected(os_error_text(errno));
  source.size_ = static_cast<std::uint64_t>(info.st_size);
  return source;
}

// Clearing the moved-from descriptor leaves one owner, so it is closed once.
FileByteSource::FileByteSource(FileByteSource&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }

FileByteSource::~FileByteSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t FileByteSource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    // A signal interrupted the call before any byte arrived, so retry.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace quenbly::compressor
