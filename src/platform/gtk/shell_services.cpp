/*
 * Connects the page's window requests to GTK, the dialogs and the main window by registering a
 * handler for each request name. Handlers that take arguments decode them first and reply with an
 * error if that fails; the dialog handlers reply from the callback they pass to dialogs_. Handlers
 * that capture this need the ShellServices object to exist for as long as the table can call them.
 * Exit and restart share quit, which marks the quit as requested before it ends the GTK
 * application.
 */
#include "platform/gtk/shell_services.hpp"

#include <cstdio>
#include <filesystem>

#include "app/command_args.hpp"
#include "app/window_commands.hpp"
#include "core/path_text.hpp"

#ifndef QUENBLY_VERSION
#error "QUENBLY_VERSION must be defined by the build"
#endif

namespace quenbly::platform {
namespace {

// Nothing when cancelled; one path for a single choice, a list for a multiple one.
OrderedJson chosen_paths(const std::vector<std::string>& paths, bool multiple) {
  // Null stands for a cancelled dialog even when multiple is set, so the page does not get an
  // empty list. The check also keeps paths.front() below from running on an empty vector.
  if (paths.empty()) return nullptr;
  return multiple ? OrderedJson(paths_to_json_text(paths)) : OrderedJson(path_to_json_text(paths.front()));
}

// Missing or null filters give an empty list, not an error. One entry that cannot be read fails
// the whole request, so the dialog does not open with part of the filters.
std::expected<std::vector<app::FileFilter>, std::string> read_filters(const Json& args) {
  std::vector<app::FileFilter> filters;
  if (!args.contains("filters") || args["filters"].is_null()) return filters;
  if (!args["filters"].is_array()) return std::unexpected(std::string("filters must be a list"));
  for (const auto& filter : args["filters"]) {
    app::FileFilter parsed;
    auto ok = FieldReader(filter).required("name", parsed.name).required("extensions", parsed.extensions).finish(0);
    if (!ok) return std::unexpected(ok.error());
    filters.push_back(std::move(parsed));
  }
  return filters;
}

// CSS colours as GTK reads them, plus the #rrggbbaa form the page may send.
bool parse_colour(const std::string& text, GdkRGBA& colour) {
  // For example, "#ff000080" reads as 255, 0, 0 and 128, stored as 1, 0, 0 and an alpha of about
  // 0.502.
  if (text.size() == 9 && text[0] == '#') {
    unsigned r, g, b, a;
    // All four pairs must be read: "#ff0000zz" stops after three and is refused.
    if (std::sscanf(text.c_str(), "#%2x%2x%2x%2x", &r, &g, &b, &a) != 4) return false;
    colour = GdkRGBA{r / 255.0, g / 255.0, b / 255.0, a / 255.0};
    return true;
  }
  return gdk_rgba_parse(&colour, text.c_str());
}

// {scheme: "light" | "dark", text, hover, popover, border, accent}: the page's palette colours.
std::expected<ChromePalette, std::string> read_chrome_palette(const Json& args) {
  ChromePalette palette;
  // A missing scheme becomes a null value, which equals neither name and so gets the same error as
  // a wrong one.
  const Json scheme = args.contains("scheme") ? args["scheme"] : Json();
  if (scheme != "light" && scheme != "dark") return std::unexpected(std::string("scheme must be light or dark"));
  palette.dark = scheme == "dark";
  const std::pair<const char*, GdkRGBA*> parts[] = {{"text", &palette.text},
                                                    {"hover", &palette.hover},
                                                    {"popover", &palette.popover},
                                                    {"border", &palette.border},
                                                    {"accent", &palette.accent}};
  // All five colours are required. The first bad one names its key in the error, and the partly
  // filled palette is dropped with it.
  for (auto [key, colour] : parts) {
    if (!args.contains(key) || !args[key].is_string() || !parse_colour(args[key].get<std::string>(), *colour))
      return std::unexpected(std::string("invalid colour for ") + key);
  }
  return palette;
}

}  // namespace

void ShellServices::provide_into(app::CommandTable& table) {
  using app::ReplyCallback;
  table.provide(app::kOpenFileDialogRequest, [this](const Json& args, ReplyCallback reply) {
    auto options = app::CommandArgs(app::kOpenFileDialogRequest, args)
                       .decode<std::optional<std::string>, std::optional<bool>>("title", "multiple");
    auto filters = read_filters(args);
    // Both results are checked together; if both failed, the page gets the error about title or
    // multiple, not the one about filters.
    if (!options || !filters) return reply(std::unexpected(!options ? options.error() : filters.error()));
    auto [title, multiple] = *options;
    // Without these arguments the dialog gets an empty title and a single choice.
    const bool many = multiple.value_or(false);
    // The callback copies reply and many, so both stay valid if the choice is made after this
    // handler has returned.
    dialogs_.pick_files(title.value_or(""), many, *filters,
                        [reply, many](std::vector<std::string> paths) { reply(chosen_paths(paths, many)); });
  });
  table.provide(app::kChooseDirectoryRequest, [this](const Json& args, ReplyCallback reply) {
    auto request = app::read_folder_request(app::kChooseDirectoryRequest, args);
    if (!request) return reply(std::unexpected(request.error()));
    dialogs_.choose_directory(*request, [reply](std::optional<std::string> folder) {
      reply(folder ? OrderedJson(path_to_json_text(*folder)) : OrderedJson(nullptr));
    });
  });
  table.provide(app::kAskDialogRequest, [this](const Json& args, ReplyCallback reply) {
    auto question = app::read_confirmation(app::kAskDialogRequest, args);
    if (!question) return reply(std::unexpected(question.error()));
    dialogs_.confirm(*question, [reply](bool yes) { reply(OrderedJson(yes)); });
  });
  table.provide(app::kFileExistsRequest, [](const Json& args, ReplyCallback reply) {
    auto path = app::CommandArgs(app::kFileExistsRequest, args).get<std::string>("path");
    if (!path) return reply(std::unexpected(path.error()));
    // The overload with an error code reports a path it cannot examine, such as one in a folder
    // without search permission, as not existing instead of throwing.
    std::error_code ignored;
    reply(OrderedJson(std::filesystem::exists(path_from_json_text(*path), ignored)));
  });
  table.provide(app::kStartDraggingRequest, [this](const Json&, ReplyCallback reply) {
    // The reply is null whether or not a drag began, since start_drag returns quietly when the
    // button is already up.
    window_.start_drag();
    reply(OrderedJson(nullptr));
  });
  table.provide(app::kScaleFactorRequest, [this](const Json&, ReplyCallback reply) {
    reply(OrderedJson(gtk_widget_get_scale_factor(GTK_WIDGET(window_.window()))));
  });
  table.provide(app::kSetBackgroundColorRequest, [this](const Json& args, ReplyCallback reply) {
    auto colour_text = app::CommandArgs(app::kSetBackgroundColorRequest, args).get<std::string>("color");
    GdkRGBA colour{};
    // The decode result is tested first because the text may only be read when it is there; the
    // error below is chosen by the same test.
    if (!colour_text || !parse_colour(*colour_text, colour))
      return reply(std::unexpected(colour_text ? "invalid colour: " + *colour_text : colour_text.error()));
    window_.set_background(colour);
    reply(OrderedJson(nullptr));
  });
  table.provide(app::kSetWindowChromeRequest, [this](const Json& args, ReplyCallback reply) {
    auto palette = read_chrome_palette(args);
    if (!palette) return reply(std::unexpected(palette.error()));
    window_.set_chrome_palette(*palette);
    reply(OrderedJson(nullptr));
  });
  table.provide(app::kAppVersionRequest, [](const Json&, ReplyCallback reply) { reply(OrderedJson(QUENBLY_VERSION)); });
  table.provide(app::kExitRequest, [this](const Json&, ReplyCallback reply) {
    reply(OrderedJson(nullptr));
    quit(false);
  });
  table.provide(app::kRestartRequest, [this](const Json&, ReplyCallback reply) {
    reply(OrderedJson(nullptr));
    quit(true);
  });
}

void ShellServices::quit(bool restart) {
  // Set before the application is told to quit, so the main window's delete-event handler lets a
  // close through from here on instead of keeping the window.
  tray_state_.quit_requested.store(true);
  restart_requested_ = restart;
  g_application_quit(G_APPLICATION(application_));
}

}  // namespace quenbly::platform
