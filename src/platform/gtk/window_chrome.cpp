/*
 * Puts the native window buttons and the menu bar into two header bars that float over the page,
 * and colours them from one generated style sheet. The sheet depends only on the panel colour and
 * the optional palette. Changing either rebuilds the whole text and loads it into the same
 * provider, so no rule of an earlier palette lingers. The desktop's button layout travels
 * separately, through a settings signal that calls back into the object until the destructor
 * disconnects it.
 */
#include "platform/gtk/window_chrome.hpp"

#include <cmath>
#include <string>

namespace quenbly::platform {
namespace {

// The provider applies to the whole screen, so these two classes limit the frame and bar rules to
// this window.
constexpr const char* kWindowClass = "quenbly-main";
constexpr const char* kChromeClass = "quenbly-chrome";

// GDK writes "rgb(...)" for an opaque colour and "rgba(...)" otherwise, both valid in GTK's CSS.
// The returned string belongs to the caller, hence the copy and the free.
std::string css_colour(const GdkRGBA& colour) {
  gchar* text = gdk_rgba_to_string(&colour);
  std::string css = text;
  g_free(text);
  return css;
}

GdkRGBA with_alpha(GdkRGBA colour, double alpha) {
  colour.alpha *= alpha;
  return colour;
}

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted by how
// bright the eye sees it. Black gives 0 and white 1; alpha is ignored.
double luminance(const GdkRGBA& colour) {
  auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) + 0.0722 * linear(colour.blue);
}

// Text on an accent-coloured highlight: whichever of near-white and near-black reads better.
GdkRGBA text_on(const GdkRGBA& background) {
  // Around 0.18 black and white text contrast equally with the background. Pure red has luminance
  // 0.2126 and gets dark text, pure blue has 0.0722 and gets light text.
  return luminance(background) > 0.18 ? GdkRGBA{0.11, 0.11, 0.11, 1} : GdkRGBA{0.99, 0.99, 0.98, 1};
}

// Start or end alignment keeps the bar at its natural width in its corner; the default fill would
// stretch it across the page and take the page's clicks.
GtkWidget* make_floating_bar(GtkAlign side) {
  GtkWidget* bar = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
  gtk_widget_set_halign(bar, side);
  gtk_widget_set_valign(bar, GTK_ALIGN_START);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar), kChromeClass);
  return bar;
}

std::string chrome_css(const GdkRGBA& panel, const std::optional<ChromePalette>& palette) {
  const std::string window = std::string("window.") + kWindowClass, chrome = std::string(".") + kChromeClass;
  // The bars float over the page's own 30-pixel drag strip.
  std::string css =
      chrome + " { background: transparent; border: none; box-shadow: none; min-height: 30px; padding: 0 8px; }\n" +
      chrome + " menubar { background: transparent; border: none; box-shadow: none; }\n" + window +
      ".background { background-color: " + css_colour(panel) + "; }\n" +
      // Without a compositor GTK frames the window with a few pixels of its own
      // colour: the page's panel instead, so no light frame surrounds a dark page.
      window + ".solid-csd decoration { background-color: " + css_colour(panel) + "; box-shadow: inset 0 0 0 3px " +
      css_colour(panel) + "; }\n";
  // Until the page has sent a palette, the buttons and menus keep the colours of the desktop
  // theme.
  if (!palette) return css;
  const std::string text = css_colour(palette->text), hover = css_colour(palette->hover),
                    popover = css_colour(palette->popover), border = css_colour(palette->border),
                    accent = css_colour(palette->accent), on_accent = css_colour(text_on(palette->accent)),
                    dimmed = css_colour(with_alpha(palette->text, 0.45)),
                    soft = css_colour(with_alpha(palette->text, 0.7)),
                    rule = css_colour(with_alpha(palette->text, 0.15));
  // The solid-csd frame rule above names one class more than the decoration rule here, so its
  // inset shadow still wins although it comes earlier. The menu rules carry no window class,
  // because menus open as windows of their own and would not match one.
  css += window + " decoration { box-shadow: 0 3px 9px 1px rgba(0, 0, 0, " + (palette->dark ? "0.6" : "0.35") +
         "), 0 0 0 1px " + rule + "; }\n" + window + ".solid-csd decoration { border-color: " + rule + "; }\n" +
         chrome + " button.titlebutton { color: " + text +
         "; background: none; border-color: transparent; box-shadow: none; "
         "-gtk-icon-shadow: none; text-shadow: none; }\n" +
         chrome + " button.titlebutton:hover { background-color: " + hover + "; }\n" + chrome +
         " button.titlebutton:active { background-color: " + rule + "; }\n" + chrome +
         " button.titlebutton:backdrop { color: " + soft + "; }\n" + chrome + " menubar > menuitem { color: " + text +
         "; }\n" + chrome + " menubar > menuitem:hover { color: " + text + "; background-color: " + hover +
         "; box-shadow: inset 0 -2px " + accent + "; }\n" + chrome + " menubar > menuitem:backdrop { color: " + soft +
         "; }\n" + "menu, .menu, .context-menu { background-color: " + popover + "; color: " + text + "; }\n" +
         ".csd.popup decoration { box-shadow: 0 1px 2px rgba(0, 0, 0, 0.2), 0 0 0 1px " + border + "; }\n" +
         "menu menuitem { color: " + text + "; }\n" + "menu menuitem:hover { color: " + on_accent +
         "; background-color: " + accent + "; }\n" +
         "menu menuitem:disabled, menu menuitem:disabled label { color: " + dimmed + "; }\n" +
         "menu menuitem accelerator { color: " + soft + "; }\n" +
         "menu menuitem:hover accelerator { color: " + on_accent + "; }\n" +
         "menu separator { background-color: " + rule + "; }\n";
  return css;
}

}  // namespace

WindowChrome::WindowChrome(GtkWindow* window, GtkOverlay* overlay, const GdkRGBA& panel) : panel_(panel) {
  gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(window)), kWindowClass);
  css_ = gtk_css_provider_new();
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(css_),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  start_bar_ = make_floating_bar(GTK_ALIGN_START);
  end_bar_ = make_floating_bar(GTK_ALIGN_END);
  gtk_widget_set_no_show_all(end_bar_, TRUE);  // shown only when the layout puts buttons there
  gtk_overlay_add_overlay(overlay, start_bar_);
  gtk_overlay_add_overlay(overlay, end_bar_);
  // The swapped connection passes the object as the first argument, which is all the callback
  // takes.
  layout_handler_ =
      g_signal_connect_swapped(gtk_settings_get_default(), "notify::gtk-decoration-layout",
                               G_CALLBACK(+[](WindowChrome* self) { self->follow_decoration_layout(); }), this);
  // The signal reports only later changes, so the current layout is applied once by hand.
  follow_decoration_layout();
  restyle();
}

WindowChrome::~WindowChrome() {
  // The settings object outlives this one, and a later layout change would otherwise call into
  // freed memory.
  g_signal_handler_disconnect(gtk_settings_get_default(), layout_handler_);
  g_object_unref(css_);
}

// "close,minimize:maximize" puts close and minimize at the start and maximize at the end; each
// floating bar gets its own side, so the page's strip between them stays free.
void WindowChrome::follow_decoration_layout() {
  gchar* layout = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-decoration-layout", &layout, nullptr);
  const std::string text = layout ? layout : "";
  g_free(layout);
  const auto colon = text.find(':');
  // Without a colon the whole text counts as the start side and the end side is empty.
  const std::string start = text.substr(0, colon), end = colon == std::string::npos ? "" : text.substr(colon + 1);
  // The colon is added back because it tells GTK which side the names belong to: the bars receive
  // "close,minimize:" and ":maximize".
  gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(start_bar_), (start + ":").c_str());
  gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(end_bar_), (":" + end).c_str());
  // An end bar without buttons would only cover the page's corner.
  gtk_widget_set_visible(end_bar_, end.find_first_not_of(", ") != std::string::npos);
}

// Destroying the old menu bar also takes it out of the header bar. The argument must therefore be
// a new widget, as passing the current one again would pack a destroyed widget.
void WindowChrome::set_menu_bar(GtkWidget* menu_bar) {
  if (menu_bar_) gtk_widget_destroy(menu_bar_);
  menu_bar_ = menu_bar;
  gtk_header_bar_pack_start(GTK_HEADER_BAR(start_bar_), menu_bar_);
  gtk_widget_show_all(menu_bar_);
}

void WindowChrome::set_panel(const GdkRGBA& panel) {
  panel_ = panel;
  restyle();
}

void WindowChrome::set_palette(const ChromePalette& palette) {
  palette_ = palette;
  restyle();
}

void WindowChrome::restyle() {
  gtk_css_provider_load_from_data(css_, chrome_css(panel_, palette_).c_str(), -1, nullptr);
}

}  // namespace quenbly::platform
