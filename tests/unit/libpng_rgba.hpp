// Test oracle: decodes PNG bytes with libpng into 16-bit RGBA (8-bit samples scaled by 257), the
// form in which two PNGs showing the same pixels compare equal whatever their formats.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quenbly::testing {

struct Rgba16Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint16_t> samples;  // R, G, B, A per pixel
  bool operator==(const Rgba16Image&) const = default;
};

namespace libpng_detail {

struct Source {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

inline void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (source->bytes.size() - source->at < length) png_error(png, "read past the end");
  std::memcpy(out, source->bytes.data() + source->at, length);
  source->at += length;
}

inline void ignore_warning(png_structp, png_const_charp) {}

// Everything the decode touches after setjmp lives behind this pointer, so a longjmp leaves no
// half-updated local behind.
struct State {
  Source source;
  std::vector<std::uint8_t> raw;
  std::vector<png_bytep> rows;
  Rgba16Image image;
};

inline bool decode(State* state) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, ignore_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return false;
  }
  png_set_read_fn(png, &state->source, read_from_memory);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION  // as the reader under test does
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#endif
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_expand_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xffff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  state->image.width = png_get_image_width(png, info);
  state->image.height = png_get_image_height(png, info);
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  state->raw.resize(row_bytes * state->image.height);
  state->rows.resize(state->image.height);
  for (std::size_t y = 0; y < state->rows.size(); ++y) state->rows[y] = state->raw.data() + y * row_bytes;
  png_read_image(png, state->rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace libpng_detail

inline std::optional<Rgba16Image> decode_rgba16(std::span<const std::uint8_t> png_bytes) {
  auto state = std::make_unique<libpng_detail::State>();
  state->source.bytes = png_bytes;
  if (!libpng_detail::decode(state.get())) return std::nullopt;
  Rgba16Image image = std::move(state->image);
  image.samples.resize(state->raw.size() / 2);
  for (std::size_t i = 0; i < image.samples.size(); ++i)
    image.samples[i] = static_cast<std::uint16_t>(state->raw[2 * i] << 8 | state->raw[2 * i + 1]);
  return image;
}

struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

// The chunks of a PNG file in order (no checks: the oracle above validates the file).
inline std::vector<Chunk> list_chunks(std::span<const std::uint8_t> png_bytes) {
  std::vector<Chunk> chunks;
  for (std::size_t at = 8; at + 12 <= png_bytes.size();) {
    const std::size_t length = std::size_t(png_bytes[at]) << 24 | std::size_t(png_bytes[at + 1]) << 16 |
                               std::size_t(png_bytes[at + 2]) << 8 | png_bytes[at + 3];
    if (png_bytes.size() - at - 12 < length) break;
    chunks.push_back({std::string(png_bytes.begin() + at + 4, png_bytes.begin() + at + 8),
                      std::vector<std::uint8_t>(png_bytes.begin() + at + 8, png_bytes.begin() + at + 8 + length)});
    at += 12 + length;
  }
  return chunks;
}

inline std::optional<std::vector<std::uint8_t>> find_chunk(std::span<const std::uint8_t> png_bytes,
                                                           const std::string& type) {
  for (Chunk& chunk : list_chunks(png_bytes))
    if (chunk.type == type) return std::move(chunk.data);
  return std::nullopt;
}

// IHDR's colour type and bit depth.
inline int colour_type_of(std::span<const std::uint8_t> png_bytes) { return png_bytes[25]; }
inline int bit_depth_of(std::span<const std::uint8_t> png_bytes) { return png_bytes[24]; }

}  // namespace quenbly::testing
