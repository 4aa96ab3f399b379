/*
 * Holds the table of image formats and the lookups that answer from it. Each record ties a
 * format's names, extensions and media types to functions that recognise, read, decode and encode
 * it; small adapters give the differing encoders one signature. Lookups go by name, by path ending
 * or by leading bytes, and return pointers into the constant table, so they stay valid and two of
 * them can be compared to see whether the format is the same. effective_format settles what
 * \"original\" means before an encoder is chosen.
 */
#include "compressor/format_registry.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "compressor/encode/avif.hpp"
#include "compressor/encode/bmp.hpp"
#include "compressor/encode/jpeg.hpp"
#include "compressor/encode/jxl.hpp"
#include "compressor/encode/png.hpp"
#include "compressor/encode/tiff.hpp"
#include "compressor/encode/webp.hpp"
#include "compressor/image_limits.hpp"
#include "core/text.hpp"

namespace quenbly::compressor {
namespace {

using namespace std::string_view_literals;
using Head = std::span<const std::uint8_t>;

// The size is checked first, so a short or empty head simply fails to match. Signatures are sv
// literals because some contain zero bytes, at which a plain C string would end: \"II*\\0\"sv has
// 4 characters.
bool has_at(Head head, std::string_view signature, std::size_t at = 0) {
  return head.size() >= at + signature.size() && std::memcmp(head.data() + at, signature.data(), signature.size()) == 0;
}

// The brands of an ISO media file's leading "ftyp" box (major brand first), as far as `head` holds.
std::vector<std::string_view> ftyp_brands(Head head) {
  std::vector<std::string_view> brands;
  if (!has_at(head, "ftyp"sv, 4) || head.size() < 12) return brands;
  // The box length is big-endian: bytes 0, 0, 0, 28 give 28. It is capped at the bytes at hand, so
  // a large or false length cannot lead to a read past `head`.
  const std::size_t box_size =
      std::size_t{head[0]} << 24 | std::size_t{head[1]} << 16 | std::size_t{head[2]} << 8 | head[3];
  const std::size_t end = std::min(box_size, head.size());
  const auto brand = [&head](std::size_t at) {
    return std::string_view(reinterpret_cast<const char*>(head.data()) + at, 4);
  };
  brands.push_back(brand(8));
  // Bytes 12 to 15 hold the minor version, not a brand, so the list resumes at 16. A 28-byte box
  // adds the brands at 16, 20 and 24; a length below 20 leaves just the major brand. The views
  // point into `head` and must not outlive it.
  for (std::size_t at = 16; at + 4 <= end; at += 4) brands.push_back(brand(at));
  return brands;
}

bool lists_any(const std::vector<std::string_view>& brands, std::initializer_list<std::string_view> wanted) {
  return std::ranges::any_of(
      brands, [&wanted](std::string_view brand) { return std::ranges::find(wanted, brand) != wanted.end(); });
}

bool is_jpeg(Head head) { return has_at(head, "\xFF\xD8\xFF"sv); }
bool is_png(Head head) {
  return head.size() >= kPngSignature.size() && std::equal(kPngSignature.begin(), kPngSignature.end(), head.begin());
}
bool is_webp(Head head) { return has_at(head, "RIFF"sv) && has_at(head, "WEBP"sv, 8); }
bool is_tiff(Head head) {
  return has_at(head, "II*\0"sv) || has_at(head, "MM\0*"sv) || has_at(head, "II+\0"sv) || has_at(head, "MM\0+"sv);
}
bool is_bmp(Head head) { return has_at(head, "BM"sv); }
// An AV1 image file names an AV1 brand; a HEIF file without one holds HEVC (or an unknown codec).
bool is_jxl(Head head) { return has_at(head, "\xFF\x0A"sv) || has_at(head, "\0\0\0\x0CJXL \x0D\x0A\x87\x0A"sv); }
bool is_gif(Head head) { return has_at(head, "GIF87a"sv) || has_at(head, "GIF89a"sv); }
bool is_avif(Head head) { return lists_any(ftyp_brands(head), {"avif"sv, "avis"sv}); }
// Brands such as \"mif1\" are general and can stand beside \"avif\", so AVIF is ruled out first. A
// file listing both is AVIF alone, whichever of the two records comes first in the table.
bool is_heif(Head head) {
  return !is_avif(head) &&
         lists_any(ftyp_brands(head), {"heic"sv, "heix"sv, "hevc"sv, "hevx"sv, "heim"sv, "heis"sv, "mif1"sv, "msf1"sv});
}

// The JPEG, WebP and AVIF encoders release an image given up to them as soon as they can.
template <class Encode>
EncodeResult give_up_or_keep(EncodeInput input, const Encode& encode) {
  // The move selects the encoder's DecodedImage&& overload and the other branch its const&
  // overload; the generic lambdas below keep that distinction by forwarding. `owned` points to the
  // same object as `image`, which must not be used after the move.
  return input.owned ? encode(std::move(*input.owned)) : encode(input.image);
}
EncodeResult encode_jpeg(EncodeInput input, std::uint8_t quality, bool) {
  return give_up_or_keep(
      input, [quality](auto&& image) { return jpeg::compress(std::forward<decltype(image)>(image), quality); });
}
EncodeResult encode_webp(EncodeInput input, std::uint8_t quality, bool) {
  return give_up_or_keep(
      input, [quality](auto&& image) { return webp::compress(std::forward<decltype(image)>(image), quality); });
}
EncodeResult encode_avif(EncodeInput input, std::uint8_t quality, bool) {
  return give_up_or_keep(
      input, [quality](auto&& image) { return avif::compress(std::forward<decltype(image)>(image), quality); });
}
// The resized PNG path skips work a shrunk picture does not repay (see png::compress_resized).
EncodeResult encode_png(EncodeInput input, std::uint8_t quality, bool resized) {
  return resized ? png::compress_resized(input.image, quality) : png::compress(input.image, quality);
}
// Like PNG, these three read only `input.image`, so an image given up by the caller is not
// released early here. TIFF and BMP ignore the quality as well.
EncodeResult encode_jxl(EncodeInput input, std::uint8_t quality, bool) { return jxl::compress(input.image, quality); }
EncodeResult encode_tiff(EncodeInput input, std::uint8_t, bool) { return tiff::compress(input.image); }
EncodeResult encode_bmp(EncodeInput input, std::uint8_t, bool) { return bmp::compress(input.image); }

// For formats without another name: an empty span, which the alias search in format_named passes
// over.
constexpr std::array<std::string_view, 0> kNone{};
constexpr std::array kJpegAliases{"jpeg"sv};
constexpr std::array kJpegExtensions{"jpg"sv, "jpeg"sv, "jpe"sv, "jfif"sv};
constexpr std::array kJpegMime{"image/jpeg"sv};
constexpr std::array kPngExtensions{"png"sv};
constexpr std::array kPngMime{"image/png"sv};
constexpr std::array kWebpExtensions{"webp"sv};
constexpr std::array kWebpMime{"image/webp"sv};
constexpr std::array kAvifExtensions{"avif"sv};
constexpr std::array kAvifMime{"image/avif"sv};
constexpr std::array kJxlExtensions{"jxl"sv};
constexpr std::array kJxlMime{"image/jxl"sv};
constexpr std::array kTiffAliases{"tif"sv};
// The first entry becomes the output's extension, so order matters: a TIFF is written as \"tiff\",
// though \"tif\" is recognised too.
constexpr std::array kTiffExtensions{"tiff"sv, "tif"sv};
constexpr std::array kTiffMime{"image/tiff"sv};
constexpr std::array kBmpExtensions{"bmp"sv};
constexpr std::array kBmpMime{"image/bmp"sv, "image/x-bmp"sv};
constexpr std::array kHeifExtensions{"heic"sv, "heif"sv, "hif"sv};
constexpr std::array kHeifMime{"image/heic"sv, "image/heif"sv, "image/heic-sequence"sv, "image/heif-sequence"sv};
constexpr std::array kGifExtensions{"gif"sv};
constexpr std::array kGifMime{"image/gif"sv};

// Values are positional and must follow the field order of ImageFormat; JPEG XL spells out an
// empty `written_as` only to reach the field after it. A record without an encoder needs a
// `written_as` naming one that has it, or \"original\" output is refused. Table order decides
// which record wins when several match.
const std::array kFormats{
    ImageFormat{"jpg", "JPEG", kJpegAliases, kJpegExtensions, "image/jpeg", kJpegMime, is_jpeg, read_jpeg_header,
                decode_jpeg, decode_jpeg_reduced, encode_jpeg},
    ImageFormat{"png", "PNG", kNone, kPngExtensions, "image/png", kPngMime, is_png, read_png_header, decode_png,
                nullptr, encode_png},
    ImageFormat{"webp", "WebP", kNone, kWebpExtensions, "image/webp", kWebpMime, is_webp, read_webp_header, decode_webp,
                nullptr, encode_webp},
    ImageFormat{"avif", "AVIF", kNone, kAvifExtensions, "image/avif", kAvifMime, is_avif, read_avif_header, decode_avif,
                nullptr, encode_avif},
    ImageFormat{"jxl",
                "JPEG XL",
                kNone,
                kJxlExtensions,
                "image/jxl",
                kJxlMime,
                is_jxl,
                read_jxl_header,
                decode_jxl,
                nullptr,
                encode_jxl,
                {},
                jxl::recompress_jpeg},
    ImageFormat{"tiff", "TIFF", kTiffAliases, kTiffExtensions, "image/tiff", kTiffMime, is_tiff, read_tiff_header,
                decode_tiff, nullptr, encode_tiff},
    ImageFormat{"bmp", "BMP", kNone, kBmpExtensions, "image/bmp", kBmpMime, is_bmp, read_bmp_header, decode_bmp,
                nullptr, encode_bmp},
    // A phone's photo is wanted as a photo anywhere: JPEG.
    ImageFormat{"heic", "HEIC", kNone, kHeifExtensions, "image/heic", kHeifMime, is_heif, read_heif_header, decode_heif,
                decode_heif_reduced, nullptr, "jpg"},
    // A GIF's first frame keeps its exact colours, and usually its size, as a PNG.
    ImageFormat{"gif", "GIF", kNone, kGifExtensions, "image/gif", kGifMime, is_gif, read_gif_header, decode_gif,
                nullptr, nullptr, "png"},
};

}  // namespace

std::span<const ImageFormat> image_formats() { return kFormats; }

const ImageFormat* format_named(std::string_view name) {
  for (const ImageFormat& format : kFormats)
    if (format.name == name || std::ranges::find(format.aliases, name) != format.aliases.end()) return &format;
  return nullptr;
}

const ImageFormat* format_of_path(std::string_view path) {
  const std::string lower = unicode_lowercase(path);
  // The search covers the whole path, not just the file name: \"dir.v2/photo\" yields
  // \"v2/photo\", which matches no extension. A path ending in a dot yields an empty one, which
  // matches none either. `lower` must stay alive while `extension` views it.
  const std::size_t dot = lower.rfind('.');
  if (dot == std::string::npos) return nullptr;
  const std::string_view extension = std::string_view(lower).substr(dot + 1);
  for (const ImageFormat& format : kFormats)
    if (std::ranges::find(format.extensions, extension) != format.extensions.end()) return &format;
  return nullptr;
}

const ImageFormat* format_of_content(std::span<const std::uint8_t> head) {
  // The first match in table order wins; an empty head matches nothing and gives null.
  for (const ImageFormat& format : kFormats)
    if (format.matches(head)) return &format;
  return nullptr;
}

const ImageFormat* format_of_file(std::span<const std::uint8_t> head, std::string_view path) {
  const ImageFormat* by_content = format_of_content(head);
  // PNG bytes in a file called photo.jpg give the PNG record.
  return by_content ? by_content : format_of_path(path);
}

std::string_view effective_format(std::string_view input_format, std::string_view output_format) {
  if (output_format != "original") return output_format;
  const ImageFormat* input = format_named(input_format);
  // With \"original\", \"heic\" becomes \"jpg\" and \"gif\" becomes \"png\"; \"webp\", having an
  // encoder, stays, as does an unknown name. An alias comes back as given, not in canonical form.
  // The result views an argument or the table, so the caller's strings must outlive it.
  return input && !input->encode ? input->written_as : input_format;
}

std::string canonical_output_format(std::string_view name) {
  const ImageFormat* format = format_named(name);
  return std::string(format ? format->name : name);
}

}  // namespace quenbly::compressor
