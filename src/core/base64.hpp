// Standard Base64 (RFC 4648, with padding).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quenbly {

std::string base64_encode(std::span<const std::uint8_t> bytes);

// Strict decoding: padded to a multiple of four, no white space, unused bits zero; else nothing.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace quenbly
