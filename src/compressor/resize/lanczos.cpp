#include "compressor/resize/lanczos.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quenbly::compressor {
namespace {

// A pixel as four float lanes (channels in layout order, unused lanes zero), so that every layout
// filters with the same 4-wide vector arithmetic.
typedef float Lanes __attribute__((vector_size(16)));
struct Pixel {
  Lanes v;
};

constexpr double kLobes = 3.0;

double lanczos3(double x) {
  x = std::abs(x);
  if (x < 1e-9) return 1.0;
  if (x >= kLobes) return 0.0;
  const double px = std::numbers::pi * x;
  return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// Where each output position along one axis reads its input, and with which weights (summing to 1).
struct AxisWeights {
  std::vector<std::uint32_t> first;  // first input position
  std::vector<std::uint32_t> count;  // input positions with a weight
  std::size_t stride = 0;            // weights per output, zero-padded to a multiple of 4
  std::vector<float> weights;        // output-major, `stride` per output
};

// `in_extent` (at most `in_size`) is how many input pixels the output spans.
AxisWeights compute_weights(std::uint32_t in_size, double in_extent, std::uint32_t out_size) {
  const double scale = in_extent / out_size;
  // Shrinking stretches the kernel over the input so that it also removes what the output
  // cannot represent; enlarging keeps the plain three-lobe kernel.
  const double stretch = std::max(scale, 1.0);
  const double support = kLobes * stretch;
  AxisWeights axis;
  axis.first.resize(out_size);
  axis.count.resize(out_size);
  std::uint32_t widest = 1;
  for (std::uint32_t o = 0; o < out_size; ++o) {
    const double center = (o + 0.5) * scale;
    const double lo = std::clamp(std::floor(center - support + 0.5), 0.0, double(in_size - 1));
    const double hi = std::clamp(std::floor(center + support + 0.5), lo + 1, double(in_size));
    axis.first[o] = std::uint32_t(lo);
    axis.count[o] = std::uint32_t(hi - lo);
    widest = std::max(widest, axis.count[o]);
  }
  axis.stride = (std::size_t(widest) + 3) & ~std::size_t(3);
  axis.weights.assign(axis.stride * out_size, 0.0f);
  std::vector<double> taps(widest);
  for (std::uint32_t o = 0; o < out_size; ++o) {
    const double center = (o + 0.5) * scale;
    double sum = 0;
    for (std::uint32_t t = 0; t < axis.count[o]; ++t) {
      taps[t] = lanczos3((axis.first[o] + t + 0.5 - center) / stretch);
      sum += taps[t];
    }
    float* w = &axis.weights[o * axis.stride];
    for (std::uint32_t t = 0; t < axis.count[o]; ++t) w[t] = float(sum != 0 ? taps[t] / sum : taps[t]);
  }
  return axis;
}

// One input row to output width. Reads `stride` pixels per output (the padding weights are zero),
// so `in` must be followed by at least `stride` readable pixels.
void resample_row(const Pixel* in, const AxisWeights& axis, std::uint32_t out_width, Pixel* out) {
  for (std::uint32_t o = 0; o < out_width; ++o) {
    const float* w = &axis.weights[o * axis.stride];
    const Pixel* p = in + axis.first[o];
    // Four partial sums keep the additions independent of one another.
    Lanes a0 = {}, a1 = {}, a2 = {}, a3 = {};
    for (std::size_t t = 0; t < axis.stride; t += 4) {
      a0 += w[t] * p[t].v;
      a1 += w[t + 1] * p[t + 1].v;
      a2 += w[t + 2] * p[t + 2].v;
      a3 += w[t + 3] * p[t + 3].v;
    }
    out[o].v = (a0 + a1) + (a2 + a3);
  }
}

// out = sum of weight[t] * rows[t], pixel by pixel; two rows per sweep halve the traffic on `out`.
void combine_rows(const Pixel* const* rows, const float* weights, std::uint32_t count, std::uint32_t width,
                  Pixel* out) {
  std::uint32_t t = 0;
  if (count % 2) {
    const Pixel* r = rows[0];
    const float w = weights[0];
    for (std::uint32_t x = 0; x < width; ++x) out[x].v = w * r[x].v;
    t = 1;
  } else {
    for (std::uint32_t x = 0; x < width; ++x) out[x].v = Lanes{};
  }
  for (; t < count; t += 2) {
    const Pixel* r0 = rows[t];
    const Pixel* r1 = rows[t + 1];
    const float w0 = weights[t], w1 = weights[t + 1];
    for (std::uint32_t x = 0; x < width; ++x) out[x].v += w0 * r0[x].v + w1 * r1[x].v;
  }
}

template <typename T>
float read_sample(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return float(v);
}

template <typename T>
void write_sample(std::uint8_t* p, float value, float max) {
  value = value > 0 ? (value < max ? value : max) : 0;  // also turns NaN into 0
  T v;
  if constexpr (std::is_floating_point_v<T>)
    v = value;
  else
    v = T(value + 0.5f);
  std::memcpy(p, &v, sizeof v);
}

// Source samples into lanes; with alpha (the last channel) the colours are premultiplied.
template <typename T, int C>
void load_row(const std::uint8_t* src, std::uint32_t width, float max, Pixel* dst) {
  constexpr bool alpha = C == 2 || C == 4;
  const float unit = 1.0f / max;
  std::uint32_t x = 0;
#if defined(__SSE2__)
  if constexpr (std::is_same_v<T, std::uint8_t> && C >= 3) {
    // The common photo layouts: four bytes widened and converted in one go. With RGB the fourth
    // byte belongs to the next pixel (masked off), so the last pixel is left to the loop below.
    const __m128i zero = _mm_setzero_si128();
    const Lanes keep = C == 4 ? Lanes{1, 1, 1, 1} : Lanes{1, 1, 1, 0};
    for (; x + (C == 3 ? 1 : 0) < width; ++x, src += C) {
      std::int32_t word;
      std::memcpy(&word, src, sizeof word);
      const __m128i bytes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
      Lanes v = Lanes(_mm_cvtepi32_ps(bytes)) * keep;
      if constexpr (alpha) v *= Lanes{v[3] * unit, v[3] * unit, v[3] * unit, 1};
      dst[x].v = v;
    }
  }
#endif
  for (; x < width; ++x, src += C * sizeof(T)) {
    float lanes[4] = {};
    for (int c = 0; c < C; ++c) lanes[c] = read_sample<T>(src + c * sizeof(T));
    if constexpr (alpha) {
      const float a = lanes[C - 1] * unit;
      for (int c = 0; c < C - 1; ++c) lanes[c] *= a;
    }
    std::memcpy(&dst[x].v, lanes, sizeof lanes);
  }
}

// Lanes back into samples: colours un-premultiplied, everything clamped to the sample range.
template <typename T, int C>
void store_row(const Pixel* src, std::uint32_t width, float max, std::uint8_t* dst) {
  constexpr bool alpha = C == 2 || C == 4;
  for (std::uint32_t x = 0; x < width; ++x, dst += C * sizeof(T)) {
    float lanes[4];
    std::memcpy(lanes, &src[x].v, sizeof lanes);
    if constexpr (alpha) {
      const float a = lanes[C - 1];
      const float undo = a > 0 ? max / a : 0.0f;  // nothing visible: no colour to recover
      for (int c = 0; c < C - 1; ++c) lanes[c] *= undo;
    }
    for (int c = 0; c < C; ++c) write_sample<T>(dst + c * sizeof(T), lanes[c], max);
  }
}

struct RowCodec {
  void (*load)(const std::uint8_t*, std::uint32_t, float, Pixel*);
  void (*store)(const Pixel*, std::uint32_t, float, std::uint8_t*);
  float max;  // the sample value of full intensity
};

template <typename T>
RowCodec codec_for(std::size_t channels, float max) {
  switch (channels) {
    case 1:
      return {load_row<T, 1>, store_row<T, 1>, max};
    case 2:
      return {load_row<T, 2>, store_row<T, 2>, max};
    case 3:
      return {load_row<T, 3>, store_row<T, 3>, max};
    default:
      return {load_row<T, 4>, store_row<T, 4>, max};
  }
}

RowCodec codec_for(const DecodedImage& image) {
  switch (image.sample) {
    case SampleType::U16:
      return codec_for<std::uint16_t>(image.channels(), 65535.0f);
    case SampleType::F32:
      return codec_for<float>(image.channels(), 1.0f);
    case SampleType::U8:
      break;
  }
  return codec_for<std::uint8_t>(image.channels(), 255.0f);
}

}  // namespace

DecodedImage lanczos_resize(const DecodedImage& image, std::uint32_t width, std::uint32_t height) {
  return lanczos_resize(image.pixels.data(), image, width, height, image.width, image.height);
}

DecodedImage lanczos_resize(const std::uint8_t* pixels, const DecodedImage& image, std::uint32_t width,
                            std::uint32_t height, double source_width, double source_height) {
  DecodedImage out = make_image(width, height, image.layout, image.sample);
  if (width == 0 || height == 0 || image.width == 0 || image.height == 0) return out;

  const RowCodec codec = codec_for(image);
  const AxisWeights across = compute_weights(image.width, source_width, width);
  const AxisWeights down = compute_weights(image.height, source_height, height);

  // Rows are resampled across once each and kept in a ring just deep enough for the widest
  // vertical window; the windows only move down, so a row is overwritten once no output needs it.
  const std::uint32_t ring_rows = *std::max_element(down.count.begin(), down.count.end());
  std::vector<Pixel> source(std::size_t(image.width) + across.stride);  // zero tail for padded taps
  std::vector<Pixel> ring(std::size_t(ring_rows) * width);
  std::vector<Pixel> result(width);
  std::vector<const Pixel*> window(ring_rows);

  std::uint32_t next_row = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint32_t first = down.first[y];
    const std::uint32_t count = down.count[y];
    for (; next_row < first + count; ++next_row) {
      codec.load(pixels + std::size_t(next_row) * image.row_bytes(), image.width, codec.max, source.data());
      resample_row(source.data(), across, width, &ring[std::size_t(next_row % ring_rows) * width]);
    }
    for (std::uint32_t t = 0; t < count; ++t) window[t] = &ring[std::size_t((first + t) % ring_rows) * width];
    combine_rows(window.data(), &down.weights[y * down.stride], count, width, result.data());
    codec.store(result.data(), width, codec.max, out.pixels.data() + std::size_t(y) * out.row_bytes());
  }
  return out;
}

}  // namespace quenbly::compressor
