/*
 * Computes digests with OpenSSL and renders them as lower-case hex. Data already in memory goes
 * through one-shot calls, while DigestStream holds one OpenSSL context from construction through
 * any number of update calls to a single finish_hex, which ends the digest.
 */
#include "upload/digest.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace quenbly::upload {

std::string hex_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // The high half goes first: byte 0xA7 becomes "a7".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

Sha256Digest sha256(std::string_view data) {
  Sha256Digest digest{};
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

std::string sha256_hex(std::string_view data) { return hex_lower(sha256(data)); }

Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::string_view data) {
  Sha256Digest digest{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), digest.data(), &length);
  return digest;
}

struct DigestStream::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(context); }
};

DigestStream::DigestStream(DigestAlgorithm algorithm) : state_(std::make_unique<State>()) {
  EVP_DigestInit_ex(state_->context, algorithm == DigestAlgorithm::Md5 ? EVP_md5() : EVP_sha256(), nullptr);
}

DigestStream::~DigestStream() = default;

void DigestStream::update(std::span<const std::uint8_t> data) {
  EVP_DigestUpdate(state_->context, data.data(), data.size());
}

std::string DigestStream::finish_hex() {
  // The buffer fits OpenSSL's largest digest; `length` then tells how much was filled: 16 bytes
  // for MD5 (32 hex digits), 32 for SHA-256 (64 digits).
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context, digest.data(), &length);
  return hex_lower(std::span(digest).first(length));
}

}  // namespace quenbly::upload
