// PNG through libpng: palettes expanded, tRNS turned into alpha, interlaced files de-interlaced;
// eXIf (before the image data) gives orientation, and iCCP, sRGB or gAMA with cHRM the colour
// space. Samples come out at 8 bits: 16-bit rows are converted to sRGB and reduced one by one as
// they arrive, so a 16-bit image is never held whole at 16 bits, except an interlaced one, whose
// passes revisit every row.
#include <png.h>

#include <array>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "compressor/colour/srgb_conversion.hpp"
#include "compressor/decode/format_readers.hpp"
#include "compressor/decode/orientation.hpp"

namespace quenbly::compressor {
namespace {

// Everything the libpng callbacks touch. Kept trivial: libpng reports errors by longjmp, which
// must not skip C++ destructors, so the setjmp frames below hold only plain data.
struct PngState {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t offset = 0;
  char message[256] = {};
  png_uint_32 width = 0, height = 0;
  int color_type = 0, bit_depth = 0;
  png_size_t row_bytes = 0;
  int passes = 1;
  png_bytep exif = nullptr;
  std::uint64_t stored_bytes = 0;
  png_uint_32 exif_size = 0;
  png_bytep icc = nullptr;  // owned by libpng's info
  png_uint_32 icc_size = 0;
  bool srgb = false;
  double gamma = 0;  // 0: no gAMA
  bool has_chromaticities = false;
  double chromaticities[8] = {};  // white, red, green, blue (x, y)
};

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (length > state->size - state->offset) png_error(png, "Unexpected end of PNG data");
  std::memcpy(out, state->data + state->offset, length);
  state->offset += length;
}

void on_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_colour_chunks(png_structp png, png_infop info, PngState* state) {
  png_charp name = nullptr;
  int compression = 0;
  if (!png_get_iCCP(png, info, &name, &compression, &state->icc, &state->icc_size)) state->icc_size = 0;
  int intent = 0;
  state->srgb = png_get_sRGB(png, info, &intent) != 0;
  if (!png_get_gAMA(png, info, &state->gamma)) state->gamma = 0;
  double* c = state->chromaticities;
  state->has_chromaticities = png_get_cHRM(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]) != 0;
}

// iCCP outranks sRGB, which outranks gAMA and cHRM: the more exact description of the colours wins.
SourceColour colour_of(const PngState& state) {
  if (state.icc_size > 0) return IccProfile{{state.icc, state.icc + state.icc_size}};
  if (state.srgb || state.gamma <= 0) return {};
  PngGamma gamma{state.gamma, std::nullopt};
  if (state.has_chromaticities) {
    const double* c = state.chromaticities;
    gamma.chromaticities = Chromaticities{c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]};
  }
  return gamma;
}

bool read_info(png_structp png, png_infop info, PngState* state) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  // Rows as stored, each with its filter byte: what the compressed data must expand to.
  const std::uint64_t bits_per_pixel = std::uint64_t(png_get_bit_depth(png, info)) * png_get_channels(png, info);
  state->stored_bytes = std::uint64_t(png_get_image_height(png, info)) *
                        (1 + (std::uint64_t(png_get_image_width(png, info)) * bits_per_pixel + 7) / 8);
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to an alpha channel
  if (png_get_bit_depth(png, info) == 16 && std::endian::native == std::endian::little) png_set_swap(png);
  state->passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  state->width = png_get_image_width(png, info);
  state->height = png_get_image_height(png, info);
  state->color_type = png_get_color_type(png, info);
  state->bit_depth = png_get_bit_depth(png, info);
  state->row_bytes = png_get_rowbytes(png, info);
  if (!png_get_eXIf_1(png, info, &state->exif_size, &state->exif)) state->exif_size = 0;
  read_colour_chunks(png, info, state);
  return true;
}

bool read_rows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

bool read_row(png_structp png, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_row(png, row, nullptr);
  return true;
}

struct PngReadGuard {
  png_structp png;
  png_infop info;
  ~PngReadGuard() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

PixelLayout layout_of(int color_type) {
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY:
      return PixelLayout::Grey;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return PixelLayout::GreyAlpha;
    case PNG_COLOR_TYPE_RGB:
      return PixelLayout::Rgb;
    default:
      return PixelLayout::Rgba;
  }
}

std::uint32_t read_be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Deflate turns one byte into at most 1032 (a 258-byte match coded in two bits); the allowance
// covers the stream's header and its last block.
constexpr std::uint64_t kDeflateMaxExpansion = 1032;
constexpr std::uint64_t kDeflateAllowance = 64 * 1024;

// Whether the file's IDAT chunks can hold rows of `stored_bytes`, checked before the image's
// memory is taken: a small file claiming a huge image fails at once instead of after
// allocating (and inflating into) gigabytes.
bool image_data_can_fill(std::span<const std::uint8_t> bytes, std::uint64_t stored_bytes) {
  std::uint64_t compressed = 0;
  for (std::size_t pos = kPngSignature.size(); bytes.size() - pos >= 12;) {
    const std::uint64_t length = read_be32(bytes.data() + pos);
    if (std::memcmp(bytes.data() + pos + 4, "IDAT", 4) == 0) compressed += length;
    if (std::memcmp(bytes.data() + pos + 4, "IEND", 4) == 0 || length > bytes.size() - pos - 12) break;
    pos += 12 + static_cast<std::size_t>(length);
  }
  return compressed * kDeflateMaxExpansion + kDeflateAllowance >= stored_bytes;
}

// The whole image at its stored depth, converted to sRGB, then reduced to 8 bits.
DecodeResult read_whole(png_structp png, PngState& state, const SourceColour& colour) {
  DecodedImage image = make_image(state.width, state.height, layout_of(state.color_type),
                                  state.bit_depth == 16 ? SampleType::U16 : SampleType::U8);
  if (state.row_bytes != image.row_bytes()) return std::unexpected(std::string("Unexpected PNG row layout"));
  std::vector<png_bytep> rows(image.height);
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = image.pixels.data() + y * image.row_bytes();
  if (!read_rows(png, rows.data())) return std::unexpected(std::string(state.message));
  convert_to_srgb(image, colour);
  if (image.sample == SampleType::U8) return image;
  DecodedImage reduced = make_image(image.width, image.height, image.layout);
  reduced.colour_note = std::move(image.colour_note);
  reduce_samples_to_8bit(image.pixels.data(), image.sample, reduced.pixels.size(), reduced.pixels.data());
  return reduced;
}

// 16-bit rows one at a time: each converted to sRGB at its full depth, then reduced to 8 bits.
DecodeResult read_reduced(png_structp png, PngState& state, const SourceColour& colour) {
  DecodedImage image = make_image(state.width, state.height, layout_of(state.color_type));
  if (state.row_bytes != 2 * image.row_bytes()) return std::unexpected(std::string("Unexpected PNG row layout"));
  const SrgbConversion conversion(colour, image.layout, SampleType::U16);
  image.colour_note = conversion.note();
  std::vector<std::uint8_t> row(state.row_bytes);
  for (std::size_t y = 0; y < image.height; ++y) {
    if (!read_row(png, row.data())) return std::unexpected(std::string(state.message));
    conversion.convert(row.data(), image.width);
    reduce_samples_to_8bit(row.data(), SampleType::U16, image.row_bytes(), image.pixels.data() + y * image.row_bytes());
  }
  return image;
}

}  // namespace

DecodeResult decode_png(std::span<const std::uint8_t> bytes) {
  PngState state;
  state.data = bytes.data();
  state.size = bytes.size();
  PngReadGuard guard{png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning), nullptr};
  if (!guard.png) return std::unexpected(std::string("libpng could not be initialised"));
  guard.info = png_create_info_struct(guard.png);
  if (!guard.info) return std::unexpected(std::string("libpng could not be initialised"));
  png_set_read_fn(guard.png, &state, read_from_memory);

  if (!read_info(guard.png, guard.info, &state)) return std::unexpected(std::string(state.message));
  if (auto allowed = check_decode_limit(state.width, state.height); !allowed) return std::unexpected(allowed.error());
  if (!image_data_can_fill(bytes, state.stored_bytes))
    return std::unexpected("The PNG image data is too short for its size of " + std::to_string(state.width) + " x " +
                           std::to_string(state.height) + " pixels");
  const SourceColour colour = colour_of(state);
  auto image = state.bit_depth == 16 && state.passes == 1 ? read_reduced(guard.png, state, colour)
                                                          : read_whole(guard.png, state, colour);
  if (!image) return image;
  return orient_for_display(std::move(*image), exif_orientation({state.exif, state.exif_size}));
}

// Walks the chunks up to the image data: IHDR for the size, eXIf for the orientation.
HeaderResult read_png_header(ByteSource& source) {
  std::array<std::uint8_t, 24> head{};
  if (!source.read_exact(0, head) || !std::equal(kPngSignature.begin(), kPngSignature.end(), head.begin()) ||
      std::memcmp(head.data() + 12, "IHDR", 4) != 0)
    return std::unexpected(std::string("Not a PNG file"));
  ImageDimensions size{read_be32(head.data() + 16), read_be32(head.data() + 20)};
  if (size.width == 0 || size.height == 0) return std::unexpected(std::string("Invalid PNG image size"));
  std::uint64_t pos = 8;
  for (;;) {
    std::array<std::uint8_t, 8> chunk{};
    if (!source.read_exact(pos, chunk)) break;
    const std::uint32_t length = read_be32(chunk.data());
    if (std::memcmp(chunk.data() + 4, "IDAT", 4) == 0 || std::memcmp(chunk.data() + 4, "IEND", 4) == 0) break;
    if (std::memcmp(chunk.data() + 4, "eXIf", 4) == 0) {
      if (length > source.size() - pos - 8) break;
      std::vector<std::uint8_t> exif(length);
      if (source.read_exact(pos + 8, exif) && orientation_swaps_axes(exif_orientation(exif)))
        std::swap(size.width, size.height);
      break;
    }
    pos += 12 + std::uint64_t(length);
  }
  return size;
}

}  // namespace quenbly::compressor
