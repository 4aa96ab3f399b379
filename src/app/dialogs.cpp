/*
 * Turns the page's JSON arguments for a question or a folder choice into plain request structs,
 * filling in defaults for what was left out. Both functions decode all their members in one call
 * and return the decoder's error text unchanged; no dialog is opened here.
 */
#include "app/dialogs.hpp"

#include "app/command_args.hpp"
#include "core/path_text.hpp"

namespace quenbly::app {

std::expected<Confirmation, std::string> read_confirmation(std::string_view command, const Json& args) {
  auto texts =
      CommandArgs(command, args)
          .decode<std::string, std::optional<std::string>, std::optional<std::string>, std::optional<std::string>,
                  std::optional<std::string>>("message", "title", "kind", "okLabel", "cancelLabel");
  if (!texts) return std::unexpected(texts.error());
  auto& [message, title, kind, ok_label, cancel_label] = *texts;
  // Members are filled by position, title before message, although the decode list above has them
  // the other way round; each order must match its own list of names.
  Confirmation question{title.value_or(""), std::move(message), Confirmation::Kind::Warning, ok_label.value_or("OK"),
                        cancel_label.value_or("Cancel")};
  // The kind already is Warning, so an absent one or "warning" passes all three tests unchanged.
  // Matching is exact: "Info" is rejected.
  if (kind == "info")
    question.kind = Confirmation::Kind::Info;
  else if (kind == "error")
    question.kind = Confirmation::Kind::Error;
  else if (kind && kind != "warning")
    return std::unexpected("invalid args `kind` for command `" + std::string(command) +
                           "`: must be info, warning or error, not " + *kind);
  return question;
}

std::expected<FolderRequest, std::string> read_folder_request(std::string_view command, const Json& args) {
  auto texts = CommandArgs(command, args)
                   .decode<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>,
                           std::optional<std::string>>("title", "startIn", "acceptLabel", "cancelLabel");
  if (!texts) return std::unexpected(texts.error());
  auto& [title, start_in, accept_label, cancel_label] = *texts;
  return FolderRequest{title.value_or(""), start_in ? path_from_json_text(*start_in) : std::string(),
                       accept_label.value_or("Select"), cancel_label.value_or("Cancel")};
}

}  // namespace quenbly::app
