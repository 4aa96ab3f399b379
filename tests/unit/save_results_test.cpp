/*
 * Checks how finished outputs are copied to their destination, either into a chosen folder under
 * names taken from the originals or over the originals themselves. Each test writes real files
 * into a temporary folder, describes them as results and registers every output with its source in
 * a ProducedOutputs before calling save_results. The returned paths or error text are then
 * compared with what is on disk.
 */
#include <gtest/gtest.h>

#include "core/file_io.hpp"
#include "jobs/save_results.hpp"
#include "test_support.hpp"

namespace quenbly::jobs {
namespace {

using quenbly::testing::read_bytes;
using quenbly::testing::TempDir;
using quenbly::testing::write_bytes;

// The size falls back to 0 for a missing file, because file_size would throw; this lets a test
// describe an output that has vanished.
CompressResult result_for(const std::filesystem::path& path) {
  return CompressResult{"id", std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0, 0.5, path.string()};
}

// As a batch of this process would have recorded them.
void record(ProducedOutputs& produced, const std::vector<std::pair<std::filesystem::path, std::string>>& outputs) {
  for (const auto& [output, source] : outputs) produced.record(output.string(), source);
}

TEST(SaveResultsTest, SaveAsSkipsVanishedOutputsAndNamesByTheOriginal) {
  TempDir dir;
  write_bytes(dir / "tmp/one.webp", {1, 1});
  write_bytes(dir / "tmp/three.jpg", {3, 3, 3});
  // two.png is never written, so three results lead to two saved paths.
  const std::vector<CompressResult> results = {result_for(dir / "tmp/one.webp"), result_for(dir / "tmp/two.png"),
                                               result_for(dir / "tmp/three.jpg")};
  const auto out = dir / "saved/here";
  ProducedOutputs produced;
  record(produced, {{dir / "tmp/one.webp", "/in/My Photo.png"},
                    {dir / "tmp/two.png", "/in/b.png"},
                    {dir / "tmp/three.jpg", "/in/c d.jpeg"}});
  auto saved = save_results(results, out.string(), false, {"/in/My Photo.png", "/in/b.png", "/in/c d.jpeg"}, produced);
  ASSERT_TRUE(saved) << saved.error();
  // The stem comes from the original, with spaces turned into underscores, and the extension from
  // the output: "c d.jpeg" with three.jpg gives c_d.jpg.
  EXPECT_EQ(*saved, (std::vector<std::string>{(out / "My_Photo.webp").string(), (out / "c_d.jpg").string()}));
  EXPECT_EQ(read_bytes(out / "My_Photo.webp"), (std::vector<std::uint8_t>{1, 1}));
  EXPECT_TRUE(std::filesystem::exists(dir / "tmp/one.webp"));  // sources stay

  // More results than original paths: each extra is called "compressed" and replaces the last.
  auto extra = save_results(results, out.string(), false, {}, produced);
  ASSERT_TRUE(extra);
  EXPECT_EQ(*extra, (std::vector<std::string>{(out / "compressed.webp").string(), (out / "compressed.jpg").string()}));
}

TEST(SaveResultsTest, OverwriteCopiesOverTheOriginalsAndStopsAtTheFirstFailure) {
  TempDir dir;
  write_bytes(dir / "tmp/a.jpg", {9, 9});
  write_bytes(dir / "tmp/x.jpg", {8});
  write_bytes(dir / "orig/a.jpg", {1, 2, 3, 4});
  const std::vector<CompressResult> results = {result_for(dir / "tmp/a.jpg"), result_for(dir / "tmp/x.jpg")};
  ProducedOutputs produced;
  record(produced,
         {{dir / "tmp/a.jpg", (dir / "orig/a.jpg").string()}, {dir / "tmp/x.jpg", (dir / "missing/x.jpg").string()}});
  auto saved =
      save_results(results, "", true, {(dir / "orig/a.jpg").string(), (dir / "missing/x.jpg").string()}, produced);
  ASSERT_FALSE(saved);
  // The destination's parent folder does not exist, hence ENOENT. This result comes second, so the
  // first copy is already done when the call fails.
  EXPECT_EQ(saved.error(), "Cannot create " + (dir / "missing/x.jpg").string() + ": " + os_error_text(ENOENT));
  EXPECT_EQ(read_bytes(dir / "orig/a.jpg"), (std::vector<std::uint8_t>{9, 9}));  // the first copy stays
  // A single entry means that no temporary or backup file is left beside the overwritten original.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "orig"), {}), 1);
}

}  // namespace
}  // namespace quenbly::jobs
