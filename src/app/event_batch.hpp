// Events waiting for the page, kept in the order they were sent from any thread, and handed
// over together: the shell sends the page one batch per frame instead of one call per event.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "core/json_fields.hpp"

namespace quenbly::app {

class EventBatch {
 public:
  // Appends one event; true when it starts a new batch, so the caller schedules one hand-over.
  bool add(std::string_view name, const OrderedJson& payload);

  // Everything added since the last call, as the JSON text of [[name, payload], ...];
  // empty when nothing was added.
  std::string take();

 private:
  std::mutex mutex_;
  std::string text_;
};

}  // namespace quenbly::app
