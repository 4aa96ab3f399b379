#include "platform/gtk/shell_services.hpp"

#include <cstdio>
#include <filesystem>

#include "app/command_args.hpp"
#include "core/path_text.hpp"

#ifndef QUENBLY_VERSION
#error "QUENBLY_VERSION must be defined by the build"
#endif

namespace quenbly::platform {
namespace {

// Nothing when cancelled; one path for a single choice, a list for a multiple one.
OrderedJson chosen_paths(const std::vector<std::string>& paths, bool multiple) {
  if (paths.empty()) return nullptr;
  return multiple ? OrderedJson(paths_to_json_text(paths)) : OrderedJson(path_to_json_text(paths.front()));
}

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
  if (text.size() == 9 && text[0] == '#') {
    unsigned r, g, b, a;
    if (std::sscanf(text.c_str(), "#%2x%2x%2x%2x", &r, &g, &b, &a) != 4) return false;
    colour = GdkRGBA{r / 255.0, g / 255.0, b / 255.0, a / 255.0};
    return true;
  }
  return gdk_rgba_parse(&colour, text.c_str());
}

}  // namespace

bool ShellServices::handle(const std::string& name, const Json& args, app::ReplyCallback reply) {
  app::CommandArgs decoder(name, args);
  if (name == "shell:open_file_dialog") {
    auto options = decoder.decode<std::optional<std::string>, std::optional<bool>>("title", "multiple");
    auto filters = read_filters(args);
    if (!options || !filters) {
      reply(std::unexpected(!options ? options.error() : filters.error()));
      return true;
    }
    auto [title, multiple] = *options;
    dialogs_.pick_files(title.value_or(""), multiple.value_or(false), *filters,
                        [reply, multiple](std::vector<std::string> paths) { reply(chosen_paths(paths, multiple.value_or(false))); });
  } else if (name == "shell:choose_directory") {
    auto title = decoder.get<std::optional<std::string>>("title");
    if (!title) return reply(std::unexpected(title.error())), true;
    dialogs_.choose_directory(title->value_or(""), [reply](std::optional<std::string> folder) {
      reply(folder ? OrderedJson(path_to_json_text(*folder)) : OrderedJson(nullptr));
    });
  } else if (name == "shell:ask_dialog") {
    auto texts = decoder.decode<std::string, std::optional<std::string>>("message", "title");
    if (!texts) return reply(std::unexpected(texts.error())), true;
    auto [message, title] = *texts;
    dialogs_.ask_yes_no(title.value_or(""), message, [reply](bool yes) { reply(OrderedJson(yes)); });
  } else if (name == "shell:file_exists") {
    auto path = decoder.get<std::string>("path");
    if (!path) return reply(std::unexpected(path.error())), true;
    std::error_code ignored;
    reply(OrderedJson(std::filesystem::exists(path_from_json_text(*path), ignored)));
  } else if (name == "shell:start_dragging") {
    window_.start_drag();
    reply(OrderedJson(nullptr));
  } else if (name == "shell:scale_factor") {
    reply(OrderedJson(gtk_widget_get_scale_factor(GTK_WIDGET(window_.window()))));
  } else if (name == "shell:set_background_color") {
    auto colour_text = decoder.get<std::string>("color");
    GdkRGBA colour{};
    if (!colour_text || !parse_colour(*colour_text, colour))
      return reply(std::unexpected(colour_text ? "invalid colour: " + *colour_text : colour_text.error())), true;
    window_.set_background(colour);
    reply(OrderedJson(nullptr));
  } else if (name == "shell:app_version") {
    reply(OrderedJson(QUENBLY_VERSION));
  } else if (name == "shell:exit" || name == "shell:restart") {
    reply(OrderedJson(nullptr));
    quit(name == "shell:restart");
  } else {
    return false;
  }
  return true;
}

void ShellServices::quit(bool restart) {
  tray_state_.quit_requested.store(true);
  restart_requested_ = restart;
  g_application_quit(G_APPLICATION(application_));
}

}  // namespace quenbly::platform
