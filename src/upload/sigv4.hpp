// AWS Signature Version 4: the canonical request, the string to sign and the Authorization
// header, built exactly as the service rebuilds them to check a request.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenbly::upload {

inline constexpr std::string_view kSigningAlgorithm = "AWS4-HMAC-SHA256";

// Held in memory only; never logged or put into an error text.
struct SigningCredentials {
  std::string access_key_id;
  std::string secret_access_key;
  std::optional<std::string> session_token;  // sent as x-amz-security-token
};

struct SignableRequest {
  std::string method;
  std::string canonical_uri;                                 // the path as sent, already percent-encoded
  std::vector<std::pair<std::string, std::string>> query;    // decoded names and values, any order
  std::vector<std::pair<std::string, std::string>> headers;  // every header to sign, as sent
  std::string payload_hash;                                  // hex SHA-256 of the body
};

struct SigningScope {
  std::string amz_date;  // "20150830T123600Z"
  std::string region;
  std::string service;  // "s3"
};

struct SignedRequestParts {
  std::string canonical_request;
  std::string string_to_sign;
  std::string signature;
  std::string authorization;  // the Authorization header's value
};

// "YYYYMMDDTHHMMSSZ" in UTC.
std::string format_amz_date(std::chrono::system_clock::time_point time);

std::string canonical_request(const SignableRequest& request);
std::string signed_header_names(const SignableRequest& request);
std::string credential_scope(const SigningScope& scope);
std::string string_to_sign(const SigningScope& scope, std::string_view canonical_request);

SignedRequestParts sign_request(const SignableRequest& request, const SigningScope& scope,
                                const SigningCredentials& credentials);

}  // namespace quenbly::upload
