// Decoding speed on corpus files, against TurboJPEG called bare (the floor for JPEG), plus the
// orientation turn and the header-only reader on their own.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <filesystem>
#include <memory>

#include "compressor/decode/decode.hpp"
#include "compressor/decode/image_header.hpp"
#include "compressor/decode/orientation.hpp"
#include "core/file_io.hpp"

namespace quenbly::compressor {
namespace {

// Only joins the path. A missing file shows up as the error of whatever reads it.
std::filesystem::path corpus_file(const char* name) {
  return std::filesystem::path(QUENBLY_SHARED_DIR) / "corpus" / name;
}

void BM_DecodeImage(benchmark::State& state, const char* name) {
  const auto path = corpus_file(name);
  for (auto _ : state) {
    // Takes the path and not bytes, so reading the file is inside the timing, unlike in the bare
    // TurboJPEG run below.
    auto image = decode_image(path);
    if (!image) {
      state.SkipWithError(image.error().c_str());
      return;
    }
    // Set inside the loop because the size is known only after a decode. The value describes one
    // pass, so setting it again does no harm: a 1280 x 720 image gives 0.92, which the library
    // scales by the iteration count.
    state.counters["MP_per_s"] =
        benchmark::Counter(double(image->width) * image->height / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  }
}
BENCHMARK_CAPTURE(BM_DecodeImage, jpeg_12mp_orientation6, "jpeg/photo_12mp_orient6_srgb-icc_extxmp.jpg")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeImage, jpeg_6mp, "jpeg/photo_2725x2225_noicc.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeImage, png_rgba_3mp, "png-extra/rgba_2048x1536_paper.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeImage, webp_lossy_1mp, "webp/lossy_1280x720.webp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeImage, tiff_16bit_adobergb, "tiff/tifftag-photoshop_16bit_adobergb.tiff")
    ->Unit(benchmark::kMillisecond);

// The same 12 MP file through TurboJPEG alone, into a buffer allocated once: no file read, no
// orientation, no marker walk.
void BM_TurboJpegBare12MP(benchmark::State& state) {
  // Read before the loop, so the disk plays no part in this figure.
  auto bytes = read_file_bytes(corpus_file("jpeg/photo_12mp_orient6_srgb-icc_extxmp.jpg"));
  if (!bytes) {
    state.SkipWithError(bytes.error().c_str());
    return;
  }
  // The deleter frees the decompressor on leaving the function, after the loop has finished with
  // it.
  std::unique_ptr<void, decltype(&tjDestroy)> handle(tjInitDecompress(), tjDestroy);
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  // Supplies the dimensions that size the buffer, so it has to come before the allocation.
  tjDecompressHeader3(handle.get(), bytes->data(), bytes->size(), &width, &height, &subsampling, &colorspace);
  // Three bytes per pixel, to match TJPF_RGB below. The product is formed in size_t; 4032 x 3024
  // needs 36,578,304 bytes.
  std::vector<std::uint8_t> pixels(std::size_t(width) * height * 3);
  // The 0 after width is the pitch and means rows packed with no padding, which is the layout the
  // buffer was sized for.
  for (auto _ : state)
    tjDecompress2(handle.get(), bytes->data(), bytes->size(), pixels.data(), width, 0, height, TJPF_RGB, 0);
}
BENCHMARK(BM_TurboJpegBare12MP)->Unit(benchmark::kMillisecond);

void BM_OrientForDisplay12MP(benchmark::State& state) {
  const DecodedImage stored = make_image(4032, 3024, PixelLayout::Rgb);
  for (auto _ : state) {
    // The turn consumes its input through std::move, so each pass needs a fresh copy. Pausing
    // keeps copying those 36 MB out of the result.
    state.PauseTiming();
    DecodedImage copy = stored;
    state.ResumeTiming();
    DecodedImage turned = orient_for_display(std::move(copy), int(state.range(0)));
    benchmark::DoNotOptimize(turned.pixels.data());
  }
}
// In EXIF terms 3 is a half turn, which keeps width and height, and 6 a quarter turn, which swaps
// them, so the two walk memory in different ways.
BENCHMARK(BM_OrientForDisplay12MP)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);

void BM_ReadImageDimensions(benchmark::State& state) {
  const auto path = corpus_file("jpeg/photo_12mp_orient6_srgb-icc_extxmp.jpg");
  for (auto _ : state) {
    // Opening the file is part of each pass, as it is for a caller who has only a path.
    auto size = read_image_dimensions(path);
    if (!size) {
      state.SkipWithError(size.error().c_str());
      return;
    }
  }
}
BENCHMARK(BM_ReadImageDimensions)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quenbly::compressor
