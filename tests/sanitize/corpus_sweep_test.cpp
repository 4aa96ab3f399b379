// Every corpus file through every decoder and header reader: whole, cut short and with bytes
// overwritten. Built with AddressSanitizer and UBSan, this catches out-of-bounds access, leaks
// and undefined behaviour that a clean error message would hide.
#include <gtest/gtest.h>

#include <random>

#include "../unit/corpus_support.hpp"
#include "../unit/image_fixtures.hpp"
#include "compressor/decode/decode.hpp"
#include "compressor/decode/format_readers.hpp"

namespace quenbly::compressor {
namespace {

using Decoder = DecodeResult (*)(std::span<const std::uint8_t>);
using HeaderReader = HeaderResult (*)(ByteSource&);
constexpr Decoder kDecoders[] = {decode_jpeg, decode_png, decode_webp, decode_tiff, decode_bmp, decode_avif};
constexpr HeaderReader kHeaderReaders[] = {read_jpeg_header, read_png_header, read_webp_header,
                                           read_tiff_header, read_bmp_header, read_avif_header};

void read_with_everything(std::span<const std::uint8_t> bytes, bool decode) {
  if (decode)
    for (const Decoder decoder : kDecoders) (void)decoder(bytes);
  for (const HeaderReader reader : kHeaderReaders) {
    MemoryByteSource source(bytes);
    (void)reader(source);
  }
}

TEST(CorpusSweepTest, NoReaderMisbehavesOnAnyFileWholeCutOrDamaged) {
  QUENBLY_REQUIRE_CORPUS(corpus);
  std::mt19937 random(20240611);  // fixed: a failure must reproduce
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().string());
    (void)decode_image(entry.path());
    (void)read_image_dimensions(entry.path());
    const auto bytes = test::read_bytes(entry.path());
    read_with_everything(bytes, true);
    // Large files cost seconds per pass here: cut them once, and only read their headers.
    const bool small = bytes.size() < (256u << 10);
    for (const std::size_t cut : {bytes.size() / 2, bytes.size() / 5, std::size_t(200), std::size_t(30)})
      if (cut < bytes.size()) read_with_everything(std::span(bytes).first(cut), small || cut <= 200);
    if (!small) continue;
    for (int variant = 0; variant < 6; ++variant) {
      auto damaged = bytes;
      // Most structure sits near the start: damage the first kilobyte more often.
      for (int hit = 0; hit < 4; ++hit) {
        const std::size_t limit = hit % 2 ? damaged.size() : std::min<std::size_t>(damaged.size(), 1024);
        damaged[random() % limit] = static_cast<std::uint8_t>(random());
      }
      read_with_everything(damaged, true);
    }
  }
}

}  // namespace
}  // namespace quenbly::compressor
