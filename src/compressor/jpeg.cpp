#include "compressor/jpeg.hpp"

#include <csetjmp>
#include <cstdio>

// mozjpeg's libjpeg interface (API version 62), linked statically and kept private.
#include <jpeglib.h>
#include <jerror.h>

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

// Only trivially destructible locals live here: a library error jumps back into this frame.
bool encode_rgb(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height, int quality,
                std::vector<std::uint8_t>* out) {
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
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> compress(const DecodedImage& image, std::uint8_t quality) {
  // Converted only when needed: a copy of a decoded photo is as large as the photo.
  if (image.layout != PixelLayout::Rgb || image.sample != SampleType::U8) return compress(to_rgb8(image), quality);
  std::vector<std::uint8_t> bytes;
  if (!encode_rgb(image.pixels.data(), image.width, image.height, quality, &bytes) || bytes.empty())
    return std::unexpected(std::string("mozjpeg compression failed"));
  return bytes;
}

}  // namespace quenbly::compressor::jpeg
