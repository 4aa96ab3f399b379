/*
 * Turns minisign text into fixed-size keys and signatures, then checks a file against them with
 * OpenSSL. Both parsers first bring their input to plain minisign text, split it into lines and
 * check decoded sizes before copying bytes out. Verification compares key ids, then checks the
 * signature over the file or its digest, then the second signature that covers the trusted
 * comment. Errors come back as short phrases that callers put into their own sentences.
 */
#include "update/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "core/base64.hpp"
#include "core/file_io.hpp"

namespace quenbly::update {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

struct EvpPkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct EvpMdCtxDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using EvpMdCtx = std::unique_ptr<EVP_MD_CTX, EvpMdCtxDeleter>;

std::string_view strip_blanks(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Non-empty lines without their ends (LF or CRLF). Nothing else is trimmed: the trusted comment
// is signed exactly as written.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // Without a final newline, find returns npos and the remainder is the last line. "a\r\n\r\nb"
  // gives "a" and "b". The views point into the caller's text, which has to outlive them.
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The text itself when it is already minisign text, else its Base64 decoding when that is text.
std::optional<std::string> minisign_text(std::string_view text) {
  text = strip_blanks(text);
  if (text.starts_with(kUntrustedPrefix)) return std::string(text);
  auto decoded = base64_decode(text);
  if (!decoded) return std::nullopt;
  std::string inner(decoded->begin(), decoded->end());
  // A bare key line is also valid Base64, but its decoded bytes do not begin with the comment
  // prefix, so it yields nothing here and the key parser falls back to reading it directly.
  if (!inner.starts_with(kUntrustedPrefix)) return std::nullopt;
  return inner;
}

// Does no bounds check: the caller must already know that `from` holds at least offset + N bytes.
// The parsers below compare exact sizes first.
template <std::size_t N>
void copy_bytes(const std::vector<std::uint8_t>& from, std::size_t offset, std::array<std::uint8_t, N>& to) {
  std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(offset), N, to.begin());
}

bool ed25519_verify(const std::array<std::uint8_t, 32>& public_key, std::span<const std::uint8_t> signature,
                    std::span<const std::uint8_t> message) {
  std::unique_ptr<EVP_PKEY, EvpPkeyDeleter> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
  EvpMdCtx context(EVP_MD_CTX_new());
  // The digest argument stays null because Ed25519 does its own hashing. OpenSSL offers it as a
  // one-shot operation, hence the single EVP_DigestVerify call with the whole message instead of
  // update steps.
  if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Only 1 means a match; 0 and negative results, which report errors, both become false.
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

std::expected<std::vector<std::uint8_t>, std::string> blake2b512_of_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  EvpMdCtx context(EVP_MD_CTX_new());
  if (!in) return std::unexpected("cannot read " + file.string());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_blake2b512(), nullptr) != 1)
    return std::unexpected(std::string("BLAKE2b-512 is not available"));
  // Reading in 64 KiB blocks (1 << 16 = 65536 bytes) keeps memory use constant however large the
  // download is.
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and sets the fail bit, yet its bytes still count, so
    // gcount decides what is hashed and not the stream state.
    if (in.gcount() > 0) EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  // Reaching the end sets eof and fail but not bad, so this singles out a real read error from the
  // normal end of the loop.
  if (in.bad()) return std::unexpected("cannot read " + file.string());
  std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1)
    return std::unexpected(std::string("BLAKE2b-512 failed"));
  // The buffer has room for OpenSSL's largest digest; it is cut to the 64 bytes BLAKE2b-512
  // produces, since the signature covers exactly those.
  digest.resize(size);
  return digest;
}

}  // namespace

std::string key_id_text(const MinisignKeyId& id) {
  // minisign reads the id as a little-endian number and prints that number.
  std::string text;
  char digits[3];
  // Walking from the last byte to the first prints the most significant byte first: the bytes 01
  // 02 03 04 05 06 07 08 become "0807060504030201".
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    std::snprintf(digits, sizeof digits, "%02X", *it);
    text += digits;
  }
  return text;
}

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
  // Assumes a bare key line until the text proves to be the two-line form, whose second line then
  // takes its place.
  std::string_view key_line = strip_blanks(text);
  std::optional<std::string> file_text = minisign_text(text);
  if (file_text) {
    // These lines are views into file_text, so it has to live until the key line is decoded.
    auto lines = text_lines(*file_text);
    if (lines.size() != 2) return std::unexpected(std::string("a minisign public key has two lines"));
    key_line = strip_blanks(lines[1]);
  }
  auto bytes = base64_decode(key_line);
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, which gives the offsets
  // 0, 2 and 10 used below.
  if (!bytes || bytes->size() != 42) return std::unexpected(std::string("not a minisign public key"));
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::unexpected(std::string("not an Ed25519 minisign key"));
  MinisignPublicKey key;
  copy_bytes(*bytes, 2, key.key_id);
  copy_bytes(*bytes, 10, key.key);
  return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
  auto file_text = minisign_text(text);
  if (!file_text) return std::unexpected(std::string("not a minisign signature"));
  auto lines = text_lines(*file_text);
  // Blank lines were already dropped, so the four are: untrusted comment, signature, trusted
  // comment, signature of that comment.
  if (lines.size() != 4 || !lines[2].starts_with(kTrustedPrefix))
    return std::unexpected(std::string("a minisign signature has four lines, the third its trusted comment"));
  auto signature_bytes = base64_decode(strip_blanks(lines[1]));
  auto comment_signature_bytes = base64_decode(strip_blanks(lines[3]));
  // The first signature line holds 2 + 8 + 64 = 74 bytes: algorithm, key id, signature. The
  // comment's signature is the bare 64 bytes.
  if (!signature_bytes || signature_bytes->size() != 74 || !comment_signature_bytes ||
      comment_signature_bytes->size() != 64)
    return std::unexpected(std::string("not a minisign signature"));
  MinisignSignature signature;
  const char algorithm[2] = {static_cast<char>((*signature_bytes)[0]), static_cast<char>((*signature_bytes)[1])};
  if (algorithm[0] != 'E' || (algorithm[1] != 'D' && algorithm[1] != 'd'))
    return std::unexpected(std::string("unknown minisign signature algorithm"));
  // The second letter's case selects what was signed: 'D' the BLAKE2b-512 digest, 'd' the file's
  // own bytes. verify_minisign must follow this choice or a good signature fails.
  signature.prehashed = algorithm[1] == 'D';
  copy_bytes(*signature_bytes, 2, signature.key_id);
  copy_bytes(*signature_bytes, 10, signature.signature);
  // Removes just the prefix. Trailing blanks stay, because they are part of the signed bytes and
  // trimming them would make the comment check fail.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_bytes(*comment_signature_bytes, 0, signature.comment_signature);
  return signature;
}

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                 const std::filesystem::path& file) {
  // The id is not proof of anything; comparing it first gives a clearer message than a failed
  // signature would. The Ed25519 checks below still decide.
  if (signature.key_id != key.key_id)
    return std::unexpected("it was signed with another key (key id " + key_id_text(signature.key_id) +
                           ", this build trusts " + key_id_text(key.key_id) + ")");
  std::vector<std::uint8_t> message;
  if (signature.prehashed) {
    auto digest = blake2b512_of_file(file);
    if (!digest) return std::unexpected(digest.error());
    message = std::move(*digest);
  } else {
    // The legacy form signs the file itself, and the one-shot check needs it in one piece, so the
    // whole file is held in memory.
    auto bytes = read_file_bytes(file);
    if (!bytes) return std::unexpected("cannot read " + file.string() + ": " + bytes.error());
    message = std::move(*bytes);
  }
  if (!ed25519_verify(key.key, signature.signature, message))
    return std::unexpected(std::string("its signature does not match the downloaded file"));
  // Rebuilds the signed bytes: the 64 signature bytes, then the comment, so a 20-byte comment
  // makes 84. Including the signature ties the comment to this file, so one taken from another
  // release does not pass.
  std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (!ed25519_verify(key.key, signature.comment_signature, signed_comment))
    return std::unexpected(std::string("the signature of its trusted comment is invalid"));
  return {};
}

}  // namespace quenbly::update
