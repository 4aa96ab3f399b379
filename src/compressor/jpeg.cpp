#include "compressor/jpeg.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

// mozjpeg's libjpeg interface (API version 62), linked statically and kept private.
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

// Only trivially destructible locals live here: a library error jumps back into this frame.
bool encode_rgb(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height, int quality,
                unsigned char** out, unsigned long* out_size) {
  jpeg_compress_struct cinfo;
  ErrorManager errors;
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
  jpeg_mem_dest(&cinfo, out, out_size);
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
  const DecodedImage rgb = to_rgb8(image);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok = encode_rgb(rgb.pixels.data(), rgb.width, rgb.height, quality, &buffer, &size);
  std::vector<std::uint8_t> bytes;
  if (ok && buffer) bytes.assign(buffer, buffer + size);
  std::free(buffer);  // the destination manager's buffer, also after a failure
  if (!ok || bytes.empty()) return std::unexpected(std::string("mozjpeg compression failed"));
  return bytes;
}

}  // namespace quenbly::compressor::jpeg
