/*
 * Exercises ViewRasterCache on JPEG files written to a temporary folder: what a raster holds, when
 * acquire hands back a raster it already has, and when it decodes afresh. Sharing is checked by
 * comparing the addresses behind the returned handles, not just the pixels. The budget is checked
 * through held_bytes(), which for these images comes to width x height x 3.
 */
#include <gtest/gtest.h>

#include <thread>

#include "compressor/decode/decode.hpp"
#include "jobs/view_rasters.hpp"
#include "test_support.hpp"

namespace quenbly::jobs {
namespace {

using quenbly::testing::make_jpeg;
using quenbly::testing::TempDir;
using quenbly::testing::write_bytes;

TEST(ViewRasters, WholeDecodesAreTheCompressionDecodersPixels) {
  TempDir dir;
  write_bytes(dir / "photo.jpg", make_jpeg(64, 40, 90, false));
  ViewRasterCache cache;
  auto raster = cache.acquire(dir / "photo.jpg");
  ASSERT_TRUE(raster) << raster.error();
  auto decoded = compressor::decode_image(dir / "photo.jpg");
  ASSERT_TRUE(decoded);
  EXPECT_EQ((*raster)->pixels.pixels, decoded->pixels);
  EXPECT_EQ((*raster)->width, 64u);
  EXPECT_EQ((*raster)->reduction, 1u);
}

TEST(ViewRasters, JpegsAreReducedAsFarAsAllowedAndKeepTheWholeSize) {
  TempDir dir;
  write_bytes(dir / "photo.jpg", make_jpeg(203, 64, 90, false));
  ViewRasterCache cache;
  auto quarter = cache.acquire(dir / "photo.jpg", 4);
  ASSERT_TRUE(quarter) << quarter.error();
  EXPECT_EQ((*quarter)->reduction, 4u);
  EXPECT_EQ((*quarter)->pixels.width, 51u);  // ceil(203 / 4)
  EXPECT_EQ((*quarter)->pixels.height, 16u);
  // The raster's own width and height stay those of the whole image; only its pixels shrink.
  EXPECT_EQ((*quarter)->width, 203u);
  EXPECT_EQ((*quarter)->height, 64u);
  // A coarser render is served by the raster already there; a finer one needs its own decode.
  EXPECT_EQ(cache.acquire(dir / "photo.jpg", 8)->get(), quarter->get());
  // A raster at 1/4 lacks the detail a render at 1/2 needs, so it cannot stand in here.
  auto half = cache.acquire(dir / "photo.jpg", 2);
  ASSERT_TRUE(half);
  EXPECT_EQ((*half)->reduction, 2u);
}

TEST(ViewRasters, KeepsEachVersionOfAFileOnceAndFailuresNever) {
  TempDir dir;
  const auto path = dir / "out.jpg";
  ViewRasterCache cache;
  // The file does not exist yet. If this failure were kept, the acquire after the write would fail
  // too.
  EXPECT_FALSE(cache.acquire(path));
  write_bytes(path, make_jpeg(32, 32, 90, true));
  auto first = cache.acquire(path);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(cache.acquire(path)->get(), first->get());
  // A new run writes a new output over the old one.
  write_bytes(path, make_jpeg(48, 32, 90, true));
  // Moves the time on by a second, so the versions differ even when both writes fall within one
  // tick of the file system's clock.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(1));
  auto second = cache.acquire(path);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)->width, 48u);
}

TEST(ViewRasters, StaysWithinItsBudgetByDroppingTheLeastRecentlyUsed) {
  TempDir dir;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) write_bytes(dir / name, make_jpeg(100, 100, 90, true));
  const std::size_t one = 100 * 100 * 3;
  ViewRasterCache cache(2 * one);
  auto a = cache.acquire(dir / "a.jpg");
  // The handles a and b stay in scope, so a new decode cannot land at the address of a dropped
  // raster and pass for it.
  auto b = cache.acquire(dir / "b.jpg");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(cache.acquire(dir / "a.jpg"));  // a is now the more recent
  ASSERT_TRUE(cache.acquire(dir / "c.jpg"));
  EXPECT_EQ(cache.held_bytes(), 2 * one);
  // a must be checked before b: fetching b again needs room, and a, last used before c, would be
  // the one dropped.
  EXPECT_EQ(cache.acquire(dir / "a.jpg")->get(), a->get()) << "a was kept";
  EXPECT_NE(cache.acquire(dir / "b.jpg")->get(), b->get()) << "b was dropped and decoded again";
  // A raster larger than the whole budget is still served, and held alone.
  ViewRasterCache tiny(10);
  ASSERT_TRUE(tiny.acquire(dir / "a.jpg"));
  ASSERT_TRUE(tiny.acquire(dir / "b.jpg"));
  EXPECT_EQ(tiny.held_bytes(), one);
}

TEST(ViewRasters, ConcurrentRequestsShareOneDecode) {
  TempDir dir;
  write_bytes(dir / "photo.jpg", make_jpeg(800, 600, 90, true));
  ViewRasterCache cache;
  // Sized before the threads start; each thread writes only its own element, so no lock is needed.
  std::vector<const ViewRaster*> seen(6);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = cache.acquire(dir / "photo.jpg")->get(); });
  for (auto& thread : threads) thread.join();
  for (const ViewRaster* raster : seen) EXPECT_EQ(raster, seen[0]);
  EXPECT_EQ(cache.held_bytes(), 800u * 600 * 3);
}

}  // namespace
}  // namespace quenbly::jobs
