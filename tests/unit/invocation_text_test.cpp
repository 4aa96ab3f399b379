#include "app/invocation_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quenbly::app {
namespace {

struct Case {
  const char* text;
  std::optional<std::string> name;  // nothing: the text names no command
  const char* args;                 // the arguments as JSON text, or nullptr when reading them fails
};

// The bridge script's own form, names it cannot have written that way (escaped, not first), and
// texts broken at either end.
TEST(InvocationTextTest, ReadsTheNameAtOnceAndTheArgumentsWhenAsked) {
  const Case cases[] = {
      {R"({"cmd":"load_images","args":{"paths":["/a.png"]}})", "load_images", R"({"paths":["/a.png"]})"},
      {R"({"cmd":"read_app_config"})", "read_app_config", "{}"},
      {R"({"args":{"n":1},"cmd":"later"})", "later", R"({"n":1})"},
      {R"({"cmd":"sh\u0065ll:ask","args":{}})", "shell:ask", "{}"},
      {R"({ "cmd" : "spaced", "args" : {"n":2} })", "spaced", R"({"n":2})"},
      {R"({"cmd":"compress_batch","args":{"images":[)", "compress_batch", nullptr},
      {R"({"cmd":"a","cmd":"b"})", "a", nullptr},
      {R"({"cmd":7,"args":{}})", std::nullopt, nullptr},
      {R"(["cmd","load_images"])", std::nullopt, nullptr},
      {R"({"cmd":"load_images)", std::nullopt, nullptr},
      {"", std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto invocation = read_invocation(c.text);
    ASSERT_EQ(invocation.has_value(), c.name.has_value());
    if (!invocation) continue;
    EXPECT_EQ(invocation->name, *c.name);
    auto args = invocation->args();
    if (c.args) {
      ASSERT_TRUE(args.has_value());
      EXPECT_EQ(args->dump(), c.args);
    } else {
      ASSERT_FALSE(args.has_value());
      EXPECT_EQ(args.error(), kMalformedInvocation);
    }
  }
}

}  // namespace
}  // namespace quenbly::app
