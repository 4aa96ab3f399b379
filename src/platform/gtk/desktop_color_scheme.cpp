/*
 * Decides between dark and light from two sources and reports the answer when it changes. Theme
 * notifications lead straight to report, while the portal's change signal and the reply to the
 * initial read go through take_portal_value, which stores the preference first. dark gives the
 * stored preference precedence over the theme, and reported_ filters out repeats. The callbacks
 * hold a raw pointer to the object, so the destructor detaches them.
 */
#include "platform/gtk/desktop_color_scheme.hpp"

namespace quenbly::platform {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";

// The window background of the GTK theme in use is dark: the test that covers dark themes,
// dark variants chosen by GTK_THEME and gtk-application-prefer-dark-theme alike.
bool gtk_theme_dark(GtkWidget* widget) {
  GdkRGBA background{};
  // A theme that does not define this colour counts as light.
  if (!gtk_style_context_lookup_color(gtk_widget_get_style_context(widget), "theme_bg_color", &background))
    return false;
  // Relative brightness with weights that add up to 1: a grey of 0.2 in each channel gives 0.2 and
  // is dark, one of 0.9 gives 0.9 and is light.
  return 0.2126 * background.red + 0.7152 * background.green + 0.0722 * background.blue < 0.5;
}

}  // namespace

DesktopColorScheme::DesktopColorScheme(GtkWidget* widget, std::function<void(bool)> changed)
    : widget_(widget), changed_(std::move(changed)) {
  GtkSettings* settings = gtk_settings_get_default();
  const char* properties[] = {"notify::gtk-theme-name", "notify::gtk-application-prefer-dark-theme"};
  for (int i = 0; i < 2; ++i)
    theme_handlers_[i] = g_signal_connect_swapped(settings, properties[i],
                                                  G_CALLBACK(+[](DesktopColorScheme* self) { self->report(); }), this);
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus_) {
    cancellable_ = g_cancellable_new();
    // Subscribed before the read below is sent, so a change made in between is not missed.
    portal_subscription_ = g_dbus_connection_signal_subscribe(
        bus_, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
            gpointer self) {
          const gchar *group = nullptr, *key = nullptr;
          GVariant* value = nullptr;
          // The two strings are borrowed from parameters; only value is a new reference that has
          // to be released.
          g_variant_get(parameters, "(&s&sv)", &group, &key, &value);
          if (g_strcmp0(group, kAppearance) == 0 && g_strcmp0(key, kColorScheme) == 0)
            static_cast<DesktopColorScheme*>(self)->take_portal_value(value);
          g_variant_unref(value);
        },
        this, nullptr);
    // Asked without waiting: a portal that starts slowly must not delay the window.
    g_dbus_connection_call(
        bus_, kPortalName, kPortalPath, kSettingsInterface, "Read", g_variant_new("(ss)", kAppearance, kColorScheme),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000, cancellable_,
        +[](GObject* bus, GAsyncResult* result, gpointer self) {
          // A cancelled call finishes without a reply, so self is not touched after the destructor
          // has cancelled it.
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
          if (!reply) return;  // no portal (or cancelled): the GTK theme decides
          GVariant* value = nullptr;
          g_variant_get(reply, "(v)", &value);
          static_cast<DesktopColorScheme*>(self)->take_portal_value(value);
          g_variant_unref(value);
          g_variant_unref(reply);
        },
        this);
  }
  // Gives the first answer from inside the constructor, so the callback must be ready to run by
  // then.
  report();
}

DesktopColorScheme::~DesktopColorScheme() {
  for (gulong handler : theme_handlers_) g_signal_handler_disconnect(gtk_settings_get_default(), handler);
  if (bus_) {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    g_dbus_connection_signal_unsubscribe(bus_, portal_subscription_);
    g_object_unref(bus_);
  }
}

// The theme test is an argument and runs even when the portal has answered, so widget_ must be
// alive at each call.
bool DesktopColorScheme::dark() const { return portal_dark_.value_or(gtk_theme_dark(widget_)); }

// 1 prefers dark, 2 prefers light, 0 states no preference. Older portals wrap the value in a
// second variant.
void DesktopColorScheme::take_portal_value(GVariant* value) {
  // Takes a reference of its own so that the loop can release every level alike; the caller still
  // releases value.
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  const guint32 scheme = g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(inner) : 0;
  g_variant_unref(inner);
  // Stored before the GTK property is set, because that can trigger the theme handler and so
  // report, which must already see the new preference.
  portal_dark_ = scheme == 1 ? std::optional(true) : scheme == 2 ? std::optional(false) : std::nullopt;
  if (portal_dark_)
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", gboolean(*portal_dark_), nullptr);
  report();
}

void DesktopColorScheme::report() {
  const bool now = dark();
  // Also absorbs the second call when setting the GTK property has already reported; the empty
  // initial value lets the first answer through.
  if (reported_ == now) return;
  reported_ = now;
  changed_(now);
}

}  // namespace quenbly::platform
