/*
 * Checks how a reply is cut into texts for the page: a list longer than kReplyPieceElements
 * becomes several JSON arrays, and anything else stays one text. Joining the elements of the
 * pieces in order must give the list back.
 */
#include "app/reply_pieces.hpp"

#include <gtest/gtest.h>

namespace quenbly::app {
namespace {

OrderedJson numbered_list(std::size_t count) {
  OrderedJson list = OrderedJson::array();
  for (std::size_t i = 0; i < count; ++i) list.push_back(OrderedJson{{"id", i}, {"path", "/p/" + std::to_string(i)}});
  return list;
}

TEST(ReplyPiecesTest, AnythingButALongListIsOneText) {
  EXPECT_EQ(reply_pieces(OrderedJson(nullptr)), std::vector<std::string>{"null"});
  EXPECT_EQ(reply_pieces(OrderedJson{{"b", 1}, {"a", 2}}), std::vector<std::string>{R"({"b":1,"a":2})"});
  // A list of exactly the limit is still one text; the next test starts at one more.
  EXPECT_EQ(reply_pieces(numbered_list(kReplyPieceElements)),
            std::vector<std::string>{dump_json(numbered_list(kReplyPieceElements))});
}

TEST(ReplyPiecesTest, ALongListGoesInPiecesThatJoinIntoTheWholeList) {
  for (std::size_t count : {kReplyPieceElements + 1, 3 * kReplyPieceElements, 3 * kReplyPieceElements + 7}) {
    const OrderedJson list = numbered_list(count);
    const std::vector<std::string> pieces = reply_pieces(list);
    // Division rounded up: with a limit of N, a list of N + 1 gives 2N / N = 2 pieces, and 3N
    // gives 3 with no empty piece at the end.
    EXPECT_EQ(pieces.size(), (count + kReplyPieceElements - 1) / kReplyPieceElements) << count;
    OrderedJson joined = OrderedJson::array();
    for (const std::string& piece : pieces) {
      const OrderedJson part = OrderedJson::parse(piece);
      ASSERT_TRUE(part.is_array());
      EXPECT_LE(part.size(), kReplyPieceElements);
      for (const OrderedJson& element : part) joined.push_back(element);
    }
    EXPECT_EQ(joined, list) << count;
  }
}

TEST(ReplyPiecesTest, TextThatIsNotUtf8IsSentWithReplacementCharacters) {
  OrderedJson list = numbered_list(kReplyPieceElements + 1);
  // The bad byte is put in the last element, so it shows up in the last piece. The expected bytes
  // ef bf bd are the replacement character U+FFFD in UTF-8.
  list.back()["path"] = "/p/caf\xe9.png";
  EXPECT_NE(reply_pieces(list).back().find("caf\xef\xbf\xbd.png"), std::string::npos);
}

}  // namespace
}  // namespace quenbly::app
