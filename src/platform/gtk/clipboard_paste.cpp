/*
 * Turns a paste into image paths for the main window through a chain of GTK callbacks. The
 * clipboard is first asked which targets it offers, on_targets picks one and requests it, and the
 * callback for that kind of data forwards copied paths or stores the image as a file first. The
 * context pointer travels through the whole chain, so it must outlive the pending requests.
 */
#include "platform/gtk/clipboard_paste.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/clipboard_files.hpp"
#include "app/main_window.hpp"
#include "core/app_paths.hpp"

namespace quenbly::platform {
namespace {

// File lists first: a file manager that copies an image file may offer its pixels as well, and
// the user meant the file.
constexpr const char* kFileListTargets[] = {"x-special/gnome-copied-files", "text/uri-list"};
constexpr const char* kPngTarget = "image/png";

// Atoms are interned, so equal names give equal atoms and no text is compared. A count of zero or
// less finds nothing.
bool offers(GdkAtom* targets, gint count, const char* name) {
  const GdkAtom wanted = gdk_atom_intern_static_string(name);
  for (gint i = 0; i < count; ++i)
    if (targets[i] == wanted) return true;
  return false;
}

void add_pasted_png(app::AppContext& context, const guchar* bytes, gsize length) {
  auto folder = cache_directory();
  // Without a cache folder or a stored file the paste ends silently.
  if (!folder) return;
  auto kept = app::keep_pasted_image(std::span(bytes, length), *folder / "pasted", std::chrono::system_clock::now());
  if (kept) (void)app::forward_paths_to_main_window(context, {kept->native()});
}

void on_file_list(GtkClipboard*, GtkSelectionData* data, gpointer context) {
  const guchar* bytes = gtk_selection_data_get_data(data);
  const gint length = gtk_selection_data_get_length(data);
  // GTK reports a failed retrieval as a negative length, which the cast below would turn into a
  // huge size.
  if (!bytes || length <= 0) return;
  const std::string text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  (void)app::forward_paths_to_main_window(*static_cast<app::AppContext*>(context), app::paths_from_copied_files(text));
}

void on_png(GtkClipboard*, GtkSelectionData* data, gpointer context) {
  const guchar* bytes = gtk_selection_data_get_data(data);
  const gint length = gtk_selection_data_get_length(data);
  if (bytes && length > 0) add_pasted_png(*static_cast<app::AppContext*>(context), bytes, static_cast<gsize>(length));
}

// Any other image type GTK can read (JPEG, BMP, ...), written as PNG.
void on_image(GtkClipboard*, GdkPixbuf* image, gpointer context) {
  // Null when the clipboard's data could not be turned into an image.
  if (!image) return;
  gchar* png = nullptr;
  gsize length = 0;
  if (gdk_pixbuf_save_to_buffer(image, &png, &length, "png", nullptr, nullptr)) {
    add_pasted_png(*static_cast<app::AppContext*>(context), reinterpret_cast<const guchar*>(png), length);
    // GdkPixbuf allocates the buffer and leaves freeing it to the caller.
    g_free(png);
  }
}

void on_targets(GtkClipboard* clipboard, GdkAtom* targets, gint count, gpointer context) {
  // Each branch returns after its request, so one paste adds either files or an image, not both.
  for (const char* target : kFileListTargets)
    if (offers(targets, count, target))
      return gtk_clipboard_request_contents(clipboard, gdk_atom_intern_static_string(target), on_file_list, context);
  if (offers(targets, count, kPngTarget))  // the bytes as they are, not decoded and written again
    return gtk_clipboard_request_contents(clipboard, gdk_atom_intern_static_string(kPngTarget), on_png, context);
  // FALSE asks for formats GdkPixbuf can read, whether or not it can also write them.
  if (targets && gtk_targets_include_image(targets, count, FALSE))
    gtk_clipboard_request_image(clipboard, on_image, context);
}

}  // namespace

// Returns before anything is read; the callbacks run later from the main loop.
void paste_clipboard_into_list(app::AppContext& context) {
  gtk_clipboard_request_targets(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), on_targets, &context);
}

}  // namespace quenbly::platform
