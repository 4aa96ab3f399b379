// Serves the embedded front end under our own URI scheme, with a strict Content-Security-Policy,
// and the pictures the back end rendered for the page (each once, by the address it was given).
#pragma once

#include <webkit2/webkit2.h>

#include "app/rendered_pictures.hpp"

namespace quenbly::platform {

inline constexpr const char* kPageScheme = "quenbly";
inline constexpr const char* kPageEntry = "quenbly://app/index.html";

// Registers the scheme on the context (secure, CORS-enabled) and answers from the embedded files,
// or from `pictures` under app::kRenderedPicturePath; `pictures` outlives the context.
void register_page_scheme(WebKitWebContext* context, app::RenderedPictures& pictures);

}  // namespace quenbly::platform
