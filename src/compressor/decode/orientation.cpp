#include "compressor/decode/orientation.hpp"

#include <libexif/exif-data.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace quenbly::compressor {
namespace {

constexpr std::uint8_t kExifPrefix[] = {'E', 'x', 'i', 'f', 0, 0};

// Source position of display pixel (x, y) for an image stored w x h, and how far the source
// moves (in pixels, along x and y) when x grows by one.
struct SourceMap {
  int orientation;
  std::size_t w, h;
  void operator()(std::size_t x, std::size_t y, std::size_t& sx, std::size_t& sy) const {
    switch (orientation) {
      case 2:
        sx = w - 1 - x;
        sy = y;
        break;
      case 3:
        sx = w - 1 - x;
        sy = h - 1 - y;
        break;
      case 4:
        sx = x;
        sy = h - 1 - y;
        break;
      case 5:
        sx = y;
        sy = x;
        break;
      case 6:
        sx = y;
        sy = h - 1 - x;
        break;
      case 7:
        sx = w - 1 - y;
        sy = h - 1 - x;
        break;
      case 8:
        sx = w - 1 - y;
        sy = x;
        break;
      default:
        sx = x;
        sy = y;
        break;
    }
  }
  std::ptrdiff_t step_x() const { return orientation == 2 || orientation == 3 ? -1 : orientation <= 4 ? 1 : 0; }
  std::ptrdiff_t step_y() const { return orientation == 5 || orientation == 8 ? 1 : orientation >= 6 ? -1 : 0; }
};

// Walks the output in square tiles so that the transposing orientations (5 to 8) stay cache
// friendly.
template <std::size_t PixelBytes>
void remap(const DecodedImage& in, DecodedImage& out, int orientation) {
  constexpr std::size_t kTile = 64;
  const SourceMap map{orientation, in.width, in.height};
  const std::size_t in_row = in.row_bytes(), out_row = out.row_bytes();
  const std::ptrdiff_t step = map.step_x() * std::ptrdiff_t(PixelBytes) + map.step_y() * std::ptrdiff_t(in_row);
  for (std::size_t ty = 0; ty < out.height; ty += kTile) {
    const std::size_t y_end = std::min<std::size_t>(ty + kTile, out.height);
    for (std::size_t tx = 0; tx < out.width; tx += kTile) {
      const std::size_t x_end = std::min<std::size_t>(tx + kTile, out.width);
      for (std::size_t y = ty; y < y_end; ++y) {
        std::size_t sx, sy;
        map(tx, y, sx, sy);
        const std::uint8_t* src = in.pixels.data() + sy * in_row + sx * PixelBytes;
        std::uint8_t* dst = out.pixels.data() + y * out_row + tx * PixelBytes;
        for (std::size_t x = tx; x < x_end; ++x, dst += PixelBytes, src += step) std::memcpy(dst, src, PixelBytes);
      }
    }
  }
}

// Orientations 2 to 4 keep the axes: pixels trade places inside the raster, so no second copy of
// a photo is made. 2 reverses each row, 3 the whole raster, 4 the order of the rows.
template <std::size_t PixelBytes>
void reverse_pixels(std::uint8_t* first, std::uint8_t* last) {
  while (last - first >= std::ptrdiff_t(2 * PixelBytes)) {
    last -= PixelBytes;
    std::swap_ranges(first, first + PixelBytes, last);
    first += PixelBytes;
  }
}

template <std::size_t PixelBytes>
void mirror_in_place(DecodedImage& image, int orientation) {
  const std::size_t row = image.row_bytes();
  std::uint8_t* data = image.pixels.data();
  if (orientation == 3) return reverse_pixels<PixelBytes>(data, data + row * image.height);
  if (orientation == 2) {
    for (std::size_t y = 0; y < image.height; ++y) reverse_pixels<PixelBytes>(data + y * row, data + (y + 1) * row);
    return;
  }
  for (std::size_t top = 0, bottom = image.height; top + 1 < bottom; ++top) {
    --bottom;
    std::swap_ranges(data + top * row, data + (top + 1) * row, data + bottom * row);
  }
}

// Calls fn(std::integral_constant<std::size_t, N>) for the image's N bytes per pixel.
template <class Fn>
void with_pixel_bytes(const DecodedImage& image, Fn&& fn) {
  switch (image.bytes_per_pixel()) {
    case 1:
      return fn(std::integral_constant<std::size_t, 1>{});
    case 2:
      return fn(std::integral_constant<std::size_t, 2>{});
    case 3:
      return fn(std::integral_constant<std::size_t, 3>{});
    case 4:
      return fn(std::integral_constant<std::size_t, 4>{});
    case 6:
      return fn(std::integral_constant<std::size_t, 6>{});
    case 8:
      return fn(std::integral_constant<std::size_t, 8>{});
    case 12:
      return fn(std::integral_constant<std::size_t, 12>{});
    case 16:
      return fn(std::integral_constant<std::size_t, 16>{});
  }
}

}  // namespace

int exif_orientation(std::span<const std::uint8_t> exif) {
  if (exif.empty()) return 1;
  // libexif wants the APP1 form; PNG eXIf and WebP EXIF usually hold the bare TIFF structure.
  std::vector<std::uint8_t> blob;
  if (exif.size() < sizeof kExifPrefix || std::memcmp(exif.data(), kExifPrefix, sizeof kExifPrefix) != 0)
    blob.assign(std::begin(kExifPrefix), std::end(kExifPrefix));
  blob.insert(blob.end(), exif.begin(), exif.end());

  std::unique_ptr<ExifData, decltype(&exif_data_unref)> data(exif_data_new(), exif_data_unref);
  if (!data) return 1;
  // Read what is there; do not let libexif add or "fix" entries.
  exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(data.get(), blob.data(), static_cast<unsigned int>(blob.size()));
  ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || !entry->data || entry->size < 2)
    return 1;
  const int value = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
  return value >= 1 && value <= 8 ? value : 1;
}

DecodedImage orient_for_display(DecodedImage image, int orientation) {
  if (orientation < 2 || orientation > 8) return image;
  if (!orientation_swaps_axes(orientation)) {
    with_pixel_bytes(image, [&](auto bytes) { mirror_in_place<bytes()>(image, orientation); });
    return image;
  }
  DecodedImage out{image.height, image.width, image.layout, image.sample, {}, std::move(image.colour_note)};
  out.pixels.resize(image.pixels.size());
  with_pixel_bytes(image, [&](auto bytes) { remap<bytes()>(image, out, orientation); });
  return out;
}

}  // namespace quenbly::compressor
