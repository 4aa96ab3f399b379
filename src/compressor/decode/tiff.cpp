// TIFF through libtiff, first page only. Grey and RGB files with 8/16-bit integer or 32-bit float
// samples keep their layout (strips or tiles, chunky or planar); every other photometric or bit
// depth libtiff knows goes through its RGBA reader. The Orientation tag is applied, and the ICC
// profile tag gives the colour space.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "compressor/colour/srgb_conversion.hpp"
#include "compressor/decode/format_readers.hpp"
#include "compressor/decode/orientation.hpp"

namespace quenbly::compressor {
namespace {

// libtiff reads through these callbacks, so one code path serves memory and files.
struct TiffClient {
  // The client only points at the source, and libtiff keeps the client's address as its handle, so
  // both have to outlive the TIFF that open_tiff returns. The callers declare them before the TIFF
  // for that reason, since locals are destroyed in reverse order.
  explicit TiffClient(ByteSource& s) : source(&s) {}
  ByteSource* source;
  // read_at takes an explicit position, so the file cursor libtiff expects is kept here and moved
  // by client_read and client_seek.
  std::uint64_t position = 0;
  std::string error;  // the first error libtiff reported
};

// Advances the cursor by what was really read, not by what was asked for. A short count at the end
// of the data goes back to libtiff as it is, and libtiff compares it with the size it wanted.
tmsize_t client_read(thandle_t handle, void* buffer, tmsize_t size) {
  auto* client = static_cast<TiffClient*>(handle);
  if (size <= 0) return 0;
  const std::size_t got =
      client->source->read_at(client->position, {static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(size)});
  client->position += got;
  return static_cast<tmsize_t>(got);
}

// The file is opened for reading only, so a write is answered with failure.
tmsize_t client_write(thandle_t, void*, tmsize_t) { return -1; }

// toff_t is unsigned and the sums wrap, which is how a backward move works: from position 100, an
// offset of -10 arrives as 2^64 - 10 and gives 90. The new position is not checked against the
// size of the source.
toff_t client_seek(thandle_t handle, toff_t offset, int whence) {
  auto* client = static_cast<TiffClient*>(handle);
  switch (whence) {
    case SEEK_SET:
      client->position = offset;
      break;
    case SEEK_CUR:
      client->position += offset;
      break;
    case SEEK_END:
      client->position = client->source->size() + offset;
      break;
  }
  return client->position;
}

// Nothing to release, because the source belongs to the caller.
int client_close(thandle_t) { return 0; }
toff_t client_size(thandle_t handle) { return static_cast<TiffClient*>(handle)->source->size(); }
// Returning 0 tells libtiff that the data cannot be mapped, so it goes through client_read for
// everything.
int client_map(thandle_t, void**, toff_t*) { return 0; }
void client_unmap(thandle_t, void*, toff_t) {}

// Only the first message is kept, since later ones are often just consequences of it. vsnprintf
// cuts it to 511 characters plus the terminator.
int on_error(TIFF*, void* user_data, const char*, const char* format, va_list args) {
  auto* client = static_cast<TiffClient*>(user_data);
  if (client->error.empty()) {
    char message[512];
    std::vsnprintf(message, sizeof message, format, args);
    client->error = message;
  }
  return 1;  // handled: keep libtiff from printing it
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Opens the handle and reads the first directory, which is the one page the readers here use. The
// handlers are set for this handle, not for the whole process, so the messages of decodes running
// side by side do not mix.
std::expected<TiffPtr, std::string> open_tiff(TiffClient& client) {
  std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
  if (!options) return std::unexpected(std::string("libtiff could not be initialised"));
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &client);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, &client);
  // In the mode string, r opens for reading and m turns memory mapping off. The options are only
  // needed during this call and are freed on return.
  TiffPtr tif(TIFFClientOpenExt("image", "rm", &client, client_read, client_write, client_seek, client_close,
                                client_size, client_map, client_unmap, options.get()));
  // When libtiff refuses the data without a message, a general text stands in, so the caller never
  // gets an empty error.
  if (!tif) return std::unexpected(client.error.empty() ? std::string("Not a TIFF file") : client.error);
  return tif;
}

std::string read_error(const TiffClient& client) {
  return client.error.empty() ? std::string("The TIFF image data could not be read") : client.error;
}

struct TiffLayout {
  PixelLayout layout;
  SampleType sample;
  // Further samples are skipped: RGB with an alpha and one more extra sample stores 5 per pixel,
  // and channels is 4.
  std::size_t channels;  // taken from the front of each pixel's samples
  bool invert;           // MINISWHITE
  bool premultiplied;    // associated alpha
};

// The layout when the samples can be copied as they are, or nothing for the RGBA reader.
std::optional<TiffLayout> native_layout(TIFF* tif) {
  std::uint16_t photometric = 0, samples = 1, bits = 1, format = SAMPLEFORMAT_UINT, extra_count = 0;
  std::uint16_t* extra = nullptr;
  // Without a photometric tag the meaning of the samples is unknown here, so the decision is left
  // to the RGBA reader.
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return std::nullopt;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  // extra points into memory owned by the TIFF handle; it must not be freed.
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);

  std::size_t colour;
  if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)
    colour = 1;
  else if (photometric == PHOTOMETRIC_RGB)
    colour = 3;
  else
    return std::nullopt;
  // Float samples with MINISWHITE are turned away because invert_samples needs a fixed integer
  // maximum to subtract from. Signed integers and other depths match no case and take the RGBA
  // reader as well.
  SampleType sample;
  if (format == SAMPLEFORMAT_UINT && bits == 8)
    sample = SampleType::U8;
  else if (format == SAMPLEFORMAT_UINT && bits == 16)
    sample = SampleType::U16;
  else if (format == SAMPLEFORMAT_IEEEFP && bits == 32 && photometric != PHOTOMETRIC_MINISWHITE)
    sample = SampleType::F32;
  else
    return std::nullopt;

  bool alpha = false, premultiplied = false;
  // Only the first extra sample can be the alpha, because the kept channels are the front of each
  // pixel. An extra sample of another type is dropped: RGB plus one unspecified sample gives plain
  // Rgb.
  if (extra_count > 0 && extra && (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA)) {
    alpha = true;
    premultiplied = extra[0] == EXTRASAMPLE_ASSOCALPHA;
  } else if (extra_count == 0 && samples == 4 && photometric == PHOTOMETRIC_RGB) {
    alpha = premultiplied = true;  // the same reading libtiff's RGBA reader gives such files
  }
  const std::size_t channels = colour + (alpha ? 1 : 0);
  // The tags can contradict each other, for example RGB with one sample per pixel. Copying three
  // channels would then read beyond each pixel, so such a file is not taken as native.
  if (samples < channels) return std::nullopt;
  const PixelLayout layout = colour == 1 ? (alpha ? PixelLayout::GreyAlpha : PixelLayout::Grey)
                                         : (alpha ? PixelLayout::Rgba : PixelLayout::Rgb);
  return TiffLayout{layout, sample, channels, photometric == PHOTOMETRIC_MINISWHITE, premultiplied};
}

// Copies one decoded strip or tile (block_width pixels per row) into the image.
struct BlockCopier {
  // A reference to the caller's image, which must already have its final size: the copier computes
  // addresses into its pixels and does no bounds checks of its own.
  DecodedImage& image;
  std::size_t channels;        // channels kept per pixel
  std::size_t stored_samples;  // samples per pixel in the block (1 when planes are separate)
  bool separate;
  // x0 and y0 place the block in the image, while cols and rows are the part of it that lies
  // inside the picture. Input rows advance by the full block_width, so the padding on the right of
  // an edge tile is stepped over. plane matters only for separate planes.
  void operator()(const std::uint8_t* block, std::size_t block_width, std::size_t x0, std::size_t y0, std::size_t cols,
                  std::size_t rows, std::size_t plane) const {
    const std::size_t sample_bytes = image.bytes_per_sample();
    const std::size_t out_pixel = channels * sample_bytes, in_pixel = stored_samples * sample_bytes;
    for (std::size_t r = 0; r < rows; ++r) {
      const std::uint8_t* in = block + r * block_width * in_pixel;
      std::uint8_t* out = image.pixels.data() + (y0 + r) * image.row_bytes() + x0 * out_pixel;
      // Chunky data without extra samples has the same bytes per pixel on both sides, so a whole
      // row is copied at once.
      if (!separate && in_pixel == out_pixel) {
        std::memcpy(out, in, cols * out_pixel);
        continue;
      }
      // Two cases are left. A separate plane puts one sample into each pixel at the plane's place:
      // for 16-bit RGBA, plane 2 writes 2 bytes at offset 4 of each 8-byte pixel. Chunky data with
      // extra samples copies the front of each pixel: 8-bit RGB with one unused sample reads 4
      // bytes and keeps 3.
      for (std::size_t c = 0; c < cols; ++c, in += in_pixel, out += out_pixel)
        std::memcpy(separate ? out + plane * sample_bytes : out, in, separate ? sample_bytes : out_pixel);
    }
  }
};

// Decodes every needed strip or tile into one reused buffer and lets BlockCopier place it. The
// image must have been made from the same layout, as its sample size is used to measure the stored
// data too.
std::expected<void, std::string> read_samples(TIFF* tif, TiffClient& client, DecodedImage& image,
                                              const TiffLayout& layout) {
  std::uint16_t samples = 1, planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  // With a single sample the two planar arrangements are the same, so it is handled as chunky.
  const bool separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
  const std::size_t stored = separate ? 1 : samples;
  const std::size_t pixel_bytes = stored * image.bytes_per_sample();
  const BlockCopier copy{image, layout.channels, stored, separate};
  // Only the planes that end up in the image are read; a plane behind the alpha is never decoded.
  const std::size_t planes = separate ? layout.channels : 1;
  const std::size_t width = image.width, height = image.height;
  // A block never needs more than the whole picture; a header claiming more is refused before
  // anything is allocated for it.
  const std::uint64_t block_limit = std::uint64_t(width) * height * samples * image.bytes_per_sample() + (64u << 20);

  std::uint32_t block_w = static_cast<std::uint32_t>(width), block_h = 0;
  const bool tiled = TIFFIsTiled(tif);
  if (tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &block_w);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &block_h);
  } else {
    // A missing tag defaults to a huge number, meaning one strip for the whole image, so the value
    // is capped at the height. With height 100 and 16 rows per strip there are 7 strips, the last
    // with 4 rows.
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &block_h);
    block_h = std::min<std::uint32_t>(block_h, static_cast<std::uint32_t>(height));
  }
  const tmsize_t block_size = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
  // A zero block width or height would keep the loops below from advancing, so it has to be
  // refused before them.
  if (block_w == 0 || block_h == 0 || block_size <= 0 || std::uint64_t(block_size) > block_limit)
    return std::unexpected(read_error(client));
  std::vector<std::uint8_t> block(static_cast<std::size_t>(block_size));

  for (std::size_t plane = 0; plane < planes; ++plane) {
    for (std::size_t y = 0; y < height; y += block_h) {
      // The last row and column of blocks can reach past the picture; rows and cols count only the
      // part inside it.
      const std::size_t rows = std::min<std::size_t>(block_h, height - y);
      for (std::size_t x = 0; x < width; x += block_w) {
        const std::size_t cols = std::min<std::size_t>(block_w, width - x);
        const auto sample = static_cast<std::uint16_t>(plane);
        const tmsize_t got =
            tiled
                ? TIFFReadEncodedTile(tif, TIFFComputeTile(tif, std::uint32_t(x), std::uint32_t(y), 0, sample),
                                      block.data(), block_size)
                : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, std::uint32_t(y), sample), block.data(), block_size);
        // The bytes up to the last pixel that will be copied: full rows of block_w, then cols
        // pixels of the last one. For a tile 16 wide with rows 4, cols 5 and 3 bytes per pixel,
        // that is (3 * 16 + 5) * 3 = 159. A block that decodes to less is an error, as the buffer
        // would otherwise hand over bytes left from the block before.
        const std::uint64_t needed = (std::uint64_t(rows - 1) * block_w + cols) * pixel_bytes;
        if (got < 0 || std::uint64_t(got) < needed) return std::unexpected(read_error(client));
        copy(block.data(), block_w, x, y, cols, rows, plane);
      }
    }
  }
  return {};
}

// Steps by whole pixels and changes only the first sample, so an alpha channel keeps its value.
// With a maximum of 255, a stored 0 becomes 255 and 200 becomes 55.
template <typename T>
void invert_samples(DecodedImage& image, T max) {
  T* samples = reinterpret_cast<T*>(image.pixels.data());
  const std::size_t channels = image.channels(), count = std::size_t(image.width) * image.height;
  for (std::size_t i = 0; i < count; ++i) samples[i * channels] = static_cast<T>(max - samples[i * channels]);
}

// Divides the colour samples by the alpha, which has to be the last channel. In 8 bits, 64 with
// alpha 128 gives 64 * 255 / 128 = 127.5, stored as 128.
template <typename T>
void unpremultiply(DecodedImage& image, double max) {
  T* pixel = reinterpret_cast<T*>(image.pixels.data());
  const std::size_t channels = image.channels(), count = std::size_t(image.width) * image.height;
  for (std::size_t i = 0; i < count; ++i, pixel += channels) {
    const double alpha = pixel[channels - 1];
    // With zero alpha there is no colour to recover and the division is undefined, so the pixel
    // stays as it is. The negated test also catches a NaN alpha in float files.
    if (!(alpha > 0)) continue;
    for (std::size_t c = 0; c + 1 < channels; ++c) {
      // A sample larger than its alpha would exceed the range: 200 with alpha 100 comes to 510 and
      // is held at 255. The cap applies to float samples too, at 1.0.
      const double value = std::min(pixel[c] * max / alpha, max);
      // The cast truncates, so integers get 0.5 added to round to nearest. At the cap, 255.5 still
      // truncates to 255.
      pixel[c] = static_cast<T>(std::is_floating_point_v<T> ? value : value + 0.5);
    }
  }
}

// Picks the sample type and the value that stands for full opacity in it.
void unpremultiply(DecodedImage& image) {
  switch (image.sample) {
    case SampleType::U8:
      unpremultiply<std::uint8_t>(image, 255.0);
      break;
    case SampleType::U16:
      unpremultiply<std::uint16_t>(image, 65535.0);
      break;
    case SampleType::F32:
      unpremultiply<float>(image, 1.0);
      break;
  }
}

DecodeResult read_native(TIFF* tif, TiffClient& client, std::uint32_t width, std::uint32_t height,
                         const TiffLayout& layout) {
  DecodedImage image = make_image(width, height, layout.layout, layout.sample);
  if (auto read = read_samples(tif, client, image, layout); !read) return std::unexpected(read.error());
  // Only U8 and U16 can arrive here, because native_layout never sets invert for float samples.
  if (layout.invert) {
    if (layout.sample == SampleType::U8)
      invert_samples<std::uint8_t>(image, 0xFF);
    else
      invert_samples<std::uint16_t>(image, 0xFFFF);
  }
  if (layout.premultiplied) unpremultiply(image);
  return image;
}

// libtiff's RGBA reader: palettes, bilevel, CMYK, YCbCr, CIELab and odd bit depths, as 8-bit.
DecodeResult read_rgba(TIFF* tif, TiffClient& client, std::uint32_t width, std::uint32_t height) {
  // libtiff writes the reason into this buffer when it cannot handle the file. It starts zeroed,
  // so it is a valid string in either case.
  char message[1024] = {};
  TIFFRGBAImage reader{};
  // The argument 1 makes the reader stop at the first read error, so damaged data fails the decode
  // and does not leave blank areas.
  if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&reader, tif, 1, message))
    return std::unexpected(std::string(message));
  // Rows in stored order; the Orientation tag is applied afterwards like for every format.
  reader.orientation = ORIENTATION_TOPLEFT;
  // libtiff flips rows or columns when the two orientations differ. Setting both to the same value
  // prevents that; otherwise the tag would take effect here and again in orient_for_display.
  reader.req_orientation = ORIENTATION_TOPLEFT;
  const bool alpha = reader.alpha != 0;
  std::vector<std::uint32_t> raster(std::size_t(width) * height);
  const int ok = TIFFRGBAImageGet(&reader, raster.data(), width, height);
  // Released before the result is looked at, so a failed read gives its memory back too.
  TIFFRGBAImageEnd(&reader);
  if (!ok) return std::unexpected(read_error(client));
  DecodedImage image = make_image(width, height, alpha ? PixelLayout::Rgba : PixelLayout::Rgb);
  std::uint8_t* out = image.pixels.data();
  // Each raster value packs red in the lowest byte and alpha in the highest: 0x80402010 is red
  // 0x10, green 0x20, blue 0x40, alpha 0x80. The macros take the bytes out by shifting, so the
  // order holds on any host.
  for (const std::uint32_t pixel : raster) {
    *out++ = static_cast<std::uint8_t>(TIFFGetR(pixel));
    *out++ = static_cast<std::uint8_t>(TIFFGetG(pixel));
    *out++ = static_cast<std::uint8_t>(TIFFGetB(pixel));
    if (alpha) *out++ = static_cast<std::uint8_t>(TIFFGetA(pixel));
  }
  if (alpha) unpremultiply(image);  // the RGBA reader always delivers associated alpha
  return image;
}

// The sizes stay 0 when their tags are absent, and read_tiff_header relies on that to report an
// image without a size.
struct TiffFrame {
  std::uint32_t width = 0, height = 0;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
};

// libtiff owns the profile bytes, so this has to run while the handle is open. Without a usable
// tag the result is a default SourceColour.
SourceColour embedded_profile(TIFF* tif) {
  std::uint32_t size = 0;
  void* data = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_ICCPROFILE, &size, &data) || !data || size == 0) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return IccProfile{{bytes, bytes + size}};
}

TiffFrame read_frame(TIFF* tif) {
  TiffFrame frame;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &frame.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &frame.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &frame.orientation);
  return frame;
}

// The most a codec can expand its data: an honest file never needs more than this many bytes of
// samples for one stored byte. 0 where the codec has no useful bound (fax, JPEG, zstd...).
std::uint64_t largest_expansion(std::uint16_t compression) {
  // The value is a multiplier for the stored bytes in check_stored_blocks. Too small a bound would
  // reject good files, so a codec without a known limit belongs in the default case.
  switch (compression) {
    case COMPRESSION_NONE:
      return 1;
    case COMPRESSION_PACKBITS:
      return 64;  // a run of 128 bytes in 2
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      return 1032;  // deflate's limit
    case COMPRESSION_LZW:
      return 4096;  // about 1300 with 12-bit codes; a wide margin
    default:
      return 0;
  }
}

// Whether every strip or tile the tags name lies inside the file, and their data can hold the
// image the header claims, checked before the image's memory is taken.
std::expected<void, std::string> check_stored_blocks(TIFF* tif, std::uint64_t file_size, const TiffFrame& frame) {
  const bool tiled = TIFFIsTiled(tif);
  const std::uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  // With no blocks the loop below would check nothing, so this case is refused by itself.
  if (count == 0) return std::unexpected(std::string("The TIFF file holds no image data"));
  std::uint64_t stored = 0;
  for (std::uint32_t block = 0; block < count; ++block) {
    int failed = 0;
    const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif, block, &failed);
    const std::uint64_t length = TIFFGetStrileByteCountWithErr(tif, block, &failed);
    // Written as a subtraction because offset + length could wrap around. With a file of 1000
    // bytes, offset 900 and length 200, 200 > 100 fails; the offset test before it keeps the
    // subtraction from going below zero. An empty block counts as missing.
    if (failed || length == 0 || offset > file_size || length > file_size - offset)
      return std::unexpected(std::string("The TIFF image data is missing or cut short"));
    stored += length;
  }
  std::uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG, samples = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  const std::uint64_t expansion = largest_expansion(compression);
  // Without a bound for the codec, the range checks above are all that can be said.
  if (expansion == 0) return {};
  // A scanline covers just one plane when planes are separate, so strips need this factor. The
  // tile count already includes the tiles of every plane.
  const std::uint64_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
  const std::uint64_t needed = tiled ? std::uint64_t(TIFFTileSize64(tif)) * count
                                     : std::uint64_t(TIFFScanlineSize64(tif)) * frame.height * planes;
  // An 8-bit RGB image of 1000 x 1000 needs 3,000,000 bytes: uncompressed data must hold all of
  // them, PackBits at least 46,875, since 46,875 * 64 = 3,000,000.
  if (stored * expansion < needed)
    return std::unexpected("The TIFF image data is too short for its size of " + std::to_string(frame.width) + " x " +
                           std::to_string(frame.height) + " pixels");
  return {};
}

}  // namespace

// The size limit and the stored blocks are checked before either reader allocates pixels, because
// the header's dimensions alone decide how much memory they take.
DecodeResult decode_tiff(std::span<const std::uint8_t> bytes) {
  MemoryByteSource source(bytes);
  TiffClient client(source);
  auto tif = open_tiff(client);
  if (!tif) return std::unexpected(tif.error());
  const TiffFrame frame = read_frame(tif->get());
  if (auto allowed = check_decode_limit(frame.width, frame.height); !allowed) return std::unexpected(allowed.error());
  if (auto enough = check_stored_blocks(tif->get(), bytes.size(), frame); !enough)
    return std::unexpected(enough.error());
  const auto layout = native_layout(tif->get());
  auto image = layout ? read_native(tif->get(), client, frame.width, frame.height, *layout)
                      : read_rgba(tif->get(), client, frame.width, frame.height);
  if (!image) return image;
  // Orientation comes after decoding because both readers deliver rows in stored order. For some
  // values it swaps width and height, so frame no longer describes the result.
  DecodedImage oriented = orient_for_display(std::move(*image), frame.orientation);
  convert_to_srgb(oriented, embedded_profile(tif->get()));
  return oriented;
}

// Reads the tags through the source without decoding pixels. No size limit is applied here.
HeaderResult read_tiff_header(ByteSource& source) {
  TiffClient client(source);
  auto tif = open_tiff(client);
  if (!tif) return std::unexpected(tif.error());
  const TiffFrame frame = read_frame(tif->get());
  if (frame.width == 0 || frame.height == 0) return std::unexpected(std::string("The TIFF image has no size"));
  // Swapped so that the reported size agrees with the image decode_tiff returns after orientation:
  // a picture stored as 4000 x 3000 and turned by a quarter is reported as 3000 x 4000.
  if (orientation_swaps_axes(frame.orientation)) return ImageDimensions{frame.height, frame.width};
  return ImageDimensions{frame.width, frame.height};
}

}  // namespace quenbly::compressor
