// minisign public keys and signatures, and the Ed25519 check of a file against them: the
// prehashed form ("ED", over the file's BLAKE2b-512 digest) and the legacy form ("Ed", over the
// file itself), with the signature of the trusted comment checked too.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quenbly::update {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = true;
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> comment_signature{};  // over signature followed by trusted_comment
};

// Accepts the key line alone ("RWQ..."), the text of a minisign.pub file, or that text in Base64
// (the 152-character form deployments configure).
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);

// Accepts the text of a .minisig file or that text in Base64.
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);

// Upper-case hex as minisign prints key ids.
std::string key_id_text(const MinisignKeyId& id);

// Nothing when `file` carries a valid signature by `key`; otherwise why not, in a few words
// (another key, a changed file, a changed trusted comment).
std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                 const std::filesystem::path& file);

}  // namespace quenbly::update
