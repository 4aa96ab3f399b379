#include "app/command_args.hpp"
#include "app/command_table.hpp"
#include "app/settings_commands.hpp"

namespace quenbly::app {

CommandTable build_command_table() {
  CommandTable table;
  table.add("read_app_config", CommandRuns::Inline, [](AppContext& context, const Json&) { return read_app_config(context); });
  table.add("write_app_config", CommandRuns::Inline, [](AppContext& context, const Json& args) -> CommandReply {
    auto decoded = CommandArgs("write_app_config", args).decode<std::string>("content");
    if (!decoded) return std::unexpected(decoded.error());
    return write_app_config(context, std::get<0>(*decoded));
  });
  return table;
}

}  // namespace quenbly::app
