// libFuzzer target for the PNG optimiser: any input the reader accepts must optimise, read back,
// and decode (with libpng as the oracle) to the pixels libpng sees in the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "compressor/png_optimizer/optimizer.hpp"
#include "compressor/png_optimizer/reader.hpp"
#include "libpng_rgba.hpp"

namespace {

// Larger images add time per run but no new paths.
constexpr std::uint64_t max_fuzzed_pixels = 1 << 16;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "png_optimizer_fuzzer: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quenbly;
  const std::span<const std::uint8_t> input(data, size);
  const auto raster = compressor::png::read_png(input);
  if (!raster || std::uint64_t(raster->width) * raster->height > max_fuzzed_pixels) return 0;

  const auto output = compressor::png::optimize(input, 1);
  if (!output) fault(output.error().c_str());
  if (!compressor::png::read_png(*output)) fault("the optimiser's output does not read back");
  const auto after = testing::decode_rgba16(*output);
  if (!after) fault("libpng refuses the optimiser's output");
  const auto before = testing::decode_rgba16(input);
  if (before && !(*before == *after)) fault("pixels changed");
  return 0;
}
