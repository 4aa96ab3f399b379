/*
 * Exercises load_images and its neighbours on real files in a temporary folder: which paths give
 * an entry, in what order, and with which preview or error. Position in the list decides the work
 * done, as the first 48 paths are decoded for a PNG preview and later ones are only measured and
 * get an SVG placeholder. Several tests therefore pad their lists to place a file on a chosen side
 * of that limit. The last tests cover the command that wraps the loader, the expansion of folders,
 * and the filter for addable paths.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <regex>

#include "app/command_table.hpp"
#include "compressor/decode/decode.hpp"
#include "compressor/encode/avif.hpp"
#include "compressor/encode/jpeg.hpp"
#include "compressor/formats.hpp"
#include "image_fixtures.hpp"
#include "jobs/load_images.hpp"
#include "jobs/thumbnails.hpp"

namespace quenbly::jobs {
namespace {

namespace fs = std::filesystem;
using compressor::PixelLayout;

// The start of the thumbnail tells the two kinds apart: a PNG was made from decoded pixels, an SVG
// is the placeholder. The tests call rfind(prefix, 0), which tries position 0 only and so means
// "starts with".
constexpr std::string_view kPng = "data:image/png;base64,";
constexpr std::string_view kSvg = "data:image/svg+xml;base64,";

// The helpers write a file into the fixture's own folder and return its full path as a string,
// ready for load_images. The folder is new for each test, so file names may repeat between tests.
class LoadImagesTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, std::span<const std::uint8_t> bytes) {
    return folder_.write(name, bytes).string();
  }
  std::string jpeg(const std::string& name, std::uint32_t width = 40, std::uint32_t height = 20) {
    return write(name, *compressor::jpeg::compress(test::numbered_image(width, height, PixelLayout::Rgb), 75));
  }
  std::string png(const std::string& name, std::uint32_t width = 30, std::uint32_t height = 10) {
    return write(name, test::png_file(test::numbered_image(width, height, PixelLayout::Rgba)));
  }
  // Names a file without creating it.
  std::string missing(const std::string& name) { return folder_.file(name).string(); }

  test::TempFolder folder_;
};

std::vector<std::string> paths_of(const std::vector<ImageInfo>& images) {
  std::vector<std::string> paths;
  for (const auto& image : images) paths.push_back(image.path);
  return paths;
}

// Positions 0 to 47 hold the 48 photos, so the two files added after them, at 48 and 49, are the
// first past the limit. Their endings differ in case and spelling, yet the format is "jpg" for all
// 50.
TEST_F(LoadImagesTest, First48PathsGetPreviewsAndLaterOnesPlaceholdersCountingDroppedPaths) {
  std::vector<std::string> paths;
  for (int i = 0; i < 48; ++i) paths.push_back(jpeg("photo" + std::to_string(i) + ".jpg"));
  paths.push_back(jpeg("late.JPG", 64, 48));
  paths.push_back(jpeg("later.jpeg", 64, 48));

  const auto images = load_images(paths);
  ASSERT_EQ(paths_of(images), paths);
  for (std::size_t i = 0; i < images.size(); ++i) {
    EXPECT_EQ(images[i].thumbnail.rfind(i < 48 ? kPng : kSvg, 0), 0u) << i;
    EXPECT_EQ(images[i].format, "jpg");
    EXPECT_EQ(images[i].original_size, fs::file_size(paths[i]));
  }
  EXPECT_EQ(images[0].name, "photo0.jpg");
  EXPECT_EQ(std::pair(images[0].width, images[0].height), std::pair(40u, 20u));
  // The placeholder is rebuilt from the path and the true size, so equality also proves that the
  // file's dimensions were measured.
  EXPECT_EQ(images[48].thumbnail, generate_placeholder_thumbnail(paths[48], 64, 48));  // "JPG", 64x48
  EXPECT_EQ(images[49].thumbnail, generate_placeholder_thumbnail(paths[49], 64, 48));  // "JPEG"

  // An unusable path still counts: with a text file first, position 48 is measured only.
  paths.insert(paths.begin(), write("notes.txt", std::vector<std::uint8_t>{'h', 'i'}));
  const auto shifted = load_images(paths);
  ASSERT_EQ(shifted.size(), 51u);
  EXPECT_TRUE(shifted[0].error);
  // The extra path moves everything by one: position 47 is now photo46.jpg and still decoded,
  // while photo47.jpg moves from 47 to 48 and loses its preview.
  EXPECT_EQ(shifted[47].thumbnail.rfind(kPng, 0), 0u);
  EXPECT_EQ(shifted[48].thumbnail.rfind(kSvg, 0), 0u);
  EXPECT_EQ(shifted[48].path, paths[48]);
}

TEST_F(LoadImagesTest, UnusablePathsComeBackInOrderWithTheirReason) {
  std::vector<std::uint8_t> truncated = test::png_file(test::numbered_image(30, 10, PixelLayout::Rgb));
  // Half of the file still begins with the PNG signature, so it gets past the check of the first
  // bytes and fails only when the data runs out.
  truncated.resize(truncated.size() / 2);
  fs::create_directory(folder_.file("folder.png"));
  // Opening a pipe for reading normally waits for a writer, and there is none here. A loader that
  // opened it before looking at the file type would hang this test and not merely fail it.
  ASSERT_EQ(::mkfifo(folder_.file("pipe.png").c_str(), 0600), 0);
  // Good files stand first and last, so an error in between must not end the list. notes.txt holds
  // a GIF signature but is refused for its name, while fake.jpg has an accepted name and is
  // refused for its content: 'h' and 'e' are the 0x68 and 0x65 of its message.
  const struct {
    std::string path;
    std::optional<std::string> error;
  } cases[] = {
      {png("first.png"), std::nullopt},
      {missing("missing.jpg"), "No such file or directory (os error 2)"},
      {write("notes.txt", std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9', 'a'}), "Not a supported image type"},
      {write("fake.jpg", std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}), "Not a JPEG file: starts with 0x68 0x65"},
      {write("truncated.png", truncated), "Unexpected end of PNG data"},
      {write("empty.png", std::vector<std::uint8_t>{}), "The file is empty"},
      {folder_.file("folder.png").string(), "No images in this folder"},
      {folder_.file("pipe.png").string(), "Not a regular file"},
      {jpeg("last.jpg"), std::nullopt},
  };
  std::vector<std::string> paths;
  for (const auto& c : cases) paths.push_back(c.path);
  const auto images = load_images(paths);
  ASSERT_EQ(paths_of(images), paths);
  for (std::size_t i = 0; i < images.size(); ++i) {
    // Compares optionals, so a good file must have no error at all, not an empty text.
    EXPECT_EQ(images[i].error, cases[i].error) << cases[i].path;
    EXPECT_EQ(images[i].name, fs::path(cases[i].path).filename().string());
    if (cases[i].error) {
      EXPECT_EQ(images[i].thumbnail, "") << cases[i].path;
    }
  }
}

// Decoded (the first 48) or measured (the rest), a file is read by its content: a PNG named
// .jpg is listed as the PNG it is.
TEST_F(LoadImagesTest, APngNamedJpgIsReadByContent) {
  const std::string disguised = png("disguised.jpg", 30, 10), copy = png("disguised copy.jpg", 30, 10);
  // With one file put before them, the 48 missing entries fill positions 1 to 48 and the copy
  // lands at 49. The list of 50 below also shows that a repeated path which can't be read keeps
  // all its entries.
  std::vector<std::string> paths(48, missing("missing.png"));
  paths.insert(paths.begin(), disguised);
  paths.push_back(copy);  // one file is listed once: a copy stands at the later position
  const auto images = load_images(paths);
  ASSERT_EQ(images.size(), 50u);
  // Both ways of reading must agree: image 0 was decoded, image 49 only measured.
  for (const ImageInfo& image : {images[0], images[49]}) {
    EXPECT_FALSE(image.error) << *image.error;
    EXPECT_EQ(image.format, "png");
    EXPECT_EQ(std::pair(image.width, image.height), std::pair(30u, 10u));
  }
  EXPECT_EQ(images[0].thumbnail.rfind(kPng, 0), 0u);
  EXPECT_EQ(images[49].thumbnail, generate_placeholder_thumbnail(copy, 30, 10));
}

TEST_F(LoadImagesTest, EveryCallMakesNewVersion4Ids) {
  const std::vector<std::string> paths = {png("a.png"), png("b.png")};
  const auto first = load_images(paths);
  const auto second = load_images(paths);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  // The third group must start with 4, the version, and the fourth with 8, 9, a or b, the variant
  // bits of a random UUID.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (const auto& image : {first[0], first[1], second[0]}) EXPECT_TRUE(std::regex_match(image.id, uuid)) << image.id;
  // Ids differ between two files of one call, and for the same file between two calls, so they
  // can't be derived from the path.
  EXPECT_NE(first[0].id, first[1].id);
  EXPECT_NE(first[0].id, second[0].id);
}

TEST_F(LoadImagesTest, AvifSourcesAreListedMeasuredAndCompressed) {
  // Both sides are odd, so a size rounded up to even numbers would fail the checks below.
  const auto bytes = *compressor::avif::compress(test::numbered_image(33, 17, PixelLayout::Rgb), 60);
  std::vector<std::string> paths;  // distinct files: the 49th is measured, not decoded
  for (int i = 0; i < 49; ++i) paths.push_back(write("pic" + std::to_string(i) + ".avif", bytes));
  const std::string& avif = paths[0];
  const auto images = load_images(paths);
  ASSERT_EQ(images.size(), 49u);
  // Position 0 was decoded and position 48 measured, so the two readers must report the same size
  // for the same bytes.
  for (const std::size_t i : {0, 48}) {
    EXPECT_EQ(images[i].format, "avif");
    EXPECT_EQ(std::pair(images[i].width, images[i].height), std::pair(33u, 17u)) << i;
  }
  // Closes the circle: the pixels of an AVIF source must be accepted again as input for AVIF
  // output.
  auto decoded = compressor::decode_image(avif);
  ASSERT_TRUE(decoded) << decoded.error();
  auto again = compressor::compress_with_context(*decoded, "avif", CompressSettings{"original", 50}, false);
  EXPECT_TRUE(again) << again.error();
}

TEST_F(LoadImagesTest, CommandRepliesWithImageRecordsAndRefusesBadArguments) {
  const app::CommandTable table = app::build_command_table();
  const app::Command* command = table.find("load_images");
  ASSERT_TRUE(command);
  // The handler is called directly below, so how it is scheduled has to be checked here on its
  // own.
  ASSERT_EQ(command->runs, app::CommandRuns::Task);  // the window keeps drawing meanwhile
  struct : app::EventSink {
    void deliver(const std::string&, const OrderedJson&) override {}
  } no_events;
  app::AppContext context{app::EventEmitter(no_events), {}};
  const std::string path = png("one.png");
  // The inner braces make a JSON array of two strings. The second path doesn't exist, yet the
  // command succeeds as a whole and reports the error in that image's record.
  const app::CommandReply reply = command->handler(context, Json{{"paths", {path, "/nowhere.png"}}});
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ(reply->size(), 2u);
  std::vector<std::string> keys;
  for (const auto& [key, value] : (*reply)[0].items()) keys.push_back(key);
  // Comparing vectors fixes the order of the keys as well as their names, so a field added to the
  // record has to be added here too.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "path", "name", "format", "original_size", "width", "height",
                                            "thumbnail", "error", "subfolder"}));
  // A good image carries the key with null; it is not left out.
  EXPECT_TRUE((*reply)[0]["error"].is_null());
  EXPECT_EQ((*reply)[1]["error"], "No such file or directory (os error 2)");
  // A bare string in place of the array is refused, not taken as a list of one.
  EXPECT_FALSE(command->handler(context, Json{{"paths", "one.png"}}));
}

// The folder "trip" is replaced by its images, subfolders first here, although day2 was written
// before day1. Its notes.txt vanishes without an entry, unlike a text file named directly, which
// gets an error. day1 and alone come a second time after that: both keep their first place, and
// day1 keeps the subfolder it got through "trip".
TEST_F(LoadImagesTest, AFolderStandsForItsImagesWithTheirSubfoldersAndAFileIsListedOnce) {
  for (const char* folder : {"trip/day1", "trip/day2"}) fs::create_directories(folder_.file(folder));
  const std::string day2 = jpeg("trip/day2/a.jpg"), day1 = png("trip/day1/a.png"), top = jpeg("trip/top.jpg");
  write("trip/notes.txt", std::vector<std::uint8_t>{'h', 'i'});
  const std::string alone = png("alone.png");
  const auto images = load_images({alone, folder_.file("trip").string(), day1, alone});
  ASSERT_EQ(paths_of(images), (std::vector<std::string>{alone, day1, day2, top}));
  // Relative to the folder that was given: a file named directly, or lying right in "trip", has an
  // empty subfolder.
  const std::vector<std::string> subfolders = {"", "day1", "day2", ""};
  for (std::size_t i = 0; i < images.size(); ++i) {
    EXPECT_FALSE(images[i].error) << images[i].path << ": " << *images[i].error;
    EXPECT_EQ(images[i].subfolder, subfolders[i]) << images[i].path;
  }
}

// Only "photos" exists, so the file names are judged by their ending alone, whatever its case. The
// last ending counts, which drops "f.png.zip", and "d" is dropped as it has no ending and is no
// folder.
TEST(FilterAddablePathsTest, KeepsSupportedEndingsAndFoldersInOrder) {
  test::TempFolder folder;
  std::filesystem::create_directory(folder.file("photos"));
  const std::string photos = folder.file("photos").string();
  EXPECT_EQ(filter_addable_paths(
                {"a.svg", "b.PNG", photos, "c.jpg", "d", "e.avif", "f.png.zip", "IMG_2.HEIC", "g.jxl", "h.gif"}),
            (std::vector<std::string>{"b.PNG", photos, "c.jpg", "e.avif", "IMG_2.HEIC", "g.jxl", "h.gif"}));
}

}  // namespace
}  // namespace quenbly::jobs
