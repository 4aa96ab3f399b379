// The seam between our page and the back end: the injected bridge script, command invocations
// (answered asynchronously on the event loop), event delivery, and the navigation policy that
// keeps every other page away from the bridge.
#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "app/event_batch.hpp"
#include "app/events.hpp"

namespace quenbly::platform {

class WebviewBridge : public app::EventSink {
 public:
  // Gives the command table the bridge's own answer: the page's event subscriptions.
  void provide_into(app::CommandTable& table);

  // Connects the view's invocations to the dispatcher, then loads the page. Events delivered
  // before that are dropped.
  void start(WebKitWebView* view, app::Dispatcher& dispatcher);

  // From any thread; dropped when the page is not listening (yet). Events go to the page in
  // batches, at most one script call per frame, and always before a reply sent after them.
  void deliver(const std::string& name, const OrderedJson& payload) override;

  // What the app was launched to do (open files, upload the clipboard's image): the event is
  // held until the page first listens to it.
  void hold_until_listened(std::string_view event, OrderedJson payload);

 private:
  static void on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                         WebviewBridge* self);
  void handle_message(std::string text, WebKitScriptMessageReply* reply, JSCContext* js);
  void on_listen(const std::string& event);
  bool showing_our_page() const;
  void schedule_flush();
  // On the event loop: hands the page every event queued so far, in one script call.
  void flush_events();

  WebKitWebView* view_ = nullptr;
  app::Dispatcher* dispatcher_ = nullptr;
  std::map<std::string, OrderedJson, std::less<>> held_events_;
  app::EventBatch pending_events_;
  // When the last batch went out (GLib monotonic microseconds).
  std::atomic<std::int64_t> last_flush_us_{0};
};

}  // namespace quenbly::platform
