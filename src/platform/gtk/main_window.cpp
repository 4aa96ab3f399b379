#include "platform/gtk/main_window.hpp"

#include "platform/gtk/main_thread.hpp"

namespace quenbly::platform {
namespace {

constexpr int kWidth = 880, kHeight = 720, kMinWidth = 760, kMinHeight = 600;
constexpr GdkRGBA kInitialBackground{0xf2 / 255.0, 0xf1 / 255.0, 0xed / 255.0, 1.0};

void style(GtkWidget* widget, const char* css_text) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, css_text, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

}  // namespace

MainWindow::MainWindow(GtkApplication* application, WebKitWebContext* context, app::TrayState& tray_state,
                       bool automation)
    : tray_state_(tray_state) {
  window_ = GTK_WINDOW(gtk_application_window_new(application));
  // Shown by task switchers and docks; the page draws no title of its own.
  gtk_window_set_title(window_, "Quenbly");
  gtk_window_set_default_size(window_, kWidth, kHeight);
  GdkGeometry limits{};
  limits.min_width = kMinWidth;
  limits.min_height = kMinHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  // An empty title bar: client-side decorations (shadow, resize edges) without a visible bar.
  GtkWidget* no_title_bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  style(no_title_bar, "box { min-height: 0; padding: 0; border: none; background: none; }");
  gtk_window_set_titlebar(window_, no_title_bar);

  web_view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation", automation, nullptr));
  webkit_web_view_set_background_color(web_view_, &kInitialBackground);
  // The page is a plain panel with small animations: drawn without GPU compositing it paints
  // sooner and its web process holds much less memory (bench/shell without a GPU: first paint
  // 160 ms earlier, 110 MiB less).
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(web_view_),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Page console lines on stdout when asked for (diagnosing the page in the real view).
  if (g_getenv("QUENBLY_PAGE_CONSOLE"))
    g_object_set(webkit_web_view_get_settings(web_view_), "enable-write-console-messages-to-stdout", TRUE, nullptr);

  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(web_view_));
  chrome_ = std::make_unique<WindowChrome>(window_, GTK_OVERLAY(overlay), kInitialBackground);
  gtk_container_add(GTK_CONTAINER(window_), overlay);
  geometry_ = std::make_unique<WindowGeometry>(window_);

  // Until the user quits, the window stays (and the page keeps its state): the desktop app
  // decides whether a close hides it or quits.
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* self = static_cast<MainWindow*>(data);
                     if (self->tray_state_.quit_requested.load()) return FALSE;
                     if (self->close_request_)
                       self->close_request_();
                     else
                       self->hide();
                     return TRUE;
                   }),
                   this);
  gtk_widget_show_all(GTK_WIDGET(window_));
}

std::expected<void, std::string> MainWindow::show_main_window() {
  run_on_main_thread_and_wait([this] {
    gtk_window_deiconify(window_);
    gtk_widget_show(GTK_WIDGET(window_));
    gtk_window_present(window_);
  });
  return {};
}

void MainWindow::quit_application() {
  post_to_main_thread([this] { g_application_quit(G_APPLICATION(gtk_window_get_application(window_))); });
}

// The page's panel colour, under the page and around it (the window's frame).
void MainWindow::set_background(const GdkRGBA& colour) {
  webkit_web_view_set_background_color(web_view_, &colour);
  chrome_->set_panel(colour);
}

// The page asks once its mouse-down arrives, which can be after a short click has ended: a move
// begun then would take the window along with the next pointer motion, so it starts only while
// the button is still held.
void MainWindow::start_drag() {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!pointer || !surface) return;
  GdkModifierType buttons{};
  gdk_window_get_device_position(surface, pointer, nullptr, nullptr, &buttons);
  if (!(buttons & GDK_BUTTON1_MASK)) return;
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
}

}  // namespace quenbly::platform
