// A command's reply as the JSON texts the page reads one after another. The page parses a
// reply on the thread that draws it: a long list (ten thousand listed images, a big batch's
// results) goes in pieces, so the page can draw frames between them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/json_fields.hpp"

namespace quenbly::app {

// Elements per piece: a few hundred kilobytes of records, parsed in a few milliseconds.
inline constexpr std::size_t kReplyPieceElements = 500;

// One text for any reply but a list longer than one piece; such a list as JSON arrays of
// consecutive elements that, joined in order, make the whole list.
std::vector<std::string> reply_pieces(const OrderedJson& reply);

}  // namespace quenbly::app
