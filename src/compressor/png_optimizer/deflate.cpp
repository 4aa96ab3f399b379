/*
 * Wraps libdeflate's whole-buffer calls. Compressing and inflating each allocate their own
 * libdeflate object and free it on every return path, so calls share no state and may run on
 * several threads at once. Failures come back as values, although allocating an output vector can
 * still throw.
 */
#include "compressor/png_optimizer/deflate.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <memory>

namespace quenbly::compressor::png {

std::optional<std::vector<std::uint8_t>> zlib_compress(std::span<const std::uint8_t> data, int level,
                                                       std::size_t max_size) {
  std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
      libdeflate_alloc_compressor(level), libdeflate_free_compressor);
  if (!compressor) return std::nullopt;
  // libdeflate gives up when its output comes within a few bytes of the buffer's end, so the buffer
  // gets some slack and the limit is checked here; otherwise results near the limit would be lost.
  constexpr std::size_t end_slack = 64;
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), data.size());
  // Comparing with bound first keeps the default SIZE_MAX from overflowing when the slack is
  // added. With a bound of 1000, a max_size of 500 gives 564 bytes and one of 980 gives 1000.
  const std::size_t capacity = max_size < bound ? std::min(bound, max_size + end_slack) : bound;
  std::vector<std::uint8_t> out(capacity);
  const std::size_t size = libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), out.data(), capacity);
  // Zero means the output did not fit; a result that used the slack, such as 520 bytes against a
  // limit of 500, is dropped too.
  if (size == 0 || size > max_size) return std::nullopt;
  out.resize(size);
  out.shrink_to_fit();
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> zlib_decompress(std::span<const std::uint8_t> stream,
                                                                      std::size_t size) {
  std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> decompressor(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (!decompressor) return std::unexpected(std::string("out of memory"));
  std::vector<std::uint8_t> out(size);
  // With a null pointer for the actual size, libdeflate reports a stream that inflates to fewer
  // than size bytes as short output instead of success.
  switch (libdeflate_zlib_decompress(decompressor.get(), stream.data(), stream.size(), out.data(), size, nullptr)) {
    case LIBDEFLATE_SUCCESS:
      return out;
    case LIBDEFLATE_SHORT_OUTPUT:
      return std::unexpected(std::string("not enough image data"));
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      return std::unexpected(std::string("too much image data"));
    default:
      return std::unexpected(std::string("corrupt compressed image data"));
  }
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

}  // namespace quenbly::compressor::png
