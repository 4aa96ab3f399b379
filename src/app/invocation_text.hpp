// A command invocation as the page's bridge script writes it, {"cmd":NAME,"args":{...}}. The
// name is read at once; the arguments only when the command asks for them, so a task's long
// arguments (a big batch's ten thousand images) are parsed on its own thread instead of on the
// event loop that draws the window.
#pragma once

#include <optional>
#include <string>

#include "app/command_table.hpp"

namespace quenbly::app {

struct Invocation {
  std::string name;
  ArgsReader args;  // the "args" member (an empty object when missing), or kMalformedInvocation
};

inline constexpr const char* kMalformedInvocation = "malformed invocation";

// Nothing when the text names no command: it is no JSON object, or its "cmd" is no string.
// Text that begins like the bridge script's but is not valid JSON further on gets a name; its
// arguments then fail with kMalformedInvocation.
std::optional<Invocation> read_invocation(std::string text);

}  // namespace quenbly::app
