#include "app/event_batch.hpp"

#include <utility>

namespace quenbly::app {

bool EventBatch::add(std::string_view name, const OrderedJson& payload) {
  // Serialised outside the lock, so threads that send at once only queue for the append.
  std::string item = "[" + dump_json(OrderedJson(std::string(name))) + "," + dump_json(payload) + "]";
  std::lock_guard lock(mutex_);
  const bool first = text_.empty();
  text_ += first ? '[' : ',';
  text_ += item;
  return first;
}

std::string EventBatch::take() {
  std::string batch;
  {
    std::lock_guard lock(mutex_);
    batch = std::exchange(text_, {});
  }
  if (!batch.empty()) batch += ']';
  return batch;
}

}  // namespace quenbly::app
