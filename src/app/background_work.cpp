#include "app/background_work.hpp"

#include "core/processors.hpp"

namespace quenbly::app {
namespace {

// Against work of normal priority such a thread gets about a tenth of a processor.
constexpr int kBackgroundNice = 10;

}  // namespace

jobs::WorkerPool& background_pool() {
  static jobs::WorkerPool& pool = *new jobs::WorkerPool(available_processors(), kBackgroundNice);
  return pool;
}

}  // namespace quenbly::app
