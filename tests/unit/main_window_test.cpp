/*
 * Checks what reaches the window when paths or a settings page are sent to it, without a real
 * window. One Recorder serves as both event sink and window control of the AppContext, so a test
 * can read back the events sent and count how often the window was shown.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/app_context.hpp"
#include "app/main_window.hpp"

namespace quenbly::app {
namespace {

// Keeps an event as its name, a space and the payload as JSON text, so name, content and order are
// compared in one string.
struct Recorder : EventSink, WindowControl {
  void deliver(const std::string& name, const OrderedJson& payload) override {
    events.push_back(name + " " + payload.dump());
  }
  std::expected<void, std::string> show_main_window() override {
    ++shows;
    return {};
  }
  void quit_application() override {}
  std::vector<std::string> events;
  int shows = 0;
};

TEST(MainWindowTest, ForwardsOnlySupportedPathsAndShowsNothingOtherwise) {
  Recorder recorder;
  AppContext context{EventEmitter(recorder), {}, &recorder};
  // Nothing usable is still a success, but the window must not come forward for it.
  ASSERT_TRUE(forward_paths_to_main_window(context, {"/a.svg"}));
  EXPECT_EQ(recorder.shows, 0);
  EXPECT_TRUE(recorder.events.empty());

  // The supported paths travel together in one event, in the order given, and the window is shown
  // once.
  ASSERT_TRUE(forward_paths_to_main_window(context, {"/x/a.svg", "/x/b.PNG", "/x/c.jpg"}));
  EXPECT_EQ(recorder.shows, 1);
  EXPECT_EQ(recorder.events, std::vector<std::string>{R"(quenbly:open-files ["/x/b.PNG","/x/c.jpg"])"});
}

TEST(MainWindowTest, SettingsRoutesAndMissingWindow) {
  Recorder recorder;
  AppContext context{EventEmitter(recorder), {}, &recorder};
  ASSERT_TRUE(open_settings(context));
  ASSERT_TRUE(open_update_settings(context));
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{R"(quenbly:navigate "#/settings")",
                                      R"(quenbly:navigate "#/settings?section=updates&checkUpdate=1")"}));

  // Without a window control the caller gets an error.
  AppContext headless{EventEmitter(recorder), {}, nullptr};
  EXPECT_EQ(open_settings(headless).error(), "Main window not found");
}

}  // namespace
}  // namespace quenbly::app
