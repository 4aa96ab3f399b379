/*
 * Asks the user for files, a folder, a yes or no, or one of several buttons, and hands the answer
 * to a callback. One implementation shows GTK dialogs: each request is posted to the main thread,
 * builds its dialog there and returns, and the response handler later closes the dialog and calls
 * back. The other takes its answers from a list and posts them the same way, so callers see one
 * interface. make_desktop_dialogs picks between them once, from the environment.
 */
#include "platform/gtk/dialogs.hpp"

#include <cstdlib>
#include <deque>
#include <filesystem>

#include "core/json_fields.hpp"
#include "core/path_text.hpp"
#include "platform/gtk/main_thread.hpp"

namespace quenbly::platform {
namespace {

// Carries a callback through GTK's untyped data pointer. The response handler puts it in a
// unique_ptr at once, so it is freed after the one response that ends the dialog.
template <class Callback>
struct Pending {
  Callback done;
};

class GtkDialogs : public app::Dialogs {
 public:
  explicit GtkDialogs(GtkWindow* parent) : parent_(parent) {}

  // GTK is used from the event loop only; the tray's quick compress asks from a task.
  void pick_files(const std::string& title, bool multiple, const std::vector<app::FileFilter>& filters,
                  std::function<void(std::vector<std::string>)> done) override {
    // The arguments are references, so the lambda copies them to outlive this call; done is moved,
    // and the lambda is mutable so that it can be moved on again. The lambda also keeps this, so
    // the object must still exist when it runs.
    post_to_main_thread(
        [=, this, done = std::move(done)]() mutable { show_file_picker(title, multiple, filters, std::move(done)); });
  }

  void choose_directory(const app::FolderRequest& request,
                        std::function<void(std::optional<std::string>)> done) override {
    post_to_main_thread([=, this, done = std::move(done)]() mutable { show_folder_picker(request, std::move(done)); });
  }

  void confirm(const app::Confirmation& question, std::function<void(bool)> done) override {
    post_to_main_thread([=, this, done = std::move(done)]() mutable { show_question(question, std::move(done)); });
  }

  void choose(const std::string& message, const std::vector<std::string>& buttons,
              std::function<void(std::optional<std::size_t>)> done) override {
    post_to_main_thread(
        [=, this, done = std::move(done)]() mutable { show_choice(message, buttons, std::move(done)); });
  }

 private:
  void show_file_picker(const std::string& title, bool multiple, const std::vector<app::FileFilter>& filters,
                        std::function<void(std::vector<std::string>)> done) {
    // Null labels leave the button texts to GTK. The native chooser is not a widget, and the
    // reference returned here belongs to this code until the response handler drops it.
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title.c_str(), parent_, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
    for (const auto& filter : filters) {
      GtkFileFilter* gtk_filter = gtk_file_filter_new();
      gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
      for (const auto& extension : filter.extensions) {
        std::string pattern = "*.";
        // GTK patterns are globs that tell upper from lower case, so each character becomes a set
        // of both: "png" turns into "*.[pP][nN][gG]", which matches photo.PNG as well.
        for (char c : extension)  // case-insensitive match
          pattern += std::string("[") + char(g_ascii_tolower(c)) + char(g_ascii_toupper(c)) + "]";
        gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
      }
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), gtk_filter);
    }
    auto* pending = new Pending<decltype(done)>{std::move(done)};
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                       std::unique_ptr<Pending<std::function<void(std::vector<std::string>)>>> owned(
                           static_cast<Pending<std::function<void(std::vector<std::string>)>>*>(data));
                       std::vector<std::string> paths;
                       // Any other response, such as cancelling or closing the window, leaves the
                       // list empty, and that is how the caller learns of a cancel.
                       if (response == GTK_RESPONSE_ACCEPT) {
                         GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                         for (GSList* item = files; item; item = item->next) {
                           // The list and each name in it belong to the caller, so a name is
                           // copied, then freed, and the list itself goes last.
                           paths.emplace_back(static_cast<char*>(item->data));
                           g_free(item->data);
                         }
                         g_slist_free(files);
                       }
                       // Released before the callback runs, so the chooser is already gone if the
                       // callback opens another dialog. The paths were copied out above.
                       g_object_unref(dialog);
                       owned->done(std::move(paths));
                     }),
                     pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

  // GTK's own chooser dialog rather than the native one: it takes a default response, so Enter
  // on a typed path accepts it, and it opens where it is told instead of on an empty "Recent".
  void show_folder_picker(const app::FolderRequest& request, std::function<void(std::optional<std::string>)> done) {
    GtkWidget* chooser = gtk_file_chooser_dialog_new(
        request.title.c_str(), parent_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, request.cancel_label.c_str(),
        GTK_RESPONSE_CANCEL, request.accept_label.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
    // Works because the accept button was added with this same response id.
    gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(chooser), TRUE);
    std::error_code ignored;
    // The error_code overload keeps an unreadable or malformed path from throwing; it just counts
    // as unusable, and the picker opens in the home directory.
    const bool usable_start = !request.start_in.empty() && std::filesystem::is_directory(request.start_in, ignored);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser),
                                        usable_start ? request.start_in.c_str() : g_get_home_dir());
    using Done = std::function<void(std::optional<std::string>)>;
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                       std::unique_ptr<Pending<Done>> owned(static_cast<Pending<Done>*>(data));
                       std::optional<std::string> folder;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         // Accepting can still yield no local path, in which case the folder stays
                         // empty, the same as a cancel.
                         if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                           folder = path;
                           g_free(path);
                         }
                       }
                       gtk_widget_destroy(GTK_WIDGET(dialog));
                       owned->done(std::move(folder));
                     }),
                     new Pending<Done>{std::move(done)});
    gtk_widget_show(chooser);
  }

  void show_question(const app::Confirmation& question, std::function<void(bool)> done) {
    // Info is shown as a question and Error as an error; any other kind falls through to a
    // warning.
    const GtkMessageType type = question.kind == app::Confirmation::Kind::Info    ? GTK_MESSAGE_QUESTION
                                : question.kind == app::Confirmation::Kind::Error ? GTK_MESSAGE_ERROR
                                                                                  : GTK_MESSAGE_WARNING;
    // The message is passed as an argument to "%s", so a percent sign in a file name is shown as
    // it is and not read as a format.
    GtkWidget* dialog =
        gtk_message_dialog_new(parent_, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", question.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), question.title.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), question.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), question.ok_label.c_str(), GTK_RESPONSE_ACCEPT);
    // A warning (overwriting, deleting) is not confirmed by a stray Enter.
    gtk_dialog_set_default_response(
        GTK_DIALOG(dialog), question.kind == app::Confirmation::Kind::Info ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
    using Done = std::function<void(bool)>;
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* answered, gint response, gpointer data) {
                       std::unique_ptr<Pending<Done>> owned(static_cast<Pending<Done>*>(data));
                       gtk_widget_destroy(GTK_WIDGET(answered));
                       // Only the OK button gives ACCEPT; Escape and closing the window therefore
                       // count as no.
                       owned->done(response == GTK_RESPONSE_ACCEPT);
                     }),
                     new Pending<Done>{std::move(done)});
    gtk_widget_show(dialog);
  }

  void show_choice(const std::string& message, const std::vector<std::string>& buttons,
                   std::function<void(std::optional<std::size_t>)> done) {
    GtkWidget* dialog = gtk_message_dialog_new(parent_, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                                               message.c_str());
    // Each button's response id is its index. GTK's own ids are negative, so the two cannot
    // collide.
    for (std::size_t i = 0; i < buttons.size(); ++i)
      gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[i].c_str(), gint(i));
    // The last button is the default: with three buttons Enter answers 2. Without buttons the
    // subtraction would wrap around, hence the test.
    if (!buttons.empty()) gtk_dialog_set_default_response(GTK_DIALOG(dialog), gint(buttons.size() - 1));
    using Done = std::function<void(std::optional<std::size_t>)>;
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* answered, gint response, gpointer data) {
                       std::unique_ptr<Pending<Done>> owned(static_cast<Pending<Done>*>(data));
                       gtk_widget_destroy(GTK_WIDGET(answered));
                       // Closing the window gives a negative id and becomes no choice, while the
                       // first button's 0 is a real answer.
                       owned->done(response >= 0 ? std::optional<std::size_t>(response) : std::nullopt);
                     }),
                     new Pending<Done>{std::move(done)});
    gtk_widget_show(dialog);
  }

  // Not owned; it is used each time a dialog is built, so the window must outlive this object's
  // dialogs.
  GtkWindow* parent_;
};

// Answers, in order, from a JSON array: a list of paths (or null) for a file pick, a path (or
// null) for a folder, a boolean for a question, a button's index for a choice. A missing or
// mistyped answer counts as cancel. Paths are in the JSON form of core/path_text, so a script can
// answer with any file name.
class ScriptedDialogs : public app::Dialogs {
 public:
  explicit ScriptedDialogs(const Json& answers) : answers_(answers.begin(), answers.end()) {}

  void pick_files(const std::string&, bool, const std::vector<app::FileFilter>&,
                  std::function<void(std::vector<std::string>)> done) override {
    // Taken when the call is made and not when the callback is posted, so answers are matched to
    // requests in call order.
    Json answer = next();
    std::vector<std::string> paths;
    // Entries that are not strings are skipped one by one; the remaining paths still count.
    if (answer.is_array())
      for (const auto& path : answer)
        if (path.is_string()) paths.push_back(path_from_json_text(path.get<std::string>()));
    // Posted like a real dialog's answer, so the callback runs on the main thread whichever thread
    // asked.
    post_to_main_thread([done = std::move(done), paths = std::move(paths)] { done(paths); });
  }

  void choose_directory(const app::FolderRequest&, std::function<void(std::optional<std::string>)> done) override {
    Json answer = next();
    std::optional<std::string> folder;
    if (answer.is_string()) folder = path_from_json_text(answer.get<std::string>());
    post_to_main_thread([done = std::move(done), folder = std::move(folder)] { done(folder); });
  }

  void confirm(const app::Confirmation&, std::function<void(bool)> done) override {
    // Only a literal true confirms; 1 or "true" differs in type and counts as no.
    bool yes = next() == Json(true);
    post_to_main_thread([done = std::move(done), yes] { done(yes); });
  }

  void choose(const std::string&, const std::vector<std::string>& buttons,
              std::function<void(std::optional<std::size_t>)> done) override {
    Json answer = next();
    std::optional<std::size_t> chosen;
    // The index must fit the buttons offered: with two buttons 0 and 1 are accepted, while 2, -1
    // and "1" mean no choice.
    if (answer.is_number_unsigned() && answer.get<std::size_t>() < buttons.size()) chosen = answer.get<std::size_t>();
    post_to_main_thread([done = std::move(done), chosen] { done(chosen); });
  }

 private:
  // Uses up one answer per request, even one of the wrong type, so a mistyped entry does not shift
  // the ones after it.
  Json next() {
    // A script that has run out gives null, which each method above reads as a cancel.
    if (answers_.empty()) return nullptr;
    Json answer = answers_.front();
    answers_.pop_front();
    return answer;
  }

  std::deque<Json> answers_;
};

}  // namespace

std::unique_ptr<app::Dialogs> make_desktop_dialogs(GtkWindow* parent) {
  if (const char* script = std::getenv("QUENBLY_DIALOG_ANSWERS")) {
    // Parsing with exceptions turned off gives a discarded value for malformed text; that is not
    // an array, so the real dialogs are used. An empty array does select the scripted ones, and
    // every request is then cancelled.
    Json answers = Json::parse(script, nullptr, false);
    if (answers.is_array()) return std::make_unique<ScriptedDialogs>(answers);
  }
  return std::make_unique<GtkDialogs>(parent);
}

}  // namespace quenbly::platform
