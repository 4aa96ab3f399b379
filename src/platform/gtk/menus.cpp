/*
 * Builds GTK widgets recursively from the menu model: fill_menu appends what make_item returns for
 * each entry, and make_item calls fill_menu again for a submenu. The two public builders differ in
 * the outer shell, in whether shortcuts are attached, and in whether the items are already shown
 * on return. Each item that reports to a handler carries its own copy of the handlers.
 */
#include "platform/gtk/menus.hpp"

namespace quenbly::platform {
namespace {

// Data of one item's "activate" connection: standard decides which handler is called, and id is
// used only when standard is None.
struct Activation {
  MenuHandlers handlers;
  std::string id;
  app::StandardAction standard;
};

void fill_menu(GtkMenuShell* shell, const std::vector<app::MenuItem>& items, GtkAccelGroup* accelerators,
               const MenuHandlers& handlers);

GtkWidget* make_item(const app::MenuItem& item, GtkAccelGroup* accelerators, const MenuHandlers& handlers) {
  if (item.kind == app::MenuItemKind::Separator) return gtk_separator_menu_item_new();
  GtkWidget* widget = item.kind == app::MenuItemKind::Check ? gtk_check_menu_item_new_with_label(item.text.c_str())
                                                            : gtk_menu_item_new_with_label(item.text.c_str());
  gtk_widget_set_sensitive(widget, item.enabled);
  if (item.kind == app::MenuItemKind::Submenu) {
    GtkWidget* submenu = gtk_menu_new();
    if (accelerators) gtk_menu_set_accel_group(GTK_MENU(submenu), accelerators);
    fill_menu(GTK_MENU_SHELL(submenu), item.children, accelerators, handlers);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
    // A submenu entry ends here without a shortcut or an Activation, so only its children report
    // to the handlers.
    return widget;
  }
  // The mark is set before "toggled" is connected, so building never fires a toggle.
  if (item.kind == app::MenuItemKind::Check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
  if (accelerators && !item.accelerator.empty()) {
    guint key = 0;
    GdkModifierType modifiers{};
    gtk_accelerator_parse(item.accelerator.c_str(), &key, &modifiers);
    // The key stays 0 when the accelerator text cannot be parsed; the item then simply has no
    // shortcut.
    if (key) gtk_widget_add_accelerator(widget, "activate", accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
  }
  // Owned by the signal connection: its destroy notify deletes it once the closure is dropped, at
  // the latest with the widget.
  auto* activation = new Activation{handlers, item.id, item.standard};
  g_signal_connect_data(
      widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
        auto* a = static_cast<Activation*>(data);
        if (a->standard != app::StandardAction::None)
          a->handlers.standard_item(a->standard);
        else
          a->handlers.own_item(a->id);
      }),
      activation, [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); }, GConnectFlags(0));
  return widget;
}

void fill_menu(GtkMenuShell* shell, const std::vector<app::MenuItem>& items, GtkAccelGroup* accelerators,
               const MenuHandlers& handlers) {
  for (const auto& item : items) gtk_menu_shell_append(shell, make_item(item, accelerators, handlers));
}

}  // namespace

GtkWidget* build_gtk_menu_bar(const std::vector<app::MenuItem>& menus, GtkAccelGroup* accelerators,
                              const MenuHandlers& handlers) {
  GtkWidget* bar = gtk_menu_bar_new();
  fill_menu(GTK_MENU_SHELL(bar), menus, accelerators, handlers);
  // The bar and its items are still hidden at this point; showing them is left to the caller.
  return bar;
}

GtkWidget* build_gtk_menu(const std::vector<app::MenuItem>& items, const MenuHandlers& handlers) {
  GtkWidget* menu = gtk_menu_new();
  fill_menu(GTK_MENU_SHELL(menu), items, nullptr, handlers);
  // GTK 3 widgets start hidden, so without this the menu would open without its items.
  gtk_widget_show_all(menu);
  return menu;
}

}  // namespace quenbly::platform
