#include "platform/gtk/webview_bridge.hpp"

#include <gio/gio.h>

#include <expected>
#include <string>
#include <vector>

#include "app/command_args.hpp"
#include "app/invocation_text.hpp"
#include "app/reply_pieces.hpp"
#include "app/window_commands.hpp"
#include "core/path_text.hpp"
#include "platform/gtk/main_thread.hpp"
#include "platform/gtk/page_assets.hpp"

namespace quenbly::platform {
namespace {

constexpr const char* kBridgeScript = "/app/quenbly/shell/bridge.js";
constexpr const char* kForeignPageError = "The application's commands are only available to its own page";
// One batch of events per frame at most: a busy batch job sends hundreds of events a second.
constexpr std::int64_t kEventIntervalUs = 16000;
constexpr const char* kDispatchBatch = "window.__QUENBLY_IPC__ && window.__QUENBLY_IPC__.dispatchBatch(batch);";

std::string resource_text(const char* path) {
  GBytes* bytes = g_resources_lookup_data(path, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return {};
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data, size);
  g_bytes_unref(bytes);
  return text;
}

bool is_our_uri(const char* uri) { return uri && g_str_has_prefix(uri, (std::string(kPageScheme) + "://").c_str()); }

// Links to the web open in the user's browser; nothing else may leave our page.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_our_uri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (uri && (g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://")) &&
      webkit_navigation_action_is_user_gesture(action))
    g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void WebviewBridge::provide_into(app::CommandTable& table) {
  table.provide(app::kListenRequest, [this](const Json& args, app::ReplyCallback reply) {
    auto event = app::CommandArgs(app::kListenRequest, args).get<std::string>("event");
    if (!event) return reply(std::unexpected(event.error()));
    on_listen(*event);
    reply(OrderedJson(nullptr));
  });
}

void WebviewBridge::start(WebKitWebView* view, app::Dispatcher& dispatcher) {
  view_ = view;
  dispatcher_ = &dispatcher;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
  const std::string script = resource_text(kBridgeScript);
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", nullptr);
  g_signal_connect(
      content, "script-message-with-reply-received::ipc",
      G_CALLBACK(+[](WebKitUserContentManager* m, JSCValue* v, WebKitScriptMessageReply* r, gpointer self) -> gboolean {
        on_message(m, v, r, static_cast<WebviewBridge*>(self));
        return TRUE;
      }),
      this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  webkit_web_view_load_uri(view_, kPageEntry);
}

bool WebviewBridge::showing_our_page() const { return view_ && is_our_uri(webkit_web_view_get_uri(view_)); }

void WebviewBridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               WebviewBridge* self) {
  JSCContext* js = jsc_value_get_context(message);
  if (!self->showing_our_page() || !jsc_value_is_string(message)) {
    webkit_script_message_reply_return_error_message(reply, kForeignPageError);
    return;
  }
  char* text = jsc_value_to_string(message);
  std::string owned(text);
  g_free(text);
  self->handle_message(std::move(owned), reply, js);
}

void WebviewBridge::handle_message(std::string text, WebKitScriptMessageReply* reply, JSCContext* js) {
  auto invocation = app::read_invocation(std::move(text));
  if (!invocation) {
    webkit_script_message_reply_return_error_message(reply, app::kMalformedInvocation);
    return;
  }

  // The reply may come from a task thread: answer on the event loop, holding both objects until then.
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  app::ReplyCallback answer = [this, reply, js](app::CommandReply result) {
    // Written out as text where the command ran: a task's long reply (a big batch's results)
    // then takes no time from the event loop that draws the window.
    using Written = std::expected<std::vector<std::string>, std::string>;
    Written written = result ? Written(app::reply_pieces(*result)) : std::unexpected(std::move(result.error()));
    post_to_main_thread([this, reply, js, written = std::move(written)] {
      // The page reads a command's outcome from the events it sent first: those go out before the reply.
      flush_events();
      if (written) {
        // One text as a string, pieces as an array of strings (bridge.js joins them).
        std::vector<const char*> texts;
        for (const std::string& piece : *written) texts.push_back(piece.c_str());
        texts.push_back(nullptr);
        JSCValue* value =
            texts.size() == 2 ? jsc_value_new_string(js, texts[0]) : jsc_value_new_array_from_strv(js, texts.data());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
      } else {
        webkit_script_message_reply_return_error_message(reply, written.error().c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  };

  dispatcher_->invoke(invocation->name, std::move(invocation->args), std::move(answer));
}

void WebviewBridge::on_listen(const std::string& event) {
  auto held = held_events_.find(event);
  if (held == held_events_.end()) return;
  OrderedJson payload = std::move(held->second);
  held_events_.erase(held);
  // After the listen reply, so the page's handler is in place.
  post_to_main_thread([this, event, payload] { deliver(event, payload); });
}

void WebviewBridge::hold_until_listened(std::string_view event, OrderedJson payload) {
  held_events_.insert_or_assign(std::string(event), std::move(payload));
}

void WebviewBridge::deliver(const std::string& name, const OrderedJson& payload) {
  if (pending_events_.add(name, payload)) schedule_flush();
}

void WebviewBridge::schedule_flush() {
  // A batch goes out a frame after the previous one, or at once when the page has been quiet.
  const std::int64_t due = last_flush_us_.load() + kEventIntervalUs;
  const std::int64_t now = g_get_monotonic_time();
  const guint delay_ms = due > now ? static_cast<guint>((due - now + 999) / 1000) : 0;
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, delay_ms,
      [](gpointer self) -> gboolean {
        static_cast<WebviewBridge*>(self)->flush_events();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void WebviewBridge::flush_events() {
  const std::string batch = pending_events_.take();
  if (batch.empty()) return;
  last_flush_us_ = g_get_monotonic_time();
  if (!showing_our_page()) return;
  // The batch is the argument of one unchanging function: a script text of its own per batch made
  // the page compile and keep a new program every frame of a run.
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert_value(&arguments, "batch", g_variant_new_string(batch.c_str()));
  webkit_web_view_call_async_javascript_function(view_, kDispatchBatch, -1, g_variant_dict_end(&arguments), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

}  // namespace quenbly::platform
