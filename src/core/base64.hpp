// Standard Base64 (RFC 4648, with padding).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quenbly {

std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace quenbly
