/*
 * Builds the value of the Authorization header in three stages: the request is flattened into one
 * canonical text, the hash of that text is joined to a time and a scope, and the result is signed
 * with a key derived from the secret. sign_request runs the stages in that order and also returns
 * the intermediate texts. The header lines and the list of signed names both come from
 * canonical_headers, so they agree in names and order. Nothing is kept between calls.
 */
#include "upload/sigv4.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

#include <openssl/crypto.h>

#include "upload/digest.hpp"
#include "upload/percent_encoding.hpp"

namespace quenbly::upload {
namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Trims the value and folds every run of spaces into one, as the service does before hashing.
std::string canonical_header_value(std::string_view value) {
  std::string out;
  bool pending_space = false;
  for (char c : value) {
    if (c == ' ' || c == '\t') {
      // A blank is only remembered here and written before the next visible character. Leading
      // blanks find `out` empty and trailing ones are never flushed, so "  a \t b " becomes "a b".
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.push_back(c);
  }
  return out;
}

// Lower-cased names in order; repeated headers keep their values in the order sent, joined by ','.
std::map<std::string, std::string> canonical_headers(const SignableRequest& request) {
  std::map<std::string, std::string> headers;
  for (const auto& [name, value] : request.headers) {
    // Names are lower-cased before the lookup, so "X-Tag: a" followed by "x-tag: b" ends up as one
    // entry, "a,b".
    auto [slot, inserted] = headers.try_emplace(lower_ascii(name), canonical_header_value(value));
    if (!inserted) slot->second += "," + canonical_header_value(value);
  }
  return headers;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string format_amz_date(std::chrono::system_clock::time_point time) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

std::string canonical_request(const SignableRequest& request) {
  std::vector<std::pair<std::string, std::string>> query;
  query.reserve(request.query.size());
  for (const auto& [name, value] : request.query) query.emplace_back(percent_encode(name), percent_encode(value));
  // Sorting comes after encoding because the order must be that of the encoded text. Equal names
  // are then ordered by their values.
  std::sort(query.begin(), query.end());

  std::string out = request.method + "\n" + request.canonical_uri + "\n";
  for (std::size_t i = 0; i < query.size(); ++i) {
    if (i > 0) out += '&';
    out += query[i].first + "=" + query[i].second;
  }
  out += '\n';
  for (const auto& [name, value] : canonical_headers(request)) out += name + ":" + value + "\n";
  // Each header line already ends in a newline, so this extra one leaves the empty line that
  // separates the headers from the list of names.
  out += "\n" + signed_header_names(request) + "\n" + request.payload_hash;
  return out;
}

std::string signed_header_names(const SignableRequest& request) {
  std::string out;
  for (const auto& [name, value] : canonical_headers(request)) {
    if (!out.empty()) out += ';';
    out += name;
  }
  return out;
}

std::string credential_scope(const SigningScope& scope) {
  // The first eight characters of the timestamp are the date: "20150830T123600Z" in region
  // "us-east-1" for "s3" gives "20150830/us-east-1/s3/aws4_request".
  return scope.amz_date.substr(0, 8) + "/" + scope.region + "/" + scope.service + "/aws4_request";
}

std::string string_to_sign(const SigningScope& scope, std::string_view canonical) {
  return std::string(kSigningAlgorithm) + "\n" + scope.amz_date + "\n" + credential_scope(scope) + "\n" +
         sha256_hex(canonical);
}

SignedRequestParts sign_request(const SignableRequest& request, const SigningScope& scope,
                                const SigningCredentials& credentials) {
  SignedRequestParts parts;
  parts.canonical_request = canonical_request(request);
  parts.string_to_sign = string_to_sign(scope, parts.canonical_request);

  std::string secret = "AWS4" + credentials.secret_access_key;
  // Each HMAC result is the key of the next, in the order date, region, service and fixed suffix.
  // These must be the same values as in credential_scope, or the signature will not match.
  Sha256Digest key = hmac_sha256(bytes_of(secret), scope.amz_date.substr(0, 8));
  OPENSSL_cleanse(secret.data(), secret.size());
  key = hmac_sha256(key, scope.region);
  key = hmac_sha256(key, scope.service);
  key = hmac_sha256(key, "aws4_request");
  parts.signature = hex_lower(hmac_sha256(key, parts.string_to_sign));
  OPENSSL_cleanse(key.data(), key.size());

  parts.authorization = std::string(kSigningAlgorithm) + " Credential=" + credentials.access_key_id + "/" +
                        credential_scope(scope) + ", SignedHeaders=" + signed_header_names(request) +
                        ", Signature=" + parts.signature;
  return parts;
}

}  // namespace quenbly::upload
