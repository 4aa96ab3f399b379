/*
 * Finds smaller or equal-sized pixel formats that show the same RGBA pixels as a given raster. The
 * input is decoded to packed pixels, scanned for facts such as opacity and greyness, and then
 * offered as direct colour and, at 8 bits per channel, as palette images in several orders. For
 * each candidate the header is built first, the Reductions collector decides whether it is wanted,
 * and only then are its rows packed. Code here is templated on the pixel type, so 16-bit images
 * that cannot be narrowed share the direct colour path. The image must not be empty, which
 * lossless_reductions checks up front.
 */
#include "compressor/png_optimizer/reductions.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <optional>

namespace quenbly::compressor::png {
namespace {

// Pixels are handled as packed RGBA: 8 bits per channel in a uint32_t (red lowest) for images of
// up to 8 bits per sample, 16 bits per channel in a uint64_t for 16-bit images.
template <class P>
constexpr unsigned kChannelBits = sizeof(P) * 2;
// 255 for 32-bit pixels and 65535 for 64-bit ones, which is also the value of full opacity.
template <class P>
constexpr std::uint32_t kChannelMax = (1u << kChannelBits<P>)-1;

template <class P>
std::uint32_t channel(P pixel, unsigned c) {
  return static_cast<std::uint32_t>(pixel >> (c * kChannelBits<P>)) & kChannelMax<P>;
}
// The values are not masked, so one wider than its channel would spill into the next.
template <class P>
P pack(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  constexpr unsigned s = kChannelBits<P>;
  return P(r) | P(g) << s | P(b) << (2 * s) | P(a) << (3 * s);
}
// Keeps the low 24 or 48 bits, leaving the alpha bits zero.
template <class P>
P without_alpha(P pixel) {
  return pixel & ((P(1) << (3 * kChannelBits<P>)) - 1);
}
template <class P>
std::uint32_t alpha(P pixel) {
  return channel(pixel, 3);
}

// Where a raster's samples sit: `channels` samples of `depth` bits per pixel, packed big-endian.
struct SampleLayout {
  std::size_t channels;
  unsigned depth;
  explicit SampleLayout(const PngRaster& raster) : channels(raster.channels()), depth(raster.bit_depth) {}

  // Column x and sample c become one running sample index. Sub-byte samples are read from the high
  // bits down: index 3 at 2 bits starts at bit 6, so the shift is 8 - 2 - 6 = 0.
  std::uint32_t get(const std::uint8_t* row, std::size_t x, std::size_t c) const {
    const std::size_t index = x * channels + c;
    if (depth == 8) return row[index];
    if (depth == 16) return std::uint32_t(row[2 * index]) << 8 | row[2 * index + 1];
    const std::size_t bit = index * depth;
    return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
  }
  // Into a zeroed row.
  void put(std::uint8_t* row, std::size_t x, std::size_t c, std::uint32_t value) const {
    const std::size_t index = x * channels + c;
    if (depth == 8) {
      row[index] = static_cast<std::uint8_t>(value);
    } else if (depth == 16) {
      row[2 * index] = static_cast<std::uint8_t>(value >> 8);
      row[2 * index + 1] = static_cast<std::uint8_t>(value);
    } else {
      const std::size_t bit = index * depth;
      // ORs the bits in, so each sample may be written only once and the value must fit the depth.
      row[bit / 8] |= static_cast<std::uint8_t>(value << (8 - depth - bit % 8));
    }
  }
};

// The RGBA pixels a decoder shows for the raster (sub-byte grey scaled up to 8 bits).
template <class P>
std::vector<P> decoded_pixels(const PngRaster& raster) {
  std::vector<P> pixels(std::size_t(raster.width) * raster.height);
  const SampleLayout layout(raster);
  const std::uint32_t opaque = kChannelMax<P>;
  // Spreads the sample range evenly over 0 to 255: the factor is 255 at 1 bit, 85 at 2 bits and 17
  // at 4 bits.
  const std::uint32_t grey_scale = raster.bit_depth < 8 ? 255 / ((1u << raster.bit_depth) - 1) : 1;
  const bool keyed = raster.colour_key.has_value();
  const std::array<std::uint16_t, 3> key = raster.colour_key.value_or(std::array<std::uint16_t, 3>{});
  P* out = pixels.data();
  for (std::uint32_t y = 0; y < raster.height; ++y) {
    const std::uint8_t* row = raster.rows.data() + y * raster.row_bytes();
    const std::size_t width = raster.width;
    switch (raster.colour_type) {
      case ColourType::Grey:
        for (std::size_t x = 0; x < width; ++x) {
          // The colour key is compared with the raw sample, before scaling, because that is the
          // form in which the raster stores it.
          const std::uint32_t v = layout.get(row, x, 0), grey = v * grey_scale;
          *out++ = pack<P>(grey, grey, grey, keyed && v == key[0] ? 0 : opaque);
        }
        break;
      case ColourType::Rgb:
        for (std::size_t x = 0; x < width; ++x) {
          const std::uint32_t r = layout.get(row, x, 0), g = layout.get(row, x, 1), b = layout.get(row, x, 2);
          *out++ = pack<P>(r, g, b, keyed && r == key[0] && g == key[1] && b == key[2] ? 0 : opaque);
        }
        break;
      case ColourType::Palette:
        for (std::size_t x = 0; x < width; ++x) {
          // The index is not checked here; the raster must already hold only indices that its
          // palette covers.
          const PaletteEntry& e = raster.palette[layout.get(row, x, 0)];
          *out++ = pack<P>(e.r, e.g, e.b, e.a);
        }
        break;
      case ColourType::GreyAlpha:
        for (std::size_t x = 0; x < width; ++x) {
          const std::uint32_t v = layout.get(row, x, 0);
          *out++ = pack<P>(v, v, v, layout.get(row, x, 1));
        }
        break;
      case ColourType::Rgba:
        for (std::size_t x = 0; x < width; ++x)
          *out++ = pack<P>(layout.get(row, x, 0), layout.get(row, x, 1), layout.get(row, x, 2), layout.get(row, x, 3));
        break;
    }
  }
  return pixels;
}

// 16-bit pixels whose every sample is a multiple of 257 are exactly their 8-bit values.
std::optional<std::vector<std::uint32_t>> narrowed_to_8bit(const std::vector<std::uint64_t>& pixels) {
  std::vector<std::uint32_t> narrow;
  narrow.reserve(pixels.size());
  for (const std::uint64_t p : pixels) {
    // A sample is a multiple of 257 exactly when its two bytes are equal, as in 0xABAB. The mask
    // compares high and low bytes of all four channels at once, and one mismatch gives up on the
    // whole image.
    if (((p >> 8) & 0x00ff00ff00ff00ffULL) != (p & 0x00ff00ff00ff00ffULL)) return std::nullopt;
    narrow.push_back(pack<std::uint32_t>(channel(p, 0) >> 8, channel(p, 1) >> 8, channel(p, 2) >> 8, alpha(p) >> 8));
  }
  return narrow;
}

// Up to 256 distinct colours in order of first appearance, with their palette indices once set.
class ColourTable {
 public:
  static constexpr std::size_t max_colours = 256;

  // False once there are more colours than a palette holds.
  bool add(std::uint32_t colour) {
    // The slot found either holds this colour already or is the free one where it belongs. A
    // refused colour leaves the table unchanged.
    Slot& slot = find(colour);
    if (slot.used) return true;
    if (colours_.size() == max_colours) return false;
    slot = {colour, static_cast<std::uint16_t>(colours_.size()), true};
    colours_.push_back(colour);
    return true;
  }
  const std::vector<std::uint32_t>& colours() const { return colours_; }
  // The colour must have been added before; otherwise the index goes to an unused slot. The same
  // holds for index_of, which cannot report a missing colour.
  void set_index(std::uint32_t colour, std::uint16_t index) { find(colour).index = index; }
  std::uint16_t index_of(std::uint32_t colour) { return find(colour).index; }

 private:
  struct Slot {
    std::uint32_t colour = 0;
    std::uint16_t index = 0;
    bool used = false;
  };
  static constexpr std::size_t slot_count = 1024;  // a power of two, under a quarter full

  Slot& find(std::uint32_t colour) {
    // Multiplies modulo 2^32 and keeps the top 10 bits, a start between 0 and 1023. The shift is
    // tied to slot_count, so change both together. Probing wraps round and ends because add stops
    // at 256 colours, which leaves free slots.
    std::size_t i = (colour * 0x9E3779B1u) >> 22;
    while (slots_[i].used && slots_[i].colour != colour) i = (i + 1) & (slot_count - 1);
    return slots_[i];
  }

  std::array<Slot, slot_count> slots_{};
  std::vector<std::uint32_t> colours_;
};

// What one scan of the pixels establishes. Opaque and grey start true and are only ever cleared.
template <class P>
struct PixelFacts {
  bool opaque = true;
  bool grey = true;
  // Every pixel opaque or fully transparent, the transparent ones all of one colour that no opaque
  // pixel has: then a tRNS colour key can stand for the alpha channel.
  std::optional<P> key_colour;
};

// Works in two passes, because the transparent colour has to be known before the other pixels can
// be compared with it.
template <class P>
PixelFacts<P> pixel_facts(const std::vector<P>& pixels) {
  PixelFacts<P> facts;
  bool binary_alpha = true, one_transparent_colour = true;
  std::optional<P> transparent;
  for (const P p : pixels) {
    const std::uint32_t r = channel(p, 0), a = alpha(p);
    // Transparent pixels count too, since their hidden colour is also preserved. One fully
    // transparent red pixel is enough to rule out grey.
    if (r != channel(p, 1) || r != channel(p, 2)) facts.grey = false;
    if (a == kChannelMax<P>) continue;
    facts.opaque = false;
    if (a != 0)
      binary_alpha = false;
    else if (!transparent)
      transparent = without_alpha(p);
    else if (*transparent != without_alpha(p))
      one_transparent_colour = false;
  }
  if (facts.opaque || !binary_alpha || !one_transparent_colour) return facts;
  // With transparent black and an opaque black pixel as well, a key would hide both, so no key is
  // reported.
  for (const P p : pixels)
    if (alpha(p) != 0 && without_alpha(p) == *transparent) return facts;
  facts.key_colour = transparent;
  return facts;
}

// The smallest grey bit depth that holds every 8-bit grey level exactly.
std::uint8_t grey_depth_for(const std::bitset<256>& levels) {
  for (const std::uint8_t depth : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{4}}) {
    // The levels a depth can show are the multiples of this step. Levels 0, 85 and 170 fail at 1
    // bit, where the step is 255, but fit at 2 bits, where it is 85.
    const std::uint32_t step = 255 / ((1u << depth) - 1);
    bool fits = true;
    for (std::uint32_t v = 0; v < 256 && fits; ++v) fits = !levels[v] || v % step == 0;
    if (fits) return depth;
  }
  return 8;
}

// The format (no rows yet) of `input`'s pixels as `type` at `depth`; `key` is the transparent
// colour when a tRNS colour key stands for the alpha channel.
template <class P>
PngRaster direct_format(const PngRaster& input, ColourType type, std::uint8_t depth, std::optional<P> key) {
  PngRaster raster;
  raster.width = input.width;
  raster.height = input.height;
  raster.colour_type = type;
  raster.bit_depth = depth;
  if (key) {
    // Brings the key down to the raw sample scale of the target: grey 170 at 2 bits becomes 170 /
    // 85 = 2. Grey keeps the two spare elements zero, as the reader does.
    const std::uint32_t scale = depth < 8 ? 255 / ((1u << depth) - 1) : 1;
    const bool grey = type == ColourType::Grey;
    raster.colour_key = std::array<std::uint16_t, 3>{static_cast<std::uint16_t>(channel(*key, 0) / scale),
                                                     static_cast<std::uint16_t>(grey ? 0 : channel(*key, 1)),
                                                     static_cast<std::uint16_t>(grey ? 0 : channel(*key, 2))};
  }
  return raster;
}

// Packs the pixels in the layout that direct_format chose. The grey division is exact only because
// grey_depth_for accepted the depth for every level in the image.
template <class P>
void fill_direct_rows(PngRaster& raster, const std::vector<P>& pixels) {
  const SampleLayout layout(raster);
  const std::uint32_t scale = raster.bit_depth < 8 ? 255 / ((1u << raster.bit_depth) - 1) : 1;
  const bool grey = raster.colour_type == ColourType::Grey || raster.colour_type == ColourType::GreyAlpha;
  const bool with_alpha = raster.colour_type == ColourType::GreyAlpha || raster.colour_type == ColourType::Rgba;
  const std::size_t row_bytes = raster.row_bytes();
  // Zeroing is required, since sub-byte samples are ORed into place; it also leaves the padding
  // bits zero.
  raster.rows.assign(row_bytes * raster.height, 0);
  for (std::uint32_t y = 0; y < raster.height; ++y) {
    std::uint8_t* row = raster.rows.data() + y * row_bytes;
    const P* line = pixels.data() + std::size_t(y) * raster.width;
    for (std::size_t x = 0; x < raster.width; ++x) {
      unsigned c = 0;
      if (grey) {
        layout.put(row, x, c++, channel(line[x], 0) / scale);
      } else {
        for (; c < 3; ++c) layout.put(row, x, c, channel(line[x], c));
      }
      // By now c has moved past the colour samples, so alpha goes to sample 1 for grey and sample
      // 3 for RGB.
      if (with_alpha) layout.put(row, x, c, alpha(line[x]));
    }
  }
}

// Expects at most 256 colours, the limit ColourTable enforces.
std::uint8_t palette_depth_for(std::size_t colours) {
  if (colours <= 2) return 1;
  if (colours <= 4) return 2;
  if (colours <= 16) return 4;
  return 8;
}

// Position in `ordered` becomes the palette index, and fill_palette_rows must be given the same
// order.
PngRaster palette_format(const PngRaster& input, const std::vector<std::uint32_t>& ordered) {
  PngRaster raster;
  raster.width = input.width;
  raster.height = input.height;
  raster.colour_type = ColourType::Palette;
  raster.bit_depth = palette_depth_for(ordered.size());
  for (const std::uint32_t c : ordered)
    raster.palette.push_back({static_cast<std::uint8_t>(channel(c, 0)), static_cast<std::uint8_t>(channel(c, 1)),
                              static_cast<std::uint8_t>(channel(c, 2)), static_cast<std::uint8_t>(alpha(c))});
  return raster;
}

// The table is shared between orders, so the indices left by the previous order are overwritten
// before any pixel is looked up. Every pixel colour must appear in both `ordered` and the table.
void fill_palette_rows(PngRaster& raster, const std::vector<std::uint32_t>& pixels,
                       const std::vector<std::uint32_t>& ordered, ColourTable& table) {
  for (std::size_t i = 0; i < ordered.size(); ++i) table.set_index(ordered[i], static_cast<std::uint16_t>(i));
  const SampleLayout layout(raster);
  const std::size_t row_bytes = raster.row_bytes();
  raster.rows.assign(row_bytes * raster.height, 0);
  // The complement differs from the first pixel, which forces a lookup there. Later pixels in a
  // run of one colour reuse the last index.
  std::uint32_t last_colour = ~pixels.front();
  std::uint16_t last_index = 0;
  for (std::uint32_t y = 0; y < raster.height; ++y) {
    std::uint8_t* row = raster.rows.data() + y * row_bytes;
    const std::uint32_t* line = pixels.data() + std::size_t(y) * raster.width;
    for (std::size_t x = 0; x < raster.width; ++x) {
      if (line[x] != last_colour) {
        last_colour = line[x];
        last_index = table.index_of(last_colour);
      }
      layout.put(row, x, 0, last_index);
    }
  }
}

// The reductions worth trying: no wider than the input, not its own format, no repeats. Formats
// are vetted before their rows are built.
class Reductions {
 public:
  explicit Reductions(const PngRaster& input) : input_(input) {}
  bool wants(const PngRaster& format) const {
    // An equal number of bits per pixel is allowed, so a different format of the same width still
    // counts as a candidate.
    if (format.bits_per_pixel() > input_.bits_per_pixel() || format.same_format(input_)) return false;
    return std::none_of(found_.begin(), found_.end(), [&](const PngRaster& f) { return f.same_format(format); });
  }
  // Makes no checks itself; callers ask wants() first.
  void add(PngRaster&& raster) { found_.push_back(std::move(raster)); }
  std::vector<PngRaster> take() { return std::move(found_); }

 private:
  // Held by reference, so the input has to outlive the collector.
  const PngRaster& input_;
  std::vector<PngRaster> found_;
};

// Palette orders worth trying: translucent entries always first (so tRNS ends early), then by
// first appearance, by brightness, and, for a palette input, by the input's own order.
std::vector<std::vector<std::uint32_t>> palette_orders(const PngRaster& input,
                                                       const std::vector<std::uint32_t>& colours) {
  const auto translucent_first = [](std::vector<std::uint32_t> order, auto less) {
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      const bool a_opaque = alpha(a) == 255, b_opaque = alpha(b) == 255;
      // When just one of the two is opaque, the other goes first. The caller's comparison decides
      // only within each group.
      if (a_opaque != b_opaque) return b_opaque;
      return less(a, b);
    });
    return order;
  };
  std::vector<std::vector<std::uint32_t>> orders;
  // The comparison calls everything equal, so the stable sort keeps first appearance within each
  // group.
  orders.push_back(translucent_first(colours, [](std::uint32_t, std::uint32_t) { return false; }));
  const auto luma = [](std::uint32_t c) { return 299 * channel(c, 0) + 587 * channel(c, 1) + 114 * channel(c, 2); };
  orders.push_back(translucent_first(colours, [&](std::uint32_t a, std::uint32_t b) {
    // More transparent entries come first, then darker ones. The weights add up to 1000, so white
    // scores 255000 and pure green 149685; the final a < b settles ties the same way whatever
    // order the colours arrived in.
    if (alpha(a) != alpha(b)) return alpha(a) < alpha(b);
    return luma(a) != luma(b) ? luma(a) < luma(b) : a < b;
  }));
  if (input.colour_type == ColourType::Palette) {
    // Returns the first matching position, so duplicate input entries share the lowest rank.
    const auto rank = [&](std::uint32_t c) {
      for (std::size_t i = 0; i < input.palette.size(); ++i) {
        const PaletteEntry& e = input.palette[i];
        if (pack<std::uint32_t>(e.r, e.g, e.b, e.a) == c) return i;
      }
      return input.palette.size();
    };
    orders.push_back(translucent_first(colours, [&](std::uint32_t a, std::uint32_t b) { return rank(a) < rank(b); }));
  }
  return orders;
}

// Offers direct colour first and palettes last, because the palette part may return early when
// there are too many colours.
template <class P>
void collect_reductions(const PngRaster& input, const std::vector<P>& pixels, Reductions& reductions) {
  constexpr std::uint8_t depth = kChannelBits<P>;
  const PixelFacts<P> facts = pixel_facts(pixels);
  const auto offer_direct = [&](ColourType type, std::uint8_t bits) {
    PngRaster raster = direct_format(input, type, bits, facts.key_colour);
    if (!reductions.wants(raster)) return;
    fill_direct_rows(raster, pixels);
    reductions.add(std::move(raster));
  };

  // Alpha can be dropped if nothing needs it or if a colour key can carry it; an opaque image has
  // no key set.
  const bool alpha_as_key = facts.opaque || facts.key_colour;
  offer_direct(alpha_as_key ? ColourType::Rgb : ColourType::Rgba, depth);
  if (facts.grey) {
    std::uint8_t grey_depth = depth;
    // Depths below 8 are tried only for 8-bit pixels, as the level set has room for 256 values.
    if constexpr (depth == 8) {
      std::bitset<256> levels;
      // Red alone is enough, because all three colour channels are equal in a grey image.
      for (const P p : pixels) levels.set(channel(p, 0));
      grey_depth = grey_depth_for(levels);
    }
    if (alpha_as_key)
      offer_direct(ColourType::Grey, grey_depth);
    else
      offer_direct(ColourType::GreyAlpha, depth);
  }

  // Palette entries have 8 bits per channel, so pixels that need 16 bits cannot use one.
  if constexpr (depth == 8) {
    ColourTable table;
    std::uint32_t last = ~pixels.front();
    for (const std::uint32_t p : pixels) {
      if (p == last) continue;
      last = p;
      if (!table.add(p)) return;  // more colours than a palette holds
    }
    for (const auto& order : palette_orders(input, table.colours())) {
      PngRaster raster = palette_format(input, order);
      if (!reductions.wants(raster)) continue;
      fill_palette_rows(raster, pixels, order, table);
      reductions.add(std::move(raster));
    }
  }
}

}  // namespace

std::vector<PngRaster> lossless_reductions(const PngRaster& input) {
  // Also protects the later calls to pixels.front(), which need at least one pixel.
  if (input.width == 0 || input.height == 0) return {};
  Reductions reductions(input);
  if (input.bit_depth == 16) {
    const std::vector<std::uint64_t> wide = decoded_pixels<std::uint64_t>(input);
    // Once narrowed, the image can use the sub-byte grey and palette candidates too. A single
    // sample that needs its low byte sends the whole image down the 16-bit path.
    if (auto narrow = narrowed_to_8bit(wide))
      collect_reductions(input, *narrow, reductions);
    else
      collect_reductions(input, wide, reductions);
  } else {
    collect_reductions(input, decoded_pixels<std::uint32_t>(input), reductions);
  }
  return reductions.take();
}

}  // namespace quenbly::compressor::png
