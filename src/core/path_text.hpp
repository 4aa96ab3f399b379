// File paths as text. A Linux path is bytes and need not be valid UTF-8 (a name written in
// Latin-1, say), while JSON, the page and messages carry Unicode text. This module owns the two
// text forms of a path: the exact one that JSON records carry and the back end turns back into
// the same bytes, and the readable one for messages and terminals.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quenbly {

// The JSON form. Valid UTF-8 passes unchanged; every byte that is not part of it becomes the
// private-use character U+10FE00 + byte (U+10FE80 to U+10FEFF). A path that already holds one of
// those characters has its bytes escaped the same way, so every path has exactly one form.
std::string path_to_json_text(std::string_view path);
std::vector<std::string> paths_to_json_text(const std::vector<std::string>& paths);

// The bytes of a path given in the JSON form (text without those characters is taken as it is).
std::string path_from_json_text(std::string_view text);
std::vector<std::string> paths_from_json_text(const std::vector<std::string>& texts);

// For messages and terminals: bytes that are not UTF-8 and control characters (C0, DEL, C1,
// such as the escape that starts a terminal command) are written as \xNN; all else as it is.
std::string path_for_display(std::string_view path);

}  // namespace quenbly
