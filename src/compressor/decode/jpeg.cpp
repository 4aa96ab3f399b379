// JPEG through Debian's TurboJPEG (maintained, security-patched); the markers that TurboJPEG
// does not report (EXIF APP1, ICC profile APP2, Adobe APP14) are found by walking the segments here.
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compressor/colour/srgb_conversion.hpp"
#include "compressor/decode/format_readers.hpp"
#include "compressor/decode/orientation.hpp"

namespace quenbly::compressor {
namespace {

struct FrameComponent {
  unsigned horizontal = 1, vertical = 1;  // sampling factors
};

struct JpegMarkers {
  std::optional<ImageDimensions> frame;               // from the first SOF segment
  std::uint8_t frame_marker = 0;                      // which SOF: the coding process
  std::vector<FrameComponent> components;             // from the first SOF segment
  std::optional<std::uint64_t> first_scan;            // where the first SOS marker starts
  std::vector<std::uint8_t> exif;                     // the first APP1 "Exif" payload, prefix included
  std::vector<std::vector<std::uint8_t>> icc_pieces;  // APP2 "ICC_PROFILE" payloads, prefix included
  bool adobe = false;                                 // APP14 "Adobe": CMYK samples are stored inverted
};

constexpr std::size_t kIccPrefix = 12;  // "ICC_PROFILE" and its zero; then piece number and count

bool is_start_of_frame(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the segments from SOI up to the first scan. A malformed stream ends the walk and keeps
// what was found; TurboJPEG judges the stream itself.
JpegMarkers scan_markers(ByteSource& source) {
  JpegMarkers found;
  std::array<std::uint8_t, 2> soi{};
  if (!source.read_exact(0, soi) || soi[0] != 0xFF || soi[1] != 0xD8) return found;
  std::uint64_t pos = 2;
  for (;;) {
    std::array<std::uint8_t, 4> head{};
    if (!source.read_exact(pos, std::span(head).first(2)) || head[0] != 0xFF) return found;
    const std::uint8_t marker = head[1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no payload
      pos += 2;
      continue;
    }
    if (marker == 0xDA) {
      found.first_scan = pos;
      return found;
    }
    if (marker == 0xD9) return found;  // end of image
    if (!source.read_exact(pos, head)) return found;
    const std::size_t length = (std::size_t(head[2]) << 8) | head[3];
    if (length < 2) return found;
    const std::uint64_t payload = pos + 4, payload_size = length - 2;
    if (marker == 0xE1 && found.exif.empty() && payload_size > 6) {
      std::vector<std::uint8_t> data(payload_size);
      if (source.read_exact(payload, data) && std::memcmp(data.data(), "Exif\0\0", 6) == 0)
        found.exif = std::move(data);
    } else if (marker == 0xE2 && payload_size > kIccPrefix + 2) {
      std::vector<std::uint8_t> data(payload_size);
      if (source.read_exact(payload, data) && std::memcmp(data.data(), "ICC_PROFILE\0", kIccPrefix) == 0)
        found.icc_pieces.push_back(std::move(data));
    } else if (marker == 0xEE && payload_size >= 5) {
      std::array<std::uint8_t, 5> tag{};
      if (source.read_exact(payload, tag) && std::memcmp(tag.data(), "Adobe", 5) == 0) found.adobe = true;
    } else if (is_start_of_frame(marker) && !found.frame && payload_size >= 6) {
      std::vector<std::uint8_t> sof(payload_size);  // precision, height, width, components
      if (source.read_exact(payload, sof)) {
        found.frame = ImageDimensions{(std::uint32_t(sof[3]) << 8) | sof[4], (std::uint32_t(sof[1]) << 8) | sof[2]};
        found.frame_marker = marker;
        for (std::size_t at = 6; at + 3 <= sof.size() && found.components.size() < std::size_t{sof[5]}; at += 3) {
          const unsigned factors = sof[at + 1];
          found.components.push_back({std::max(1u, factors >> 4), std::max(1u, factors & 0x0Fu)});
        }
      }
    }
    pos += 2 + length;
  }
}

// The profile from its APP2 pieces, joined by their numbers (1 to the count each piece states).
SourceColour embedded_profile(const std::vector<std::vector<std::uint8_t>>& pieces) {
  if (pieces.empty()) return {};
  const std::size_t count = pieces.front()[kIccPrefix + 1];
  std::vector<const std::vector<std::uint8_t>*> in_order(count, nullptr);
  for (const auto& piece : pieces) {
    const std::size_t number = piece[kIccPrefix];
    if (piece[kIccPrefix + 1] != count || number == 0 || number > count || in_order[number - 1])
      return UnreadableColour{"its APP2 segments are numbered inconsistently"};
    in_order[number - 1] = &piece;
  }
  if (count == 0 || pieces.size() != count) return UnreadableColour{"some of its APP2 segments are missing"};
  IccProfile profile;
  for (const auto* piece : in_order)
    profile.bytes.insert(profile.bytes.end(), piece->begin() + kIccPrefix + 2, piece->end());
  return profile;
}

std::uint8_t scale_product(unsigned a, unsigned b) { return static_cast<std::uint8_t>((a * b + 127) / 255); }

// Naive CMYK to RGB. Adobe applications write the samples inverted (0 = full ink).
void cmyk_to_rgb(const std::vector<std::uint8_t>& cmyk, DecodedImage& rgb, bool inverted) {
  const std::uint8_t* in = cmyk.data();
  std::uint8_t* out = rgb.pixels.data();
  const std::size_t count = std::size_t(rgb.width) * rgb.height;
  for (std::size_t i = 0; i < count; ++i, in += 4, out += 3) {
    const unsigned k = inverted ? in[3] : 255u - in[3];
    for (int c = 0; c < 3; ++c) out[c] = scale_product(inverted ? in[c] : 255u - in[c], k);
  }
}

std::string handle_error(tjhandle handle) { return tjGetErrorStr2(handle); }

bool arithmetic_coded(std::uint8_t frame_marker) { return frame_marker >= 0xC9; }

// Whether the file holds enough coded data for the frame it claims, checked before the picture's
// memory is taken. Huffman coding spends at least one bit on each 8 x 8 block of each component
// in the scan that first codes it; data shorter than that describes only part of the picture, and
// the decoder would fill the rest. Arithmetic coding has no such floor and is not checked.
std::expected<void, std::string> check_scan_data(const JpegMarkers& markers, std::uint64_t file_size,
                                                 ImageDimensions size) {
  if (!markers.first_scan) return std::unexpected(std::string("The JPEG file holds no scan data"));
  if (arithmetic_coded(markers.frame_marker) || markers.components.empty()) return {};
  unsigned most_horizontal = 1, most_vertical = 1;
  for (const FrameComponent& c : markers.components) {
    most_horizontal = std::max(most_horizontal, c.horizontal);
    most_vertical = std::max(most_vertical, c.vertical);
  }
  std::uint64_t blocks = 0;
  for (const FrameComponent& c : markers.components) {
    const std::uint64_t columns = (std::uint64_t(size.width) * c.horizontal + most_horizontal - 1) / most_horizontal;
    const std::uint64_t rows = (std::uint64_t(size.height) * c.vertical + most_vertical - 1) / most_vertical;
    blocks += ((columns + 7) / 8) * ((rows + 7) / 8);
  }
  if ((file_size - *markers.first_scan) * 8 < blocks)
    return std::unexpected("The JPEG scan data is too short for its size of " + std::to_string(size.width) + " x " +
                           std::to_string(size.height) + " pixels");
  return {};
}

// TurboJPEG reports only its last warning. Stray bytes before a marker leave the picture whole;
// every other warning (data ending early, a bad code, a lost restart marker) means the decoder
// filled part of the picture with grey.
bool picture_is_whole_despite(const std::string& warning) {
  return warning.find("extraneous bytes") != std::string::npos;
}

}  // namespace

std::expected<ReducedDecode, std::string> decode_jpeg_reduced(std::span<const std::uint8_t> bytes,
                                                              const ReductionFloor& floor) {
  std::unique_ptr<void, decltype(&tjDestroy)> handle(tjInitDecompress(), tjDestroy);
  if (!handle) return std::unexpected(std::string(tjGetErrorStr2(nullptr)));
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height,
                          &subsampling, &colorspace) != 0)
    return std::unexpected(handle_error(handle.get()));
  // Data that ends before any frame header passes as "tables only", with a warning saying why.
  if (width <= 0 || height <= 0)
    return std::unexpected(tjGetErrorCode(handle.get()) == TJERR_WARNING ? handle_error(handle.get())
                                                                         : std::string("The JPEG file holds no image"));
  if (auto allowed = check_decode_limit(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
      !allowed)
    return std::unexpected(allowed.error());
  MemoryByteSource source(bytes);
  const JpegMarkers markers = scan_markers(source);
  if (auto enough = check_scan_data(markers, bytes.size(),
                                    {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)});
      !enough)
    return std::unexpected(enough.error());
  const int orientation = exif_orientation(markers.exif);
  const bool transposed = orientation_swaps_axes(orientation);
  ImageDimensions full{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  if (transposed) std::swap(full.width, full.height);
  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  const Reduction reduction = floor(full, cmyk);
  ImageDimensions least = reduction.least;
  if (transposed) std::swap(least.width, least.height);  // the scale applies to the stored axes

  // The strongest reduction by 1/2, 1/4 or 1/8 that keeps both sides at least the floor.
  // TurboJPEG's other eighths (3/8, 5/8, 3/4...) leave its SIMD paths: a 24 MP photo took 1.3 to
  // 2.2 times as long at those scales as decoded whole.
  tjscalingfactor scale{1, 1};
  for (const int denominator : {2, 4, 8}) {
    const tjscalingfactor next{1, denominator};
    if (std::uint32_t(TJSCALED(width, next)) < least.width || std::uint32_t(TJSCALED(height, next)) < least.height)
      break;
    scale = next;
  }
  const int scaled_width = TJSCALED(width, scale), scaled_height = TJSCALED(height, scale);
  const bool grey = colorspace == TJCS_GRAY;
  ReducedDecode decoded{{}, full.width, full.height, static_cast<std::uint32_t>(scale.denom), orientation};
  DecodedImage& image = decoded.image;
  image.width = static_cast<std::uint32_t>(scaled_width);
  image.height = static_cast<std::uint32_t>(scaled_height);
  image.layout = grey ? PixelLayout::Grey : PixelLayout::Rgb;
  const std::size_t pixel_bytes = image.row_bytes() * image.height;
  // TurboJPEG writes every pixel: for the resize step, whose large raster this is, no zero-fill.
  const bool unzeroed = reduction.for_shrink && !cmyk;
  if (unzeroed)
    decoded.unzeroed = PixelBuffer(pixel_bytes);
  else
    image.pixels.resize(pixel_bytes);
  std::vector<std::uint8_t> cmyk_pixels;
  if (cmyk) cmyk_pixels.resize(std::size_t(scaled_width) * std::size_t(scaled_height) * 4);
  std::uint8_t* target = cmyk ? cmyk_pixels.data() : unzeroed ? decoded.unzeroed.data() : image.pixels.data();
  const int pixel_format = cmyk ? TJPF_CMYK : grey ? TJPF_GRAY : TJPF_RGB;
  // LIMITSCANS refuses progressive files built to make decoding take forever.
  if (tjDecompress2(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), target, scaled_width, 0,
                    scaled_height, pixel_format, TJFLAG_LIMITSCANS) != 0) {
    const std::string message = handle_error(handle.get());
    if (tjGetErrorCode(handle.get()) != TJERR_WARNING || !picture_is_whole_despite(message))
      return std::unexpected(message);
  }
  const SourceColour colour = embedded_profile(markers.icc_pieces);
  if (cmyk && !convert_cmyk_to_srgb(colour, cmyk_pixels, markers.adobe, image))
    cmyk_to_rgb(cmyk_pixels, image, markers.adobe);
  if (!cmyk) convert_to_srgb(image, target, colour);
  // The step turns the picture once it is smaller.
  if (!reduction.for_shrink) {
    image = orient_for_display(std::move(image), orientation);
    decoded.orientation = 1;
  }
  return decoded;
}

DecodeResult decode_jpeg(std::span<const std::uint8_t> bytes) {
  auto whole = decode_jpeg_reduced(bytes, [](ImageDimensions full, bool) { return Reduction{full}; });
  if (!whole) return std::unexpected(whole.error());
  return std::move(whole->image);
}

HeaderResult read_jpeg_header(ByteSource& source) {
  const JpegMarkers markers = scan_markers(source);
  if (!markers.frame || markers.frame->width == 0 || markers.frame->height == 0)
    return std::unexpected(std::string("No JPEG frame header found"));
  ImageDimensions size = *markers.frame;
  if (orientation_swaps_axes(exif_orientation(markers.exif))) std::swap(size.width, size.height);
  return size;
}

}  // namespace quenbly::compressor
