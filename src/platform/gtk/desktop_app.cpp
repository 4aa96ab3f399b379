#include "platform/gtk/desktop_app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/app_context.hpp"
#include "app/clipboard_actions.hpp"
#include "app/command_table.hpp"
#include "app/events.hpp"
#include "app/main_window.hpp"
#include "app/menu_events.hpp"
#include "app/menu_state.hpp"
#include "app/native_texts.hpp"
#include "app/tray.hpp"
#include "app/updater_requests.hpp"
#include "core/path_text.hpp"
#include "core/realtime_scheduling.hpp"
#include "jobs/load_images.hpp"
#include "jobs/worker_pool.hpp"
#include "platform/gtk/desktop_clipboard.hpp"
#include "platform/gtk/desktop_color_scheme.hpp"
#include "platform/gtk/dialogs.hpp"
#include "platform/gtk/drag_and_drop.hpp"
#include "platform/gtk/main_thread.hpp"
#include "platform/gtk/main_window.hpp"
#include "platform/gtk/menus.hpp"
#include "platform/gtk/notifications.hpp"
#include "platform/gtk/page_assets.hpp"
#include "platform/gtk/shell_services.hpp"
#include "platform/gtk/tray_indicator.hpp"
#include "platform/gtk/webview_bridge.hpp"
#include "update/install_target.hpp"

namespace quenbly::platform {
namespace {

constexpr const char* kApplicationId = "app.quenbly.desktop";
constexpr std::size_t kTaskRuntimeThreads = 8;
// A batch's image threads yield to the window: against them a thread of normal priority (the
// event loop, the web process's page and painting) gets three times the share of a processor.
// They still take every cycle the window leaves idle.
constexpr int kBatchWorkerNice = 5;

std::string app_folder(const char* base) {
  gchar* path = g_build_filename(base, kApplicationId, "webkit", nullptr);
  std::string folder = path;
  g_free(path);
  return folder;
}

class DesktopApp : public app::MenuBarControl {
 public:
  DesktopApp() : application_(gtk_application_new(kApplicationId, G_APPLICATION_HANDLES_OPEN)) {
    g_application_add_main_option(G_APPLICATION(application_), "automation", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                  "Let a WebDriver session drive the window (tests)", nullptr);
    g_application_add_main_option(G_APPLICATION(application_), "version", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                  "Print the version and exit", nullptr);
    g_application_add_main_option(G_APPLICATION(application_), "upload-clipboard", 0, G_OPTION_FLAG_NONE,
                                  G_OPTION_ARG_NONE,
                                  "Run the active workflow on the clipboard's image and copy its link "
                                  "(in the running Quenbly, or a new one)",
                                  nullptr);
    // The running instance takes a later launch's --upload-clipboard as this action.
    GSimpleAction* upload = g_simple_action_new("upload-clipboard", nullptr);
    g_signal_connect(upload, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
                       static_cast<DesktopApp*>(self)->upload_clipboard();
                     }),
                     this);
    g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(upload));
    g_object_unref(upload);
    g_signal_connect(application_, "handle-local-options", G_CALLBACK(on_local_options), this);
    g_signal_connect(application_, "startup", G_CALLBACK(+[](GApplication* app, gpointer) {
                       // The app lives on with its window hidden, until the user quits.
                       g_application_hold(app);
                       // Ending the session (or Ctrl+C) quits like the Quit item does.
                       for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
                         g_unix_signal_add(
                             signal_number,
                             +[](gpointer application) {
                               g_application_quit(G_APPLICATION(application));
                               return G_SOURCE_REMOVE;
                             },
                             app);
                       if (GdkPixbuf* icon = gdk_pixbuf_new_from_resource("/app/quenbly/shell/icon.svg", nullptr)) {
                         gtk_window_set_default_icon(icon);
                         g_object_unref(icon);
                       }
                     }),
                     nullptr);
    g_signal_connect(application_, "activate",
                     G_CALLBACK(+[](GApplication*, gpointer self) { static_cast<DesktopApp*>(self)->activate(); }),
                     this);
    g_signal_connect(application_, "open", G_CALLBACK(on_open), this);
  }

  // Runs until the user quits (or the session ends); then no download is left half-staged and a
  // resize made just before is not lost.
  int run(int argc, char** argv) {
    const int status = g_application_run(G_APPLICATION(application_), argc, argv);
    if (window_) window_->save_geometry();
    updater_.stop();
    return status;
  }

  bool restart_requested() const { return shell_ && shell_->restart_requested(); }

 private:
  static gint on_local_options(GApplication*, GVariantDict* options, DesktopApp* self) {
    if (g_variant_dict_contains(options, "version")) {
      std::printf("quenbly %s\n", QUENBLY_VERSION);
      return 0;  // exit at once, without reaching a running instance
    }
    self->automation_ = g_variant_dict_contains(options, "automation");
    if (g_variant_dict_contains(options, "upload-clipboard")) {
      GApplication* application = G_APPLICATION(self->application_);
      GError* error = nullptr;
      if (!g_application_register(application, nullptr, &error)) {
        std::fprintf(stderr, "quenbly: %s\n", error->message);
        g_error_free(error);
        return 1;
      }
      if (g_application_get_is_remote(application)) {
        g_action_group_activate_action(G_ACTION_GROUP(application), "upload-clipboard", nullptr);
        return 0;  // the running instance does it
      }
      self->upload_clipboard_at_start_ = true;
    }
    return -1;  // carry on
  }

  // Opened files: only local file addresses (empty host or localhost) count.
  static void on_open(GApplication*, GFile** files, gint count, gchar*, DesktopApp* self) {
    std::vector<std::string> paths;
    for (gint i = 0; i < count; ++i) {
      gchar* uri = g_file_get_uri(files[i]);
      gchar* host = nullptr;
      gchar* path = g_filename_from_uri(uri, &host, nullptr);
      if (path && (!host || !*host || g_strcmp0(host, "localhost") == 0)) paths.push_back(path);
      g_free(path);
      g_free(host);
      g_free(uri);
    }
    if (self->window_) {
      // The running window comes forward only for files it takes: none are, nothing happens.
      (void)app::forward_paths_to_main_window(*self->context_, paths);
      return;
    }
    // The app is starting with these files: its window opens as on any start.
    self->activate();
    self->bridge_->hold_until_listened(app::kOpenFilesEvent,
                                       OrderedJson(paths_to_json_text(jobs::filter_addable_paths(paths))));
  }

  // Before the page has started, its request waits for the page to listen.
  void upload_clipboard() {
    if (!window_) return activate_and_upload_clipboard();
    app::upload_clipboard_image(
        *context_, [this](OrderedJson paths) { context_->events.emit(app::kUploadClipboardEvent, paths); });
  }

  void activate_and_upload_clipboard() {
    upload_clipboard_at_start_ = true;
    activate();
  }

  void activate() {
    quit_when_idle_ = false;  // the user came back
    if (window_) {
      (void)window_->show_main_window();
      return;
    }
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", app_folder(g_get_user_data_dir()).c_str(),
                                        "base-cache-directory", app_folder(g_get_user_cache_dir()).c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    if (automation_) enable_automation();

    bridge_ = std::make_unique<WebviewBridge>();
    context_ = std::make_unique<app::AppContext>(app::EventEmitter(*bridge_));
    context_->batch_worker_nice = kBatchWorkerNice;
    register_page_scheme(web_context_, context_->rendered_pictures);
    window_ = std::make_unique<MainWindow>(application_, web_context_, context_->tray_state, automation_);
    window_->on_close_request([this] { close_requested(); });
    context_->window = window_.get();
    dialogs_ = make_desktop_dialogs(window_->window());
    shell_ = std::make_unique<ShellServices>(application_, *window_, *dialogs_, context_->tray_state);
    updater_requests_ = std::make_unique<app::UpdaterRequests>(updater_, task_runtime_, context_->events);
    shell_->provide_into(command_table_);
    updater_requests_->provide_into(command_table_);
    bridge_->provide_into(command_table_);
    dispatcher_ = std::make_unique<app::Dispatcher>(command_table_, *context_, task_runtime_);
    connect_file_drops(window_->web_view(), *bridge_);
    bridge_->start(window_->web_view(), *dispatcher_);
    install_menus_and_tray();
    if (std::exchange(upload_clipboard_at_start_, false))
      app::upload_clipboard_image(*context_, [this](OrderedJson paths) {
        bridge_->hold_until_listened(app::kUploadClipboardEvent, std::move(paths));
      });
  }

  // The menu bar, the tray and its idle picture. An unreadable settings file must not keep the
  // app from starting: the menus are then built as for a fresh installation.
  void install_menus_and_tray() {
    menu_handlers_ = MenuHandlers{[this](const std::string& id) {
                                    app::handle_menu_event(*context_, id, [this](std::function<void()> work) {
                                      task_runtime_.submit(std::move(work));
                                    });
                                  },
                                  [this](app::StandardAction action) { run_standard_action(action); }};
    accelerators_ = gtk_accel_group_new();
    gtk_window_add_accel_group(window_->window(), accelerators_);
    notifier_ = make_desktop_notifier();
    clipboard_ = make_desktop_clipboard();
    context_->clipboard = clipboard_.get();
    file_manager_ = app::make_desktop_file_manager();
    context_->file_manager = file_manager_.get();
    tray_ = std::make_unique<TrayIndicator>(menu_handlers_);
    context_->menu_bar = this;
    context_->tray = tray_.get();
    context_->dialogs = dialogs_.get();
    context_->notifier = notifier_.get();
    if (!app::refresh_app_menu_state(*context_)) set_menu_bar(app::build_app_menu_model(nullptr));
    if (!app::refresh_tray_menu_state(*context_)) tray_->set_menu(app::build_tray_menu_model(nullptr));
    app::set_tooltip(*context_, app::kTrayIdleTooltip);
    app::apply_visual_state(*context_, app::TrayVisualState::Idle);
    // The face is light on the dark panels of a dark colour scheme, dark otherwise.
    color_scheme_ = std::make_unique<DesktopColorScheme>(GTK_WIDGET(window_->window()), [this](bool dark) {
      app::set_tray_face(*context_, dark ? app::TrayFace::Light : app::TrayFace::Dark);
    });
  }

  // With a panel that shows the tray, closing hides the window and the tray brings it back.
  // Without one nothing could, so closing quits: at once when nothing runs, otherwise as the
  // user chooses (when the work has finished, now, or not at all).
  void close_requested() {
    if (TrayIndicator::desktop_shows_it()) return window_->hide();
    if (context_->running_tasks.load() == 0) return quit();
    const std::string locale = app::current_locale();
    auto text = [&](std::string_view key) { return std::string(app::localize(locale, key)); };
    dialogs_->choose(text("close_busy_message"),
                     {text("close_cancel"), text("close_quit_now"), text("close_quit_when_done")},
                     [this](std::optional<std::size_t> chosen) {
                       if (chosen == 1u) return quit();
                       if (chosen != 2u) return;
                       window_->hide();
                       quit_when_idle_ = true;
                       g_timeout_add(
                           250,
                           +[](gpointer data) -> gboolean {
                             auto* self = static_cast<DesktopApp*>(data);
                             if (!self->quit_when_idle_) return G_SOURCE_REMOVE;
                             if (self->context_->running_tasks.load() > 0) return G_SOURCE_CONTINUE;
                             self->quit();
                             return G_SOURCE_REMOVE;
                           },
                           this);
                     });
  }

  void quit() {
    context_->tray_state.quit_requested.store(true);
    window_->quit_application();
  }

  void set_menu_bar(const std::vector<app::MenuItem>& menus) override {
    post_to_main_thread(
        [this, menus] { window_->set_menu_bar(build_gtk_menu_bar(menus, accelerators_, menu_handlers_)); });
  }

  // The platform's own items, with their Linux meaning.
  void run_standard_action(app::StandardAction action) {
    GtkWindow* window = window_->window();
    WebKitWebView* view = window_->web_view();
    switch (action) {
      case app::StandardAction::About:
        gtk_show_about_dialog(window, "program-name", "Quenbly", "version", QUENBLY_VERSION, "copyright",
                              QUENBLY_COPYRIGHT, "logo-icon-name", kApplicationId, nullptr);
        break;
      case app::StandardAction::Hide:
        gtk_widget_hide(GTK_WIDGET(window));
        break;
      case app::StandardAction::ShowAll:
        (void)window_->show_main_window();
        break;
      case app::StandardAction::Copy:
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY);
        break;
      case app::StandardAction::Paste:
        // A text field takes the text; anywhere else the clipboard's images or files join the list.
        webkit_web_view_can_execute_editing_command(
            view, WEBKIT_EDITING_COMMAND_PASTE, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer self) {
              auto* pasted_into = WEBKIT_WEB_VIEW(source);
              if (webkit_web_view_can_execute_editing_command_finish(pasted_into, result, nullptr))
                webkit_web_view_execute_editing_command(pasted_into, WEBKIT_EDITING_COMMAND_PASTE);
              else
                app::paste_clipboard_into_list(*static_cast<DesktopApp*>(self)->context_);
            },
            this);
        break;
      case app::StandardAction::SelectAll:
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
        break;
      case app::StandardAction::Minimize:
        gtk_window_iconify(window);
        break;
      case app::StandardAction::FullScreen: {
        GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
        const bool full = surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN);
        full ? gtk_window_unfullscreen(window) : gtk_window_fullscreen(window);
        break;
      }
      case app::StandardAction::CloseWindow:
        gtk_window_close(window);
        break;  // hides, see MainWindow
      case app::StandardAction::None:
        break;
    }
  }

  // WebDriver sessions (end-to-end tests) drive the existing window.
  void enable_automation() {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, "quenbly");
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer app) -> WebKitWebView* {
                                          return static_cast<DesktopApp*>(app)->window_->web_view();
                                        }),
                                        self);
                     }),
                     this);
  }

  GtkApplication* application_;
  bool automation_ = false;
  bool upload_clipboard_at_start_ = false;  // launched with --upload-clipboard
  WebKitWebContext* web_context_ = nullptr;
  update::Updater updater_{update::configured_updater(QUENBLY_VERSION)};  // outlives the tasks using it
  jobs::WorkerPool task_runtime_{kTaskRuntimeThreads};
  app::CommandTable command_table_ = app::build_command_table();
  std::unique_ptr<WebviewBridge> bridge_;
  std::unique_ptr<app::AppContext> context_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<app::Dialogs> dialogs_;
  std::unique_ptr<ShellServices> shell_;
  std::unique_ptr<app::UpdaterRequests> updater_requests_;
  std::unique_ptr<app::Dispatcher> dispatcher_;
  MenuHandlers menu_handlers_;
  GtkAccelGroup* accelerators_ = nullptr;
  std::unique_ptr<app::Notifier> notifier_;
  std::unique_ptr<app::Clipboard> clipboard_;
  std::unique_ptr<app::FileManager> file_manager_;
  std::unique_ptr<TrayIndicator> tray_;
  std::unique_ptr<DesktopColorScheme> color_scheme_;
  bool quit_when_idle_ = false;  // the window was closed while work ran, and the user chose to wait
};

}  // namespace

int run_desktop_app(int argc, char** argv) {
  forgo_realtime_scheduling();  // before the first thread, which inherits its capabilities
  std::optional<DesktopApp> app;
  try {
    app.emplace();
  } catch (const std::system_error& error) {  // its task runtime's threads could not all start
    std::fprintf(stderr, "quenbly: %s\n", error.what());
    return 1;
  }
  const int status = app->run(argc, argv);
  if (app->restart_requested()) {
    // The same process becomes the new program, so no second instance can find this one still
    // holding the application's name and hand its start over to it.
    const std::string self = update::running_executable().string();
    char* new_argv[] = {const_cast<char*>(self.c_str()), nullptr};
    ::execv(new_argv[0], new_argv);
    std::fprintf(stderr, "quenbly: cannot restart %s: %s\n", self.c_str(), std::strerror(errno));
  }
  // Quitting ends the process at once, even with work under way (a batch, an open dialog): none
  // of it is waited for, and every file it writes replaces its target atomically.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace quenbly::platform
