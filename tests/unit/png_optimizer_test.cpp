/*
 * Checks that the PNG optimiser makes files no larger while keeping each pixel, and that it
 * refuses bad input with a reason. Most tests build a raster from a formula, write it as a plain
 * PNG, optimise it and compare both files as libpng decodes them, so the optimiser's own reader is
 * not its only judge. Others exercise the filters, the deflate size limit and the entry point that
 * takes pixels directly. The corpus tests run the same comparison over real files and need the
 * shared corpus on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "../support/skip_or_fail.hpp"
#include "compressor/png_optimizer/deflate.hpp"
#include "compressor/png_optimizer/filters.hpp"
#include "compressor/png_optimizer/optimizer.hpp"
#include "compressor/png_optimizer/reader.hpp"
#include "compressor/png_optimizer/writer.hpp"
#include "core/file_io.hpp"
#include "libpng_rgba.hpp"

namespace quenbly::compressor::png {
namespace {

namespace fs = std::filesystem;
using testing::bit_depth_of;
using testing::colour_type_of;
using testing::decode_rgba16;
using testing::find_chunk;

// A raster of the given format whose samples come from sample(x, y, channel).
PngRaster make_raster(std::uint32_t width, std::uint32_t height, ColourType type, std::uint8_t depth,
                      const std::function<std::uint32_t(std::uint32_t, std::uint32_t, std::size_t)>& sample) {
  // The size, colour type and depth are set before the rows are allocated, because row_bytes() is
  // worked out from them.
  PngRaster raster;
  raster.width = width;
  raster.height = height;
  raster.colour_type = type;
  raster.bit_depth = depth;
  // The zero fill matters below 8 bits, where samples are ORed into shared bytes; it also leaves
  // the unused bits at the end of a row at zero.
  raster.rows.assign(raster.row_bytes() * height, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = raster.rows.data() + y * raster.row_bytes();
    for (std::uint32_t x = 0; x < width; ++x)
      for (std::size_t c = 0; c < raster.channels(); ++c) {
        const std::uint32_t v = sample(x, y, c);
        const std::size_t index = x * raster.channels() + c;
        if (depth == 16) {
          // PNG stores 16-bit samples with the high byte first.
          row[2 * index] = static_cast<std::uint8_t>(v >> 8);
          row[2 * index + 1] = static_cast<std::uint8_t>(v);
        } else if (depth == 8) {
          row[index] = static_cast<std::uint8_t>(v);
        } else {
          // Small samples are packed from the high bits down. At depth 2, sample 5 starts at bit
          // 10, so it goes into byte 1 shifted left by 8 - 2 - 2 = 4. The value is not masked
          // here, so sample() must return one that fits the depth, or it would spill into its
          // neighbours.
          const std::size_t bit = index * depth;
          row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - depth - bit % 8));
        }
      }
  }
  return raster;
}

std::vector<std::uint8_t> encode_plainly(const PngRaster& raster) {
  // No row filter and no reduction of the raster's format, so the optimiser has something to
  // improve and starts from exactly the colour type and depth the test asked for.
  auto png = encode_png(raster, FilterStrategy::None, 1);
  EXPECT_TRUE(png) << png.error();
  return png ? *png : std::vector<std::uint8_t>{};
}

// Optimises at the presets and checks that libpng sees the same pixels before and after.
void expect_pixel_exact(const std::vector<std::uint8_t>& input, const std::string& name,
                        const std::function<void(const std::vector<std::uint8_t>&)>& check_output = nullptr,
                        std::initializer_list<int> presets = {1, 2}) {
  // Both sides are compared as 16-bit RGBA, a form that holds any PNG colour type and depth
  // without loss, so a palette output can be matched against an RGB input. The colour of fully
  // transparent pixels is part of the comparison too.
  const auto original = decode_rgba16(input);
  ASSERT_TRUE(original) << name << ": libpng cannot read the input";
  for (const int preset : presets) {
    const auto output = optimize(input, preset);
    ASSERT_TRUE(output) << name << " preset " << preset << ": " << output.error();
    EXPECT_LE(output->size(), input.size()) << name << " preset " << preset;
    const auto decoded = decode_rgba16(*output);
    ASSERT_TRUE(decoded) << name << " preset " << preset << ": libpng cannot read the output";
    EXPECT_TRUE(*decoded == *original) << name << " preset " << preset << ": pixels differ";
    // Runs once for each preset. A fatal assertion inside the callback leaves only the callback,
    // and the loop goes on to the next preset.
    if (check_output) check_output(*output);
  }
}

// Repeatable noise: the same coordinates give the same value on each run, so a failure can be
// reproduced. The unsigned products wrap by design, and the shift brings high bits down to where
// the callers' small remainders can see them.
std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::size_t c) {
  std::uint32_t h = x * 73856093u ^ y * 19349663u ^ static_cast<std::uint32_t>(c) * 83492791u;
  h ^= h >> 13;
  return h * 0x5bd1e995u;
}

TEST(PngOptimizerTest, ReductionsKeepEveryPixel) {
  // Noise of 0 to 8 on top of a slope gives many colours, too many for a palette. Alpha is a
  // constant 255, so an RGBA raster made from this can lose that channel.
  const auto gradient = [](std::uint32_t x, std::uint32_t y, std::size_t c) -> std::uint32_t {
    return c == 3 ? 255 : (x * 7 + y * 13 * (c + 1) + hash(x, y, c) % 9) & 255;
  };
  PngRaster palette_input =
      make_raster(29, 17, ColourType::Palette, 8, [](auto x, auto y, auto) { return (x + y) % 3; });
  // The pixels use only indexes 0 to 2, so 197 of these 200 entries can go and the three left fit
  // in 2 bits.
  for (int i = 0; i < 200; ++i) palette_input.palette.push_back({std::uint8_t(i), std::uint8_t(255 - i), 7, 255});
  PngRaster grey16_keyed =
      make_raster(31, 9, ColourType::Grey, 16, [](auto x, auto y, auto) { return (x * 2111u + y * 7) & 0xffffu; });
  // The key is 6333, which only the pixel at x = 3, y = 0 has. The samples stay below 65536, so
  // none wraps round to the same value.
  grey16_keyed.colour_key = std::array<std::uint16_t, 3>{2111u * 3, 0, 0};

  struct Case {
    const char* name;
    PngRaster input;
    // These are PNG's own numbers: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA. Where a
    // case lists several, either form is accepted. Four grey levels, for example, fit in 2 bits
    // both as grey and as a palette.
    std::set<int> colour_types;  // what the reductions should arrive at
    // The smallest depth that loses nothing. The levels 0, 85, 170 and 255 are exactly the four
    // 2-bit greys, and a 16-bit sample made as v * 257 has two equal bytes, so 8 bits are enough.
    int bit_depth;
    std::optional<std::size_t> trns_length;  // nullopt: no tRNS chunk
  } cases[] = {
      {"opaque RGBA, many colours", make_raster(37, 23, ColourType::Rgba, 8, gradient), {2}, 8, std::nullopt},
      {"four grey levels in RGB",
       make_raster(37, 23, ColourType::Rgb, 8, [](auto x, auto y, auto) { return (x / 3 + y) % 4 * 85; }),
       {0, 3},
       2,
       std::nullopt},
      {"grey with an alpha gradient",
       make_raster(37, 23, ColourType::Rgba, 8,
                   [](auto x, auto y, auto c) { return c == 3 ? (x * 7 + y * 3) & 255u : (x * 5 + y) & 255u; }),
       {4},
       8,
       std::nullopt},
      {"40 colours, 5 of them translucent",
       make_raster(40, 20, ColourType::Rgba, 8,
                   [](auto x, auto y, auto c) {
                     // Colours 0 to 4 get the alphas 0, 50, 100, 150 and 200, and the rest are
                     // opaque. A palette's tRNS chunk may stop after its last entry that is not
                     // opaque, so with those five placed first it needs 5 bytes, not 40. More than
                     // 16 colours keep the depth at 8.
                     const std::uint32_t colour = hash(x, y, 0) % 40;
                     return c == 3 ? (colour < 5 ? colour * 50 : 255u) : (colour * 37 + c * 91) & 255u;
                   }),
       {3},
       8,
       5},
      {"16-bit samples that are exact 8-bit values",
       make_raster(37, 23, ColourType::Rgb, 16, [&](auto x, auto y, auto c) { return gradient(x, y, c) * 257; }),
       {2},
       8,
       std::nullopt},
      {"true 16-bit RGB",
       make_raster(37, 23, ColourType::Rgb, 16, [](auto x, auto y, auto c) { return hash(x, y, c) & 0xffffu; }),
       {2},
       16,
       std::nullopt},
      {"true 16-bit grey with alpha",
       make_raster(37, 23, ColourType::GreyAlpha, 16,
                   [](auto x, auto y, auto c) { return c == 1 ? 65535u - x * 31 : (x * 1000 + y * 3) & 0xffffu; }),
       {4},
       16,
       std::nullopt},
      {"binary alpha with one transparent colour",
       make_raster(37, 23, ColourType::Rgba, 8,
                   [&](auto x, auto y, auto c) -> std::uint32_t {
                     // Each hole has the colour 1, 2, 3, while opaque samples lie between 16 and
                     // 215. No opaque pixel can match the hole's colour, so it can serve as a
                     // colour key in place of the alpha channel. For RGB the key is three 16-bit
                     // values, hence the 6 bytes.
                     const bool hole = (x + y) % 5 == 0;
                     if (c == 3) return hole ? 0 : 255;
                     return hole ? 1 + c : 16 + gradient(x, y, c) % 200;
                   }),
       {2},
       8,
       6},
      {"transparent pixels of different colours",
       make_raster(37, 23, ColourType::Rgba, 8,
                   [&](auto x, auto y, auto c) {
                     // The holes keep differing colours, so no single key can stand for them all.
                     // Giving them one colour would allow a smaller file but fail the comparison,
                     // so the output must stay RGBA.
                     if (c == 3) return (x + y) % 5 == 0 ? 0u : 255u;
                     return gradient(x, y, c);
                   }),
       {6},
       8,
       std::nullopt},
      {"palette with unused entries", palette_input, {3}, 2, std::nullopt},
      {"black and white, odd width",
       make_raster(13, 7, ColourType::Grey, 8, [](auto x, auto y, auto) { return hash(x, y, 0) % 3 ? 255u : 0u; }),
       {0, 3},
       1,
       std::nullopt},
      {"one pixel",
       make_raster(1, 1, ColourType::Rgba, 8, [](auto, auto, auto c) { return c == 3 ? 128u : 40u * c; }),
       {3, 4, 6},
       8,
       {}},
      {"grey with one transparent level",
       make_raster(37, 23, ColourType::GreyAlpha, 8,
                   [](auto x, auto y, auto c) -> std::uint32_t {
                     // The hole's level is 17 and the others run from 34 to 238 in steps of 17.
                     // All are multiples of 17, which makes them exact 4-bit greys, and level 17
                     // is left free to be the transparent key.
                     const bool hole = (x * y) % 7 == 3;
                     if (c == 1) return hole ? 0 : 255;
                     return hole ? 17 : hash(x, y, 0) % 13 * 17 + 34;
                   }),
       {0, 3},
       4,
       std::nullopt},
      {"16-bit grey with a colour key", grey16_keyed, {0}, 16, 2},
  };
  for (const Case& c : cases) {
    expect_pixel_exact(encode_plainly(c.input), c.name, [&](const std::vector<std::uint8_t>& output) {
      EXPECT_TRUE(c.colour_types.contains(colour_type_of(output)))
          << c.name << ": colour type " << colour_type_of(output);
      EXPECT_EQ(bit_depth_of(output), c.bit_depth) << c.name;
      // The length is compared only when the case gives one and the output is not plain grey.
      if (c.trns_length && colour_type_of(output) != 0) {
        const auto trns = find_chunk(output, "tRNS");
        ASSERT_TRUE(trns) << c.name;
        EXPECT_EQ(trns->size(), *c.trns_length) << c.name;
      }
    });
  }
}

// Above 256 KiB of rows preset 1 ranks its filter trials by a fast deflate and filters the winner
// again: a path the small cases above never take.
TEST(PngOptimizerTest, LargeRastersKeepEveryPixel) {
  // Same idea as the gradient above, but with slopes gentle enough to resemble a photo.
  const auto photo = [](std::uint32_t x, std::uint32_t y, std::size_t c) -> std::uint32_t {
    return c == 3 ? 255 : (x / 3 + y / 2 * (c + 1) + hash(x, y, c) % 11) & 255;
  };
  expect_pixel_exact(encode_plainly(make_raster(420, 300, ColourType::Rgb, 8, photo)), "large RGB");
  // 300 x 300 pixels are 360,000 bytes as RGBA and still 270,000 as RGB, so the raster stays above
  // the 262,144-byte threshold even once its alpha is dropped.
  expect_pixel_exact(encode_plainly(make_raster(300, 300, ColourType::Rgba, 8, photo)), "large opaque RGBA");
}

TEST(PngOptimizerTest, EveryFilterStrategyRoundTrips) {
  const PngRaster rgb =
      make_raster(23, 11, ColourType::Rgb, 8, [](auto x, auto y, auto c) { return hash(x, y, c) % 40 + x * 5; });
  // Pixels smaller than a byte are a case of their own, since PNG filters work on whole bytes and
  // take the byte before as the left neighbour. A row of 23 pixels is 46 bits, so its 6 bytes end
  // in two padding bits, which the comparison of rows includes.
  const PngRaster grey2 = make_raster(23, 11, ColourType::Grey, 2, [](auto x, auto y, auto) { return (x ^ y) & 3; });
  for (const PngRaster* raster : {&rgb, &grey2})
    for (const FilterStrategy strategy :
         {FilterStrategy::None, FilterStrategy::Sub, FilterStrategy::Up, FilterStrategy::Average, FilterStrategy::Paeth,
          FilterStrategy::MinSum, FilterStrategy::Bigrams}) {
      const auto png = encode_png(*raster, strategy, 6);
      ASSERT_TRUE(png);
      const auto read = read_png(*png);
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(read->rows, raster->rows) << static_cast<int>(strategy);
      // The project's reader could share a mistake with its writer, so libpng must accept the file
      // as well.
      EXPECT_TRUE(decode_rgba16(*png)) << static_cast<int>(strategy);
    }
}

// Trials share a size limit; a stream exactly at the limit must survive, or the winner would
// depend on which trial finished first.
TEST(PngOptimizerTest, DeflateKeepsAStreamExactlyAtTheLimit) {
  const PngRaster raster =
      make_raster(40, 30, ColourType::Rgb, 8, [](auto x, auto y, auto c) { return (x * 3 + y * (c + 2)) & 255u; });
  const auto filtered = filter_rows(raster, FilterStrategy::Paeth);
  const auto unlimited = zlib_compress(filtered, 11);
  ASSERT_TRUE(unlimited);
  // The limit is inclusive: a stream of exactly that size comes back unchanged, and one byte less
  // gives no result.
  EXPECT_EQ(zlib_compress(filtered, 11, unlimited->size()), unlimited);
  EXPECT_FALSE(zlib_compress(filtered, 11, unlimited->size() - 1));
}

TEST(PngOptimizerTest, DropsAncillaryChunksAndReturnsTheInputWhenNothingIsSmaller) {
  const PngRaster raster =
      make_raster(40, 30, ColourType::Rgb, 8, [](auto x, auto y, auto c) { return (x * 3 + y * (c + 2)) & 255u; });
  auto optimised = optimize(encode_plainly(raster), 2);
  ASSERT_TRUE(optimised);
  // The optimiser's own output, with a tEXt chunk added before IEND.
  std::vector<std::uint8_t> with_text(optimised->begin(), optimised->end() - 12);
  // The type and the data are kept together because the CRC covers both but not the length. The
  // data is the keyword "a", a zero separator and the text "bc", 4 bytes in all.
  const std::vector<std::uint8_t> text{'t', 'E', 'X', 't', 'a', 0, 'b', 'c'};
  const std::uint32_t crc = crc32(text);
  with_text.insert(with_text.end(), {0, 0, 0, 4});
  with_text.insert(with_text.end(), text.begin(), text.end());
  // The CRC is written high byte first, as PNG stores its integers.
  for (const int shift : {24, 16, 8, 0}) with_text.push_back(static_cast<std::uint8_t>(crc >> shift));
  // Puts back the 12 bytes of IEND cut off above: length, type and CRC, with no data.
  with_text.insert(with_text.end(), optimised->end() - 12, optimised->end());

  const auto again = optimize(with_text, 2);
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(testing::find_chunk(*again, "tEXt"));
  // The added chunk must not leave a trace in the size either: the result may be no larger than
  // before it went in.
  EXPECT_LE(again->size(), optimised->size());

  const auto unchanged = optimize(*again, 2);
  ASSERT_TRUE(unchanged);
  // Another pass either finds something smaller or hands back its input byte for byte. A different
  // file of the same size would count as a failure.
  EXPECT_TRUE(unchanged->size() < again->size() || *unchanged == *again);
}

// Starting from pixels skips writing and rereading a PNG, not any of the work on them.
TEST(PngOptimizerTest, PixelsInMemoryGiveWhatTheirPngGives) {
  const PngRaster rgba = make_raster(61, 37, ColourType::Rgba, 8, [](auto x, auto y, auto c) {
    return c == 3 ? 255u : (x * 7 + y * 3 + hash(x, y, c) % 9) & 255u;
  });
  const PngRaster grey =
      make_raster(61, 37, ColourType::Grey, 8, [](auto x, auto y, auto) { return (x + 2 * y) & 255u; });
  for (const PngRaster* raster : {&rgba, &grey})
    for (const int preset : {1, 2}) {
      const auto from_png = optimize(encode_plainly(*raster), preset);
      const auto from_pixels = optimize_raster(*raster, preset);
      ASSERT_TRUE(from_png && from_pixels) << preset;
      // Whole files are compared, not just pixels, so both ways in must make the same choices and
      // the result may not vary between runs.
      EXPECT_EQ(*from_pixels, *from_png) << preset;
    }
  // An unknown preset is refused on this way in too.
  EXPECT_FALSE(optimize_raster(rgba, 3));
}

TEST(PngOptimizerTest, RefusesBadInputWithAReason) {
  const PngRaster raster = make_raster(8, 8, ColourType::Rgb, 8, [](auto x, auto y, auto c) { return x * y * c; });
  const auto png = encode_plainly(raster);
  auto bad_crc = png;
  // After the 8-byte signature, the length, the type and 13 bytes of data, IHDR's CRC takes up
  // bytes 29 to 32. One flipped bit at byte 30 makes it disagree with the chunk.
  bad_crc[30] ^= 1;  // inside IHDR's data
  struct Case {
    const char* name;
    // The truncated case drops 20 bytes: the 12 of IEND and the last 8 of the chunk before it.
    std::vector<std::uint8_t> bytes;
    int preset;
    const char* error;
  } cases[] = {
      {"empty", {}, 1, "not a PNG file"},
      {"truncated", std::vector<std::uint8_t>(png.begin(), png.end() - 20), 1, "PNG file is truncated"},
      {"bad CRC", bad_crc, 1, "CRC error in IHDR chunk"},
      {"unknown preset", png, 3, "unknown PNG optimiser preset 3"},
  };
  for (const Case& c : cases) {
    const auto result = optimize(c.bytes, c.preset);
    ASSERT_FALSE(result) << c.name;
    // The full wording is compared, so changing a message in the optimiser means changing it here.
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

fs::path shared_corpus() { return fs::path(QUENBLY_SHARED_DIR) / "corpus"; }

std::vector<fs::path> pngs_in(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".png") files.push_back(entry.path());
  // Directory order is unspecified; sorting makes the files run, and fail, in the same order
  // everywhere.
  std::sort(files.begin(), files.end());
  return files;
}

TEST(PngOptimizerCorpusTest, PngSuiteKeepsPixelsAndRefusesBrokenFiles) {
  const fs::path suite = shared_corpus() / "pngsuite";
  // Tested first because listing a missing folder would throw instead of skipping.
  if (!fs::is_directory(suite))
    QUENBLY_SKIP_OR_FAIL("PngSuite not found at " << suite << " (the shared corpus is absent)");
  for (const fs::path& file : pngs_in(suite)) {
    const auto bytes = read_file_bytes(file);
    ASSERT_TRUE(bytes);
    // PngSuite marks its deliberately corrupt files with a leading x. For these a refusal is the
    // right result, and there are no pixels to compare.
    if (file.filename().string().starts_with("x")) {
      EXPECT_FALSE(optimize(*bytes, 1)) << file.filename() << " is broken and must be refused";
      continue;
    }
    expect_pixel_exact(*bytes, file.filename().string());
  }
}

// The presets differ only in filter choice, which PngSuite covers at both; the photos are large,
// so they run at the faster one.
TEST(PngOptimizerCorpusTest, PhotosKeepPixels) {
  const fs::path corpus = shared_corpus();
  if (!fs::is_directory(corpus / "kodak")) QUENBLY_SKIP_OR_FAIL("corpus photos not found under " << corpus);
  for (const char* folder : {"kodak", "png-extra"})
    for (const fs::path& file : pngs_in(corpus / folder)) {
      const auto bytes = read_file_bytes(file);
      ASSERT_TRUE(bytes);
      // Real photos have no expected colour type or depth, so there is no callback and only pixels
      // and size are checked.
      expect_pixel_exact(*bytes, file.filename().string(), nullptr, {1});
    }
}

}  // namespace
}  // namespace quenbly::compressor::png
