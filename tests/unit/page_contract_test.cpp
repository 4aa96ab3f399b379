/*
 * Tests what the app tells its page about commands and how it reads the page's dialog requests.
 * Argument lists written as text are parsed into names, optional marks and types, and the whole
 * contract is built from the command table and searched by name. The dialog tests feed JSON
 * arguments to the request readers and check given values, defaults and refusals.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dialogs.hpp"
#include "app/page_contract.hpp"
#include "core/path_text.hpp"

namespace quenbly::app {
namespace {

TEST(PageContractTest, ArgumentListsSplitAtTheirOwnCommasOnly) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
    std::vector<bool> optional;
  } cases[] = {
      {"", {}, {}},
      {"paths: string[]", {"paths"}, {false}},
      {"path: string, scale: number, region?: ViewRegion", {"path", "scale", "region"}, {false, false, true}},
      {"title?: string, multiple?: boolean, filters?: {name, extensions}[]",
       {"title", "multiple", "filters"},
       {true, true, true}},
      {R"(scheme: "light" | "dark, dim", text: string)", {"scheme", "text"}, {false, false}},
  };
  // Names and optional marks are gathered in order, so a wrong split shows as a wrong count. In
  // "filters?: {name, extensions}[]" the comma inside the braces must not end the argument, nor
  // the one inside the quoted "dark, dim". Empty text gives no arguments, not one with an empty
  // name.
  for (const auto& c : cases) {
    std::vector<std::string> names;
    std::vector<bool> optional;
    for (const ArgumentSpec& argument : parse_argument_list(c.text)) {
      names.push_back(argument.name);
      optional.push_back(argument.optional);
    }
    EXPECT_EQ(names, c.names) << c.text;
    EXPECT_EQ(optional, c.optional) << c.text;
  }
  EXPECT_EQ(parse_argument_list("filters?: {name, extensions}[]")[0].type, "{name, extensions}[]");
}

TEST(PageContractTest, NamesEveryCommandWithItsArgumentsAndTheSharedRecords) {
  const OrderedJson contract = page_contract(build_command_table());
  const auto command = [&](const std::string& name) {
    for (const auto& c : contract["commands"])
      if (c["name"] == name) return c;
    // A null value for an unknown name makes the comparisons below fail instead of matching
    // another command.
    return OrderedJson();
  };
  EXPECT_EQ(command("load_images")["runs"], "task");
  EXPECT_EQ(command("shell:ask_dialog")["runs"], "window");
  const OrderedJson ask = command("shell:ask_dialog");
  std::vector<std::string> asked;
  for (const auto& argument : ask["arguments"]) asked.push_back(argument["name"]);
  // Compared as a vector, so the order of the arguments counts as well as their names.
  EXPECT_EQ(asked, (std::vector<std::string>{"message", "title", "kind", "okLabel", "cancelLabel"}));
  EXPECT_EQ(contract["progressStages"]["encoded"], 84);
  EXPECT_EQ(contract["compressStatuses"], OrderedJson::parse(R"(["compressing","done","error","pending"])"));
  EXPECT_EQ(contract["events"][0], "quenbly:open-files");
}

TEST(DialogRequestTest, ConfirmationsKeepThePagesWordsAndRefuseAnUnknownKind) {
  auto asked = read_confirmation("shell:ask_dialog", Json::parse(R"({"message":"Overwrite 2 files?","title":"Confirm",
      "kind":"warning","okLabel":"覆盖","cancelLabel":"取消"})"));
  // Stops here on a refusal, since the fields below are read through the result.
  ASSERT_TRUE(asked) << asked.error();
  EXPECT_EQ(asked->message, "Overwrite 2 files?");
  EXPECT_EQ(asked->title, "Confirm");
  EXPECT_EQ(asked->kind, Confirmation::Kind::Warning);
  EXPECT_EQ(asked->ok_label, "覆盖");
  EXPECT_EQ(asked->cancel_label, "取消");

  auto plain = read_confirmation("shell:ask_dialog", Json::parse(R"({"message":"Sure?","kind":"info"})"));
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->kind, Confirmation::Kind::Info);
  EXPECT_EQ(plain->ok_label, "OK");
  EXPECT_EQ(plain->cancel_label, "Cancel");

  auto odd = read_confirmation("shell:ask_dialog", Json::parse(R"({"message":"x","kind":"shout"})"));
  // The reason must name the field, the command, the accepted kinds and the value that was sent.
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error(),
            "invalid args `kind` for command `shell:ask_dialog`: must be info, warning or error, not shout");
  EXPECT_FALSE(read_confirmation("shell:ask_dialog", Json::parse(R"({"title":"no message"})")));
}

TEST(DialogRequestTest, AFolderRequestOpensWhereItIsToldWithItsButtons) {
  const std::string folder = "/home/me/caf\xe9";  // not UTF-8: the JSON carries the path's text form
  Json args = {{"title", "Choose"}, {"startIn", path_to_json_text(folder)}, {"acceptLabel", "选择"}};
  auto request = read_folder_request("shell:choose_directory", args);
  ASSERT_TRUE(request) << request.error();
  // The reader turns the text back into the path's bytes, so the lone 0xE9 arrives unchanged.
  EXPECT_EQ(request->start_in, folder);
  EXPECT_EQ(request->accept_label, "选择");
  EXPECT_EQ(request->cancel_label, "Cancel");

  // An empty object is accepted: start_in stays empty and the button gets its default label.
  auto bare = read_folder_request("shell:choose_directory", Json::object());
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(bare->start_in, "");
  EXPECT_EQ(bare->accept_label, "Select");
}

}  // namespace
}  // namespace quenbly::app
