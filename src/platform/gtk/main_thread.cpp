/*
 * Hands a callable over to the default main context's thread, where a one-shot idle source runs
 * it; the waiting variant builds on the posting one.
 */
#include "platform/gtk/main_thread.hpp"

#include <glib.h>

#include <future>

namespace quenbly::platform {

void post_to_main_thread(std::function<void()> work) {
  auto* heap = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void run_on_main_thread_and_wait(const std::function<void()>& work) {
  // Waiting on the thread that owns the context would block the very loop that has to run the
  // work.
  if (g_main_context_is_owner(g_main_context_default())) {
    work();
    return;
  }
  std::promise<void> done;
  post_to_main_thread([&] {
    work();
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace quenbly::platform
