// Desktop notifications (the tray reports failed quick compresses this way).
#pragma once

#include <string>

namespace quenbly::app {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows a notification; a missing notification service is ignored.
  virtual void notify(const std::string& title, const std::string& message) = 0;
};

}  // namespace quenbly::app
