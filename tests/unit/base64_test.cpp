#include "core/base64.hpp"

#include <gtest/gtest.h>

namespace quenbly {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, DecodesWhatItEncodes) {
  for (std::string_view text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    std::string encoded = base64_encode(bytes_of(text));
    auto decoded = base64_decode(encoded);
    ASSERT_TRUE(decoded) << encoded;
    EXPECT_EQ(*decoded, bytes_of(text));
  }
  EXPECT_EQ(base64_decode("+/+/"), (std::vector<std::uint8_t>{0xfb, 0xff, 0xbf}));
}

TEST(Base64, RefusesMalformedText) {
  // Unpadded, white space, a stray '=', characters of other alphabets, and non-zero unused bits.
  for (std::string_view text : {"Zg", "Zm9v\n", "Zm 9v", "Z=9v", "Zg=a", "Zm9v-_==", "Zh==", "Zm9=", "===="})
    EXPECT_FALSE(base64_decode(text)) << text;
}

}  // namespace
}  // namespace quenbly
