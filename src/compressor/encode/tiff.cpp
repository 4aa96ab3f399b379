/*
 * Encodes an image as a TIFF held wholly in memory. libtiff works as if on a file, but its read,
 * write, seek and size callbacks act on one MemoryFile, whose bytes become the result. Pixels that
 * are not 8-bit RGBA are converted first; then the tags are set, the strips written in order, the
 * directory written and the handle closed, after which the bytes are taken. Error messages land in
 * the same MemoryFile and reach the caller through failure.
 */
#include "compressor/encode/tiff.hpp"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace quenbly::compressor::tiff {
namespace {

// A growable in-memory file for libtiff's client I/O.
struct MemoryFile {
  std::vector<std::uint8_t> bytes;
  std::uint64_t position = 0;
  std::string error;  // libtiff's first error message for this file
};

tmsize_t read_proc(thandle_t handle, void* buffer, tmsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  // At or past the end this returns 0, which also keeps the subtraction below from wrapping.
  if (file->position >= file->bytes.size() || size <= 0) return 0;
  const std::size_t count = std::min<std::size_t>(size, file->bytes.size() - file->position);
  std::memcpy(buffer, file->bytes.data() + file->position, count);
  file->position += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t write_proc(thandle_t handle, void* buffer, tmsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (size <= 0) return 0;
  // After a seek past the end, resize fills the gap with zeros: with 8 bytes held, position 10 and
  // size 4, end is 14 and bytes 8 and 9 become 0. A write inside the file overwrites without
  // shrinking it.
  const std::uint64_t end = file->position + static_cast<std::uint64_t>(size);
  if (end > file->bytes.max_size()) return -1;
  if (end > file->bytes.size()) file->bytes.resize(end);
  std::memcpy(file->bytes.data() + file->position, buffer, static_cast<std::size_t>(size));
  file->position = end;
  return size;
}

toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR)
    base = file->position;
  else if (whence == SEEK_END)
    base = file->bytes.size();
  // toff_t is unsigned, so a backward seek relies on the sum wrapping: base 100 with offset -20
  // gives 80. The position may pass the end; the bytes grow only on a write.
  file->position = base + offset;
  return file->position;
}

int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }
// Returning 0 declines memory mapping, so libtiff reads through read_proc.
int map_proc(thandle_t, void**, toff_t*) { return 0; }
void unmap_proc(thandle_t, void*, toff_t) {}

int keep_error(TIFF*, void* user_data, const char* module, const char* format, va_list args) {
  auto* file = static_cast<MemoryFile*>(user_data);
  if (file->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    file->error = module ? std::string(module) + ": " + text : std::string(text);
  }
  return 1;  // handled: nothing is printed
}

int ignore_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsDeleter {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

std::unexpected<std::string> failure(const MemoryFile& file, const char* fallback) {
  return std::unexpected("TIFF encoding failed: " + (file.error.empty() ? std::string(fallback) : file.error));
}

}  // namespace

std::uint32_t rows_per_strip(std::uint32_t width) {
  // Width 1000 makes 4000 bytes a row and so 250 rows; from width 250,000 on, a strip is a single
  // row. The minimum of 1 avoids dividing by zero at width 0.
  const std::uint64_t row_bytes = std::max<std::uint64_t>(1, std::uint64_t(width) * 4);
  return static_cast<std::uint32_t>((1'000'000 + row_bytes - 1) / row_bytes);
}

std::expected<std::vector<std::uint8_t>, std::string> compress(const DecodedImage& image) {
  if (image.layout != PixelLayout::Rgba || image.sample != SampleType::U8) return compress(to_rgba8(image));

  // Declared before the handle and so destroyed after it: closing on an early return may still
  // call back into this object.
  MemoryFile file;
  std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
  if (!options) return failure(file, "out of memory");
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keep_error, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignore_warning, nullptr);
  std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpenExt("output.tiff", "w", &file, read_proc, write_proc, seek_proc,
                                                           close_proc, size_proc, map_proc, unmap_proc, options.get()));
  if (!tiff) return failure(file, "cannot start the file");

  const std::uint16_t extra_samples[] = {EXTRASAMPLE_UNASSALPHA};
  const std::uint32_t strip_rows = rows_per_strip(image.width);
  const bool fields_set = TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, image.width) &&
                          TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, image.height) &&
                          TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, 8) &&
                          TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, 4) &&
                          TIFFSetField(tiff.get(), TIFFTAG_EXTRASAMPLES, 1, extra_samples) &&
                          TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
                          TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                          TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
                          TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, strip_rows);
  if (!fields_set) return failure(file, "cannot set the image fields");

  const std::size_t row_bytes = std::size_t(image.width) * 4;
  // Rounds up without adding to the height, which could overflow: 600 rows at 250 per strip give 3
  // strips, the last of 100 rows.
  const std::uint32_t strips = image.height == 0 ? 0 : (image.height - 1) / strip_rows + 1;
  for (std::uint32_t strip = 0; strip < strips; ++strip) {
    const std::uint32_t first_row = strip * strip_rows;
    const std::uint32_t rows = std::min(strip_rows, image.height - first_row);
    auto* data = const_cast<std::uint8_t*>(image.pixels.data() + first_row * row_bytes);  // only read
    if (TIFFWriteEncodedStrip(tiff.get(), strip, data, static_cast<tmsize_t>(rows * row_bytes)) < 0)
      return failure(file, "cannot write the pixels");
  }
  if (!TIFFWriteDirectory(tiff.get())) return failure(file, "cannot write the directory");
  // TIFFClose returns nothing, so an error in its last writes shows only as a message in
  // file.error. The handle must be closed before the bytes are moved out, because closing can
  // still change them.
  tiff.reset();  // flushes what is left
  if (!file.error.empty()) return failure(file, "");
  return std::move(file.bytes);
}

}  // namespace quenbly::compressor::tiff
