/*
 * Checks that waiting events leave the batch as one JSON array of [name, payload] pairs, in the
 * order they were added. Taking empties the batch and gives an empty string when nothing waits.
 * The last test adds from several threads while another takes.
 */
#include "app/event_batch.hpp"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

namespace quenbly::app {
namespace {

TEST(EventBatchTest, HandsOverEventsInOrderAsOneJsonArray) {
  EventBatch batch;
  EXPECT_EQ(batch.take(), "");
  EXPECT_TRUE(batch.add("compress-progress:job-1", OrderedJson{{"id", "a"}, {"progress", 4}}));
  // False because an event already waits; only the first add after a take returns true.
  EXPECT_FALSE(batch.add("quenbly:navigate", "#/settings"));
  EXPECT_EQ(batch.take(), R"([["compress-progress:job-1",{"id":"a","progress":4}],["quenbly:navigate","#/settings"]])");
  EXPECT_EQ(batch.take(), "");
  // The next event starts a new batch.
  EXPECT_TRUE(batch.add("quenbly:menu-clear-files", nullptr));
  EXPECT_EQ(batch.take(), R"([["quenbly:menu-clear-files",null]])");
}

TEST(EventBatchTest, TextThatIsNotUtf8IsSentWithReplacementCharacters) {
  EventBatch batch;
  // A lone 0xE9 opens a multi-byte sequence that the dot cannot continue, so U+FFFD (EF BF BD)
  // replaces it.
  batch.add("compress-progress:j", OrderedJson{{"temp_path", "/out/caf\xe9.png"}});
  EXPECT_EQ(batch.take(), "[[\"compress-progress:j\",{\"temp_path\":\"/out/caf\xef\xbf\xbd.png\"}]]");
}

TEST(EventBatchTest, EachSenderThreadsEventsKeepTheirOrder) {
  EventBatch batch;
  constexpr int kThreads = 4;
  constexpr int kEvents = 2000;
  std::vector<std::string> taken;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&batch, t] {
      for (int i = 0; i < kEvents; ++i) batch.add("e", OrderedJson{{"thread", t}, {"i", i}});
    });
  }
  // Batches are taken while the senders run, as the event loop does.
  for (int round = 0; round < 50; ++round) taken.push_back(batch.take());
  for (auto& sender : senders) sender.join();
  // Collects what was added after the fiftieth take; without it the total could fall short of
  // 8000.
  taken.push_back(batch.take());

  std::map<int, int> next;
  int total = 0;
  for (const std::string& text : taken) {
    if (text.empty()) continue;
    for (const auto& event : OrderedJson::parse(text)) {
      const int thread = event[1]["thread"];
      // A thread's counter starts at 0 on first use, so gaps, repeats and swaps within one thread
      // fail, while threads may interleave freely.
      EXPECT_EQ(event[1]["i"], next[thread]++);
      ++total;
    }
  }
  EXPECT_EQ(total, kThreads * kEvents);
}

}  // namespace
}  // namespace quenbly::app
