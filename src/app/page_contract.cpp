/*
 * Turns the command table and a few constant lists into one JSON document. For each command,
 * page_contract passes the listing text to parse_argument_list, which cuts it at its top-level
 * commas and has parse_argument split each piece into name, type and optional mark. The stages,
 * statuses and events come from the tables below, so a change there changes the document.
 */
#include "app/page_contract.hpp"

#include <array>
#include <utility>

#include "app/events.hpp"
#include "core/records.hpp"
#include "core/text.hpp"

namespace quenbly::app {
namespace {

// The stages by the names the page gives them, in order.
constexpr std::array<std::pair<std::string_view, ProgressStage>, 7> kProgressStageNames{{
    {"started", ProgressStage::Started},
    {"decoding", ProgressStage::Decoding},
    {"decoded", ProgressStage::Decoded},
    {"resized", ProgressStage::Resized},
    {"encoded", ProgressStage::Encoded},
    {"outputNamed", ProgressStage::OutputNamed},
    {"finished", ProgressStage::Finished},
}};

// Every status a compression or upload progress payload may carry (core/records.hpp).
constexpr std::array<std::string_view, 4> kCompressStatuses{"compressing", "done", "error", "pending"};
constexpr std::array<std::string_view, 3> kUploadStatuses{"uploading", "done", "error"};

// The events the page listens to for its whole life.
constexpr std::array<std::string_view, 8> kPageLifeEvents{
    kOpenFilesEvent,       kMenuAddFilesEvent, kMenuAddFolderEvent, kMenuClearFilesEvent,
    kMenuUndoLastRunEvent, kNavigateEvent,     kPresetChangedEvent, kUploadClipboardEvent};

std::string_view runs_name(CommandRuns runs) {
  switch (runs) {
    case CommandRuns::Inline:
      return "inline";
    case CommandRuns::Task:
      return "task";
    case CommandRuns::Window:
      return "window";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new one is not handled.
  return "";
}

// "region?: ViewRegion" gives the name "region", the type "ViewRegion" and optional true. Only the
// first colon splits, so a type such as "{a: number}" keeps its own; without a colon the whole
// text is the name and the type is empty.
ArgumentSpec parse_argument(std::string_view text) {
  text = trim_whitespace(text);
  const auto colon = text.find(':');
  std::string_view name = trim_whitespace(text.substr(0, colon));
  const std::string_view type = colon == std::string_view::npos ? "" : trim_whitespace(text.substr(colon + 1));
  const bool optional = name.ends_with('?');
  if (optional) name.remove_suffix(1);
  return {std::string(name), std::string(type), optional};
}

}  // namespace

// Quotes and brackets have to be balanced, since a comma separates only outside both. "a: [x, y],
// b?: string" is cut once, after the "]", where depth is back at 0.
std::vector<ArgumentSpec> parse_argument_list(std::string_view text) {
  std::vector<ArgumentSpec> arguments;
  int depth = 0;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // One step past the end acts as a comma, so the last argument is stored by the same code as
    // the others.
    const char c = i < text.size() ? text[i] : ',';
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '{' || c == '[' || c == '(') ++depth;
    if (c == '}' || c == ']' || c == ')') --depth;
    if (c != ',' || depth > 0) continue;
    // Blank pieces are skipped: an empty listing gives no arguments, and a trailing comma adds
    // none.
    if (!is_blank(text.substr(start, i - start))) arguments.push_back(parse_argument(text.substr(start, i - start)));
    start = i + 1;
  }
  return arguments;
}

OrderedJson page_contract(const CommandTable& table) {
  OrderedJson commands = OrderedJson::array();
  for (const auto& [name, command] : table.commands()) {
    OrderedJson arguments = OrderedJson::array();
    for (const ArgumentSpec& argument : parse_argument_list(command.arguments))
      arguments.push_back({{"name", argument.name}, {"type", argument.type}, {"optional", argument.optional}});
    commands.push_back({{"name", name}, {"runs", runs_name(command.runs)}, {"arguments", std::move(arguments)}});
  }
  OrderedJson stages = OrderedJson::object();
  // The enumerator's number goes out, so reordering ProgressStage changes the contract even when
  // the names stay.
  for (const auto& [stage_name, stage] : kProgressStageNames) stages[std::string(stage_name)] = static_cast<int>(stage);
  OrderedJson events = OrderedJson::array();
  for (std::string_view event : kPageLifeEvents) events.push_back(event);

  OrderedJson contract;
  contract["commands"] = std::move(commands);
  contract["progressStages"] = std::move(stages);
  contract["compressStatuses"] = kCompressStatuses;
  contract["uploadStatuses"] = kUploadStatuses;
  contract["events"] = std::move(events);
  return contract;
}

}  // namespace quenbly::app
