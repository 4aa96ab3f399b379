/*
 * Answers requests for the page's own URI scheme from memory. The path decides the source:
 * rendered pictures come out of the shared RenderedPictures store, and other paths are looked up
 * in the embedded resources under kResourceRoot. Every answer, a 404 included, ends in finish,
 * which attaches the policy headers, so a new kind of answer has to go through it as well. The
 * callers of finish create the body and drop their reference after it returns.
 */
#include "platform/gtk/page_assets.hpp"

#include <gio/gio.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenbly::platform {
namespace {

constexpr const char* kResourceRoot = "/app/quenbly/ui";

// Only our own scheme; no remote frames, no eval. Inline styles are allowed because the UI
// libraries set style attributes at run time.
constexpr const char* kContentSecurityPolicy =
    "default-src quenbly:; script-src quenbly:; style-src quenbly: 'unsafe-inline'; "
    "img-src quenbly: data: blob:; font-src quenbly: data:; connect-src quenbly:; "
    "frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'";

// Each ending includes its dot, so the table's order does not matter: "/app.mjs" does not match
// ".js", because its last three characters are "mjs". Matching is case-sensitive.
const char* content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, const char*>, 11> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
  }};
  for (const auto& [ending, type] : types)
    if (path.ends_with(ending)) return type;
  return "application/octet-stream";
}

void finish(WebKitURISchemeRequest* request, GBytes* body, int status, const char* content_type,
            bool cacheable = true) {
  gsize size = g_bytes_get_size(body);
  // The stream takes its own reference to the body, so the caller may release its own even if
  // WebKit reads the data later.
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_set_content_type(headers, content_type, nullptr);  // the headers replace the type set above
  if (!cacheable) soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void not_found(WebKitURISchemeRequest* request) {
  // 9 is the length of the text without its terminator; static bytes are neither copied nor freed.
  GBytes* body = g_bytes_new_static("Not Found", 9);
  finish(request, body, 404, "text/plain");
  g_bytes_unref(body);
}

// The picture's bytes go to WebKit without a copy: the bytes object owns them.
void serve_picture(WebKitURISchemeRequest* request, app::RenderedPictures& pictures, const std::string& path) {
  auto picture = pictures.take(path);
  // A picture is given out once, so a second request for the same address ends in a 404.
  if (!picture) return not_found(request);
  // The pixels move into a heap vector that can outlive this call; the free function deletes it
  // when the last reference to the bytes is dropped.
  auto* pixels = new std::vector<std::uint8_t>(std::move(picture->pixels));
  GBytes* body = g_bytes_new_with_free_func(
      pixels->data(), pixels->size(), [](gpointer bytes) { delete static_cast<std::vector<std::uint8_t>*>(bytes); },
      pixels);
  finish(request, body, 200, "application/octet-stream", false);
  g_bytes_unref(body);
}

void serve(WebKitURISchemeRequest* request, gpointer pictures) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.starts_with(app::kRenderedPicturePath))
    return serve_picture(request, *static_cast<app::RenderedPictures*>(pictures), path);
  if (path.empty() || path == "/") path = "/index.html";
  // Resource paths never climb: GResource has no "..", and a lookup outside the root fails.
  std::string resource = std::string(kResourceRoot) + path;
  GBytes* body = g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!body) return not_found(request);
  // The type is taken from the path after the index fallback, so "/" is served as text/html.
  finish(request, body, 200, content_type_for(path));
  g_bytes_unref(body);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, app::RenderedPictures& pictures) {
  // serve gets the address of pictures back as its user data; with no destroy notify, the context
  // does not free it.
  webkit_web_context_register_uri_scheme(context, kPageScheme, serve, &pictures, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

}  // namespace quenbly::platform
