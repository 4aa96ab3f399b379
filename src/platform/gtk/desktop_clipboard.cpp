/*
 * Reads the desktop clipboard as a list of file paths and writes text to it. A read first asks GTK
 * which targets are on offer, on_targets picks one kind, and the callback for that kind turns the
 * data into paths; pixels are first kept as a file through keep_png. The caller's callback travels
 * along as the request pointer and ends in answer. Failure and an unsuitable clipboard both come
 * back as an empty list.
 */
#include "platform/gtk/desktop_clipboard.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "app/clipboard_files.hpp"
#include "core/app_paths.hpp"

namespace quenbly::platform {
namespace {

using FilesRead = std::function<void(std::vector<std::string>)>;

// File lists first: a file manager that copies an image file may offer its pixels as well, and
// the user meant the file.
constexpr const char* kFileListTargets[] = {"x-special/gnome-copied-files", "text/uri-list"};
constexpr const char* kPngTarget = "image/png";

bool offers(GdkAtom* targets, gint count, const char* name) {
  // Atoms are interned, so equal names give the same atom and comparing the values is enough.
  const GdkAtom wanted = gdk_atom_intern_static_string(name);
  for (gint i = 0; i < count; ++i)
    if (targets[i] == wanted) return true;
  return false;
}

// Each request carries its callback; the GTK callbacks below take it back and answer exactly once.
FilesRead* take(gpointer request) { return static_cast<FilesRead*>(request); }

// Frees the callback after calling it, so request is dangling from here on and callers return
// without touching it again.
void answer(gpointer request, std::vector<std::string> files) {
  FilesRead* done = take(request);
  (*done)(std::move(files));
  delete done;
}

void keep_png(gpointer request, const guchar* bytes, gsize length) {
  auto folder = cache_directory();
  // Without a cache folder there is nowhere to keep the image, which counts as nothing pasted.
  if (!folder) return answer(request, {});
  auto kept = app::keep_pasted_image(std::span(bytes, length), *folder / "pasted", std::chrono::system_clock::now());
  answer(request, kept ? std::vector<std::string>{kept->native()} : std::vector<std::string>{});
}

void on_file_list(GtkClipboard*, GtkSelectionData* data, gpointer request) {
  const guchar* bytes = gtk_selection_data_get_data(data);
  const gint length = gtk_selection_data_get_length(data);
  // GTK reports a failed fetch with a negative length, so the sign is tested before the cast to an
  // unsigned size.
  if (!bytes || length <= 0) return answer(request, {});
  const std::string text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  answer(request, app::paths_from_copied_files(text));
}

void on_png(GtkClipboard*, GtkSelectionData* data, gpointer request) {
  const guchar* bytes = gtk_selection_data_get_data(data);
  const gint length = gtk_selection_data_get_length(data);
  if (!bytes || length <= 0) return answer(request, {});
  keep_png(request, bytes, static_cast<gsize>(length));
}

// Any other image type GTK can read (JPEG, BMP, ...), written as PNG.
void on_image(GtkClipboard*, GdkPixbuf* image, gpointer request) {
  gchar* png = nullptr;
  gsize length = 0;
  if (!image || !gdk_pixbuf_save_to_buffer(image, &png, &length, "png", nullptr, nullptr)) return answer(request, {});
  keep_png(request, reinterpret_cast<const guchar*>(png), length);
  // Freed only now because keep_png sees the buffer through a span and does not own it.
  g_free(png);
}

// The first match is final: if fetching that kind then fails, the answer is empty and no other
// kind is tried.
void on_targets(GtkClipboard* clipboard, GdkAtom* targets, gint count, gpointer request) {
  for (const char* target : kFileListTargets)
    if (offers(targets, count, target))
      return gtk_clipboard_request_contents(clipboard, gdk_atom_intern_static_string(target), on_file_list, request);
  if (offers(targets, count, kPngTarget))  // the bytes as they are, not decoded and written again
    return gtk_clipboard_request_contents(clipboard, gdk_atom_intern_static_string(kPngTarget), on_png, request);
  if (targets && gtk_targets_include_image(targets, count, FALSE))
    return gtk_clipboard_request_image(clipboard, on_image, request);
  answer(request, {});
}

class DesktopClipboard final : public app::Clipboard {
 public:
  void read_files(FilesRead done) override {
    // The callback is moved to the heap because GTK may deliver the targets after read_files has
    // returned.
    gtk_clipboard_request_targets(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), on_targets,
                                  new FilesRead(std::move(done)));
  }

  void write_text(const std::string& text) override {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
  }
};

}  // namespace

std::unique_ptr<app::Clipboard> make_desktop_clipboard() { return std::make_unique<DesktopClipboard>(); }

}  // namespace quenbly::platform
