// Every image format the engine knows, one record each: its names, file name extensions, content
// signature, header reader, decoder and encoder, and the media types that name it to browsers and
// to the desktop. Everything else asks this registry; adding a format is one record here plus its
// reader and writer files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compressor/decode/format_readers.hpp"
#include "compressor/decoded_image.hpp"

namespace quenbly::compressor {

using EncodeResult = std::expected<std::vector<std::uint8_t>, std::string>;

// What an encoder receives: the image, and the same image once more when the caller gives it up
// (the encoder may then release its memory early); `owned` is null when the caller keeps it.
struct EncodeInput {
  const DecodedImage& image;
  DecodedImage* owned = nullptr;
};

struct ImageFormat {
  std::string_view name;                                 // the canonical name: "jpg", "png", "tiff", ...
  std::string_view label;                                // for people: "JPEG", "WebP", "JPEG XL"
  std::span<const std::string_view> aliases;             // other names an output format may be given ("jpeg")
  std::span<const std::string_view> extensions;          // lower case, no dot; the first names outputs
  std::string_view media_type;                           // stored with uploads: "image/jpeg"
  std::span<const std::string_view> desktop_mime_types;  // what the desktop entry offers to open
  // Whether the file's first bytes (up to kSignatureBytes) are this format's.
  bool (*matches)(std::span<const std::uint8_t> head);
  HeaderResult (*read_header)(ByteSource& source);
  DecodeResult (*decode)(std::span<const std::uint8_t> bytes);
  // A decode that may come back smaller (see ReducedDecode); null: always decoded whole.
  std::expected<ReducedDecode, std::string> (*decode_reduced)(std::span<const std::uint8_t> bytes,
                                                              const ReductionFloor& floor) = nullptr;
  // Null for a format that is read but never written; "original" then writes `written_as`.
  EncodeResult (*encode)(EncodeInput input, std::uint8_t quality, bool resized) = nullptr;
  std::string_view written_as = {};
  // Null, or a JPEG file recompressed without loss into this format (asked for by quality 100).
  EncodeResult (*recompress_jpeg)(std::span<const std::uint8_t> jpeg) = nullptr;

  std::string_view output_extension() const { return extensions.front(); }
};

// How many leading bytes the content signatures need (an ISO media file lists its brands there).
inline constexpr std::size_t kSignatureBytes = 64;

// Every format, in the order they are listed to people.
std::span<const ImageFormat> image_formats();

// The format of a name or alias, compared exactly ("jpeg" gives JPEG, "JPEG" nothing).
const ImageFormat* format_named(std::string_view name);
// The format a path's (Unicode lower-cased) ending names; nothing is read from the disk.
const ImageFormat* format_of_path(std::string_view path);
// The format the content starts with, or null.
const ImageFormat* format_of_content(std::span<const std::uint8_t> head);
// By content; the extension decides only when no signature matches (so a truncated file still
// gets its own decoder's error).
const ImageFormat* format_of_file(std::span<const std::uint8_t> head, std::string_view path);

// The format an image of `input_format` is encoded in: the requested output format, or for
// "original" the input format (or, for one that is never written, the format it is written as).
std::string_view effective_format(std::string_view input_format, std::string_view output_format);

// The canonical name of an output format name: aliases resolved, "original" and unknown names
// unchanged (an unknown name is refused later, by the encoder dispatch, with its own text).
std::string canonical_output_format(std::string_view name);

}  // namespace quenbly::compressor
