// Small image files made inside the tests with the real libraries (libpng, libwebp, libtiff), or
// byte by byte where a test needs a header no library would write.
#pragma once

#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <bit>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "compressor/decoded_image.hpp"

namespace quenbly::test {

// A fresh folder under the system's temporary folder, removed with its content afterwards.
class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    // Two draws from random_device, joined as decimal text, name the folder, so tests running at
    // the same time are very unlikely to share one.
    path_ = std::filesystem::temp_directory_path() /
            ("quenbly-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    // With an error_code, remove_all reports filesystem errors there instead of throwing. An
    // exception leaving a destructor would end the whole test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Each object owns its folder: with a copy, the first of the two to be destroyed would delete
  // the files the other still uses.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Only builds the path and creates nothing, so a test can also use it to name a file that is
  // missing.
  std::filesystem::path file(const std::string& name) const { return path_ / name; }
  std::filesystem::path write(const std::string& name, std::span<const std::uint8_t> bytes) const {
    // The stream is a temporary that closes at the end of this statement, so the bytes are out
    // before the path is returned. A file of the same name is replaced.
    std::ofstream(path_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, the same result as an empty file.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // Highest byte first; the cast keeps the low eight bits of each shift, so 0x01020304 is appended
  // as 01 02 03 04.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
// Appends only the low 16 bits of v: 0x12345 becomes 45 23.
inline void put_le16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // The low half goes first, so 0x01020304 is appended as 04 03 02 01.
  put_le16(out, v & 0xFFFF);
  put_le16(out, v >> 16);
}

// A bare big-endian TIFF-structured EXIF blob (as PNG eXIf and WebP EXIF hold it) with one
// IFD0 entry: Orientation.
inline std::vector<std::uint8_t> exif_with_orientation(int orientation) {
  // Offsets count from the first 'M'. A SHORT fills the front of the entry's four-byte value
  // field, so orientation 6 is stored as 00 06 00 00. The cast keeps one byte of the argument. The
  // blob is 8 + 2 + 12 + 4 = 26 bytes long.
  return {'M',  'M',  0, 42, 0, 0, 0, 8,                                      // header, IFD0 at 8
          0,    1,                                                            // one entry
          0x01, 0x12, 0, 3,  0, 0, 0, 1, 0, std::uint8_t(orientation), 0, 0,  // Orientation SHORT
          0,    0,    0, 0};                                                  // no next IFD
}

// A distinct value in every sample, so that any misplaced pixel shows.
inline compressor::DecodedImage numbered_image(std::uint32_t width, std::uint32_t height,
                                               compressor::PixelLayout layout,
                                               compressor::SampleType sample = compressor::SampleType::U8) {
  auto image = compressor::make_image(width, height, layout, sample);
  // Counts samples, not bytes or pixels: a 5 x 3 Rgb image has 45 at any sample type.
  const std::size_t count = image.pixels.size() / image.bytes_per_sample();
  for (std::size_t i = 0; i < count; ++i) {
    // The value wraps modulo 256. As 7 is odd, 256 samples pass before a value comes back.
    if (sample == compressor::SampleType::U8) image.pixels[i] = static_cast<std::uint8_t>(i * 7 + 1);
    if (sample == compressor::SampleType::U16) {
      // Wraps modulo 65536 and, 2311 being odd, repeats only after that many samples. Sample 1 is
      // 2568 = 0x0A08, whose two bytes differ, so swapped bytes show. memcpy stores it in the
      // machine's own byte order.
      const std::uint16_t v = static_cast<std::uint16_t>(i * 2311 + 257);
      std::memcpy(&image.pixels[2 * i], &v, 2);
    }
    if (sample == compressor::SampleType::F32) {
      // Rises evenly from 0 towards 1: four samples hold 0, 0.25, 0.5 and 0.75.
      const float v = static_cast<float>(i) / static_cast<float>(count);
      std::memcpy(&image.pixels[4 * i], &v, 4);
    }
  }
  return image;
}

namespace detail {
// libpng hands over its output piece by piece; the pointer registered with png_set_write_fn is the
// vector that collects it.
inline void png_append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Does nothing, but has to be passed: given a null flush function, libpng falls back to its own,
// which treats the io pointer as a FILE.
inline void png_flush(png_structp) {}
}  // namespace detail

// A PNG of the image (8 or 16 bit, any layout); `add_chunks` sets the ancillary chunks it carries.
inline std::vector<std::uint8_t> png_file_with_chunks(const compressor::DecodedImage& image,
                                                      const std::function<void(png_structp, png_infop)>& add_chunks) {
  // Both vectors are created before setjmp, so they are still destroyed normally when an error
  // jumps back there and the function returns.
  std::vector<std::uint8_t> out;
  std::vector<png_bytep> rows(image.height);
  // The row pointers lead straight into the image's pixels. libpng takes them as non-const but
  // copies each row before it transforms it.
  for (std::size_t y = 0; y < rows.size(); ++y)
    rows[y] = const_cast<png_bytep>(image.pixels.data() + y * image.row_bytes());
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point. The branch frees both structs and
  // returns an empty vector, which is how a caller sees the failure.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, detail::png_append, detail::png_flush);
  // Indexed by the numeric value of PixelLayout, so the order here must follow that enum's order.
  const int colour[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGBA};
  png_set_IHDR(png, info, image.width, image.height, image.sample == compressor::SampleType::U16 ? 16 : 8,
               colour[static_cast<int>(image.layout)], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Has to run before png_write_info, which writes the chunks held in info. png_write_end gets no
  // info, so a chunk set later would not reach the file.
  add_chunks(png, info);
  png_write_info(png, info);
  // PNG stores 16-bit samples high byte first, while the image holds them in native order. The
  // call must follow png_write_info: png_set_swap acts only once the writer knows that the depth
  // is 16.
  if (image.sample == compressor::SampleType::U16 && std::endian::native == std::endian::little) png_set_swap(png);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A PNG of the image (8 or 16 bit, any layout), with an eXIf chunk when exif is not empty.
inline std::vector<std::uint8_t> png_file(const compressor::DecodedImage& image,
                                          std::span<const std::uint8_t> exif = {}) {
  // Capturing by reference is enough, because the callback runs before png_file_with_chunks
  // returns.
  return png_file_with_chunks(image, [&](png_structp png, png_infop info) {
    if (!exif.empty())
      png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), const_cast<png_bytep>(exif.data()));
  });
}

// A lossless WebP of an 8-bit RGBA image; with exif, wrapped in an extended (VP8X) container
// that carries an EXIF chunk.
inline std::vector<std::uint8_t> webp_file(const compressor::DecodedImage& rgba,
                                           std::span<const std::uint8_t> exif = {}) {
  std::uint8_t* encoded = nullptr;
  const std::size_t size =
      WebPEncodeLosslessRGBA(rgba.pixels.data(), int(rgba.width), int(rgba.height), int(rgba.row_bytes()), &encoded);
  // The encoder allocates its own buffer, so the bytes are copied out and the buffer goes back
  // through WebPFree.
  std::vector<std::uint8_t> simple(encoded, encoded + size);
  WebPFree(encoded);
  if (exif.empty()) return simple;
  std::vector<std::uint8_t> body = {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'};
  // The VP8X payload is ten bytes: four for the flags and three for each side.
  put_le32(body, 10);
  body.insert(body.end(), {0x08 | 0x10, 0, 0, 0});  // EXIF and alpha flags
  // The container stores each side less one, in three bytes with the low byte first: a width of
  // 300 is 299 = 0x12B, written 2B 01 00.
  for (std::uint32_t side : {rgba.width - 1, rgba.height - 1}) {
    body.push_back(std::uint8_t(side));
    body.push_back(std::uint8_t(side >> 8));
    body.push_back(std::uint8_t(side >> 16));
  }
  // Skips the twelve bytes of the simple file's own "RIFF", size and "WEBP", since the new
  // container brings its own.
  body.insert(body.end(), simple.begin() + 12, simple.end());  // the VP8L chunk
  body.insert(body.end(), {'E', 'X', 'I', 'F'});
  put_le32(body, static_cast<std::uint32_t>(exif.size()));
  body.insert(body.end(), exif.begin(), exif.end());
  // RIFF chunks are padded to an even length, but the size field above leaves the padding out: 27
  // bytes of EXIF are recorded as 27 and followed by one zero.
  if (exif.size() % 2) body.push_back(0);
  std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F'};
  // The RIFF size covers what follows it, from "WEBP" through any padding, so the body has to be
  // complete first.
  put_le32(file, static_cast<std::uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// Settings for write_tiff; the defaults give an uncompressed file with its first row at the top.
struct TiffOptions {
  std::uint16_t compression = COMPRESSION_NONE;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  std::optional<std::uint16_t> photometric = std::nullopt;  // default: MINISBLACK or RGB by the layout
  // Used only when the image has an alpha channel.
  std::uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
  // A view that owns nothing: the profile's bytes must live until write_tiff returns.
  std::span<const std::uint8_t> icc = {};  // an ICC profile for the ICC tag
};

// Writes the image as a one-strip TIFF with libtiff.
inline bool write_tiff(const std::filesystem::path& path, const compressor::DecodedImage& image,
                       TiffOptions options = {}) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  const auto channels = static_cast<std::uint16_t>(image.channels());
  const bool grey = image.layout == compressor::PixelLayout::Grey || image.layout == compressor::PixelLayout::GreyAlpha;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(image.bytes_per_sample() * 8));
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT,
               image.sample == compressor::SampleType::F32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
  // An explicit photometric wins over the layout's default, but JPEG compression replaces both
  // further down.
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
               options.photometric ? *options.photometric
               : grey              ? PHOTOMETRIC_MINISBLACK
                                   : PHOTOMETRIC_RGB);
  // Samples of a pixel lie side by side, as in the image, so one scanline is one row of its
  // pixels.
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, options.orientation);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, options.compression);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, image.height);
  if (image.has_alpha()) {
    // SAMPLESPERPIXEL already counts the alpha channel; this tag marks one of those samples as
    // alpha rather than colour.
    std::uint16_t extra[] = {options.alpha};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (!options.icc.empty())
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(options.icc.size()), options.icc.data());
  // The file holds YCbCr, while JPEGCOLORMODE_RGB lets the rows below be passed as RGB for libtiff
  // to convert. The two JPEG tags exist only once the compression is set, so this block must come
  // after it.
  if (options.compression == COMPRESSION_JPEG) {
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  bool ok = true;
  for (std::uint32_t y = 0; y < image.height && ok; ++y)
    ok = TIFFWriteScanline(tif, const_cast<std::uint8_t*>(image.pixels.data() + y * image.row_bytes()), y, 0) == 1;
  // Runs after a failed row too, since it releases the handle.
  TIFFClose(tif);
  return ok;
}

}  // namespace quenbly::test
