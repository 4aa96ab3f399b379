// Embedded colour profiles: every container's description is found and the pixels come out in
// sRGB, matching lcms2's own tificc within CIEDE2000 2.0 (mean 1.0), through every output format.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "colour_fixtures.hpp"
#include "compressor/formats.hpp"
#include "corpus_support.hpp"
#include "image_fixtures.hpp"
#include "test_support.hpp"

namespace quenbly::compressor {
namespace {

using test::ColourDistance;
using test::delta_e_2000;
using test::TempFolder;

// In CIEDE2000 units. The maximum catches a few badly wrong pixels, the mean a slight shift of the
// whole picture.
constexpr double kMaxDeltaE = 2.0, kMeanDeltaE = 1.0;

DecodedImage decode_file(const TempFolder& folder, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  // EXPECT is used because gtest's ASSERT cannot return from a function with a result. After a
  // failure the caller goes on with an empty image, and the test is already marked as failed.
  auto decoded = decode_image(folder.write(name, bytes));
  EXPECT_TRUE(decoded) << name << ": " << (decoded ? "" : decoded.error());
  return decoded ? std::move(*decoded) : DecodedImage{};
}

void expect_close(const DecodedImage& ours, const DecodedImage& reference, const std::string& what) {
  const ColourDistance d = delta_e_2000(ours, reference);
  EXPECT_LE(d.max, kMaxDeltaE) << what;
  EXPECT_LE(d.mean, kMeanDeltaE) << what;
}

// Both renderings through one output format and decoded again: what a viewer of the output sees.
void expect_close_in_every_output(const DecodedImage& ours, const DecodedImage& reference, const std::string& what) {
  TempFolder folder;
  for (const char* format : {"jpg", "png", "webp", "avif", "tiff", "bmp"}) {
    std::vector<DecodedImage> shown;
    // Both pictures pass through the same encoder at the same settings, so loss from the format
    // affects both sides and what remains is mainly the difference in colour conversion.
    for (const DecodedImage* image : {&ours, &reference}) {
      auto bytes = compress_with_context(*image, "png", CompressSettings{format, 90}, false);
      // ASSERT leaves only this helper: the formats still to come are skipped, while the calling
      // test carries on.
      ASSERT_TRUE(bytes) << what << " as " << format << ": " << bytes.error();
      shown.push_back(decode_file(folder, std::string("out.") + format, *bytes));
    }
    expect_close(shown[0], shown[1], what + " as " + format);
  }
}

// A container that carries a profile, and the same container without it.
struct Container {
  const char* name;
  const char* extension;
  // The samples written into both versions of the container, with and without the profile.
  DecodedImage picture;
  // An empty icc asks for the plain container. Each writer has to handle that case, since the test
  // uses it to learn what the pixels are before conversion.
  std::function<std::vector<std::uint8_t>(const DecodedImage&, std::span<const std::uint8_t> icc)> write;
};

std::vector<Container> containers() {
  using test::colour_chart;
  const auto jpeg = [](const DecodedImage& image, std::span<const std::uint8_t> icc) {
    // The profile is inserted after compression, so it has no influence on the coded pixels.
    const auto plain = *jpeg::compress(image, 100);
    return icc.empty() ? plain : test::jpeg_with_icc(plain, icc, 200);  // several APP2 segments
  };
  const auto tiff = [](const DecodedImage& image, std::span<const std::uint8_t> icc) {
    // The folder lives only for this call; the file is read back into memory before it goes away.
    TempFolder folder;
    test::TiffOptions options;
    options.icc = icc;
    EXPECT_TRUE(test::write_tiff(folder.file("f.tif"), image, options));
    return test::read_bytes(folder.file("f.tif"));
  };
  const auto png = [](const DecodedImage& image, std::span<const std::uint8_t> icc) {
    // No special case for an empty profile is needed, as png_with_colour then sets no iCCP chunk.
    return test::png_with_colour(image, test::icc_chunk(icc));
  };
  const auto webp = [](const DecodedImage& image, std::span<const std::uint8_t> icc) {
    // webp_with_icc writes the ICCP chunk and its flag even for an empty profile, so the plain
    // version has to come from webp_file.
    return icc.empty() ? test::webp_file(image) : test::webp_with_icc(image, icc);
  };
  const auto avif = [](const DecodedImage& image, std::span<const std::uint8_t> icc) {
    // Primaries and transfer keep their "unspecified" defaults here, leaving the profile as the
    // only description of the colours.
    return test::avif_with_colour(image, icc);
  };
  return {
      {"JPEG", "jpg", colour_chart(PixelLayout::Rgb), jpeg},
      {"PNG 8-bit RGBA", "png", colour_chart(PixelLayout::Rgba), png},
      {"PNG 16-bit RGB", "png", colour_chart(PixelLayout::Rgb, SampleType::U16), png},
      {"TIFF 16-bit RGBA", "tif", colour_chart(PixelLayout::Rgba, SampleType::U16), tiff},
      {"TIFF 8-bit RGB", "tif", colour_chart(PixelLayout::Rgb), tiff},
      {"WebP", "webp", colour_chart(PixelLayout::Rgba), webp},
      {"AVIF", "avif", colour_chart(PixelLayout::Rgba), avif},
  };
}

// Each picture is decoded without and with the profile. The reference starts from the plain
// decode, not from the chart, so JPEG loss is the same on both sides and only the conversion is
// judged.
TEST(ColourProfileTest, EveryContainerIsConvertedLikeTificcAndKeepsItsAlpha) {
  QUENBLY_REQUIRE_PROGRAM("tificc", "liblcms2-utils");
  TempFolder folder;
  const auto wide = test::wide_rgb_profile();
  for (const Container& container : containers()) {
    SCOPED_TRACE(container.name);
    const std::string name = std::string("chart.") + container.extension;
    const DecodedImage as_stored = decode_file(folder, name, container.write(container.picture, {}));
    const DecodedImage ours = decode_file(folder, name, container.write(container.picture, wide));
    const DecodedImage reference = test::tificc_reference(as_stored, wide, folder);
    // An empty note means the decoder had nothing to report about the profile.
    EXPECT_EQ(ours.colour_note, "");
    EXPECT_EQ(ours.sample, as_stored.sample) << "converted at the decoded depth";
    expect_close(ours, reference, container.name);
    // Were the profile ignored, ours would equal as_stored and the distance would be 0. Asking for
    // more than 3, above the tolerance of 2, also shows that the chart is moved far enough for the
    // comparison to mean something.
    EXPECT_GT(delta_e_2000(ours, as_stored).max, 3) << "the profile was not applied";
    if (as_stored.has_alpha()) {
      // Compared exactly: a profile describes colour only, so alpha has to come through untouched.
      EXPECT_EQ(test::alpha_of(ours), test::alpha_of(as_stored));
    }
  }
}

TEST(ColourProfileTest, ConvertedColoursSurviveEveryOutputFormat) {
  QUENBLY_REQUIRE_PROGRAM("tificc", "liblcms2-utils");
  TempFolder folder;
  const auto wide = test::wide_rgb_profile();
  const DecodedImage chart = test::colour_chart(PixelLayout::Rgb, SampleType::U16);
  // PNG is lossless, so the chart itself can stand for the stored samples in the reference,
  // without a plain decode.
  const DecodedImage ours = decode_file(folder, "chart.png", test::png_with_colour(chart, test::icc_chunk(wide)));
  expect_close_in_every_output(ours, test::tificc_reference(chart, wide, folder), "16-bit PNG");
}

// Profiles that only restate sRGB: the pixels stay exactly as stored, with nothing to report.
TEST(ColourProfileTest, SrgbProfilesAreRecognisedByContentAndCostNothing) {
  TempFolder folder;
  const DecodedImage chart = test::colour_chart(PixelLayout::Rgb);
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> profiles = {
      {"lcms2's own sRGB", test::saved_profile(cmsCreate_sRGBProfile())},
  };
  // Compact and vendor sRGB profiles as phones, cameras and editors embed them.
  if (const auto corpus = test::corpus_dir(); corpus && test::have_program("convert"))
    for (const char* file : {"jpeg/photo_12mp_orient6_srgb-icc_extxmp.jpg", "jpeg/ultrahdr_gainmap_3840x2160.jpg",
                             "tiff/hopper.iccprofile.tif", "bmp/q/rgb24prof.bmp"}) {
      // Writing to an .icc name makes ImageMagick extract the embedded profile. Without the corpus
      // or the program the loop is passed over and the test still runs with lcms2's own profile.
      const auto icc = folder.file("extracted.icc");
      const std::string command =
          "/usr/bin/convert '" + (*corpus / file).string() + "[0]' '" + icc.string() + "' 2>/dev/null";
      // A file whose profile could not be extracted is left out of the list.
      if (std::system(command.c_str()) == 0) profiles.emplace_back(file, test::read_bytes(icc));
    }
  for (const auto& [what, icc] : profiles) {
    SCOPED_TRACE(what);
    // With an empty profile no iCCP chunk would be written, and the checks below would pass
    // without testing anything.
    ASSERT_FALSE(icc.empty());
    const DecodedImage decoded = decode_file(folder, "srgb.png", test::png_with_colour(chart, test::icc_chunk(icc)));
    // Exact equality instead of a tolerance: even a near-identity conversion could shift some
    // samples by a rounding step.
    EXPECT_EQ(decoded.pixels, chart.pixels);
    EXPECT_EQ(decoded.colour_note, "");
  }
}

// A profile that cannot be used never fails the image: its pixels are taken as sRGB and the
// reason is kept for the timing log.
TEST(ColourProfileTest, UnusableProfilesLeaveThePixelsAsSrgbAndSayWhy) {
  TempFolder folder;
  const auto plain = *jpeg::compress(test::colour_chart(PixelLayout::Rgb), 95);
  // JPEG is lossy, so the baseline is the decoded plain file, not the chart.
  const DecodedImage as_stored = decode_file(folder, "plain.jpg", plain);
  auto garbage = test::wide_rgb_profile();
  // The first 40 bytes stay, ending with the ICC signature "acsp" at 36 to 39, so the data still
  // looks like a profile at first. The tag table and everything after it are overwritten.
  std::fill(garbage.begin() + 40, garbage.end(), std::uint8_t{0x5A});
  const auto whole = test::wide_rgb_profile();
  auto missing_piece = test::jpeg_with_icc(plain, whole, 200);
  {
    // Drop the second APP2 segment (marker and length field included): the profile is incomplete.
    const auto segment_end = [&](std::size_t start) {
      // start is the offset of the marker. The big-endian length counts itself but not the two
      // marker bytes, hence the + 2. A full 200-byte piece has length 216, so the segment at 2
      // ends at 2 + 2 + 216 = 220.
      return start + 2 + (missing_piece[start + 2] << 8 | missing_piece[start + 3]);
    };
    // The first segment follows the two SOI bytes, so its end is where the second starts. This
    // needs a profile of more than 200 bytes.
    const std::size_t second = segment_end(2);
    // The segments that remain keep their old numbers and count, which is how a reader can tell
    // that one is gone.
    missing_piece.erase(missing_piece.begin() + std::ptrdiff_t(second),
                        missing_piece.begin() + std::ptrdiff_t(segment_end(second)));
  }
  const struct {
    const char* what;
    std::vector<std::uint8_t> file;
  } cases[] = {
      {"garbage after the header", test::jpeg_with_icc(plain, garbage)},
      {"a few random bytes", test::jpeg_with_icc(plain, std::vector<std::uint8_t>{1, 2, 3, 4, 5})},
      {"one APP2 segment missing", missing_piece},
      {"a grey profile on colour pixels", test::jpeg_with_icc(plain, test::grey_profile(1.8))},
      {"a Lab profile", test::jpeg_with_icc(plain, test::saved_profile(cmsCreateLab4Profile(nullptr)))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DecodedImage decoded = decode_file(folder, "broken.jpg", c.file);
    EXPECT_EQ(decoded.pixels, as_stored.pixels);
    // Only the fixed opening is checked; the reason after it may differ from case to case.
    EXPECT_TRUE(decoded.colour_note.starts_with("colour profile not applied, taken as sRGB: ")) << decoded.colour_note;
  }
}

TEST(ColourProfileTest, PngGammaAndChromaticitiesWithoutIccp) {
  QUENBLY_REQUIRE_PROGRAM("tificc", "liblcms2-utils");
  TempFolder folder;
  const DecodedImage chart = test::colour_chart(PixelLayout::Rgb, SampleType::U16);
  // White, red, green, blue, each as x and y, in the order that png_set_cHRM takes them.
  const std::array<double, 8> srgb_primaries = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
  // Only green differs from the sRGB set: (0.21, 0.71) in place of (0.30, 0.60).
  const std::array<double, 8> wide_primaries = {0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06};
  // Left as stored: sRGB said in so many words, or the gamma and primaries most writers put.
  for (const test::PngColourChunks& chunks :
       {test::srgb_chunk(), test::gamma_chunks(1 / 2.2), test::gamma_chunks(0.45455, srgb_primaries)}) {
    // gAMA holds hundred-thousandths, so 1 / 2.2 and 0.45455 are both stored as 45455.
    const DecodedImage decoded = decode_file(folder, "srgb.png", test::png_with_colour(chart, chunks));
    // These 16-bit files are expected to decode to 8-bit samples, hence to_rgb8 on the chart
    // before the exact comparison.
    EXPECT_EQ(decoded.pixels, to_rgb8(chart).pixels);
  }
  // Converted: a linear file, and a wide-gamut one described by cHRM. The iCCP chunk, when there
  // is one, outranks both.
  const struct {
    const char* what;
    test::PngColourChunks chunks;
    // An ICC profile that says the same as the chunks, used only for the reference. Its curve is
    // the inverse of the gAMA value: 1 / 2.2 in the chunk becomes 2.2 here. A gamma without
    // chromaticities is paired with the sRGB primaries.
    std::vector<std::uint8_t> meaning;
  } cases[] = {
      {"gamma 1.0", test::gamma_chunks(1.0),
       test::rgb_profile({{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, 1.0)},
      {"gamma 1/2.2 with wide primaries", test::gamma_chunks(1 / 2.2, wide_primaries),
       test::rgb_profile({{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}, 2.2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DecodedImage decoded = decode_file(folder, "gamma.png", test::png_with_colour(chart, c.chunks));
    expect_close(decoded, test::tificc_reference(chart, c.meaning, folder), c.what);
  }
  const auto p3 = test::display_p3_profile();
  test::PngColourChunks both_chunks = test::icc_chunk(p3);
  // Linear gamma contradicts the sRGB curve in the profile, so the comparison below would show it
  // if gAMA were used.
  both_chunks.gamma = 1.0;
  const DecodedImage both = decode_file(folder, "both.png", test::png_with_colour(chart, both_chunks));
  expect_close(both, test::tificc_reference(chart, p3, folder), "iCCP before gAMA");
}

TEST(ColourProfileTest, AvifNclxPrimariesAndTransfer) {
  QUENBLY_REQUIRE_PROGRAM("tificc", "liblcms2-utils");
  TempFolder folder;
  const DecodedImage chart = test::colour_chart(PixelLayout::Rgb);
  // Display P3 (primaries 12, sRGB transfer 13) against the same space as an ICC profile.
  const DecodedImage p3 = decode_file(folder, "p3.avif", test::avif_with_colour(chart, {}, 12, 13));
  expect_close(p3, test::tificc_reference(chart, test::display_p3_profile(), folder), "nclx 12/13");
  // The AVIF is lossless, so the chart stands for the unconverted pixels; a file left as stored
  // would be at distance 0.
  EXPECT_GT(delta_e_2000(p3, chart).max, 3);
  // sRGB and unspecified: nothing to do.
  for (const auto& [primaries, transfer] : {std::pair{1, 13}, std::pair{2, 2}, std::pair{1, 1}}) {
    // The pair 1/1 is BT.709. It is to be left as stored too, although its transfer code is not
    // the 13 of sRGB.
    const DecodedImage decoded = decode_file(
        folder, "srgb.avif", test::avif_with_colour(chart, {}, std::uint16_t(primaries), std::uint16_t(transfer)));
    EXPECT_EQ(decoded.pixels, chart.pixels) << primaries << "/" << transfer;
  }
  // 99 is not an assigned code for primaries. The image must still decode with its pixels
  // unchanged, and the note must say something.
  const DecodedImage unknown = decode_file(folder, "odd.avif", test::avif_with_colour(chart, {}, 99, 13));
  EXPECT_EQ(unknown.pixels, chart.pixels);
  EXPECT_NE(unknown.colour_note, "");
}

TEST(ColourProfileTest, PreviewsAndParallelDecodesAreConvertedAlike) {
  TempFolder folder;
  const auto path = folder.write("p3.png", test::png_with_colour(test::colour_chart(PixelLayout::Rgba),
                                                                 test::icc_chunk(test::display_p3_profile())));
  const auto whole = decode_image(path);
  ASSERT_TRUE(whole);
  // The chart is only 48 by 32, so with 160 asked for the preview is expected at full size and can
  // be compared byte for byte.
  const auto preview = decode_image_for_preview(path, 160);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->image.pixels, whole->pixels);
  // Threads meeting a new profile at once share its transform and get the same pixels.
  const auto fresh_profile = test::rgb_profile({{0.66, 0.33, 1}, {0.2, 0.72, 1}, {0.15, 0.05, 1}}, 2.0);
  const auto fresh = folder.write(
      "fresh.png", test::png_with_colour(test::colour_chart(PixelLayout::Rgb), test::icc_chunk(fresh_profile)));
  // Sized before the threads start, because each holds a reference to its own element and a later
  // growth would invalidate it. No lock is needed, as no two threads write to the same element.
  std::vector<std::vector<std::uint8_t>> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results)
    threads.emplace_back([&result, &fresh] {
      // Each round overwrites the last, so only the fifth result of each thread is compared.
      for (int i = 0; i < 5; ++i) result = decode_image(fresh)->pixels;
    });
  // All threads must have finished before the results are read.
  for (auto& thread : threads) thread.join();
  // This shows that the threads agree with each other; closeness to tificc is checked in other
  // tests.
  for (const auto& result : results) EXPECT_EQ(result, results[0]);
}

// ---- the shared corpus: real files with real profiles ----

// The corpus file converted by ImageMagick's reading (which keeps the profile) and tificc.
std::optional<DecodedImage> corpus_reference(const std::filesystem::path& file, const TempFolder& folder) {
  const auto in = folder.file("corpus-in.tif"), out = folder.file("corpus-out.tif");
  // The names are the same for each corpus file, so the previous file's output has to go first.
  std::filesystem::remove(out);
  // tificc runs only if convert succeeded. No -i is passed, because the profile travels inside the
  // TIFF. The [0] picks the first image of a file that holds several.
  const std::string command = "/usr/bin/convert '" + file.string() + "[0]' '" + in.string() +
                              "' 2>/dev/null && tificc -t1 -b -w16 '" + in.string() + "' '" + out.string() +
                              "' >/dev/null 2>&1";
  // Failure is returned, not reported, leaving it to the test to stop with its own message.
  if (std::system(command.c_str()) != 0) return std::nullopt;
  auto decoded = decode_image(out);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

// A window of the picture: enough colours to judge, small enough to encode six ways quickly.
DecodedImage window(const DecodedImage& image, std::uint32_t side) {
  // A picture smaller than side is taken whole in that direction: the 8x8 PNG stays 8x8 when 96 is
  // asked for.
  const std::uint32_t width = std::min(side, image.width), height = std::min(side, image.height);
  // Centres the window; an odd remainder is rounded down. With a width of 101 and a side of 96, x0
  // is 5 / 2 = 2.
  const std::uint32_t x0 = (image.width - width) / 2, y0 = (image.height - height) / 2;
  DecodedImage out = make_image(width, height, image.layout, image.sample);
  // Rows are copied one at a time because source and window rows differ in length. x0 is in pixels
  // and must be scaled to bytes.
  for (std::uint32_t y = 0; y < height; ++y)
    std::memcpy(&out.pixels[y * out.row_bytes()],
                &image.pixels[(y0 + y) * image.row_bytes() + x0 * image.bytes_per_pixel()], out.row_bytes());
  return out;
}

TEST(ColourProfileCorpusTest, FilesWithProfilesMatchTificcInEveryOutputFormat) {
  // This macro also declares corpus, the folder that the paths below are joined to.
  QUENBLY_REQUIRE_CORPUS(corpus);
  QUENBLY_REQUIRE_PROGRAM("tificc", "liblcms2-utils");
  QUENBLY_REQUIRE_PROGRAM("/usr/bin/convert", "imagemagick");
  TempFolder folder;
  for (const char* file :
       {"jpeg/photo_adobergb-icc_xmp.jpg", "jpeg/displayp3-icc_color-ring.jpg", "jpeg/icc_rgb-to-gbr_canary.jpg",
        "jpeg/gray_graygamma22-icc.jpg", "jpeg/cmyk_swop-icc.jpg", "jpeg/progressive_icc-512k-multi-app2.jpg",
        "png-extra/displayp3-iccp_8x8.png", "png-extra/iccp_rgb-to-gbr_canary.png",
        "tiff/tifftag-photoshop_16bit_adobergb.tiff", "webp/lossy_icc_exif_xmp.webp"}) {
    SCOPED_TRACE(file);
    const auto ours = decode_image(corpus / file);
    // ASSERT ends the whole test, so the files later in the list are not tried after a failure
    // here.
    ASSERT_TRUE(ours) << ours.error();
    EXPECT_EQ(ours->colour_note, "");
    const auto reference = corpus_reference(corpus / file, folder);
    ASSERT_TRUE(reference) << "no reference conversion";
    expect_close(*ours, *reference, file);
    // The full pictures were compared above; only the centre goes through the six encoders. Both
    // windows show the same area because the two pictures have the same size, which expect_close
    // has checked.
    expect_close_in_every_output(window(*ours, 96), window(*reference, 96), file);
  }
}

}  // namespace
}  // namespace quenbly::compressor
