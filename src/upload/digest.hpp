// SHA-256 and HMAC-SHA256 (OpenSSL) in the forms request signing needs: raw bytes and lower-case
// hex; MD5, only to recognise a stored object by the ETag the service gives it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace quenbly::upload {

using Sha256Digest = std::array<std::uint8_t, 32>;

std::string hex_lower(std::span<const std::uint8_t> bytes);

Sha256Digest sha256(std::string_view data);
std::string sha256_hex(std::string_view data);

Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::string_view data);

enum class DigestAlgorithm { Sha256, Md5 };

// A digest over data that arrives in pieces (a file read chunk by chunk).
class DigestStream {
 public:
  explicit DigestStream(DigestAlgorithm algorithm);
  ~DigestStream();
  DigestStream(const DigestStream&) = delete;
  DigestStream& operator=(const DigestStream&) = delete;

  void update(std::span<const std::uint8_t> data);
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quenbly::upload
