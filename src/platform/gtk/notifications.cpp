#include "platform/gtk/notifications.hpp"

#include <libnotify/notify.h>

#include <string>

namespace quenbly::platform {
namespace {

class LibnotifyNotifier : public app::Notifier {
 public:
  LibnotifyNotifier() { notify_init("Quenbly"); }
  ~LibnotifyNotifier() override { notify_uninit(); }

  // The title is plain text by definition; the body is markup for servers that render it, so a
  // file name or error text holding "<" or "&" is escaped for those.
  void notify(const std::string& title, const std::string& message) override {
    gchar* escaped = g_markup_escape_text(message.c_str(), -1);
    const std::string body = server_renders_markup() ? escaped : message;
    g_free(escaped);
    NotifyNotification* notification = notify_notification_new(title.c_str(), body.c_str(), nullptr);
    notify_notification_show(notification, nullptr);  // no notification daemon: nothing to show
    g_object_unref(notification);
  }

 private:
  static bool server_renders_markup() {
    GList* capabilities = notify_get_server_caps();
    const bool markup = g_list_find_custom(capabilities, "body-markup", GCompareFunc(g_strcmp0)) != nullptr;
    g_list_free_full(capabilities, g_free);
    return markup;
  }
};

}  // namespace

std::unique_ptr<app::Notifier> make_desktop_notifier() { return std::make_unique<LibnotifyNotifier>(); }

}  // namespace quenbly::platform
