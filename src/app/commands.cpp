#include "app/command_table.hpp"

namespace quenbly::app {

CommandTable build_command_table() {
  CommandTable table;
  return table;
}

}  // namespace quenbly::app
