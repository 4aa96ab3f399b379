#include "platform/gtk/notifications.hpp"

#include <libnotify/notify.h>

namespace quenbly::platform {
namespace {

class LibnotifyNotifier : public app::Notifier {
 public:
  LibnotifyNotifier() { notify_init("Quenbly"); }
  ~LibnotifyNotifier() override { notify_uninit(); }

  void notify(const std::string& title, const std::string& message) override {
    NotifyNotification* notification = notify_notification_new(title.c_str(), message.c_str(), nullptr);
    notify_notification_show(notification, nullptr);  // no notification daemon: nothing to show
    g_object_unref(notification);
  }
};

}  // namespace

std::unique_ptr<app::Notifier> make_desktop_notifier() { return std::make_unique<LibnotifyNotifier>(); }

}  // namespace quenbly::platform
