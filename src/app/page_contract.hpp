// What the page and the back end must agree on, as one JSON document: every command with the
// arguments it takes (name and whether it may be left out), how it runs, the progress stages and
// the statuses of the progress payloads, and the names of the events the page subscribes to for
// its whole life. `quenbly-cli invoke --list --json` prints it; a test compares it with the page's
// command map and records, so neither side can change alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/command_table.hpp"

namespace quenbly::app {

struct ArgumentSpec {
  std::string name;
  std::string type;  // as the listing writes it ("string[]", "UploadProviderConfig")
  bool optional = false;
};

// The arguments of a command's listing text ("paths: string[], region?: ViewRegion"); commas
// inside braces, brackets or quotes do not separate.
std::vector<ArgumentSpec> parse_argument_list(std::string_view text);

OrderedJson page_contract(const CommandTable& table);

}  // namespace quenbly::app
