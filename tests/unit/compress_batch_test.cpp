/*
 * Tests batch compression from its parts up to whole runs: how many threads it uses, when the
 * source's bytes are kept, how outputs are named, then the files, result rows, progress events and
 * timing log of a run. The fixture points the state and data folders at temporary ones, writes
 * sources with add_image and starts a batch with run, which collects events under a lock. Events
 * and log lines are read after run has returned. Tests that depend on the order of work limit the
 * batch to one thread.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <regex>
#include <stop_token>

#include "colour_fixtures.hpp"
#include "compressor/formats.hpp"
#include "core/file_io.hpp"
#include "core/ids.hpp"
#include "format_fixtures.hpp"
#include "image_fixtures.hpp"
#include "jobs/compress_batch.hpp"
#include "jobs/timing_log.hpp"
#include "synthetic_images.hpp"
#include "test_support.hpp"

namespace quenbly::jobs {
namespace {

using quenbly::testing::make_jpeg;
using quenbly::testing::read_bytes;
using quenbly::testing::read_lines;
using quenbly::testing::ScopedEnv;
using quenbly::testing::TempDir;
using quenbly::testing::write_bytes;

TEST(CompressionThreadCountTest, LimitParsingAndBounds) {
  // The result is the smallest of the images, the cores and the limit, but at least 1; the limit
  // is 8 unless the variable holds a usable number. So 12 images on 16 cores give 8 threads with
  // no variable and 12 with "16".
  struct Case {
    std::size_t images;
    // A usable limit is a positive decimal number with an optional plus sign and nothing around
    // it. Spaces, zero, a minus sign, letters and a number too large to hold are treated as if the
    // variable were unset.
    const char* variable;
    std::size_t cores, expected;
  } cases[] = {
      {10, "2", 8, 2},
      {10, "+3", 8, 3},
      {10, " 4", 8, 8},
      {10, "4 ", 8, 8},
      {10, "0", 8, 8},
      {10, "abc", 8, 8},
      {10, "-2", 8, 8},
      {10, "", 8, 8},
      {10, "+", 8, 8},
      {10, nullptr, 8, 8},
      {10, "99999999999999999999999", 8, 8},
      {12, nullptr, 16, 8},
      {12, "16", 16, 12},
      {3, nullptr, 8, 3},
      {20, nullptr, 4, 4},
      {0, nullptr, 8, 1},
      {10, "16", 2, 2},
      {5, "1", 8, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compression_thread_count(c.images, c.variable, c.cores), c.expected)
        << c.images << " images, limit " << (c.variable ? c.variable : "unset") << ", " << c.cores << " cores";

  ScopedEnv limit("QUENBLY_COMPRESSION_THREADS", "1");
  EXPECT_EQ(resolve_compression_thread_count(100), 1u);
}

TEST(NonGrowingRuleTest, KeepsTheSourceOnlyForSameFormatOutputsThatDidNotShrink) {
  TempDir dir;
  // The source is filled with 7 and the encoded outputs with 1, so comparing bytes tells which was
  // chosen even when both are 100 bytes long.
  const std::vector<std::uint8_t> source(100, 7);
  write_bytes(dir / "src.jpg", source);
  const std::vector<std::uint8_t> big(150, 1), equal(100, 1), small(50, 1);
  // An equal size counts as not shrunk, and jpg and jpeg, like tif and tiff, count as one format.
  // A resize or a change of format keeps the encoded bytes even when they are larger.
  struct Case {
    const char *input_format, *output_format;
    bool resized;
    const std::vector<std::uint8_t>& encoded;
    bool keeps_source;
  } cases[] = {
      {"jpg", "original", false, big, true}, {"jpg", "jpeg", false, equal, true}, {"jpg", "jpg", false, small, false},
      {"jpg", "jpg", true, big, false},      {"jpg", "png", false, big, false},   {"tiff", "tif", false, big, true},
      {"tiff", "tiff", false, big, true},    {"png", "PNG", false, big, false},
  };
  for (const auto& c : cases) {
    ImageInfo image{"id", (dir / "src.jpg").string(), "src.jpg", c.input_format, source.size(), 1, 1, ""};
    auto chosen = choose_non_growing_output(image, CompressSettings{c.output_format, 80}, c.resized, c.encoded);
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(*chosen, c.keeps_source ? source : c.encoded) << c.input_format << " -> " << c.output_format;
  }

  // The size the page sent decides, not the file's current size; 0 never triggers the rule.
  ImageInfo unknown_size{"id", (dir / "src.jpg").string(), "src.jpg", "jpg", 0, 1, 1, ""};
  EXPECT_EQ(*choose_non_growing_output(unknown_size, {"jpg", 80}, false, big), big);
  // 150 bytes against a recorded 10 select the source, which then has to be read from disk; with
  // the file gone, that read fails and its error is passed on.
  ImageInfo gone{"id", (dir / "gone.jpg").string(), "gone.jpg", "jpg", 10, 1, 1, ""};
  auto failed = choose_non_growing_output(gone, {"jpg", 80}, false, big);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), os_error_text(ENOENT));
}

// Overwriting keeps the source's name unless the format changes; then the name takes the new
// format's extension.
TEST(BuildOutputPathTest, OverwriteKeepsTheSourceAndSaveAsNamesIntoTheFolder) {
  ImageInfo image{"id", "/in/My Photo.png", "My Photo.png", "png", 10, 1, 1, ""};
  ImageInfo jpeg{"id", "/in/a.b.JPEG", "a.b.JPEG", "jpg", 10, 1, 1, ""};
  ImageInfo tiff{"id", "/in/scan.tif", "scan.tif", "tiff", 10, 1, 1, ""};
  // The same format under another spelling is no change: a.b.JPEG asked for as jpg or jpeg keeps
  // its name. On a real change, what follows the last dot is replaced, giving a.b.avif.
  const struct {
    const ImageInfo& image;
    const char* format;
    const char* expected;
  } overwrites[] = {
      {image, "webp", "/in/My Photo.webp"}, {image, "original", "/in/My Photo.png"}, {image, "png", "/in/My Photo.png"},
      {jpeg, "jpg", "/in/a.b.JPEG"},        {jpeg, "jpeg", "/in/a.b.JPEG"},          {jpeg, "avif", "/in/a.b.avif"},
      {tiff, "tiff", "/in/scan.tif"},       {tiff, "tif", "/in/scan.tif"},           {tiff, "bmp", "/in/scan.bmp"},
  };
  for (const auto& c : overwrites)
    EXPECT_EQ(*build_output_path(c.image, {c.format, 80}, std::nullopt, true, "", "original"), c.expected)
        << c.image.path << " as " << c.format;
  // Saving into a folder cleans the name, so the space becomes an underscore, whereas overwriting
  // above left it alone.
  EXPECT_EQ(*build_output_path(image, {"webp", 80}, "/out", false, "", "original"), "/out/My_Photo.webp");
  // The suffix text comes before the naming mode here, while a BatchRequest lists the mode first.
  // Both are strings, so swapping them would still compile.
  EXPECT_EQ(*build_output_path(image, {"original", 80}, "/out", false, "-s", "suffix"), "/out/My_Photo-s.png");
  // tif is written with the extension tiff. The spaces around the folder stay part of its name,
  // although a folder of nothing but white space counts as missing below.
  EXPECT_EQ(*build_output_path(image, {"tif", 80}, " /out ", false, "", "original"), " /out /My_Photo.tiff");
  for (std::optional<std::string> folder : {std::optional<std::string>(), std::optional<std::string>(" \t")})
    EXPECT_EQ(build_output_path(image, {"png", 80}, folder, false, "", "original").error(),
              "Output directory is required for save-as");
}

// A batch run with its events recorded and its timing log in a temporary state folder.
class BatchTest : public ::testing::Test {
 protected:
  struct Event {
    std::string id;
    std::optional<std::uint8_t> progress;
    std::string status;
  };

  ImageInfo add_image(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    write_bytes(path, bytes);
    // The format is recorded as jpg and the pixel size as 0, whatever the bytes are; a test that
    // needs other values sets them afterwards. The fresh id ties events, log lines and result rows
    // to the image.
    ImageInfo image{random_uuid_v4(), path.string(), path.filename().string(), "jpg", bytes.size(), 0, 0, ""};
    return image;
  }

  std::expected<std::vector<ProgressPayload>, std::string> run(BatchRequest request, std::stop_token stop = {},
                                                               std::function<void(const ProgressPayload&)> watch = {}) {
    return compress_batch(
        request,
        [this, &watch](const ProgressPayload& payload) {
          {
            // Worker threads can call this at the same time. The lock covers the list alone and is
            // released before watch runs, so a slow watcher, or one that stops the batch, does not
            // hold it.
            std::lock_guard lock(mutex_);
            events_.push_back({payload.id, payload.progress, payload.status});
          }
          // A row still in progress or given up carries no outcome: sizes, path and error stay
          // empty until the image is done or has failed.
          if (payload.status == "compressing" || payload.status == "pending") {
            EXPECT_TRUE(payload.compressed_size == 0 && payload.ratio == 0 && payload.temp_path.empty() &&
                        !payload.error);
          }
          if (watch) watch(payload);
        },
        stop);
  }

  // Takes no lock, so call it after run has returned. Values come in the order the image's events
  // were recorded, with -1 for an event without progress.
  std::vector<int> progress_of(const std::string& id) {
    std::vector<int> values;
    for (const auto& event : events_)
      if (event.id == id) values.push_back(event.progress.value_or(-1));
    return values;
  }

  std::vector<std::string> timing_lines() { return read_lines(state_.path() / "app.quenbly.desktop/logs/timing.log"); }

  // Folders are declared ahead of the variables that hold their paths, so they are built first and
  // destroyed last. Logs go to the state folder, replaced originals to Trash in the data folder.
  TempDir dir_, state_, data_;
  ScopedEnv state_home_{"XDG_STATE_HOME", state_.path().string()};
  ScopedEnv data_home_{"XDG_DATA_HOME", data_.path().string()};
  ScopedEnv threads_{"QUENBLY_COMPRESSION_THREADS", "2"};
  std::mutex mutex_;
  std::vector<Event> events_;
};

TEST_F(BatchTest, ResultsInInputOrderWithOneOutcomePerImage) {
  const std::vector<std::uint8_t> photo = make_jpeg(192, 160, 95, true, 3);
  // The images cover a plain success, a file that disappears, bytes that are no image, two sources
  // sharing a name, and one saved at quality 10 that does not shrink when encoded again at 60.
  std::vector<ImageInfo> images = {
      add_image(dir_ / "src/big.jpg", photo),
      add_image(dir_ / "src/vanished.jpg", make_jpeg(16, 16, 90, false)),
      add_image(dir_ / "src/broken.jpg", std::vector<std::uint8_t>(300, 0x42)),
      add_image(dir_ / "src/a/same.jpg", make_jpeg(40, 24, 95, true, 4)),
      add_image(dir_ / "src/b/same.jpg", make_jpeg(24, 40, 95, true, 5)),
      add_image(dir_ / "src/tiny.jpg", make_jpeg(32, 32, 10, false)),
  };
  std::filesystem::remove(images[1].path);
  const auto out = dir_ / "new/out";  // created by the batch
  auto results = run({images, {"jpg", 60}, std::nullopt, out.string(), false, "original", "", "job-1"});
  ASSERT_TRUE(results) << results.error();
  ASSERT_EQ(results->size(), images.size());
  for (std::size_t i = 0; i < images.size(); ++i) EXPECT_EQ((*results)[i].id, images[i].id) << i;

  // A success passes all seven steps; both failures, the missing file and the undecodable one,
  // come to light after 8 and jump to 100. Progress of 100 therefore means finished, not
  // successful.
  const std::vector<int> full = {4, 8, 22, 36, 84, 92, 100}, failed_early = {4, 8, 100};
  const std::string statuses[] = {"done", "error", "error", "done", "done", "done"};
  for (std::size_t i = 0; i < images.size(); ++i) {
    const ProgressPayload& result = (*results)[i];
    EXPECT_EQ(result.status, statuses[i]) << images[i].path << ": " << result.error.value_or("");
    EXPECT_EQ(result.progress, 100);
    EXPECT_EQ(progress_of(images[i].id), result.status == "done" ? full : failed_early) << images[i].path;
    if (result.status == "done") {
      EXPECT_FALSE(result.error);
      EXPECT_TRUE(std::filesystem::exists(result.temp_path));
      // The ratio is the share saved: 1000 bytes reduced to 400 give 0.6, unchanged bytes give 0
      // and growth gives a negative number.
      EXPECT_DOUBLE_EQ(result.ratio, 1.0 - double(result.compressed_size) / double(images[i].original_size));
    } else {
      EXPECT_EQ(result.compressed_size, 0u);
      EXPECT_EQ(result.ratio, 0.0);
      EXPECT_EQ(result.temp_path, "");
      EXPECT_FALSE(result.error.value_or("").empty());
    }
  }
  EXPECT_EQ((*results)[0].temp_path, (out / "big.jpg").string());
  EXPECT_EQ((*results)[0].compressed_size, std::filesystem::file_size(out / "big.jpg"));
  EXPECT_LT((*results)[0].compressed_size, photo.size());
  EXPECT_EQ((*results)[1].error, "Cannot read the source file: " + os_error_text(ENOENT));
  // Two sources of one name: the later one in the list gets the numbered name, and each result
  // names the file that holds its own bytes.
  EXPECT_EQ((*results)[3].temp_path, (out / "same.jpg").string());
  EXPECT_EQ((*results)[4].temp_path, (out / "same (2).jpg").string());
  EXPECT_EQ(std::filesystem::file_size(out / "same.jpg"), (*results)[3].compressed_size);
  EXPECT_EQ(std::filesystem::file_size(out / "same (2).jpg"), (*results)[4].compressed_size);
  // A same-format output that would grow keeps the source's bytes.
  EXPECT_EQ(read_bytes(out / "tiny.jpg"), read_bytes(images[5].path));
  EXPECT_EQ((*results)[5].ratio, 0.0);
  EXPECT_EQ((*results)[5].compressed_size, images[5].original_size);
}

TEST_F(BatchTest, TimingLinesCarryTheirFieldsInOrder) {
  std::vector<ImageInfo> images = {add_image(dir_ / "ok.jpg", make_jpeg(64, 48, 95, true)),
                                   add_image(dir_ / "bad.jpg", {1, 2, 3})};
  auto results = run({images, {"jpg", 75}, std::nullopt, (dir_ / "out").string(), false, "original", "", "job-7"});
  ASSERT_TRUE(results) << results.error();

  // Paths and the error text go into the patterns unescaped, so a dot in them matches any
  // character, itself included.
  const std::string stamp = R"(^\d{13} \[quenbly\]\[timing\] )", ms = R"(\d+\.\d{2})";
  const std::regex expected[] = {
      std::regex(stamp + "compress_batch:start job_id=job-7 count=2 quality=75 output_format=jpg overwrite=false$"),
      std::regex(stamp + "compress_batch:pool job_id=job-7 threads=2 output_dir=" + (dir_ / "out").string() + "$"),
      std::regex(stamp + "process_single_image job_id=job-7 id=" + images[0].id + " path=" + images[0].path +
                 " decode_ms=" + ms + " resize_ms=" + ms + " encode_ms=" + ms + " write_ms=" + ms + " total_ms=" + ms +
                 " input_bytes=" + std::to_string(images[0].original_size) +
                 " output_bytes=" + std::to_string((*results)[0].compressed_size) + R"( ratio=-?\d\.\d{4}$)"),
      std::regex(stamp + "process_single_image:error job_id=job-7 id=" + images[1].id + " path=" + images[1].path +
                 " elapsed_ms=" + ms + " error=" + (*results)[1].error.value_or("?") + "$"),
      std::regex(stamp + "compress_batch:done job_id=job-7 count=2 elapsed_ms=" + ms + "$"),
  };
  const auto lines = timing_lines();
  // Has to end the test on a wrong count, as the failure message below indexes five lines.
  ASSERT_EQ(lines.size(), std::size(expected));
  // The two image lines may come in either order.
  for (const auto& pattern : expected) {
    bool found = false;
    // regex_match has to cover the whole line, so an extra, missing or reordered field fails.
    for (const auto& line : lines) found = found || std::regex_match(line, pattern);
    EXPECT_TRUE(found) << "no line matches one of the expected shapes; lines:\n"
                       << lines[0] << '\n'
                       << lines[1] << '\n'
                       << lines[2] << '\n'
                       << lines[3] << '\n'
                       << lines[4];
  }
  EXPECT_TRUE(lines.front().find("compress_batch:start") != std::string::npos);
  EXPECT_TRUE(lines.back().find("compress_batch:done") != std::string::npos);
}

// A profile that cannot be used does not fail the image; its timing line says so.
TEST_F(BatchTest, AnUnusableColourProfileIsNamedInTheTimingLine) {
  // 300 equal bytes lack the structure of an ICC profile, so the JPEG carries a profile that
  // cannot be read.
  const std::vector<std::uint8_t> not_a_profile(300, 0x5A);
  const auto image = add_image(dir_ / "odd.jpg", test::jpeg_with_icc(make_jpeg(64, 48, 95, true), not_a_profile));
  auto results = run({{image}, {"png", 75}, std::nullopt, (dir_ / "out").string(), false, "original", "", "job-8"});
  ASSERT_TRUE(results) << results.error();
  EXPECT_EQ((*results)[0].status, "done");
  bool named = false;
  for (const auto& line : timing_lines())
    named = named ||
            line.ends_with(" colour_profile=colour profile not applied, taken as sRGB: the profile could not be read");
  EXPECT_TRUE(named);
}

TEST_F(BatchTest, TheLargestImagesAreTakenUpFirstAndResultsStayInInputOrder) {
  ScopedEnv one_thread("QUENBLY_COMPRESSION_THREADS", "1");  // one thread: the log shows the order taken
  // medium and tie have the same side length, so they show that equals keep their input order.
  const std::pair<const char*, std::uint32_t> sizes[] = {{"small", 16}, {"large", 64}, {"medium", 32}, {"tie", 32}};
  std::vector<ImageInfo> images;
  for (const auto& [name, side] : sizes) {
    images.push_back(add_image(dir_ / (std::string(name) + ".jpg"), make_jpeg(side, side, 90, false)));
    images.back().width = images.back().height = side;
  }
  // Runs the batch and reads the order from the log: with a single thread, the images' lines are
  // written in the order the images were taken up.
  const auto order_taken = [&](const std::string& job_id) {
    auto results = run({images, {"jpg", 75}, std::nullopt, (dir_ / job_id).string(), false, "original", "", job_id});
    EXPECT_TRUE(results) << results.error();
    for (std::size_t i = 0; results && i < images.size(); ++i) EXPECT_EQ((*results)[i].id, images[i].id);
    std::vector<std::string> taken;
    // The log grows across both runs, so lines are filtered by job. The space after the job id
    // keeps one id from matching a longer one, and the spaces around process_single_image leave
    // out its error lines.
    for (const auto& line : timing_lines())
      for (const auto& [name, side] : sizes)
        if (line.find("job_id=" + job_id + " ") != std::string::npos &&
            line.find(" process_single_image ") != std::string::npos &&
            line.find("/" + std::string(name) + ".jpg ") != std::string::npos)
          taken.push_back(name);
    return taken;
  };
  const std::vector<std::string> largest_first = {"large", "medium", "tie", "small"};
  EXPECT_EQ(order_taken("job-8"), largest_first);
  // Without sizes in pixels, the file sizes decide.
  for (ImageInfo& image : images) image.width = image.height = 0;
  EXPECT_EQ(order_taken("job-9"), largest_first);
}

TEST_F(BatchTest, BatchLevelFailuresAndTheEmptyBatch) {
  // An unset folder and a blank one are refused alike, before work on an image begins: the list of
  // events is still empty further down.
  for (std::optional<std::string> folder : {std::optional<std::string>(), std::optional<std::string>("  ")}) {
    auto refused =
        run({{add_image(dir_ / "a.jpg", {1})}, {"jpg", 75}, std::nullopt, folder, false, "original", "", "j"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Output directory is required");
  }
  // A regular file where a parent folder would have to be gives ENOTDIR. This batch has no images,
  // so the folder is created, or refused, whether or not there is work.
  write_bytes(dir_ / "file", {1});
  auto not_a_folder = run({{}, {"jpg", 75}, std::nullopt, (dir_ / "file/sub").string(), false, "original", "", "j"});
  ASSERT_FALSE(not_a_folder);
  EXPECT_EQ(not_a_folder.error(),
            "Cannot create the output folder " + (dir_ / "file/sub").string() + ": " + os_error_text(ENOTDIR));
  EXPECT_TRUE(events_.empty());

  auto empty = run({{}, {"png", 75}, std::nullopt, std::nullopt, true, "original", "", "empty"});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  const auto lines = timing_lines();
  // The start line is logged before the folder is checked, so each refused run left that one line
  // and no pool or done line.
  ASSERT_EQ(lines.size(), 3u + 3u);  // three refused starts, then start, pool and done
  EXPECT_NE(lines[3].find("compress_batch:start job_id=empty count=0"), std::string::npos);
  EXPECT_NE(lines[4].find("compress_batch:pool job_id=empty threads=1 output_dir="), std::string::npos);
  EXPECT_NE(lines[5].find("compress_batch:done job_id=empty count=0"), std::string::npos);
}

TEST_F(BatchTest, OverwriteReplacesTheSourceWholeOrNotAtAll) {
  const std::vector<std::uint8_t> photo = make_jpeg(128, 128, 100, true);
  ImageInfo image = add_image(dir_ / "photo.jpg", photo);

  // A write that fails half-way (the file-size limit stops it) leaves the original untouched and
  // no temporary file behind.
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  // Going over the limit raises SIGXFSZ, which ends the process by default; with the signal
  // ignored, the write fails with EFBIG, the error expected below.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  // Just the soft limit is lowered, since an unprivileged process could not raise the hard one
  // again. 2048 bytes are fewer than the encoded picture needs.
  small.rlim_cur = 2048;
  ::setrlimit(RLIMIT_FSIZE, &small);
  auto failed = run({{image}, {"jpg", 50}, std::nullopt, std::nullopt, true, "original", "", "j"});
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  // The limit and the handler are restored before the first assertion, because a failing ASSERT
  // returns at once and would leave them in force for later tests.
  ASSERT_TRUE(failed);
  EXPECT_EQ((*failed)[0].status, "error");
  EXPECT_EQ((*failed)[0].error, "Cannot write " + image.path + ": " + os_error_text(EFBIG));
  EXPECT_EQ(read_bytes(image.path), photo);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
  // The original is not in the trash either: a failed write must not move it there.
  EXPECT_FALSE(std::filesystem::exists(data_ / "Trash/files/photo.jpg"));

  // With overwriting on, neither the folder nor the naming mode has an effect: the output takes
  // the source's path and no folder named ignored appears.
  auto done = run({{image}, {"jpg", 50}, std::nullopt, "ignored", true, "random", "", "j"});
  ASSERT_TRUE(done);
  EXPECT_EQ((*done)[0].status, "done") << (*done)[0].error.value_or("");
  EXPECT_EQ((*done)[0].temp_path, image.path);
  EXPECT_EQ(std::filesystem::file_size(image.path), (*done)[0].compressed_size);
  EXPECT_LT((*done)[0].compressed_size, photo.size());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
  EXPECT_FALSE(std::filesystem::exists("ignored"));
  EXPECT_EQ(read_bytes(data_ / "Trash/files/photo.jpg"), photo);
}

// Names that meet only after the naming rule replaced their control characters get outputs of
// their own; names at the length limit are replaced in place too; a sub-folder keeps images of
// one name apart, and one that would lead out of the output folder refuses the batch.
TEST_F(BatchTest, NamesThatMeetAfterCleaningLongNamesAndSubfolders) {
  const auto out = dir_ / "out";
  // Newline and carriage return both become an underscore, so two different sources ask for
  // new_line.jpg and the second is numbered.
  ImageInfo newline = add_image(dir_ / "new\nline.jpg", make_jpeg(32, 24, 95, true));
  ImageInfo carriage = add_image(dir_ / "new\rline.jpg", make_jpeg(24, 32, 95, true));
  auto cleaned = run({{newline, carriage}, {"jpg", 60}, std::nullopt, out.string(), false, "original", "", "j"});
  ASSERT_TRUE(cleaned) << cleaned.error();
  EXPECT_EQ((*cleaned)[0].temp_path, (out / "new_line.jpg").string());
  EXPECT_EQ((*cleaned)[1].temp_path, (out / "new_line (2).jpg").string());
  EXPECT_EQ(std::filesystem::file_size(out / "new_line (2).jpg"), (*cleaned)[1].compressed_size);

  // 247 letters and .jpg make 251 bytes, near the usual limit of 255. A temporary name built from
  // the whole file name would add a leading dot and .quenbly- with six characters, 16 in all,
  // giving 267, too long to create.
  ImageInfo long_name = add_image(dir_ / (std::string(247, 'n') + ".jpg"), make_jpeg(64, 64, 100, true));
  auto replaced = run({{long_name}, {"jpg", 50}, std::nullopt, std::nullopt, true, "original", "", "j"});
  ASSERT_TRUE(replaced);
  EXPECT_EQ((*replaced)[0].status, "done") << (*replaced)[0].error.value_or("");
  EXPECT_EQ(std::filesystem::file_size(long_name.path), (*replaced)[0].compressed_size);

  ImageInfo day1 = add_image(dir_ / "trip/day1/a.jpg", make_jpeg(16, 16, 90, false));
  ImageInfo day2 = add_image(dir_ / "trip/day2/a.jpg", make_jpeg(16, 16, 90, false));
  day1.subfolder = "day1";
  day2.subfolder = "day2";
  auto kept = run({{day1, day2}, {"webp", 60}, std::nullopt, out.string(), false, "original", "", "j"});
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ((*kept)[0].temp_path, (out / "day1/a.webp").string());
  EXPECT_EQ((*kept)[1].temp_path, (out / "day2/a.webp").string());
  // day1/../.. climbs out after going in, and ./x is refused although it stays inside, so a path
  // is not accepted merely because it resolves to a place within the folder. One bad sub-folder
  // refuses the whole batch, including day1, which was accepted above.
  for (const char* escape : {"..", "day1/../..", "/etc", "./x"}) {
    day2.subfolder = escape;
    auto refused = run({{day1, day2}, {"webp", 60}, std::nullopt, out.string(), false, "original", "", "j"});
    ASSERT_FALSE(refused) << escape;
    EXPECT_EQ(refused.error(), "Not a folder inside the output folder: " + std::string(escape));
  }
}

// Each failure names what failed: the source, or the output folder (never blamed on the source).
TEST_F(BatchTest, ErrorsNameTheSourceOrTheOutput) {
  ImageInfo broken = add_image(dir_ / "in/broken.jpg", {0xFF, 0xD8, 0xFF});
  ImageInfo good = add_image(dir_ / "in/good.jpg", make_jpeg(16, 16, 90, false));
  std::filesystem::create_directories(dir_ / "out/good.jpg");  // a folder where the output file should go
  auto results = run({{broken, good}, {"jpg", 75}, std::nullopt, (dir_ / "out").string(), false, "original", "", "j"});
  ASSERT_TRUE(results);
  EXPECT_TRUE((*results)[0].error->starts_with("Cannot read the source file: ")) << *(*results)[0].error;
  // This image can be read and encoded, but a file cannot be renamed over a folder, and the system
  // reports EISDIR.
  EXPECT_EQ((*results)[1].error, "Cannot replace " + (dir_ / "out/good.jpg").string() + ": " + os_error_text(EISDIR));
}

// A run killed mid-write leaves its temporary file behind: the next run into that folder removes
// it, never one that a batch still running is writing (which holds it locked).
TEST_F(BatchTest, TheNextRunIntoAFolderRemovesTemporariesThatEndedRunsLeft) {
  ImageInfo image = add_image(dir_ / "photo.jpg", make_jpeg(32, 32, 90, false));
  // A temporary starts with a dot and ends in .quenbly- and six letters or digits, with or without
  // the output's name between.
  const std::vector<std::string> abandoned{".quenbly-Ab12Cd", ".photo.jpg.quenbly-Ab12Cd", "out/.quenbly-x9Y8z7"};
  // These have to stay, in order: one locked by a running writer, one without the leading dot, one
  // with five characters instead of six, one with more text after them, and one in a sub-folder
  // this batch does not write into.
  const std::vector<std::string> kept{".busy.png.quenbly-Zz99Yy", "photo.jpg.quenbly-Ab12Cd",
                                      ".photo.jpg.quenbly-Ab12C", ".photo.jpg.quenbly-Ab12Cd.bak",
                                      "out/sub/.c.quenbly-Ab12Cd"};
  for (const auto& name : abandoned) write_bytes(dir_ / name, {1});
  for (const auto& name : kept) {
    std::filesystem::create_directories((dir_ / name).parent_path());
    write_bytes(dir_ / name, {2});
  }
  // flock belongs to the open file, not to the process, so this lock also holds against the batch
  // running in this same process. It lasts until the descriptor is closed, which comes after the
  // last check.
  const int busy = ::open((dir_ / kept[0]).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(::flock(busy, LOCK_EX), 0);

  ASSERT_TRUE(run({{image}, {"jpg", 60}, std::nullopt, std::nullopt, true, "original", "", "j"}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / abandoned[0]));
  EXPECT_FALSE(std::filesystem::exists(dir_ / abandoned[1]));
  EXPECT_TRUE(std::filesystem::exists(dir_ / abandoned[2]));  // not written into yet
  ASSERT_TRUE(run({{image}, {"jpg", 60}, std::nullopt, (dir_ / "out").string(), false, "original", "", "j"}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / abandoned[2]));
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(dir_ / name)) << name;
  ::close(busy);
}

TEST_F(BatchTest, SaveAsIntoTheSourceFolderReplacesTheSource) {
  const std::vector<std::uint8_t> photo = make_jpeg(96, 64, 100, true);
  ImageInfo image = add_image(dir_ / "photo.jpg", photo);
  // The output path is the source's own, and the image takes it over rather than becoming photo
  // (2).jpg: a file already on disk is replaced, while numbering separates outputs of one batch.
  auto results = run({{image}, {"jpeg", 40}, std::nullopt, dir_.path().string(), false, "original", "", "j"});
  ASSERT_TRUE(results);
  EXPECT_EQ((*results)[0].temp_path, image.path);
  EXPECT_EQ(std::filesystem::file_size(image.path), (*results)[0].compressed_size);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
}

TEST_F(BatchTest, AResizedImageKeepsItsOutputEvenWhenItGrew) {
  // Quality 5 makes the source very small, so encoding at 100 grows it even though the long edge
  // goes from 64 to 60. Without the resize, the source's bytes would have been kept.
  ImageInfo image = add_image(dir_ / "rough.jpg", make_jpeg(64, 64, 5, true));
  const ResizeStep step{"long-edge", 60};
  auto results = run({{image}, {"original", 100}, step, (dir_ / "out").string(), false, "original", "", "j"});
  ASSERT_TRUE(results);
  const ProgressPayload& result = (*results)[0];
  EXPECT_EQ(result.status, "done") << result.error.value_or("");
  EXPECT_GT(result.compressed_size, image.original_size);
  EXPECT_LT(result.ratio, 0.0);
  EXPECT_NE(read_bytes(result.temp_path), read_bytes(image.path));
}

// Every input format, named as another one, is read by its content; with "original" its output
// takes the extension of what is written (HEIC as JPEG, GIF as PNG), and the row learns how many
// frames an animation had.
TEST_F(BatchTest, MisnamedFilesOfEveryFormatAreReadByContent) {
  const compressor::DecodedImage picture = test::numbered_image(40, 30, compressor::PixelLayout::Rgb);
  const auto encoded = [&picture](const char* format) {
    return *compressor::compress_with_context(picture, "png", {format, 80}, false);
  };
  const struct {
    std::vector<std::uint8_t> bytes;
    const char *name, *written;
    std::optional<std::uint32_t> frames;
  } cases[] = {
      {encoded("png"), "png.jpg", "png.png", std::nullopt},
      {encoded("jpg"), "jpg.png", "jpg.jpg", std::nullopt},
      {encoded("webp"), "webp.png", "webp.webp", std::nullopt},
      {encoded("avif"), "avif.jpg", "avif.avif", std::nullopt},
      {encoded("jxl"), "jxl.png", "jxl.jxl", std::nullopt},
      {encoded("tiff"), "tiff.bmp", "tiff.tiff", std::nullopt},
      {encoded("bmp"), "bmp.tif", "bmp.bmp", std::nullopt},
      {read_bytes(test::format_fixture("quadrants.heic")), "heic.png", "heic.jpg", std::nullopt},
      {read_bytes(test::format_fixture("animation.gif")), "gif.webp", "gif.png", 3u},
  };
  std::vector<ImageInfo> images;
  // The extensions are wrong throughout, and add_image records jpg for each row, so neither can
  // lead to the expected names; the bytes have to.
  for (const auto& c : cases) images.push_back(add_image(dir_ / "src" / c.name, c.bytes));
  auto results = run({images, {"original", 80}, std::nullopt, (dir_ / "out").string(), false, "original", "", "j"});
  ASSERT_TRUE(results);
  for (std::size_t i = 0; i < images.size(); ++i) {
    const ProgressPayload& result = (*results)[i];
    ASSERT_EQ(result.status, "done") << cases[i].name << ": " << result.error.value_or("");
    EXPECT_EQ(result.temp_path, (dir_ / "out" / cases[i].written).string());
    EXPECT_TRUE(std::filesystem::exists(result.temp_path)) << cases[i].name;
    // Three frames for the GIF, and no value at all for the single pictures, rather than a count
    // of 1.
    EXPECT_EQ(result.source_frames, cases[i].frames) << cases[i].name;
    EXPECT_FALSE(result.lossless_recompression);
  }
}

// A JPEG asked for as JPEG XL at quality 100 is recompressed without loss (and the row says so);
// at any other quality, or resized, it is encoded from its pixels.
TEST_F(BatchTest, JpegToJpegXlAtQuality100IsALosslessRecompression) {
  const std::vector<std::uint8_t> photo = make_jpeg(160, 120, 90, true, 5);
  const struct {
    std::uint8_t quality;
    std::optional<ResizeStep> resize;
    bool lossless;
  } cases[] = {{100, std::nullopt, true}, {90, std::nullopt, false}, {100, ResizeStep{"long-edge", 80}, false}};
  for (const auto& c : cases) {
    const ImageInfo image = add_image(dir_ / "photo.jpg", photo);
    auto results = run({{image}, {"jxl", c.quality}, c.resize, (dir_ / "out").string(), false, "original", "", "j"});
    ASSERT_TRUE(results);
    const ProgressPayload& result = (*results)[0];
    ASSERT_EQ(result.status, "done") << result.error.value_or("");
    EXPECT_EQ(result.temp_path, (dir_ / "out" / "photo.jxl").string());
    EXPECT_EQ(result.lossless_recompression, c.lossless) << int(c.quality);
    if (c.lossless) {
      EXPECT_LT(result.compressed_size, photo.size());
    }
  }
}

// A stop lets no image start; an image not yet encoding is given up and reported "pending" with
// nothing written, one being encoded or written finishes.
TEST_F(BatchTest, AStoppedBatchFinishesOrGivesUpWhatRunsAndLeavesTheRestPending) {
  ScopedEnv one_thread("QUENBLY_COMPRESSION_THREADS", "1");  // images are taken up one by one
  std::vector<ImageInfo> images;
  for (int i = 0; i < 4; ++i) {
    images.push_back(add_image(dir_ / ("in/" + std::to_string(i) + ".jpg"), make_jpeg(48, 48, 95, true, i)));
    // Recorded sizes of 48, 47, 46 and 45 make largest first the same as input order; the pictures
    // themselves are all 48 x 48.
    images.back().width = images.back().height = 48 - i;  // taken up in input order
  }
  struct Case {
    int stop_at;  // progress of the first image at which the stop comes; -1: before the batch
    // The closing 0 is the event that puts the row back to pending. A stop at 4 takes effect after
    // 8, which is why 8 still appears; a stop at 84 comes too late to give the image up, and it
    // runs on to 100.
    std::vector<int> first_image_events;
    const char* first_image_status;
  } cases[] = {
      {-1, {}, "pending"},
      {4, {4, 8, 0}, "pending"},
      {22, {4, 8, 22, 0}, "pending"},
      {36, {4, 8, 22, 36, 0}, "pending"},
      {84, {4, 8, 22, 36, 84, 92, 100}, "done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("stop at " + std::to_string(c.stop_at));
    events_.clear();
    const auto out = dir_ / ("out" + std::to_string(c.stop_at));
    // A stop request cannot be withdrawn, so each case needs a source of its own.
    std::stop_source stop;
    if (c.stop_at < 0) stop.request_stop();
    auto results = run({images, {"jpg", 60}, std::nullopt, out.string(), false, "original", "", "job"},
                       stop.get_token(), [&](const ProgressPayload& payload) {
                         // Called while the event is being sent, so the stop is requested before
                         // the image's next event. For the case of -1 nothing matches, as progress
                         // is unsigned.
                         if (payload.progress == c.stop_at) stop.request_stop();
                       });
    ASSERT_TRUE(results) << results.error();
    ASSERT_EQ(results->size(), images.size());
    EXPECT_EQ((*results)[0].status, c.first_image_status);
    EXPECT_EQ(progress_of(images[0].id), c.first_image_events);
    for (std::size_t i = 1; i < images.size(); ++i) {
      EXPECT_EQ((*results)[i].id, images[i].id);
      EXPECT_EQ((*results)[i].status, "pending");
      EXPECT_EQ((*results)[i].progress, 0);
      EXPECT_TRUE(progress_of(images[i].id).empty()) << "an image that never started sends no event";
    }
    const bool written = std::string(c.first_image_status) == "done";
    // The output folder exists in every case, or listing it would throw. It holds one file when
    // the first image was finished and none otherwise, temporaries included.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), written ? 1 : 0);
  }
  // A stopped batch still logs its done line, and the count is of the images given, not of those
  // finished.
  EXPECT_NE(timing_lines().back().find("compress_batch:done job_id=job count=4"), std::string::npos);
}

// Each image's row under a size limit: what was written, and what the row says about it.
TEST_F(BatchTest, SizeLimitRowsSayHowEachImageMetTheLimit) {
  auto encode = [](const compressor::DecodedImage& image, const char* format, std::uint8_t quality) {
    return *compressor::compress_with_context(image, format, CompressSettings{format, quality}, false);
  };
  const auto photo = encode(quenbly::testing::photo_like(800, 600), "jpg", 92);
  // Its case asks for quality 90, well above this 40, so encoding again would grow the file and
  // the source is kept.
  const auto low_photo = encode(quenbly::testing::photo_like(800, 600), "jpg", 40);
  const auto shot = encode(quenbly::testing::screenshot_like(640, 400), "png", 100);
  const std::vector<std::uint8_t> heic = read_bytes(test::format_fixture("quadrants.heic"));
  struct Case {
    const char* name;
    const std::vector<std::uint8_t>& source;
    const char *source_format, *output_format;
    std::uint8_t quality;
    double limit;  // bytes, or a share of the source below 2
    bool allow_smaller;
    // "kept" means the source's bytes were used, "fits" that the encoded output is within the
    // limit, and "over" that it was written although still above it.
    const char* state;
    // Quality is absent when the source was kept, and for BMP, which has none to choose; a width
    // appears when the picture had to be made smaller.
    bool has_quality, shrunk;
  } cases[] = {
      {"already under, original format", photo, "jpg", "original", 75, 1.1, false, "kept", false, false},
      {"half the source", photo, "jpg", "jpg", 75, 0.5, false, "fits", true, false},
      {"same format would grow", low_photo, "jpg", "jpg", 90, 1.5, false, "kept", false, false},
      {"screenshot to a third", shot, "png", "original", 75, 0.34, false, "fits", true, false},
      {"far too small", photo, "jpg", "webp", 75, 3000, false, "over", true, false},
      {"far too small, may shrink", photo, "jpg", "jpg", 75, 3000, true, "fits", true, true},
      {"no quality, may shrink", shot, "png", "bmp", 75, 60000, true, "fits", false, true},
      // "original" writes a HEIC as JPEG, so one under the limit is encoded, not kept.
      {"HEIC already under, original format", heic, "heic", "original", 75, 1.9, false, "fits", true, false},
  };
  std::vector<ImageInfo> images;
  for (const auto& c : cases) {
    images = {add_image(dir_ / "src" / (std::string(c.name) + "." + c.source_format), c.source)};
    images[0].format = c.source_format;
    CompressSettings settings{c.output_format, c.quality};
    // 0.5 gives half the source's bytes, rounded down, and 3000 is taken as bytes directly. A
    // share of 1.1 puts the limit above the source, so that one already fits.
    settings.max_size = static_cast<std::uint64_t>(c.limit < 2 ? c.limit * double(c.source.size()) : c.limit);
    settings.allow_smaller_dimensions = c.allow_smaller;
    auto results = run({images, settings, std::nullopt, (dir_ / "out").string(), false, "original", "", "job"});
    ASSERT_TRUE(results) << results.error();
    const ProgressPayload& row = (*results)[0];
    SCOPED_TRACE(c.name);
    ASSERT_EQ(row.status, "done") << row.error.value_or("");
    ASSERT_TRUE(row.size_limit);
    EXPECT_EQ(row.size_limit->state, c.state);
    EXPECT_EQ(row.size_limit->limit, *settings.max_size);
    EXPECT_EQ(row.size_limit->quality.has_value(), c.has_quality);
    EXPECT_EQ(row.size_limit->width.has_value(), c.shrunk);
    EXPECT_EQ(row.compressed_size, std::filesystem::file_size(row.temp_path));
    const std::string state = row.size_limit->state;
    if (state == "over") {
      // An output over the limit is still written and its row is done, not an error; the quality
      // reported is then the lowest the search may use.
      EXPECT_GT(row.compressed_size, *settings.max_size);
      EXPECT_EQ(row.size_limit->quality, kDefaultMinQuality);
    } else {
      EXPECT_LE(row.compressed_size, *settings.max_size);
    }
    if (state == "kept") {
      EXPECT_EQ(read_bytes(row.temp_path), c.source);
    }
    if (c.shrunk) {
      EXPECT_LT(*row.size_limit->width, 800u);
    }
    // The row reaches the page with the outcome, and reads back the same.
    const auto again = ProgressPayload::from_json(Json(row.to_json()));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->size_limit->quality, row.size_limit->quality);
    EXPECT_EQ(again->size_limit->state, row.size_limit->state);
  }
}

}  // namespace
}  // namespace quenbly::jobs
