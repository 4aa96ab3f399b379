// Which image format a file holds, by its first bytes, and the media type that names the format
// on the web.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quenbly {

inline constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// How many leading bytes the signatures need.
inline constexpr std::size_t kImageSignatureBytes = 16;

// "jpg", "png", "webp", "tiff", "bmp" or "avif" (any image of the HEIF family), or nothing.
std::optional<std::string_view> sniff_image_format(std::span<const std::uint8_t> head);

// "image/jpeg" and so on for the formats above; nothing for any other text.
std::optional<std::string_view> image_media_type(std::string_view format);

}  // namespace quenbly
