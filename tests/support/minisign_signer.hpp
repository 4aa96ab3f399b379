// Test-only minisign signing: a fresh Ed25519 key pair with a random key id, its public key in the
// forms the updater accepts, and .minisig texts in the prehashed and the legacy form. The real
// minisign tool checks these texts in minisign_test.cpp.
#pragma once

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base64.hpp"

namespace quenbly::testing {

class MinisignTestKey {
 public:
  MinisignTestKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {
    if (!key_ || RAND_bytes(key_id_.data(), static_cast<int>(key_id_.size())) != 1)
      throw std::runtime_error("cannot make an Ed25519 key");
  }

  // The Base64 line of a minisign public key: "Ed", key id, public key.
  std::string public_key_line() const {
    std::vector<std::uint8_t> bytes{'E', 'd'};
    bytes.insert(bytes.end(), key_id_.begin(), key_id_.end());
    std::array<std::uint8_t, 32> raw{};
    std::size_t size = raw.size();
    EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &size);
    bytes.insert(bytes.end(), raw.begin(), raw.end());
    return base64_encode(bytes);
  }

  std::string public_key_file() const {
    return "untrusted comment: minisign public key " + key_id_hex() + "\n" + public_key_line() + "\n";
  }

  // The single-line form a build is configured with.
  std::string public_key_setting() const {
    std::string text = public_key_file();
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }

  std::string signature_file(std::span<const std::uint8_t> content, bool prehashed,
                             const std::string& trusted_comment = "timestamp:1700000000\tfile:quenbly") const {
    std::vector<std::uint8_t> message(content.begin(), content.end());
    if (prehashed) message = blake2b512(content);
    std::vector<std::uint8_t> signature{'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
    signature.insert(signature.end(), key_id_.begin(), key_id_.end());
    auto raw = sign(message);
    signature.insert(signature.end(), raw.begin(), raw.end());
    std::vector<std::uint8_t> comment_message = raw;
    comment_message.insert(comment_message.end(), trusted_comment.begin(), trusted_comment.end());
    return "untrusted comment: signature from a test key\n" + base64_encode(signature) +
           "\ntrusted comment: " + trusted_comment + "\n" + base64_encode(sign(comment_message)) + "\n";
  }

  std::string key_id_hex() const {
    std::string text;
    char digits[3];
    for (auto it = key_id_.rbegin(); it != key_id_.rend(); ++it) {
      std::snprintf(digits, sizeof digits, "%02X", *it);
      text += digits;
    }
    return text;
  }

  // Another key pair that claims this one's key id, as a forger would.
  void take_key_id_of(const MinisignTestKey& other) { key_id_ = other.key_id_; }

 private:
  static std::vector<std::uint8_t> blake2b512(std::span<const std::uint8_t> content) {
    std::vector<std::uint8_t> digest(64);
    unsigned int size = 0;
    EVP_Digest(content.data(), content.size(), digest.data(), &size, EVP_blake2b512(), nullptr);
    return digest;
  }

  std::vector<std::uint8_t> sign(std::span<const std::uint8_t> message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::vector<std::uint8_t> signature(64);
    std::size_t size = signature.size();
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &size, message.data(), message.size()) != 1)
      throw std::runtime_error("Ed25519 signing failed");
    return signature;
  }

  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
  std::array<std::uint8_t, 8> key_id_{};
};

}  // namespace quenbly::testing
