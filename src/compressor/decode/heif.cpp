// HEIC/HEIF input through libheif (libde265 decodes HEVC): the primary image with its crop,
// rotation and mirror applied by libheif, at 8 bits or (10 and 12-bit files) 16 bits per sample,
// with alpha when the file has it, converted from its ICC profile or nclx colour. The EXIF
// orientation is not applied: in HEIF the transformation properties are the orientation, and
// applying both would turn the picture twice. Depth and gain maps and further images are left.
#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "compressor/colour/srgb_conversion.hpp"
#include "compressor/decode/format_readers.hpp"
#include "compressor/image_limits.hpp"

namespace quenbly::compressor {
namespace {

struct ContextDeleter {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using HeifImage = std::unique_ptr<heif_image, ImageDeleter>;

std::unexpected<std::string> failure(const heif_error& error) {
  return std::unexpected(std::string("HEIF decoding failed: ") + (error.message ? error.message : "unknown error"));
}

// The side libheif refuses beyond (its own check, before it allocates), matching our pixel limit.
constexpr int kMaximumSide = 16383;
static_assert(std::uint64_t{kMaximumSide} * kMaximumSide == kDecodePixelLimit);

struct OpenFile {
  Context context;
  Handle primary;
};

// libheif reading through a ByteSource: only the boxes it parses are read (the coded data is
// skipped), so a header is had without reading the whole file.
struct SourceReader {
  ByteSource& source;
  std::uint64_t position = 0;
};

heif_reader source_reader_calls() {
  heif_reader calls{};
  calls.reader_api_version = 1;
  calls.get_position = [](void* reader) {
    return static_cast<std::int64_t>(static_cast<SourceReader*>(reader)->position);
  };
  calls.read = [](void* data, size_t size, void* reader) {
    auto& self = *static_cast<SourceReader*>(reader);
    if (!self.source.read_exact(self.position, std::span(static_cast<std::uint8_t*>(data), size))) return 1;
    self.position += size;
    return 0;
  };
  calls.seek = [](std::int64_t position, void* reader) {
    auto& self = *static_cast<SourceReader*>(reader);
    if (position < 0 || static_cast<std::uint64_t>(position) > self.source.size()) return 1;
    self.position = static_cast<std::uint64_t>(position);
    return 0;
  };
  calls.wait_for_file_size = [](std::int64_t target, void* reader) {
    return target >= 0 && static_cast<std::uint64_t>(target) <= static_cast<SourceReader*>(reader)->source.size()
               ? heif_reader_grow_status_size_reached
               : heif_reader_grow_status_size_beyond_eof;
  };
  return calls;
}

// Opens the file (read by `read`) and its primary image, with libheif's size limit set.
template <class Read>
std::expected<OpenFile, std::string> open_with(const Read& read) {
  Context context(heif_context_alloc());
  if (!context) return std::unexpected(std::string("HEIF decoding failed: out of memory"));
  heif_context_set_maximum_image_size_limit(context.get(), kMaximumSide);
  if (auto error = read(context.get()); error.code != heif_error_Ok) return failure(error);
  heif_image_handle* primary = nullptr;
  if (auto error = heif_context_get_primary_image_handle(context.get(), &primary); error.code != heif_error_Ok)
    return failure(error);
  return OpenFile{std::move(context), Handle(primary)};
}

std::expected<OpenFile, std::string> open_file(std::span<const std::uint8_t> bytes) {
  return open_with([bytes](heif_context* context) {
    return heif_context_read_from_memory_without_copy(context, bytes.data(), bytes.size(), nullptr);
  });
}

SourceColour colour_of(const heif_image_handle& handle) {
  switch (heif_image_handle_get_color_profile_type(&handle)) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC: {
      IccProfile icc{std::vector<std::uint8_t>(heif_image_handle_get_raw_color_profile_size(&handle))};
      if (heif_image_handle_get_raw_color_profile(&handle, icc.bytes.data()).code != heif_error_Ok)
        return UnreadableColour{"the HEIF file's ICC profile could not be read"};
      return icc;
    }
    case heif_color_profile_type_nclx: {
      heif_color_profile_nclx* nclx = nullptr;
      if (heif_image_handle_get_nclx_color_profile(&handle, &nclx).code != heif_error_Ok || !nclx) return {};
      const CicpColour cicp{static_cast<std::uint16_t>(nclx->color_primaries),
                            static_cast<std::uint16_t>(nclx->transfer_characteristics)};
      heif_nclx_color_profile_free(nclx);
      return cicp;
    }
    default:
      return {};
  }
}

// Decodes one image (the primary or a thumbnail), turned and cropped as the file says.
DecodeResult decode_handle(heif_image_handle& handle) {
  const int width = heif_image_handle_get_width(&handle), height = heif_image_handle_get_height(&handle);
  if (auto allowed = check_decode_limit(static_cast<std::uint64_t>(std::max(width, 0)),
                                        static_cast<std::uint64_t>(std::max(height, 0)));
      !allowed)
    return std::unexpected(allowed.error());
  const bool alpha = heif_image_handle_has_alpha_channel(&handle);
  const bool deep = heif_image_handle_get_luma_bits_per_pixel(&handle) > 8;
  const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                  : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  heif_image* decoded = nullptr;
  if (auto error = heif_decode_image(&handle, &decoded, heif_colorspace_RGB, chroma, nullptr);
      error.code != heif_error_Ok)
    return failure(error);
  const HeifImage owned(decoded);
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
  const int out_width = heif_image_get_width(decoded, heif_channel_interleaved);
  const int out_height = heif_image_get_height(decoded, heif_channel_interleaved);
  if (!plane || out_width <= 0 || out_height <= 0)
    return std::unexpected(std::string("HEIF decoding failed: no pixels were decoded"));

  DecodedImage image =
      make_image(static_cast<std::uint32_t>(out_width), static_cast<std::uint32_t>(out_height),
                 alpha ? PixelLayout::Rgba : PixelLayout::Rgb, deep ? SampleType::U16 : SampleType::U8);
  const std::size_t row_bytes = image.row_bytes();
  for (std::size_t y = 0; y < image.height; ++y)
    std::memcpy(image.pixels.data() + y * row_bytes, plane + y * static_cast<std::size_t>(stride), row_bytes);
  if (deep) {
    // 10 and 12-bit samples come in the low bits: stretch them to the full 16-bit range.
    const int bits = heif_image_get_bits_per_pixel_range(decoded, heif_channel_interleaved);
    const std::uint32_t top = (1u << std::clamp(bits, 1, 16)) - 1;
    auto* samples = reinterpret_cast<std::uint16_t*>(image.pixels.data());
    for (std::size_t i = 0; i < image.pixels.size() / 2; ++i)
      samples[i] = static_cast<std::uint16_t>((std::min<std::uint32_t>(samples[i], top) * 65535u + top / 2) / top);
  }
  convert_to_srgb(image, colour_of(handle));
  return image;
}

// The primary image's stored thumbnail when it is at least `least` on both sides.
Handle thumbnail_at_least(heif_image_handle& primary, ImageDimensions least) {
  const int count = heif_image_handle_get_number_of_thumbnails(&primary);
  if (count <= 0) return nullptr;
  std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
  heif_image_handle_get_list_of_thumbnail_IDs(&primary, ids.data(), count);
  for (const heif_item_id id : ids) {
    heif_image_handle* thumbnail = nullptr;
    if (heif_image_handle_get_thumbnail(&primary, id, &thumbnail).code != heif_error_Ok) continue;
    Handle owned(thumbnail);
    if (heif_image_handle_get_width(thumbnail) >= static_cast<int>(least.width) &&
        heif_image_handle_get_height(thumbnail) >= static_cast<int>(least.height))
      return owned;
  }
  return nullptr;
}

}  // namespace

DecodeResult decode_heif(std::span<const std::uint8_t> bytes) {
  auto file = open_file(bytes);
  if (!file) return std::unexpected(file.error());
  return decode_handle(*file->primary);
}

// A preview takes the stored thumbnail where it is large enough (a phone's is 320 x 240 or so),
// which skips decoding the whole photo. A resize step always gets the whole image: a thumbnail
// is encoded apart, at its own (lower) quality.
std::expected<ReducedDecode, std::string> decode_heif_reduced(std::span<const std::uint8_t> bytes,
                                                              const ReductionFloor& floor) {
  auto file = open_file(bytes);
  if (!file) return std::unexpected(file.error());
  heif_image_handle& primary = *file->primary;
  const ImageDimensions full{static_cast<std::uint32_t>(std::max(heif_image_handle_get_width(&primary), 0)),
                             static_cast<std::uint32_t>(std::max(heif_image_handle_get_height(&primary), 0))};
  const Reduction reduction = floor(full, false);
  const Handle thumbnail = reduction.for_shrink ? nullptr : thumbnail_at_least(primary, reduction.least);
  auto image = decode_handle(thumbnail ? *thumbnail : primary);
  if (!image) return std::unexpected(image.error());
  const std::uint32_t factor = std::max<std::uint32_t>(1, full.width / std::max<std::uint32_t>(image->width, 1));
  return ReducedDecode{std::move(*image), full.width, full.height, factor};
}

// The size libheif gives the primary image, which is the decoded picture's (its transformations
// applied): files written by libheif itself store the turned size in `ispe`, so the boxes alone
// would not say it.
HeaderResult read_heif_header(ByteSource& source) {
  SourceReader reader{source};
  const heif_reader calls = source_reader_calls();
  auto file = open_with(
      [&](heif_context* context) { return heif_context_read_from_reader(context, &calls, &reader, nullptr); });
  if (!file) return std::unexpected(file.error());
  const int width = heif_image_handle_get_width(file->primary.get());
  const int height = heif_image_handle_get_height(file->primary.get());
  if (width <= 0 || height <= 0) return std::unexpected(std::string("The HEIF file gives no image size"));
  return ImageDimensions{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

}  // namespace quenbly::compressor
