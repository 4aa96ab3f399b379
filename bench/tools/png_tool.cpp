// Command-line access to the PNG paths for bench/png_compare.mjs, which times it against peer tools:
//   png_tool optimize PRESET IN.png OUT.png   the lossless optimiser
//   png_tool quantize QUALITY IN.png OUT.png  the quantising path with the optimiser (resized, quality >= 70)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "compressor/encode/png.hpp"
#include "compressor/png_optimizer/optimizer.hpp"
#include "core/file_io.hpp"
#include "libpng_rgba.hpp"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "png_tool: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quenbly;
  if (argc != 5) return fail("usage: png_tool optimize|quantize NUMBER IN.png OUT.png");
  const std::string mode = argv[1];
  const int number = std::atoi(argv[2]);
  const auto input = read_file_bytes(argv[3]);
  if (!input) return fail(input.error());

  std::expected<std::vector<std::uint8_t>, std::string> output;
  if (mode == "optimize") {
    output = compressor::png::optimize(*input, number);
  } else if (mode == "quantize") {
    const auto decoded = testing::decode_rgba16(*input);
    if (!decoded) return fail("cannot decode the input");
    std::vector<std::uint8_t> rgba(decoded->samples.size());
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(decoded->samples[i] >> 8);
    output = compressor::png::quantize_then_optimize(rgba, decoded->width, decoded->height,
                                                     static_cast<std::uint8_t>(number), false);
  } else {
    return fail("unknown mode " + mode);
  }
  if (!output) return fail(output.error());
  if (auto written = write_file_atomically(argv[4], *output); !written) return fail(written.error());
  return 0;
}
