// The one percent-encoding rule of the upload layer (RFC 3986 unreserved characters kept, every
// other UTF-8 byte as %XX in upper-case hex), used for signed request paths and public addresses.
#pragma once

#include <string>
#include <string_view>

namespace quenbly::upload {

// Encodes every byte except A-Z a-z 0-9 - . _ ~
std::string percent_encode(std::string_view text);

// Same, but keeps '/' so a path stays a path; nothing is normalised ("//", ".." stay).
std::string percent_encode_path(std::string_view path);

}  // namespace quenbly::upload
