/*
 * Runs the desktop file manager client against a fake org.freedesktop.FileManager1 service and
 * checks which method and address it receives. The fixture starts a private session bus, then the
 * fake on a thread of its own; the code under test calls it over D-Bus, and the test reads the
 * recorded calls back under a mutex. The fake must own its name before a test makes a call, and
 * must be gone before the bus is shut down.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/app_context.hpp"
#include "app/file_manager.hpp"
#include "app/menu_events.hpp"
#include "test_support.hpp"

namespace quenbly::app {
namespace {

using quenbly::testing::ScopedEnv;
using quenbly::testing::TempDir;
using quenbly::testing::write_bytes;

// The argument types here, an array of strings and a string, must agree with the format string
// that unpacks the call in run.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/></method>
    <method name="ShowFolders"><arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/></method>
  </interface>
</node>)";

// A file manager on a private session bus that records what it was asked to show, as the method
// name, a space and the address.
class FakeFileManagerService {
 public:
  // Returns once run has claimed the bus name, so a test cannot call too early. ready lives on
  // this stack frame, so run must not touch it after set_value; the address is captured by copy.
  explicit FakeFileManagerService(const std::string& bus_address) {
    std::promise<void> ready;
    thread_ = std::thread([this, bus_address, &ready] { run(bus_address, ready); });
    ready.get_future().wait();
  }
  // Quitting the loop lets run go on to its cleanup, and the join keeps the mutex and the list
  // alive until the thread has finished with them.
  ~FakeFileManagerService() {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return uris_;
  }

 private:
  void run(const std::string& address, std::promise<void>& ready) {
    GMainContext* context = g_main_context_new();
    // GDBus delivers method calls to the context that is the thread default when the object is
    // registered. Without this push they would go to the global context, which this thread does
    // not run.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GDBusConnection* bus =
        g_dbus_connection_new_for_address_sync(address.c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer self) {
          const gchar** uris = nullptr;
          const gchar* startup = nullptr;
          // This format allocates the array but borrows the strings from parameters, so g_free
          // releases the array alone and the strings must not be freed.
          g_variant_get(parameters, "(^a&s&s)", &uris, &startup);
          auto* service = static_cast<FakeFileManagerService*>(self);
          // The call is recorded before the reply is sent, so a caller that has its answer finds
          // the entry in shown().
          std::lock_guard lock(service->mutex_);
          for (const gchar** uri = uris; uri && *uri; ++uri) service->uris_.push_back(std::string(method) + " " + *uri);
          g_free(uris);
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    // The object is registered before the name is requested, so whoever finds the name also finds
    // the object.
    g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, this, nullptr,
                                      nullptr);
    GVariant* owned =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
    ready.set_value();
    g_main_loop_run(loop_);
    g_dbus_node_info_unref(node);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> uris_;
};

// Escapes the path as a file URI: a space becomes %20 and # becomes %23. An unescaped # would
// start a fragment and cut the name short.
std::string uri_of(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri;
  g_free(uri);
  return text;
}

class NoEvents : public EventSink {
 public:
  void deliver(const std::string&, const OrderedJson&) override {}
};

class DesktopFileManagerTest : public ::testing::Test {
 protected:
  // g_test_dbus_up points the session bus address of this process at the private bus, which keeps
  // the test away from the user's own file manager.
  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    service_ = std::make_unique<FakeFileManagerService>(g_test_dbus_get_bus_address(bus_));
  }
  // The service goes first, because its connection belongs to the bus that is stopped next.
  void TearDown() override {
    service_.reset();
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  GTestDBus* bus_ = nullptr;
  std::unique_ptr<FakeFileManagerService> service_;
  std::unique_ptr<FileManager> file_manager_ = make_desktop_file_manager();
  TempDir dir_;
};

TEST_F(DesktopFileManagerTest, RevealSelectsTheFileInItsFolder) {
  write_bytes(dir_ / "My Photo #1.jpg", {1});
  auto shown = reveal_in_folder(*file_manager_, dir_ / "My Photo #1.jpg");
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ(service_->shown(), std::vector<std::string>{"ShowItems " + uri_of(dir_ / "My Photo #1.jpg")});
}

TEST_F(DesktopFileManagerTest, OpenLastOutputFolderOpensTheFolderItself) {
  const std::filesystem::path output = dir_ / "out #1";
  std::filesystem::create_directories(output);
  std::filesystem::create_directories(dir_ / "config/app.quenbly.desktop");
  OrderedJson last_run = {
      {"outputDir", output.string()}, {"completedAt", "2026-01-02T03:04:05Z"}, {"successCount", 1}, {"failedCount", 0}};
  const std::string settings = OrderedJson{{"lastRun", last_run}}.dump();
  write_bytes(dir_ / "config/app.quenbly.desktop/settings.json", {settings.begin(), settings.end()});
  // Settings are looked up below XDG_CONFIG_HOME, so the handler reads the lastRun entry written
  // above. The old value has to stay replaced for both calls.
  ScopedEnv config_home("XDG_CONFIG_HOME", (dir_ / "config").string());
  NoEvents no_events;
  AppContext context{.events = EventEmitter(no_events), .tray_state = {}, .file_manager = file_manager_.get()};
  // The last argument discards whatever function it is handed, so the result rests on what the
  // handler does directly.
  handle_menu_event(context, "open-last-output", [](std::function<void()>) {});
  EXPECT_EQ(service_->shown(), std::vector<std::string>{"ShowFolders " + uri_of(output)});

  std::filesystem::remove(output);  // a folder that is gone is not shown
  handle_menu_event(context, "open-last-output", [](std::function<void()>) {});
  // The one entry is from the first call; the second must add nothing.
  EXPECT_EQ(service_->shown().size(), 1u);
}

}  // namespace
}  // namespace quenbly::app
