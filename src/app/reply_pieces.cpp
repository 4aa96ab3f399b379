/*
 * Serialises a reply whole or, for a long array, as several smaller arrays.
 */
#include "app/reply_pieces.hpp"

#include <algorithm>

namespace quenbly::app {

std::vector<std::string> reply_pieces(const OrderedJson& reply) {
  if (!reply.is_array() || reply.size() <= kReplyPieceElements) return {dump_json(reply)};
  std::vector<std::string> pieces;
  for (std::size_t start = 0; start < reply.size(); start += kReplyPieceElements) {
    // The last piece may be shorter: 1200 elements give pieces of 500, 500 and 200.
    const std::size_t end = std::min(reply.size(), start + kReplyPieceElements);
    std::string text = "[";
    for (std::size_t i = start; i < end; ++i) {
      if (i > start) text += ',';
      text += dump_json(reply[i]);
    }
    text += ']';
    pieces.push_back(std::move(text));
  }
  return pieces;
}

}  // namespace quenbly::app
