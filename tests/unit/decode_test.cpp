/*
 * Feeds image files to decode_image and checks the size, layout, sample type and pixels it
 * returns, or the error text when it refuses. The input is either a corpus file or a small file
 * that a test builds and writes into a temporary folder. Lossless encodings of one picture are
 * compared byte for byte, lossy or low-depth ones by mean difference, and a few results against
 * values worked out by hand. The tests share no state and can run in any order; those that read
 * the corpus start with QUENBLY_REQUIRE_CORPUS, which names the path they use.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "compressor/decode/decode.hpp"
#include "compressor/decode/image_header.hpp"
#include "corpus_support.hpp"
#include "image_fixtures.hpp"

namespace quenbly::compressor {
namespace {

using test::corpus_files;
using test::manifest_sizes;
using test::mean_difference;
using test::relative_name;

// A failed decode is recorded as a non-fatal failure and the caller goes on with a
// default-constructed image, so one bad file does not end a loop over many. The local is not
// const, which lets its pixels be moved out instead of copied.
DecodedImage decode_ok(const std::filesystem::path& path) {
  auto image = decode_image(path);
  EXPECT_TRUE(image) << path << ": " << (image ? "" : image.error());
  return image ? std::move(*image) : DecodedImage{};
}

// Equal buffers alone do not prove equal pictures: six bytes can be a 2 x 1 RGB image or a 6 x 1
// grey one, so size, layout and sample type are compared as well. The match is exact, which suits
// lossless encodings; lossy ones go through mean_difference.
void expect_same_pixels(const DecodedImage& a, const DecodedImage& b, const std::string& what) {
  EXPECT_EQ(a.width, b.width) << what;
  EXPECT_EQ(a.height, b.height) << what;
  EXPECT_EQ(a.layout, b.layout) << what;
  EXPECT_EQ(a.sample, b.sample) << what;
  // Comparing inside EXPECT_TRUE keeps the pixel values out of the failure message.
  EXPECT_TRUE(a.pixels == b.pixels) << what;
}

// Every file of the folders below that ImageMagick measured must decode to that size (the
// corpus has no orientation tags there), and the folder must not be empty.
TEST(DecodeCorpusTest, EveryValidFileDecodesToItsManifestSize) {
  QUENBLY_REQUIRE_CORPUS(corpus);
  const auto sizes = manifest_sizes(corpus);
  for (const char* folder : {"pngsuite", "kodak", "png-extra", "tiff", "webp", "bmp/g"}) {
    int decoded = 0;
    for (const auto& file : corpus_files(corpus / folder)) {
      const std::string name = relative_name(corpus, file);
      // In pngsuite a leading x marks the files the next test expects to fail. A file without a
      // manifest entry has no size to compare with, and sizes.at below would throw for it.
      if (file.filename().string().starts_with("x") || !sizes.contains(name)) continue;
      auto image = decode_image(file);
      ASSERT_TRUE(image) << name << ": " << image.error();
      // The extra parentheses keep the preprocessor from splitting the braced initialiser at its
      // comma into two macro arguments.
      EXPECT_EQ((ImageDimensions{image->width, image->height}), sizes.at(name)) << name;
      // The buffer must hold exactly height rows of row_bytes, so a missing or surplus row fails
      // even when the reported size is right.
      EXPECT_EQ(image->pixels.size(), image->row_bytes() * image->height) << name;
      ++decoded;
    }
    // Without the count, a folder whose names all miss the manifest would pass with nothing
    // decoded.
    EXPECT_GT(decoded, 0) << folder;
  }
}

TEST(DecodeCorpusTest, CorruptPngSuiteFilesFailWithLibpngsText) {
  QUENBLY_REQUIRE_CORPUS(corpus);
  int corrupt = 0;
  for (const auto& file : corpus_files(corpus / "pngsuite", ".png")) {
    if (!file.filename().string().starts_with("x")) continue;
    auto image = decode_image(file);
    // The error text can be read only when there is no image, so the test stops here if a corrupt
    // file decodes.
    ASSERT_FALSE(image) << file;
    EXPECT_FALSE(image.error().empty()) << file;
    ++corrupt;
  }
  EXPECT_GT(corrupt, 0);
}

TEST(DecodeCorpusTest, InterlacedPngsMatchTheirNonInterlacedTwins) {
  QUENBLY_REQUIRE_CORPUS(corpus);
  for (const auto& file : corpus_files(corpus / "pngsuite", ".png")) {
    const std::string name = file.filename().string();
    if (!name.starts_with("basi")) continue;
    // Twins differ in the fourth letter of the name: basi0g01.png minus its first four characters
    // is 0g01.png, which gives basn0g01.png.
    const auto twin = file.parent_path() / ("basn" + name.substr(4));
    expect_same_pixels(decode_ok(file), decode_ok(twin), name);
  }
}

TEST(DecodeCorpusTest, PngLayoutFollowsTheFile) {
  QUENBLY_REQUIRE_CORPUS(corpus);
  // The expected values describe the decoded image, not the stored one. The cases pin three rules:
  // stored depths from 1 to 16 bits all end as U8, a palette becomes colour, and a tRNS chunk adds
  // an alpha channel that the stored colour type lacks.
  struct Case {
    const char* file;
    PixelLayout layout;
    SampleType sample;
  } cases[] = {
      {"basn0g01.png", PixelLayout::Grey, SampleType::U8},  // 1-bit grey widened
      {"basn0g16.png", PixelLayout::Grey, SampleType::U8},  // 16-bit samples reduced
      {"basi2c16.png", PixelLayout::Rgb, SampleType::U8},   // interlaced too
      {"basn3p04.png", PixelLayout::Rgb, SampleType::U8},   // palette expanded
      {"basn4a08.png", PixelLayout::GreyAlpha, SampleType::U8}, {"basn6a16.png", PixelLayout::Rgba, SampleType::U8},
      {"tbbn3p08.png", PixelLayout::Rgba, SampleType::U8},       // palette with tRNS
      {"tbbn0g04.png", PixelLayout::GreyAlpha, SampleType::U8},  // grey with tRNS
      {"tbgn2c16.png", PixelLayout::Rgba, SampleType::U8},       // 16-bit RGB with tRNS
  };
  for (const auto& c : cases) {
    const auto image = decode_ok(corpus / "pngsuite" / c.file);
    EXPECT_EQ(image.layout, c.layout) << c.file;
    EXPECT_EQ(image.sample, c.sample) << c.file;
  }
  // tRNS marks exactly the listed colour transparent: the corner of tbbn3p08 is, its centre is not.
  const auto trns = decode_ok(corpus / "pngsuite" / "tbbn3p08.png");
  // RGBA keeps alpha last, so index 3 is the alpha of pixel (0, 0). The next line reads pixel (16,
  // 16): with a width of 32 that is byte (16 * 32 + 16) * 4 + 3 = 2115.
  EXPECT_EQ(trns.pixels[3], 0);
  EXPECT_EQ(trns.pixels[(16 * trns.width + 16) * 4 + 3], 255);
}

TEST(DecodePngTest, SixteenBitSamplesAreReducedTo8BitsWithRounding) {
  test::TempFolder folder;
  // One 16-bit source takes two routes: through a PNG file and the decoder, and directly through
  // to_rgba8. Both must round alike, so a change to the rounding in one of them has to be made in
  // the other.
  const auto source = test::numbered_image(3, 2, PixelLayout::Rgba, SampleType::U16);
  const auto path = folder.write("deep.png", test::png_file(source));
  expect_same_pixels(decode_ok(path), to_rgba8(source), "16-bit RGBA");
}

TEST(DecodeJpegTest, CorpusVariants) {
  QUENBLY_REQUIRE_CORPUS(corpus);
  struct Case {
    const char* file;
    // These are the sides after any orientation tag is applied. Orientation 6 is a quarter turn,
    // which swaps width and height.
    std::uint32_t width, height;
    PixelLayout layout;
  } cases[] = {
      {"cmyk_noicc.jpg", 500, 333, PixelLayout::Rgb},
      {"cmyk_swop-icc.jpg", 500, 333, PixelLayout::Rgb},
      {"cmyk_small_adobe-app14.jpg", 100, 100, PixelLayout::Rgb},
      {"gray_noicc.jpg", 128, 128, PixelLayout::Grey},
      {"gray_graygamma22-icc.jpg", 400, 267, PixelLayout::Grey},
      {"progressive_icc-512k-multi-app2.jpg", 425, 250, PixelLayout::Rgb},
      {"progressive_app13-multiple.jpg", 256, 160, PixelLayout::Rgb},
      {"extended-sof1_16bit-qtables.jpg", 128, 128, PixelLayout::Rgb},
      {"ultrahdr_gainmap_3840x2160.jpg", 3840, 2160, PixelLayout::Rgb},
      {"photo_12mp_orient6_srgb-icc_extxmp.jpg", 3024, 4032, PixelLayout::Rgb},  // turned upright
  };
  for (const auto& c : cases) {
    const auto image = decode_ok(corpus / "jpeg" / c.file);
    EXPECT_EQ((ImageDimensions{image.width, image.height}), (ImageDimensions{c.width, c.height})) << c.file;
    EXPECT_EQ(image.layout, c.layout) << c.file;
  }
  // These messages are matched as substrings, so the decoder may put more text around them.
  struct Failure {
    const char* file;
    const char* message;
  } failures[] = {
      {"lossless-sof3.jpg", "Unsupported JPEG process"},
      {"bad_truncated_progressive.jpg", "Premature end of JPEG file"},
      {"bad_corrupt-header.jpg", "Premature end of JPEG file"},
  };
  for (const auto& f : failures) {
    auto image = decode_image(corpus / "jpeg" / f.file);
    ASSERT_FALSE(image) << f.file;
    EXPECT_NE(image.error().find(f.message), std::string::npos) << f.file << ": " << image.error();
  }
}

// Adobe applications store CMYK inverted; reading it the other way round turns red into cyan.
TEST(DecodeJpegTest, AdobeCmykBecomesTheRightRgb) {
  QUENBLY_REQUIRE_CORPUS(corpus);
  const auto image = decode_ok(corpus / "jpeg" / "cmyk_small_adobe-app14.jpg");
  // The corner is red in the picture. Reading the inks the wrong way round would give low red with
  // high green and blue, and fail all three checks.
  const std::uint8_t* top_left = image.pixels.data();
  EXPECT_GT(top_left[0], 200);
  EXPECT_LT(top_left[1], 60);
  EXPECT_LT(top_left[2], 60);
  // The last three bytes are the last RGB pixel, since the buffer ends with the last row. The sum
  // is computed as int, so it cannot wrap at 255, and a total under 60 means nearly black.
  const std::uint8_t* bottom_right = image.pixels.data() + image.pixels.size() - 3;
  EXPECT_LT(bottom_right[0] + bottom_right[1] + bottom_right[2], 60);
  // The same picture with its press profile goes through the profile instead of the plain
  // formula (colour_profile_test compares it with lcms2's own conversion).
  EXPECT_GT(
      mean_difference(decode_ok(corpus / "jpeg" / "cmyk_noicc.jpg"), decode_ok(corpus / "jpeg" / "cmyk_swop-icc.jpg")),
      3.0);
}

TEST(DecodeJpegTest, TruncatedFileFailsInsteadOfGivingAGreyBottom) {
  QUENBLY_REQUIRE_CORPUS(corpus);
  auto bytes = test::read_bytes(corpus / "jpeg" / "photo_2725x2225_noicc.jpg");
  // Half the file still has its headers and the start of the scan. libjpeg treats the early end as
  // a warning and fills in the rest, so the decoder has to turn that warning into an error for
  // this test to pass.
  bytes.resize(bytes.size() / 2);
  test::TempFolder folder;
  auto image = decode_image(folder.write("half.jpg", bytes));
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error(), "Premature end of JPEG file");
}

TEST(DecodeTiffTest, CorpusLayoutsAndEquivalentEncodings) {
  QUENBLY_REQUIRE_CORPUS(corpus);
  const auto tiff = corpus / "tiff";
  // Unlike PNG, 16-bit TIFF samples stay U16. CMYK and Lab files come out as 8-bit RGB.
  struct Case {
    const char* file;
    PixelLayout layout;
    SampleType sample;
  } cases[] = {
      {"12in16bit.tif", PixelLayout::Grey, SampleType::U16},
      {"tiff_16bit_RGB.tiff", PixelLayout::Rgb, SampleType::U16},
      {"tiff_16bit_RGBa.tiff", PixelLayout::Rgba, SampleType::U16},
      {"hopper_g4.tif", PixelLayout::Rgb, SampleType::U8},  // bilevel through the RGBA reader
      {"tiff_strip_cmyk_jpeg.tif", PixelLayout::Rgb, SampleType::U8},
      {"hopper.Lab.tif", PixelLayout::Rgb, SampleType::U8},
  };
  for (const auto& c : cases) {
    const auto image = decode_ok(tiff / c.file);
    EXPECT_EQ(image.layout, c.layout) << c.file;
    EXPECT_EQ(image.sample, c.sample) << c.file;
  }
  // Strips and tiles, chunky and planar, raw, LZW and Deflate: one picture.
  const auto raw = decode_ok(tiff / "tiff_strip_raw.tif");
  for (const char* file : {"tiff_strip_planar_lzw.tiff", "tiff_tiled_planar_lzw.tiff", "tiff_adobe_deflate.tif"})
    expect_same_pixels(decode_ok(tiff / file), raw, file);
  // BigTIFF widens the file offsets and leaves the pixels alone, so it must match the LZW file
  // exactly. The JPEG-compressed copy is lossy and gets a tolerance on the mean instead.
  const auto hopper = decode_ok(tiff / "hopper_lzw.tif");
  expect_same_pixels(decode_ok(tiff / "hopper_bigtiff.tif"), hopper, "BigTIFF");
  EXPECT_LT(mean_difference(decode_ok(tiff / "hopper_jpg.tif"), hopper), 3.0);
}

TEST(DecodeTiffTest, SamplesAreReadAsTheTagsDescribe) {
  test::TempFolder folder;
  // Associated alpha is turned into straight alpha: 50 % grey at half coverage is stored as 64.
  auto premultiplied = make_image(1, 1, PixelLayout::Rgba);
  // Undoing the multiplication divides by coverage: 64 * 255 / 128 = 127.5 rounds to 128, and 32 *
  // 255 / 128 = 63.75 rounds to 64. Alpha itself stays 128.
  premultiplied.pixels = {64, 32, 0, 128};
  ASSERT_TRUE(test::write_tiff(folder.file("assoc.tif"), premultiplied, {.alpha = EXTRASAMPLE_ASSOCALPHA}));
  EXPECT_EQ(decode_ok(folder.file("assoc.tif")).pixels, (std::vector<std::uint8_t>{128, 64, 0, 128}));
  // MINISWHITE: 0 is white.
  auto white_is_zero = make_image(2, 1, PixelLayout::Grey);
  white_is_zero.pixels = {0, 200};
  ASSERT_TRUE(test::write_tiff(folder.file("miniswhite.tif"), white_is_zero, {.photometric = PHOTOMETRIC_MINISWHITE}));
  // The decoded grey has 0 as black, so the values are inverted: 255 - 0 = 255 and 255 - 200 = 55.
  EXPECT_EQ(decode_ok(folder.file("miniswhite.tif")).pixels, (std::vector<std::uint8_t>{255, 55}));
  // 32-bit float samples stay float.
  const auto floats = test::numbered_image(4, 3, PixelLayout::Rgb, SampleType::F32);
  // Deflate is lossless, so the floats can be compared bit for bit.
  ASSERT_TRUE(test::write_tiff(folder.file("float.tif"), floats, {.compression = COMPRESSION_ADOBE_DEFLATE}));
  expect_same_pixels(decode_ok(folder.file("float.tif")), floats, "float RGB");
}

TEST(DecodeWebpTest, AlphaAnimationAndLayouts) {
  QUENBLY_REQUIRE_CORPUS(corpus);
  struct Case {
    const char* file;
    PixelLayout layout;
  } cases[] = {
      {"lossy_550x368.webp", PixelLayout::Rgb},           {"lossy_alpha_400x301.webp", PixelLayout::Rgba},
      {"lossless_alpha_800x600.webp", PixelLayout::Rgba}, {"lossless_opaque_palette.webp", PixelLayout::Rgb},
      {"animated_lossy.webp", PixelLayout::Rgba},  // its first frame
  };
  for (const auto& c : cases) EXPECT_EQ(decode_ok(corpus / "webp" / c.file).layout, c.layout) << c.file;
  auto truncated = test::read_bytes(corpus / "webp" / "lossy_1280x720.webp");
  truncated.resize(truncated.size() / 2);
  test::TempFolder folder;
  // The first half keeps the RIFF and WEBP marks, so the file is still recognised and the failure
  // comes from its data. The check for the word WebP tells this apart from the unknown-format
  // message, which does not contain it.
  auto image = decode_image(folder.write("half.webp", truncated));
  ASSERT_FALSE(image);
  EXPECT_NE(image.error().find("WebP"), std::string::npos) << image.error();
}

TEST(DecodeBmpTest, EncodingsOfOnePictureDecodeAlike) {
  QUENBLY_REQUIRE_CORPUS(corpus);
  const auto good = corpus / "bmp" / "g";
  // Files within a group must give identical pixels whatever their header version, row order or
  // run-length coding. Nothing is compared across groups.
  const std::vector<std::vector<const char*>> same = {
      {"pal8.bmp", "pal8-0.bmp", "pal8os2.bmp", "pal8rle.bmp", "pal8topdown.bmp", "pal8v4.bmp", "pal8v5.bmp"},
      {"pal4.bmp", "pal4rle.bmp"},
      {"rgb24.bmp", "rgb24pal.bmp", "rgb32.bmp", "rgb32bf.bmp"},
  };
  for (const auto& group : same) {
    const auto first = decode_ok(good / group[0]);
    for (const char* file : group) expect_same_pixels(decode_ok(good / file), first, file);
  }
  const auto rgb24 = decode_ok(good / "rgb24.bmp");
  // A 5-bit channel has 32 levels, about 8.2 apart on the 0 to 255 scale, so these files cannot
  // match the 24-bit picture exactly and are held to a mean difference.
  for (const char* file : {"rgb16.bmp", "rgb16-565.bmp", "rgb16-565pal.bmp"})
    EXPECT_LT(mean_difference(decode_ok(good / file), rgb24), 4.0) << file;
  // Bit fields with an alpha mask give alpha; the unused byte of plain 32-bit pixels does not.
  EXPECT_EQ(decode_ok(corpus / "bmp" / "q" / "rgba32.bmp").layout, PixelLayout::Rgba);
  EXPECT_EQ(decode_ok(corpus / "bmp" / "q" / "rgb32fakealpha.bmp").layout, PixelLayout::Rgb);
}

// Malformed and unusual files either fail with a message or give a picture of the header's size.
TEST(DecodeBmpTest, BadAndQuestionableFilesFailCleanlyOrDecodeSanely) {
  QUENBLY_REQUIRE_CORPUS(corpus);
  for (const char* folder : {"bmp/b", "bmp/q"}) {
    for (const auto& file : corpus_files(corpus / folder, ".bmp")) {
      auto image = decode_image(file);
      if (!image) {
        EXPECT_FALSE(image.error().empty()) << file;
        continue;
      }
      // A file that decodes must also be measurable by the header-only reader, and both must
      // report the same size. Code that plans by the header can then rely on the decoded picture.
      auto header = read_image_dimensions(file);
      ASSERT_TRUE(header) << file;
      EXPECT_EQ((ImageDimensions{image->width, image->height}), *header) << file;
      EXPECT_EQ(image->pixels.size(), image->row_bytes() * image->height) << file;
    }
  }
  // The loop above accepts either outcome; these five must fail.
  for (const char* file : {"badbitcount.bmp", "badheadersize.bmp", "badwidth.bmp", "reallybig.bmp", "shortfile.bmp"})
    EXPECT_FALSE(decode_image(corpus / "bmp" / "b" / file)) << file;
}

// Headers claiming more than the limit fail before any pixel buffer exists; the header-only
// reader still measures them.
TEST(DecodeLimitTest, HugeHeadersAreRefusedWithTheLimitInTheMessage) {
  test::TempFolder folder;
  // 20000 x 20000 is 400,000,000 pixels, above the limit of 268,402,689 (16383 x 16383). The side
  // also has to stay below 65536, because the JPEG and WebP headers below carry just its low two
  // bytes.
  const std::uint32_t side = 20000;

  // A 14-byte file header and a 40-byte info header make 54, which is both the file size and the
  // offset of the pixels, so no row is stored. The fields after the 24-bit depth are filled with
  // zero by the resize.
  std::vector<std::uint8_t> bmp = {'B', 'M'};
  test::put_le32(bmp, 54);
  test::put_le32(bmp, 0);
  test::put_le32(bmp, 54);
  test::put_le32(bmp, 40);
  test::put_le32(bmp, side);
  test::put_le32(bmp, side);
  test::put_le16(bmp, 1);
  test::put_le16(bmp, 24);
  bmp.resize(54, 0);

  // Appends one chunk: the length of the data alone, the four-character type, the data, and a CRC
  // that covers type and data but not the length. A wrong CRC would make libpng reject the chunk
  // before the limit is reached.
  auto png_chunk = [](std::vector<std::uint8_t>& out, const char* type, std::vector<std::uint8_t> data) {
    test::put_be32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t byte : typed) {
      crc ^= byte;
      // Bitwise CRC-32 in its reflected form. 0u - (crc & 1u) is all ones when the low bit is set
      // and zero otherwise, so the polynomial is applied without a branch.
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    out.insert(out.end(), typed.begin(), typed.end());
    test::put_be32(out, ~crc);
  };
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> ihdr;
  test::put_be32(ihdr, side);
  test::put_be32(ihdr, side);
  // Bit depth 8 and colour type 2 (RGB), then compression, filter and interlace methods 0. With
  // the two sides this makes the 13 bytes an IHDR holds.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  png_chunk(png, "IHDR", ihdr);
  // An empty IDAT is enough, because the limit must stop the decode before any image data is
  // needed.
  png_chunk(png, "IDAT", {});
  png_chunk(png, "IEND", {});

  // 20000 is 0x4E20, so hi is 0x4E and lo is 0x20, written in JPEG's big-endian order. Segment
  // lengths count their own two bytes: 17 = 8 + 3 * 3 for a frame of three components, and 12 = 6
  // + 2 * 3 for the scan. No tables or scan data follow.
  const std::uint8_t hi = side >> 8, lo = side & 0xFF;
  const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8,  // SOI
                                          0xFF, 0xC0, 0, 17,   8, hi, lo, hi, lo,   3, 1,    0x11, 0,  2,
                                          0x11, 0,    3, 0x11, 0,                                          // SOF0
                                          0xFF, 0xDA, 0, 12,   3, 1,  0,  2,  0x11, 3, 0x11, 0,    63, 0,  // SOS
                                          0xFF, 0xD9};

  std::vector<std::uint8_t> webp = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'};
  test::put_le32(webp, 10);
  webp.insert(webp.end(), {0x02, 0, 0, 0});  // animation flag: the canvas size is all that is read
  // The canvas sides are stored minus one in three little-endian bytes: 19999 is 0x4E1F, written
  // as 0x1F, 0x4E, 0. The first round is the width, the second the height.
  for (int i = 0; i < 2; ++i)
    webp.insert(webp.end(), {std::uint8_t((side - 1) & 0xFF), std::uint8_t((side - 1) >> 8), 0});
  webp.insert(webp.end(), {'A', 'N', 'I', 'M', 6, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // The RIFF size leaves out the first eight bytes, so it is known once the last chunk is in
  // place: 44 - 8 = 36. It replaces the four zeros at offset 4.
  const std::uint32_t riff_size = static_cast<std::uint32_t>(webp.size() - 8);
  std::memcpy(&webp[4], &riff_size, 4);

  // A TIFF whose only strip holds one byte.
  const auto tiff_path = folder.file("huge.tif");
  {
    TIFF* tif = TIFFOpen(tiff_path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    // One strip spans the whole image and would hold 20000 * 20000 * 3 = 1,200,000,000 bytes.
    // Writing it raw lets a single byte stand in its place, and TIFFClose then writes the
    // directory that the readers need.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, side);
    std::uint8_t byte = 0;
    TIFFWriteRawStrip(tif, 0, &byte, 1);
    TIFFClose(tif);
  }

  const std::vector<std::filesystem::path> files = {folder.write("huge.bmp", bmp), folder.write("huge.png", png),
                                                    folder.write("huge.jpg", jpeg), folder.write("huge.webp", webp),
                                                    tiff_path};
  for (const auto& file : files) {
    auto header = read_image_dimensions(file);
    ASSERT_TRUE(header) << file << ": " << header.error();
    EXPECT_EQ(*header, (ImageDimensions{side, side})) << file;
    auto image = decode_image(file);
    ASSERT_FALSE(image) << file;
    // The whole text is compared, so the five formats must share one message, and a change to the
    // limit or to its digit grouping has to be made here too.
    EXPECT_EQ(image.error(), "The image is 20000 x 20000 pixels, more than the decode limit of 268,402,689 pixels")
        << file;
  }
}

TEST(DecodeImageTest, DecoderFollowsTheContentAndReportsFileErrors) {
  test::TempFolder folder;
  const auto png = test::png_file(test::numbered_image(4, 3, PixelLayout::Rgb));
  auto upper = decode_image(folder.write("UPPER.PNG", png));
  ASSERT_TRUE(upper);
  // The bytes are the same PNG under each name, so the signature must win over a wrong or absent
  // extension.
  for (const char* name : {"png-named.jpg", "picture.gif", "no-extension"}) {
    auto misnamed = decode_image(folder.write(name, png));
    ASSERT_TRUE(misnamed) << name << ": " << misnamed.error();
    EXPECT_EQ(misnamed->pixels, upper->pixels) << name;
  }
  // Neither the content nor the extension points to a decoder here, so the general message is
  // expected. The same five bytes under a .jpg name get the JPEG decoder's own message further
  // down.
  auto unknown = decode_image(folder.write("notes.txt", std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "The image format could not be determined or is not supported");
  // No signature matches: the name's decoder says what is wrong.
  auto fake = decode_image(folder.write("fake.jpg", std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}));
  ASSERT_FALSE(fake);
  // 0x68 and 0x65 are the first two letters of hello.
  EXPECT_EQ(fake.error(), "Not a JPEG file: starts with 0x68 0x65");
  auto missing = decode_image(folder.file("missing.png"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  // The folder has an image extension, so its name alone cannot rule it out. The numbers 2 and 21
  // in these messages are Linux's ENOENT and EISDIR, which ties the expected text to that
  // platform.
  std::filesystem::create_directory(folder.file("folder.png"));
  auto directory = decode_image(folder.file("folder.png"));
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace quenbly::compressor
