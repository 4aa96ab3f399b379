#include "compressor/encode/jpeg.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>

// mozjpeg's libjpeg interface (API version 62), linked statically and kept private.
#include <jerror.h>
#include <jpeglib.h>

namespace quenbly::compressor::jpeg {
namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump_back;
};

[[noreturn]] void jump_on_error(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump_back, 1);
}

void ignore_message(j_common_ptr) {}

// Writes into a vector owned by the caller, outside the frame a library error jumps back to, so
// the bytes are released however the encoding ends. (The library's own memory destination
// frees its buffer as it grows but leaves the caller holding the first one, which a failure
// after growth would free twice.)
struct VectorDestination {
  jpeg_destination_mgr base;  // first member: the library sees only this part
  std::vector<std::uint8_t>* bytes;
};

constexpr std::size_t kFirstChunk = 16 * 1024;

bool grow(VectorDestination& dest, std::size_t size) {
  try {
    dest.bytes->resize(size);
  } catch (...) {  // nothing may unwind through the library's C frames
    return false;
  }
  return true;
}

void start_destination(j_compress_ptr cinfo) {
  auto& dest = *reinterpret_cast<VectorDestination*>(cinfo->dest);
  if (!grow(dest, kFirstChunk)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  dest.base.next_output_byte = dest.bytes->data();
  dest.base.free_in_buffer = dest.bytes->size();
}

// Called when the whole buffer is full.
boolean grow_destination(j_compress_ptr cinfo) {
  auto& dest = *reinterpret_cast<VectorDestination*>(cinfo->dest);
  const std::size_t used = dest.bytes->size();
  if (!grow(dest, used * 2)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  dest.base.next_output_byte = dest.bytes->data() + used;
  dest.base.free_in_buffer = dest.bytes->size() - used;
  return TRUE;
}

void finish_destination(j_compress_ptr cinfo) {
  auto& dest = *reinterpret_cast<VectorDestination*>(cinfo->dest);
  dest.bytes->resize(dest.bytes->size() - dest.base.free_in_buffer);
}

// Gives the pages of rows the library has already taken back to the system while the rest are
// still being encoded, so that a photo's raster and the library's coefficient buffers (twice the
// raster's size) are not resident at the same time. Released pages read as zeros afterwards.
class ConsumedRows {
 public:
  explicit ConsumedRows(const std::uint8_t* rows) : released_(align_up(reinterpret_cast<std::uintptr_t>(rows))) {}
  // Everything before `end` has been handed to the library.
  void release_before(const std::uint8_t* end) {
    const std::uintptr_t last = align_down(reinterpret_cast<std::uintptr_t>(end));
    if (last < released_ + kMinimumRelease) return;
    ::madvise(reinterpret_cast<void*>(released_), last - released_, MADV_DONTNEED);
    released_ = last;
  }

 private:
  static constexpr std::uintptr_t kMinimumRelease = 1 << 20;  // one call per megabyte at most
  static std::uintptr_t page_size() {
    static const std::uintptr_t size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    return size;
  }
  static std::uintptr_t align_up(std::uintptr_t p) { return (p + page_size() - 1) & ~(page_size() - 1); }
  static std::uintptr_t align_down(std::uintptr_t p) { return p & ~(page_size() - 1); }
  std::uintptr_t released_;
};

constexpr JDIMENSION kRowsPerWrite = 16;  // one 4:2:0 MCU row

// Only trivially destructible locals live here: a library error jumps back into this frame.
// With `consumed`, the rows' pages are released as the library takes them.
bool encode_rgb(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height, int quality,
                std::vector<std::uint8_t>* out, ConsumedRows* consumed) {
  jpeg_compress_struct cinfo;
  ErrorManager errors;
  VectorDestination dest{{}, out};
  dest.base.init_destination = start_destination;
  dest.base.empty_output_buffer = grow_destination;
  dest.base.term_destination = finish_destination;
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jump_on_error;
  errors.base.output_message = ignore_message;
  if (setjmp(errors.jump_back)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  cinfo.in_color_space = JCS_RGB;
  cinfo.input_components = 3;
  jpeg_set_defaults(&cinfo);
  cinfo.image_width = width;
  cinfo.image_height = height;
  jpeg_set_quality(&cinfo, quality, FALSE);
  jpeg_simple_progression(&cinfo);
  cinfo.dest = &dest.base;
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t stride = std::size_t(width) * 3;
  JSAMPROW rows[kRowsPerWrite];
  while (cinfo.next_scanline < cinfo.image_height) {
    const JDIMENSION count = std::min<JDIMENSION>(kRowsPerWrite, cinfo.image_height - cinfo.next_scanline);
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = const_cast<JSAMPROW>(rgb + (cinfo.next_scanline + i) * stride);
    jpeg_write_scanlines(&cinfo, rows, count);
    // The library has converted the rows into its own buffers by now.
    if (consumed) consumed->release_before(rgb + cinfo.next_scanline * stride);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

std::expected<std::vector<std::uint8_t>, std::string> encode(const DecodedImage& rgb, std::uint8_t quality,
                                                             ConsumedRows* consumed) {
  std::vector<std::uint8_t> bytes;
  if (!encode_rgb(rgb.pixels.data(), rgb.width, rgb.height, quality, &bytes, consumed) || bytes.empty())
    return std::unexpected(std::string("mozjpeg compression failed"));
  return bytes;
}

bool is_rgb8(const DecodedImage& image) { return image.layout == PixelLayout::Rgb && image.sample == SampleType::U8; }

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> compress(const DecodedImage& image, std::uint8_t quality) {
  // Converted only when needed: a copy of a decoded photo is as large as the photo.
  if (!is_rgb8(image)) return compress(to_rgb8(image), quality);
  return encode(image, quality, nullptr);
}

std::expected<std::vector<std::uint8_t>, std::string> compress(DecodedImage&& image, std::uint8_t quality) {
  if (!is_rgb8(image)) image = to_rgb8(image);
  ConsumedRows consumed(image.pixels.data());
  auto bytes = encode(image, quality, &consumed);
  image = {};  // partly released: of no use to anyone now
  return bytes;
}

}  // namespace quenbly::compressor::jpeg
