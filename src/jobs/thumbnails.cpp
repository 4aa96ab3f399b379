/*
 * Makes small list pictures by one of two routes, each ending in a base64 data URI. With decoded
 * pixels, the target size is worked out from the full dimensions, the pixels are averaged into it
 * in their own sample type, and the result is converted to 8-bit RGBA and encoded by libpng into a
 * byte vector. Without pixels, an SVG is put together from the file name and the dimensions. No
 * state is kept between calls, and a libpng error ends the encoding by a jump, not an exception.
 */
#include "jobs/thumbnails.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "core/base64.hpp"
#include "core/text.hpp"

namespace quenbly::jobs {
namespace {

using compressor::DecodedImage;
using compressor::SampleType;

// Source index ranges [begin, end) for each target index along one axis.
struct Span {
  std::uint32_t begin, end;
};

// Shrinking 5 to 2 gives [0,2) and [2,5): each range ends where the next begins, so no source
// pixel is lost or counted twice. The products are taken in 64 bits because index times size can
// exceed 32.
std::vector<Span> spans(std::uint32_t source, std::uint32_t target) {
  std::vector<Span> out(target);
  for (std::uint32_t t = 0; t < target; ++t) {
    const auto begin = static_cast<std::uint32_t>(std::uint64_t(t) * source / target);
    const auto end = static_cast<std::uint32_t>(std::uint64_t(t + 1) * source / target);
    // When enlarging, begin and end can coincide. Going from 2 to 4, target 0 computes [0,0) and
    // is widened to [0,1), so the averaging never divides by zero.
    out[t] = {begin, std::max(end, begin + 1)};
  }
  return out;
}

// Averages block by block while holding just one target row of sums: the source rows of a block
// are added up first, then divided. Sum must be wide enough for a whole block, which is why the
// integer samples use 64 bits and float uses double.
template <class Sample, class Sum, std::size_t kChannels>
void box_sample(const DecodedImage& in, DecodedImage& out) {
  const auto columns = spans(in.width, out.width);
  const auto rows = spans(in.height, out.height);
  std::vector<Sum> sums(std::size_t(out.width) * kChannels);
  auto* target = reinterpret_cast<Sample*>(out.pixels.data());
  for (const Span& row : rows) {
    std::fill(sums.begin(), sums.end(), Sum{});
    for (std::uint32_t y = row.begin; y < row.end; ++y) {
      const auto* line = reinterpret_cast<const Sample*>(in.pixels.data() + y * in.row_bytes());
      Sum* sum = sums.data();
      for (const Span& column : columns) {
        for (const Sample* pixel = line + column.begin * kChannels; pixel < line + column.end * kChannels;
             pixel += kChannels)
          for (std::size_t c = 0; c < kChannels; ++c) sum[c] += pixel[c];
        sum += kChannels;
      }
    }
    const Sum row_count = row.end - row.begin;
    for (std::size_t i = 0; i < sums.size(); ++i) {
      const Span& column = columns[i / kChannels];
      // Blocks can differ by a pixel in width and height, so the divisor is worked out for each
      // one.
      const Sum count = row_count * (column.end - column.begin);
      // Integers are rounded to nearest by adding half the count: a sum of 7 over 2 pixels gives
      // (7 + 1) / 2 = 4, where plain division would give 3. Floats need no such step.
      if constexpr (std::is_floating_point_v<Sample>)
        *target++ = static_cast<Sample>(sums[i] / count);
      else
        *target++ = static_cast<Sample>((sums[i] + count / 2) / count);
    }
  }
}

// Turns the channel count known at run time into a template argument, so the inner loop has a
// fixed length. Counts other than 1 to 3 are handled as 4.
template <class Sample, class Sum>
void box_sample(const DecodedImage& in, DecodedImage& out) {
  switch (in.channels()) {
    case 1:
      return box_sample<Sample, Sum, 1>(in, out);
    case 2:
      return box_sample<Sample, Sum, 2>(in, out);
    case 3:
      return box_sample<Sample, Sum, 3>(in, out);
    default:
      return box_sample<Sample, Sum, 4>(in, out);
  }
}

// Only trivially destructible locals here: a libpng error jumps back into this frame.
void write_png(png_structp png, png_infop info, const DecodedImage& rgba, png_bytepp rows) {
  // setjmp returns a second time, with a nonzero value, when libpng reports an error. Returning
  // then leaves the cleanup to the caller, which frees the structs on both paths.
  if (setjmp(png_jmpbuf(png))) return;
  png_set_IHDR(png, info, rgba.width, rgba.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
}

// The io pointer is the output vector that encode_png_rgba8 registered with png_set_write_fn.
void append_to_vector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void flush_nothing(png_structp) {}
// libpng requires that an error handler does not return. This one goes back to the setjmp in
// write_png and drops the message.
[[noreturn]] void jump_on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignore_warning(png_structp, png_const_charp) {}

}  // namespace

ThumbnailSize thumbnail_size(std::uint32_t width, std::uint32_t height) {
  // An empty image would divide by zero below, so it gets the smallest size.
  if (width == 0 || height == 0) return {1, 1};
  // The tighter side decides: 4000 x 3000 gives min(0.02, 0.0267) = 0.02, hence 80 x 60. For 8000
  // x 20 the height comes to 0.2, rounds to 0 and is raised to 1.
  const double ratio = std::min(double(kThumbnailBox) / width, double(kThumbnailBox) / height);
  auto side = [ratio](std::uint32_t length) {
    return static_cast<std::uint32_t>(std::max<long>(1, std::lround(length * ratio)));
  };
  return {side(width), side(height)};
}

DecodedImage sample_thumbnail(const DecodedImage& image, ThumbnailSize size) {
  DecodedImage out = compressor::make_image(size.width, size.height, image.layout, image.sample);
  // An empty source has no pixel to average, so the new image is returned unsampled.
  if (image.width == 0 || image.height == 0) return out;
  switch (image.sample) {
    case SampleType::U8:
      box_sample<std::uint8_t, std::uint64_t>(image, out);
      break;
    case SampleType::U16:
      box_sample<std::uint16_t, std::uint64_t>(image, out);
      break;
    case SampleType::F32:
      box_sample<float, double>(image, out);
      break;
  }
  return out;
}

std::vector<std::uint8_t> encode_png_rgba8(const DecodedImage& rgba) {
  std::vector<std::uint8_t> out;
  // The row pointers and the output vector live here rather than in write_png, so the error jump
  // skips no destructor of theirs.
  std::vector<png_bytep> rows(rgba.height);
  for (std::uint32_t y = 0; y < rgba.height; ++y)
    rows[y] = const_cast<png_bytep>(rgba.pixels.data() + y * rgba.row_bytes());  // only read
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jump_on_error, ignore_warning);
  if (!png) return out;
  png_infop info = png_create_info_struct(png);
  if (info) {
    png_set_write_fn(png, &out, append_to_vector, flush_nothing);
    write_png(png, info, rgba, rows.data());
  }
  // Also reached when png_create_info_struct failed; libpng accepts the null info then.
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string generate_thumbnail(const DecodedImage& pixels, std::uint32_t width, std::uint32_t height) {
  // Sampling comes before the conversion, so only the pixels of the small preview are converted to
  // RGBA.
  const DecodedImage preview = compressor::to_rgba8(sample_thumbnail(pixels, thumbnail_size(width, height)));
  return "data:image/png;base64," + base64_encode(encode_png_rgba8(preview));
}

std::string generate_placeholder_thumbnail(std::string_view path, std::uint32_t width, std::uint32_t height) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole path
  // as the name.
  const std::string_view name = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  std::string label = dot == std::string_view::npos ? "" : std::string(name.substr(dot + 1));
  // A name ending in a dot leaves an empty label, and a label that make_valid_utf8 would alter
  // cannot go into the SVG text; both fall back as a missing extension does.
  if (label.empty() || make_valid_utf8(label) != label) label = "IMG";
  // Paths reaching here passed the extension test, so the label is ASCII letters.
  for (char& c : label)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='80' height='80' viewBox='0 0 80 80'>"
      "<rect width='80' height='80' rx='8' fill='#d8dde6'/>"
      "<rect x='8' y='8' width='64' height='64' rx='6' fill='#eef2f7' stroke='#c4ccd8'/>"
      "<text x='40' y='34' text-anchor='middle' font-family='Arial, sans-serif' font-size='12' fill='#425466'>" +
      label +
      "</text>"
      "<text x='40' y='50' text-anchor='middle' font-family='Arial, sans-serif' font-size='9' fill='#6b7785'>" +
      std::to_string(width) + "x" + std::to_string(height) + "</text></svg>";
  return "data:image/svg+xml;base64," +
         base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()));
}

}  // namespace quenbly::jobs
