/*
 * Runs the built quenbly-cli program as a child process and judges it by what a user would see:
 * exit status, stdout, stderr and the files on disk. A test writes input images into a temporary
 * folder, passes an argument vector to run_cli, and matches the returned CliRun against exact
 * text, parsed JSON lines or file contents. The fixture points the XDG state and data folders at
 * temporary ones, and the child inherits that environment, so logs and Trash land where the tests
 * can inspect them. The signal test starts its child by hand, because run_cli returns after the
 * child has ended. Across the cases, status 0 means success, 1 means some item failed or there was
 * nothing to act on, and 2 means the command line was wrong.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "../support/skip_or_fail.hpp"
#include "compressor/decode/decode.hpp"
#include "compressor/decode/image_header.hpp"
#include "compressor/formats.hpp"
#include "core/json_fields.hpp"
#include "core/path_text.hpp"
#include "synthetic_images.hpp"
#include "test_support.hpp"

namespace quenbly {
namespace {

using quenbly::testing::make_jpeg;
using quenbly::testing::read_bytes;
using quenbly::testing::ScopedEnv;
using quenbly::testing::TempDir;
using quenbly::testing::write_bytes;

// Outcome of one finished child. The status stays -1 when the program could not be started or did
// not exit normally, a value no real exit code (0 to 255) can equal.
struct CliRun {
  int status = -1;
  std::string out, err;
  // Splits stdout at newlines. A final newline adds no empty entry, so "a\nb\n" gives two lines
  // and the tests can compare the size with the number of rows printed.
  std::vector<std::string> out_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

// Runs quenbly-cli with an argument vector; stdin is empty, stdout and stderr are pipes. When
// `unprivileged` is set and the tests run as root, the tool runs as the user nobody.
CliRun run_cli(std::vector<std::string> arguments, bool unprivileged = false) {
  // The program path goes in front as argv[0]. The spawn flags below ask for no PATH search, so
  // this is also the file that gets executed.
  arguments.insert(arguments.begin(), QUENBLY_CLI_PATH);
  std::vector<gchar*> argv;
  // These pointers refer to the buffers of the strings in arguments, so that vector must not be
  // changed or destroyed before the spawn call returns.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  gchar *out = nullptr, *err = nullptr;
  gint wait_status = 0;
  GError* error = nullptr;
  CliRun run;
  // Runs in the child between fork and exec. It captures nothing, which is what lets the lambda
  // convert to the plain function pointer GLib takes.
  const GSpawnChildSetupFunc drop_root = [](gpointer) {
    constexpr uid_t kNobody = 65534;
    // Order matters: the supplementary groups and the group id must go first, since after setuid
    // the process no longer has the right to change them. If a step fails the child ends with 127
    // instead of running the tool as root.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      ::_exit(127);
  };
  // The null working directory and null environment make the child inherit both from the test
  // process. That is how the variables set by the fixture reach the tool, and why a relative path
  // in the arguments refers to the tests' own working directory.
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, unprivileged ? drop_root : nullptr,
                    nullptr, &out, &err, &wait_status, &error)) {
    // Records the failure without stopping the test. The caller gets status -1 and empty streams,
    // so its own checks on the status fail as well.
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return run;
  }
  // WEXITSTATUS has a meaning only after a normal exit, so death by a signal is reported as -1.
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  // The buffers belong to the caller of g_spawn_sync. They are copied into the strings here before
  // being freed; the copy stops at the first zero byte, which is fine for text output.
  run.out = out;
  run.err = err;
  g_free(out);
  g_free(err);
  return run;
}

// GoogleTest builds a new fixture for each test, so no run, log or trashed file carries over from
// one test to the next.
class CliTest : public ::testing::Test {
 protected:
  // These must be declared before the two environment members, whose initialisers read their
  // paths. Members are destroyed in reverse, so the folders also outlive the variables that name
  // them.
  TempDir dir_, state_, data_;
  ScopedEnv state_home_{"XDG_STATE_HOME", state_.path().string()};
  ScopedEnv data_home_{"XDG_DATA_HOME", data_.path().string()};
};

// A mixed batch: two good photos, one damaged JPEG and one file that is no image. The run must
// carry on past the bad ones, count them separately and still exit with 1.
TEST_F(CliTest, CompressesRealPhotosWithJsonProgress) {
  const std::filesystem::path photos = std::filesystem::path(QUENBLY_SHARED_DIR) / "corpus/exif-orientation";
  if (!std::filesystem::exists(photos / "Landscape_0.jpg"))
    QUENBLY_SKIP_OR_FAIL("the shared corpus is not at " << photos);
  // Starts with the JPEG marker bytes but holds no picture, so it is taken up as an image and then
  // fails, unlike the text file below, which is skipped.
  write_bytes(dir_ / "in/broken.jpg", {0xFF, 0xD8, 0xFF, 0x00});
  write_bytes(dir_ / "in/notes/readme.txt", {'h', 'i'});
  const auto out = dir_ / "out";
  // Covers both ways of giving a value, "--quality=70" and "--format jpg", and a value that itself
  // begins with a dash: "-q70" must be read as the suffix, not as an option.
  CliRun run = run_cli({"compress", "--json", "--format", "jpg", "--quality=70", "--threads", "2", "--naming", "suffix",
                        "--suffix", "-q70", "--out", out.string(), (photos / "Landscape_0.jpg").string(),
                        (photos / "Portrait_0.jpg").string(), (dir_ / "in").string()});
  EXPECT_EQ(run.status, 1) << run.err;  // one image failed

  // Keyed by path because two worker threads may interleave their lines. Within one path the order
  // of arrival is kept, which is what the sequences below compare.
  std::map<std::string, std::vector<int>> progress;
  std::map<std::string, OrderedJson> finals;
  OrderedJson summary;
  for (const auto& line : run.out_lines()) {
    OrderedJson json = OrderedJson::parse(line);
    if (json["type"] == "summary") {
      summary = json;
      continue;
    }
    ASSERT_EQ(json["type"], "progress") << line;
    const std::string path = json["path"];
    progress[path].push_back(json["payload"]["progress"]);
    // Any status other than "compressing" ends an image, so this keeps the payload that carries
    // the result.
    if (json["payload"]["status"] != "compressing") finals[path] = json["payload"];
  }
  const std::string landscape = (photos / "Landscape_0.jpg").string(), broken = (dir_ / "in/broken.jpg").string();
  // The exact steps are part of the expected output. The broken file shares the first two, 4 and
  // 8, then jumps to 100, because a failed image must also report that it has finished.
  EXPECT_EQ(progress[landscape], (std::vector<int>{4, 8, 22, 36, 84, 92, 100}));
  EXPECT_EQ(progress[broken], (std::vector<int>{4, 8, 100}));
  EXPECT_EQ(finals[landscape]["status"], "done");
  EXPECT_EQ(finals[landscape]["temp_path"], (out / "Landscape_0-q70.jpg").string());
  EXPECT_EQ(finals[broken]["status"], "error");
  // Four files went in: 2 photos done, broken.jpg failed and readme.txt skipped.
  EXPECT_EQ(summary["done"], 2);
  EXPECT_EQ(summary["failed"], 1);
  EXPECT_EQ(summary["skipped"], 1);
  EXPECT_LT(summary["bytes_after"].get<std::uint64_t>(), summary["bytes_before"].get<std::uint64_t>());
  // The size reported in the JSON must be that of the file really written.
  EXPECT_EQ(std::filesystem::file_size(out / "Portrait_0-q70.jpg"),
            finals[(photos / "Portrait_0.jpg").string()]["compressed_size"].get<std::uint64_t>());
  EXPECT_TRUE(std::filesystem::exists(state_ / "app.quenbly.desktop/logs/timing.log"));
}

// The batch takes the largest image up first; the command line must give it the dimensions from
// the headers, or a small file holding many pixels would be taken up last.
TEST_F(CliTest, TakesTheImageWithMostPixelsUpFirst) {
  // 64 x 48 is 3,072 pixels and 640 x 480 is 307,200, yet noise at quality 100 makes the first
  // file the larger one in bytes.
  write_bytes(dir_ / "noisy.jpg", make_jpeg(64, 48, 100, true));
  write_bytes(dir_ / "plain.jpg", make_jpeg(640, 480, 20, false));
  // Guards the premise: if the file with more pixels were also the larger file, ordering by file
  // size would pass this test too.
  ASSERT_GT(std::filesystem::file_size(dir_ / "noisy.jpg"), std::filesystem::file_size(dir_ / "plain.jpg"));
  // With one thread the first line printed belongs to the first image taken up. The noisy file is
  // named first, so keeping the order of the arguments would fail as well.
  CliRun run = run_cli({"compress", "--json", "--threads", "1", "--out", (dir_ / "out").string(),
                        (dir_ / "noisy.jpg").string(), (dir_ / "plain.jpg").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  const auto lines = run.out_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(OrderedJson::parse(lines.front())["path"], (dir_ / "plain.jpg").string());
}

// Stdout is a pipe here, so the tool prints one plain row per image and a summary, which can be
// compared as text.
TEST_F(CliTest, LinesWithoutATerminalAndOverwriteWithYes) {
  const auto photo = make_jpeg(80, 60, 100, true);
  write_bytes(dir_ / "a.jpg", photo);
  write_bytes(dir_ / "b.jpeg", photo);
  CliRun run = run_cli({"compress", "--overwrite", "--yes", "--quality", "50", dir_.path().string()});
  EXPECT_EQ(run.status, 0) << run.err;
  const auto lines = run.out_lines();
  // Two image rows and the summary.
  ASSERT_EQ(lines.size(), 3u) << run.out;
  const std::string a = (dir_ / "a.jpg").string();
  // The two images may finish in either order, so the row for a.jpg can be the first or the
  // second. Source and output are the same path because the format does not change.
  EXPECT_TRUE(lines[0].starts_with("done   " + a + " -> " + a) || lines[1].starts_with("done   " + a + " -> " + a))
      << run.out;
  EXPECT_TRUE(lines[2].starts_with("2 done, 0 failed;")) << lines[2];
  EXPECT_LT(std::filesystem::file_size(dir_ / "b.jpeg"), photo.size());
}

// "tif" names the same format as "tiff": under either, a TIFF that would not shrink keeps its
// own bytes (an encode of the same picture is no smaller than the file itself).
TEST_F(CliTest, TifAndTiffBothKeepATiffThatWouldNotShrink) {
  const auto image = quenbly::testing::photo_like(64, 48);
  // The input comes from the project's own encoder, with the same format and quality settings for
  // both rounds of the loop. The result is dereferenced unchecked, so the encode has to succeed.
  const auto scan = *compressor::compress_with_context(image, "png", CompressSettings{"tiff", 80}, false);
  write_bytes(dir_ / "scan.tif", scan);
  for (const std::string format : {"tif", "tiff"}) {
    const auto out = dir_ / ("out-" + format);
    CliRun run = run_cli({"compress", "--format", format, "--out", out.string(), (dir_ / "scan.tif").string()});
    ASSERT_EQ(run.status, 0) << format << ": " << run.err;
    // The output is named scan.tiff under both spellings although the source is scan.tif. Equal
    // bytes prove that the file was copied rather than encoded again.
    EXPECT_EQ(read_bytes(out / "scan.tiff"), scan) << format;
  }
}

// Overwriting with another format: each output takes the format's extension (numbered when the
// name is taken), the originals go to the Trash, or are deleted with --no-trash.
TEST_F(CliTest, OverwriteWithAnotherFormatRenamesAndTrashes) {
  const auto photo = make_jpeg(80, 60, 100, true);
  for (const char* name : {"a.jpg", "b.jpeg", "c.jpg"}) write_bytes(dir_ / name, photo);
  // A one-byte file that already holds the name a.webp. The output of a.jpg must step aside to "a
  // (2).webp", and this byte is checked afterwards to show that nothing wrote over it.
  write_bytes(dir_ / "a.webp", {7});
  const std::string a = (dir_ / "a.jpg").string(), b = (dir_ / "b.jpeg").string();
  CliRun run = run_cli({"compress", "--overwrite", "--yes", "--format", "webp", a, b});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(a + " -> " + (dir_ / "a (2).webp").string()), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(b + " -> " + (dir_ / "b.webp").string()), std::string::npos) << run.out;
  EXPECT_FALSE(std::filesystem::exists(a) || std::filesystem::exists(b));
  EXPECT_EQ(read_bytes(dir_ / "a.webp"), std::vector<std::uint8_t>{7});
  for (const char* name : {"a (2).webp", "b.webp"}) EXPECT_TRUE(compressor::decode_image(dir_ / name)) << name;
  for (const char* name : {"a.jpg", "b.jpeg"}) {
    // The Trash keeps the content under files/ and a matching .trashinfo record under info/, as
    // the freedesktop layout does. It lies under data_ because the fixture sets XDG_DATA_HOME.
    EXPECT_EQ(read_bytes(data_ / "Trash/files" / name), photo) << name;
    EXPECT_TRUE(std::filesystem::exists(data_ / "Trash/info" / (std::string(name) + ".trashinfo"))) << name;
  }

  // c.jpg was not named in the first run, so it is still there for this one. With --no-trash it
  // must vanish without a copy in the Trash.
  CliRun deleting =
      run_cli({"compress", "--overwrite", "--yes", "--no-trash", "--format", "webp", (dir_ / "c.jpg").string()});
  EXPECT_EQ(deleting.status, 0) << deleting.err;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "c.jpg"));
  EXPECT_TRUE(compressor::decode_image(dir_ / "c.webp"));
  EXPECT_FALSE(std::filesystem::exists(data_ / "Trash/files/c.jpg"));
}

// Undo in a later process: byte-identical originals back from the Trash, the outputs of a
// format change removed, and nothing left to undo after.
TEST_F(CliTest, UndoPutsBackTheOriginalsOfAnOverwrite) {
  // Different seeds give different pictures, so putting one original back under the other's name
  // would be noticed.
  const auto a = make_jpeg(80, 60, 100, true, 1), b = make_jpeg(80, 60, 100, true, 2);
  write_bytes(dir_ / "in/a.jpg", a);
  write_bytes(dir_ / "in/b.jpg", b);
  // Two separate runs, each with its own entry to undo: the first keeps the format and the name,
  // the second leaves b.png in place of b.jpg.
  ASSERT_EQ(run_cli({"compress", "--overwrite", "--yes", "--quality", "40", (dir_ / "in/a.jpg").string()}).status, 0);
  ASSERT_EQ(run_cli({"compress", "--overwrite", "--yes", "--format", "png", (dir_ / "in/b.jpg").string()}).status, 0);
  ASSERT_TRUE(std::filesystem::exists(dir_ / "in/b.png"));
  // Without this, a run that had left a.jpg alone would make the later check of the restored bytes
  // meaningless.
  ASSERT_NE(read_bytes(dir_ / "in/a.jpg"), a);

  CliRun list = run_cli({"undo", "--list"});
  EXPECT_EQ(list.status, 0) << list.err;
  ASSERT_EQ(list.out_lines().size(), 2u) << list.out;
  // A row holds the local form of a date and time, an id starting with "cli-" and the number of
  // files, separated by two spaces.
  EXPECT_TRUE(
      std::regex_search(list.out_lines()[0], std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  cli-\S+  1 file$)")))
      << list.out;

  CliRun second = run_cli({"undo"});  // the newest run first: b.png back to b.jpg
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find(": 1 original(s) put back, 1 output(s) removed, 0 file(s) left"), std::string::npos)
      << second.out;
  EXPECT_EQ(read_bytes(dir_ / "in/b.jpg"), b);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "in/b.png"));
  // The newest run is already undone, so a plain undo now moves on to the older one.
  CliRun first = run_cli({"undo"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(read_bytes(dir_ / "in/a.jpg"), a);
  // Restoring takes the files out of the Trash, and their info records have to go with them.
  EXPECT_TRUE(std::filesystem::is_empty(data_ / "Trash/files"));
  EXPECT_TRUE(std::filesystem::is_empty(data_ / "Trash/info"));
  // An undone run stays in the list with a mark; it is no longer a candidate for undo.
  EXPECT_NE(run_cli({"undo", "--list"}).out.find("(undone)"), std::string::npos);

  // Both runs are used up. The command line itself is valid, so the status is 1, not the 2 of a
  // usage error.
  CliRun nothing = run_cli({"undo"});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(nothing.err, "quenbly-cli undo: There is no run to undo\n");
}

// Undo of a save-as run removes exactly its outputs; a file changed since, a file the run
// replaced and an original that was deleted rather than trashed are left and named.
TEST_F(CliTest, UndoLeavesAloneWhatItCannotTakeBack) {
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) write_bytes(dir_ / "in" / name, make_jpeg(64, 48, 100, true));
  // Occupies the name that in/c.jpg will be written to, so the run replaces this file without
  // keeping its content.
  write_bytes(dir_ / "out/c.jpg", {5});
  write_bytes(dir_ / "out/unrelated.txt", {6});
  ASSERT_EQ(run_cli({"compress", "--out", (dir_ / "out").string(), (dir_ / "in").string()}).status, 0);
  write_bytes(dir_ / "out/b.jpg", {7});  // edited after the run
  CliRun undo = run_cli({"undo"});
  // Files left in place do not make the undo fail; they are reported on stderr with a reason.
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out/a.jpg"));
  EXPECT_EQ(read_bytes(dir_ / "out/b.jpg"), std::vector<std::uint8_t>{7});
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out/c.jpg"));
  EXPECT_EQ(read_bytes(dir_ / "out/unrelated.txt"), std::vector<std::uint8_t>{6});
  EXPECT_NE(undo.err.find("left " + (dir_ / "out/b.jpg").string() + ": changed since the run\n"), std::string::npos)
      << undo.err;
  EXPECT_NE(
      undo.err.find("left " + (dir_ / "out/c.jpg").string() + ": it replaced an earlier file that was not kept\n"),
      std::string::npos)
      << undo.err;
  // One output removed (a.jpg) and two left (b.jpg and c.jpg). No originals come back, because a
  // run with --out never moved any.
  EXPECT_NE(undo.out.find("0 original(s) put back, 1 output(s) removed, 2 file(s) left"), std::string::npos)
      << undo.out;

  ASSERT_EQ(
      run_cli({"compress", "--overwrite", "--yes", "--no-trash", "--format", "webp", (dir_ / "in/a.jpg").string()})
          .status,
      0);
  // Undoes the run just made. Its output must stay: in/a.jpg was deleted for good, so removing
  // in/a.webp as well would leave nothing of that overwrite.
  CliRun deleted = run_cli({"undo"});
  EXPECT_TRUE(std::filesystem::exists(dir_ / "in/a.webp"));
  EXPECT_NE(
      deleted.err.find("left " + (dir_ / "in/a.webp").string() + ": its original was deleted, not put in the Trash\n"),
      std::string::npos)
      << deleted.err;
}

// Bad command lines must be refused before any work starts: status 2, a short message on stderr,
// the input untouched and no output folder made.
TEST_F(CliTest, UsageErrorsAreOneLineOnStderr) {
  const auto photo = make_jpeg(8, 8, 90, false);
  write_bytes(dir_ / "a.jpg", photo);
  const std::string file = (dir_ / "a.jpg").string();
  // The message is a part of the expected text, looked up anywhere in stderr, so a row may give
  // just the opening words.
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"compress", file}, "say where the outputs go: --out DIR or --overwrite"},
      {{"compress", "--out", "x", "--overwrite", file}, "--out and --overwrite exclude each other"},
      {{"compress", "--quality", "0", "--out", "x", file}, "--quality must be a whole number from 1 to 100, not '0'"},
      {{"compress", "--format", "gif", "--out", "x", file}, "--format must be one of"},
      {{"compress", "--resize", "scale:2", "--out", "x", file}, "--resize scale must be below 1"},
      {{"compress", "--resize", "diagonal:5", "--out", "x", file}, "--resize takes MODE:VALUE"},
      {{"compress", "--threads", "-1", "--out", "x", file}, "--threads must be a whole number of at least 1"},
      {{"compress", "--bogus", "--out", "x", file}, "unknown option --bogus"},
      {{"compress", "--max-size", "150x", "--out", "x", file}, "--max-size takes a size such as 150k"},
      {{"compress", "--max-size", "0k", "--out", "x", file}, "--max-size takes a size"},
      {{"compress", "--max-size", "2k", "--min-quality", "101", "--out", "x", file}, "--min-quality must be"},
      {{"compress", "--allow-over", "--out", "x", file}, "need --max-size"},
      {{"compress", "--no-trash", "--out", "x", file}, "--no-trash needs --overwrite"},
  };
  for (const auto& c : cases) {
    CliRun run = run_cli(c.arguments);
    // Each row has at least two arguments, so index 1 exists and can label a failure.
    EXPECT_EQ(run.status, 2) << c.arguments[1];
    EXPECT_TRUE(run.err.starts_with("quenbly-cli compress: ")) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  // One row passes --overwrite, so the input is checked too. The "x" is relative to the working
  // directory that the child shares with the tests.
  EXPECT_EQ(read_bytes(file), photo);
  EXPECT_FALSE(std::filesystem::exists("x"));
  // Mistakes in the command word itself. Here the first line of stderr must match in full, and the
  // usage text has to be present as well.
  struct Misuse {
    std::vector<std::string> arguments;
    const char* first_line;
  } misuses[] = {
      {{"frobnicate"}, "quenbly-cli: unknown command 'frobnicate'"},
      {{"frob\x1b[2Jnicate", "x"}, "quenbly-cli: unknown command 'frob\\x1b[2Jnicate'"},
      {{"settings", "where"}, "quenbly-cli: wrong arguments for 'settings'"},
      {{"invoke"}, "quenbly-cli: wrong arguments for 'invoke'"},
      {{}, "usage: quenbly-cli COMMAND ..."},
  };
  for (const auto& m : misuses) {
    // The row with the escape character shows that a name echoed back is printed as the visible
    // text \x1b, so it cannot clear the terminal. With no arguments at all, the usage line is
    // itself the first line.
    CliRun run = run_cli(m.arguments);
    EXPECT_EQ(run.status, 2) << m.first_line;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), m.first_line);
    EXPECT_NE(run.err.find("usage: quenbly-cli COMMAND"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // Help that was asked for is a normal result: it goes to stdout with status 0, whereas usage
  // after a mistake goes to stderr with 2.
  CliRun help = run_cli({"compress", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--resize MODE:VALUE"), std::string::npos);
  EXPECT_NE(help.out.find("AVIF"), std::string::npos);
}

// A size limit per run: the row says what each image got; an image that cannot fit is counted
// apart and fails the run unless --allow-over.
TEST_F(CliTest, SizeLimitRowsAndExitStatus) {
  const auto photo = *compressor::compress_with_context(quenbly::testing::photo_like(800, 600), "jpg",
                                                        CompressSettings{"jpg", 92}, false);
  const std::string file = (dir_ / "in/photo.jpg").string();
  write_bytes(file, photo);
  // Both out and err are fragments to be found in the respective stream, next to the exit status
  // expected for the options.
  struct Case {
    std::vector<std::string> options;
    int status;
    const char *out, *err;
  } cases[] = {
      {{"--max-size", "2M"}, 0, "kept: already under 2.00 MB", ""},
      {{"--max-size", "60k", "--format", "jpg"}, 0, ", quality ", ""},
      {{"--max-size", "2k", "--format", "webp"},
       1,
       "0 done, 1 over the size limit, 0 failed",
       "could not reach 2.00 kB: "},
      {{"--max-size", "2k", "--format", "webp", "--allow-over"}, 0, "1 over the size limit", "at quality 30"},
      {{"--max-size", "2k", "--format", "webp", "--min-quality", "10", "--allow-over"}, 0, "", "at quality 10"},
      {{"--max-size", "9k", "--format", "jpg", "--allow-smaller"}, 0, "1 done, 0 failed", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"compress", "--out", (dir_ / "out").string()};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(file);
    CliRun run = run_cli(arguments);
    // Labels failures with the limit and, if there is one, the value of the second option: "2M "
    // for the first row and "60k jpg" for the second.
    SCOPED_TRACE(c.options[1] + " " + (c.options.size() > 3 ? c.options[3] : ""));
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
  CliRun json = run_cli(
      {"compress", "--json", "--max-size", "1.5k", "--format", "avif", "--out", (dir_ / "json").string(), file});
  EXPECT_EQ(json.status, 1);
  const auto lines = json.out_lines();
  ASSERT_FALSE(lines.empty());
  const Json summary = Json::parse(lines.back());
  // In the JSON summary the image counts as done and as over the limit, while the text row for
  // webp above reads "0 done, 1 over the size limit".
  EXPECT_EQ(summary["over_limit"], 1);
  EXPECT_EQ(summary["done"], 1);
  // The summary is the last line, so with a single image the line before it is that image's final
  // record.
  const Json row = Json::parse(lines[lines.size() - 2]);
  EXPECT_EQ(row["payload"]["size_limit"]["state"], "over");
  // Sizes are decimal: 1.5k is 1500 bytes, not 1536.
  EXPECT_EQ(row["payload"]["size_limit"]["limit"], 1500);
}

// One path that cannot be used fails alone; names that are not UTF-8 get outputs of their own;
// control characters in names reach the terminal escaped; --json still reports failures on stderr.
TEST_F(CliTest, EachPathSucceedsOrFailsOnItsOwn) {
  std::filesystem::create_directory(dir_ / "in");
  // The bytes e9 and e8 on their own are not valid UTF-8. Replacing them with a placeholder would
  // give both files the same name, and one output could then overwrite the other.
  write_bytes(dir_ / "in/caf\xe9.jpg", make_jpeg(40, 30, 95, true));
  write_bytes(dir_ / "in/caf\xe8.jpg", make_jpeg(40, 30, 95, true));
  write_bytes(dir_ / "in/red\x1b[31m.jpg", make_jpeg(40, 30, 95, true));
  const std::string missing = (dir_ / "missing.jpg").string(), in = (dir_ / "in").string();
  // Number 2 is ENOENT. The same text is expected in both runs, since --json does not change what
  // stderr says.
  const std::string missing_failure = "failed " + missing + ": No such file or directory (os error 2)\n";

  // The missing path comes first here and last in the JSON run, so a failure at either end must
  // not stop the folder from being compressed.
  CliRun lines = run_cli({"compress", "--out", (dir_ / "out").string(), missing, in});
  EXPECT_EQ(lines.status, 1) << lines.err;
  EXPECT_NE(lines.err.find(missing_failure), std::string::npos) << lines.err;
  EXPECT_EQ(lines.out.find('\x1b'), std::string::npos) << lines.out;
  EXPECT_NE(lines.out.find("red\\x1b[31m.jpg -> "), std::string::npos) << lines.out;
  EXPECT_NE(lines.out.find("caf\\xe9.jpg -> "), std::string::npos) << lines.out;
  EXPECT_NE(lines.out.find("3 done, 1 failed;"), std::string::npos) << lines.out;
  // Output names keep the bytes that are not UTF-8, but the escape character and the bracket after
  // it each become an underscore: "red", ESC, "[31m" turns into "red__31m".
  for (const char* output : {"caf\xe9.jpg", "caf\xe8.jpg", "red__31m.jpg"})
    EXPECT_TRUE(std::filesystem::exists(dir_ / "out" / output)) << output;

  CliRun json = run_cli({"compress", "--json", "--out", (dir_ / "json").string(), in, missing});
  EXPECT_EQ(json.status, 1) << json.err;
  EXPECT_NE(json.err.find(missing_failure), std::string::npos) << json.err;
  // A set, because an image reports progress on several lines with the same path.
  std::set<std::string> paths;
  for (const auto& line : json.out_lines()) {
    const OrderedJson record = OrderedJson::parse(line);
    if (record["type"] == "unusable") {
      EXPECT_EQ(record["error"], "No such file or directory (os error 2)");
    }
    // JSON text has to be UTF-8, so raw bytes in a path are carried in an encoded form. Decoding
    // it must give back the exact name on disk, or a caller could not open the file.
    if (record.contains("path")) paths.insert(path_from_json_text(record["path"].get<std::string>()));
    if (record["type"] == "summary") {
      EXPECT_EQ(record["failed"], 1);
    }
  }
  // The missing path is in the set too: even an unusable argument gets a record on stdout.
  EXPECT_EQ(paths, (std::set<std::string>{missing, in + "/caf\xe9.jpg", in + "/caf\xe8.jpg", in + "/red\x1b[31m.jpg"}));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "json/caf\xe9.jpg"));

  write_bytes(dir_ / "empty\xff.png", {});
  CliRun info = run_cli({"info", in + "/caf\xe9.jpg", (dir_ / "empty\xff.png").string()});
  EXPECT_EQ(info.status, 1) << info.err;
  // The whole of stdout is parsed as one document, which works because the empty file gets no
  // record; a second record would make the parse fail.
  const OrderedJson record = OrderedJson::parse(info.out);
  EXPECT_EQ(path_from_json_text(record["path"].get<std::string>()), in + "/caf\xe9.jpg");
  // The name is for display and shows U+FFFD in place of the bad byte, while the path above stays
  // reversible.
  EXPECT_EQ(record["name"], "caf\ufffd.jpg");
  EXPECT_EQ(info.err, (dir_ / "empty\\xff.png").string() + ": not listed: The file is empty\n");
}

// A folder's images keep their sub-folders under --out, sources that share a name get numbered
// names in the order given, and a file given several times (by other spellings, or through its
// folder) is compressed once.
TEST_F(CliTest, EveryImageGetsAnOutputOfItsOwnAndEveryFileIsTakenOnce) {
  namespace fs = std::filesystem;
  for (const char* folder : {"trip/day1", "trip/day2", "x", "y"}) fs::create_directories(dir_ / folder);
  for (const char* file : {"trip/day1/a.jpg", "trip/day2/a.jpg", "trip/b.jpg", "x/pic.jpg"})
    write_bytes(dir_ / file, make_jpeg(40, 30, 95, true));
  // Portrait instead of landscape, so the width of an output tells which pic it was made from.
  write_bytes(dir_ / "y/pic.jpeg", make_jpeg(30, 40, 95, true));
  const auto out = dir_ / "out";
  // Six further mentions boil down to five files: three under trip, x/pic.jpg and y/pic.jpeg. The
  // spelling with "/./", the folder x and the final repeat all lead to x/pic.jpg again.
  CliRun run = run_cli({"compress", "--format", "webp", "--out", out.string(), (dir_ / "trip").string(),
                        (dir_ / "x/pic.jpg").string(), (dir_ / "y/pic.jpeg").string(), (dir_ / "x/./pic.jpg").string(),
                        (dir_ / "x").string(), (dir_ / "x/pic.jpg").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("5 done, 0 failed;"), std::string::npos) << run.out;
  std::set<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(out))
    if (entry.is_regular_file()) written.insert(entry.path().lexically_relative(out).string());
  // Sub-folders are kept relative to the folder given, so trip itself is not part of the names.
  // Both pic sources turn into pic.webp, and the later one is numbered.
  EXPECT_EQ(written, (std::set<std::string>{"day1/a.webp", "day2/a.webp", "b.webp", "pic.webp", "pic (2).webp"}));
  EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
  // The first given keeps the plain name: the output of x/pic.jpg is the wider one.
  EXPECT_EQ(compressor::read_image_dimensions(out / "pic.webp")->width, 40u);
}

// Folders the user cannot read and an output folder that refuses files are named in the
// messages (as root, the tool runs as an unprivileged user, for whom permissions apply).
TEST_F(CliTest, UnreadableFoldersAndAReadOnlyOutputFolderAreNamed) {
  namespace fs = std::filesystem;
  // The tool may run as another user, who must be able to pass through the temporary folder to
  // reach anything in it.
  fs::permissions(dir_.path(), fs::perms::all);
  fs::create_directories(dir_ / "in/locked");
  write_bytes(dir_ / "in/locked/hidden.jpg", make_jpeg(8, 8, 90, false));
  write_bytes(dir_ / "in/open.jpg", make_jpeg(8, 8, 90, false));
  fs::create_directory(dir_ / "read-only");
  // Done after hidden.jpg was written, since a locked folder would refuse the write when the tests
  // do not run as root.
  fs::permissions(dir_ / "in/locked", fs::perms::none);
  fs::permissions(dir_ / "read-only", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  CliRun run = run_cli({"compress", "--out", (dir_ / "read-only").string(), (dir_ / "in").string()}, true);
  // Gives the owner full access again before the checks, so that the temporary folder can be
  // cleaned up however they turn out.
  fs::permissions(dir_ / "in/locked", fs::perms::owner_all);
  fs::permissions(dir_ / "read-only", fs::perms::owner_all);

  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("failed " + (dir_ / "in/locked").string() + ": Permission denied (os error 13)\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("failed " + (dir_ / "in/open.jpg").string() + ": Cannot create files in " +
                         (dir_ / "read-only").string() + ": Permission denied (os error 13)\n"),
            std::string::npos)
      << run.err;
  // The locked folder counts as one failure and open.jpg as the other. The image inside the locked
  // folder is not counted, because it could not be seen.
  EXPECT_NE(run.out.find("0 done, 2 failed;"), std::string::npos) << run.out;
}

// The messages are compared in full, with the prefix and the newline, so nothing else may appear
// on stderr. The last row ends right after --provider and must be refused for its missing value.
TEST_F(CliTest, UploadUsageErrorsNameTheArgumentAndUploadNothing) {
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"upload", "--provider", "p", "--bogus", "a.jpg"}, "unknown option --bogus"},
      {{"upload", "a.jpg"}, "--provider is required"},
      {{"upload", "--provider", "p"}, "no file to upload"},
      {{"upload", "a.jpg", "--provider"}, "--provider needs a value"},
  };
  for (const auto& c : cases) {
    CliRun run = run_cli(c.arguments);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_EQ(run.err, std::string("quenbly-cli upload: ") + c.message + "\n");
  }
}

TEST_F(CliTest, InvokeListsEveryCommandAndWindowRequestsSayTheyNeedTheWindow) {
  CliRun list = run_cli({"invoke", "--list"});
  ASSERT_EQ(list.status, 0) << list.err;
  // Entries ending in a newline also pin down the end of the row, including the note about the
  // window or its absence; the first one checks just the start of a long signature.
  for (const char* line :
       {"compress_batch(images: ImageInfo[], settings: CompressSettings,", "load_images(paths: string[])\n",
        "shell:choose_directory(title?: string, startIn?: string, acceptLabel?: string, cancelLabel?: string)  "
        "[needs the desktop window]\n",
        "shell:updater_check()  [needs the desktop window]\n"})
    EXPECT_NE(list.out.find(line), std::string::npos) << line << " not in\n" << list.out;

  CliRun json = run_cli({"invoke", "--list", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const OrderedJson contract = OrderedJson::parse(json.out);
  // The text list has one row per command, so equal counts show that both forms list the same
  // number of commands.
  EXPECT_EQ(contract["commands"].size(), list.out_lines().size());
  EXPECT_EQ(contract["commands"][0]["arguments"].is_array(), true);

  // The command is known and its arguments are well formed, so this is a failure to carry it out,
  // with status 1, and not a usage error.
  CliRun headless = run_cli({"invoke", "shell:choose_directory", "{}"});
  EXPECT_EQ(headless.status, 1);
  EXPECT_EQ(headless.err, "command shell:choose_directory needs the desktop window\n");
}

// One bad file among good ones: the good one is still listed on stdout, the bad one is named on
// stderr with its reason, and the status is 1.
TEST_F(CliTest, InfoPrintsTheListedRecordsAndNamesTheRestWithTheirReason) {
  write_bytes(dir_ / "a.jpg", make_jpeg(40, 20, 90, false));
  // The first four bytes of the PNG signature, cut off before it is complete.
  write_bytes(dir_ / "broken.png", {0x89, 'P', 'N', 'G'});
  const std::string listed = (dir_ / "a.jpg").string(), broken = (dir_ / "broken.png").string();
  CliRun run = run_cli({"info", listed, broken});
  EXPECT_EQ(run.status, 1);
  ASSERT_EQ(run.out_lines().size(), 1u) << run.out;
  const OrderedJson record = OrderedJson::parse(run.out_lines()[0]);
  EXPECT_EQ(record["path"], listed);
  EXPECT_EQ(record["format"], "jpg");
  EXPECT_EQ(record["width"], 40);
  EXPECT_EQ(record["height"], 20);
  // Previews are left out unless --thumbnails asks for them, as the second run does.
  EXPECT_FALSE(record.contains("thumbnail"));
  EXPECT_EQ(run.err, broken + ": not listed: Unexpected end of PNG data\n");

  CliRun with_previews = run_cli({"info", "--thumbnails", listed});
  EXPECT_EQ(with_previews.status, 0) << with_previews.err;
  EXPECT_TRUE(
      OrderedJson::parse(with_previews.out)["thumbnail"].get<std::string>().starts_with("data:image/png;base64,"));
}

// Ctrl-C or SIGTERM in the middle of an overwrite batch: each original is either untouched or
// wholly replaced by a good JPEG, no temporary file is left, and the summary still comes.
TEST_F(CliTest, ASignalStopsAnOverwriteBatchCleanly) {
  // Enough work for two threads that images should still be waiting when the signal arrives after
  // the first finished row.
  constexpr int kImages = 40;
  std::map<std::string, std::vector<std::uint8_t>> originals;
  for (int i = 0; i < kImages; ++i)
    originals["photo-" + std::to_string(i) + ".jpg"] = make_jpeg(320, 240, 100, true, i);
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
    // Writes the whole set again, so the second round starts from originals and not from what the
    // first round replaced.
    for (const auto& [name, bytes] : originals) write_bytes(dir_ / name, bytes);
    std::vector<std::string> arguments = {QUENBLY_CLI_PATH, "compress", "--overwrite",       "--yes", "--threads", "2",
                                          "--quality",      "50",       dir_.path().string()};
    std::vector<gchar*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    GPid pid = 0;
    gint out_fd = -1;
    GError* error = nullptr;
    // The child must not be reaped by GLib, because waitpid below needs its exit status. Stdout is
    // the one stream read here, so stderr is discarded.
    ASSERT_TRUE(g_spawn_async_with_pipes(
        nullptr, argv.data(), nullptr,
        GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
        nullptr, &pid, nullptr, &out_fd, nullptr, &error))
        << error->message;
    // The signal comes once the first image has been written.
    std::string out;
    bool signalled = false;
    char buffer[4096];
    // Reading goes on after the signal until the child closes its end. That collects the summary
    // and keeps the child from blocking on a full pipe.
    for (ssize_t n; (n = ::read(out_fd, buffer, sizeof buffer)) > 0;) {
      out.append(buffer, static_cast<std::size_t>(n));
      // Searches all the text so far and not just the newest piece, since a row can be split
      // between two reads. The flag makes sure the signal is sent once.
      if (!signalled && out.find("done   ") != std::string::npos) {
        ::kill(pid, signal);
        signalled = true;
      }
    }
    ::close(out_fd);
    int wait_status = 0;
    ::waitpid(pid, &wait_status, 0);
    g_spawn_close_pid(pid);
    ASSERT_TRUE(signalled) << out;
    ASSERT_TRUE(WIFEXITED(wait_status));
    // The tool must catch the signal and exit by itself with the shell's convention: 130 for
    // SIGINT (2) and 143 for SIGTERM (15).
    EXPECT_EQ(WEXITSTATUS(wait_status), 128 + signal);

    std::size_t replaced = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      // Overwriting keeps the names, so any name outside the original set is something the run
      // failed to tidy up.
      ASSERT_TRUE(originals.contains(name)) << "left behind: " << name;
      const auto bytes = read_bytes(entry.path());
      // Identical bytes mean the image was not touched. Everything else has to be a complete
      // picture of the right width and smaller than its original.
      if (bytes == originals[name]) continue;
      ++replaced;
      auto decoded = compressor::decode_image(entry.path());
      ASSERT_TRUE(decoded) << name << ": " << decoded.error();
      EXPECT_EQ(decoded->width, 320u);
      EXPECT_LT(bytes.size(), originals[name].size());
    }
    std::smatch summary;
    ASSERT_TRUE(std::regex_search(out, summary, std::regex(R"((\d+) done, 0 failed, (\d+) stopped;)"))) << out;
    // The summary must agree with the disk: as many images done as files found changed.
    EXPECT_EQ(std::stoul(summary[1]), replaced);
    // At least one image must have been stopped, otherwise the batch had simply run to its end and
    // the signal was not put to the test.
    EXPECT_GT(std::stoul(summary[2]), 0u);
    // Done and stopped together account for the whole batch, for example 3 done and 37 stopped.
    EXPECT_EQ(std::stoul(summary[1]) + std::stoul(summary[2]), std::size_t(kImages));
  }
}

}  // namespace
}  // namespace quenbly
