// Serves the embedded front end under our own URI scheme, with a strict Content-Security-Policy.
#pragma once

#include <webkit2/webkit2.h>

namespace quenbly::platform {

inline constexpr const char* kPageScheme = "quenbly";
inline constexpr const char* kPageEntry = "quenbly://app/index.html";

// Registers the scheme on the context (secure, CORS-enabled) and answers from the embedded files.
void register_page_scheme(WebKitWebContext* context);

}  // namespace quenbly::platform
