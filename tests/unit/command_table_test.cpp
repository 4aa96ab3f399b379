/*
 * Checks how commands are registered, given arguments, run and answered, and which event names may
 * be emitted. The dispatcher tests fill a table first, then invoke commands through a Dispatcher
 * built on that table, a context and a worker pool. The reply comes back through a callback, which
 * the tests turn into a blocking wait with a promise. Errors travel as text in the reply, so most
 * checks compare messages word for word.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "app/command_args.hpp"
#include "app/command_table.hpp"
#include "core/records.hpp"

namespace quenbly::app {
namespace {

// deliver appends without a lock. That holds because the tests read names after emitting on their
// own thread, or after waiting for the reply of the task that emitted.
class RecordingSink : public EventSink {
 public:
  void deliver(const std::string& name, const OrderedJson&) override { names.push_back(name); }
  std::vector<std::string> names;
};

TEST(EventNameTest, OnlyLettersDigitsAndFourMarks) {
  EXPECT_TRUE(is_valid_event_name("compress-progress:job-1_a/b"));
  // Letters are not limited to ASCII, but the bytes must form valid UTF-8: the lone 0xff further
  // down is refused.
  EXPECT_TRUE(is_valid_event_name("compress-progress:任务7"));
  EXPECT_FALSE(is_valid_event_name("compress-progress:job 1"));
  EXPECT_FALSE(is_valid_event_name("compress-progress:job.1"));
  EXPECT_FALSE(is_valid_event_name(""));
  EXPECT_FALSE(is_valid_event_name("bad\xff"));

  RecordingSink sink;
  EventEmitter emitter(sink);
  // The emitter drops a badly named event without failing, so the space keeps the first name from
  // reaching the sink.
  emitter.emit("upload-progress:a b", nullptr);
  emitter.emit("upload-progress:ab", nullptr);
  EXPECT_EQ(sink.names, std::vector<std::string>{"upload-progress:ab"});
}

TEST(CommandArgsTest, DecodesInOrderAndNamesTheFirstBadKey) {
  // Two keys are wrong for the first decode: overwrite is absent and jobId is a number. Keys are
  // checked in the order given, so overwrite is the one reported; the absent resizeStep and the
  // null outputDir pass because their types are optional.
  const Json json = Json::parse(R"({"settings":{"output_format":"png","quality":80},
      "outputDir":null,"jobId":7})");
  CommandArgs args("compress_batch", json);
  auto decoded =
      args.decode<CompressSettings, std::optional<ResizeStep>, std::optional<std::string>, bool, std::string>(
          "settings", "resizeStep", "outputDir", "overwrite", "jobId");
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error(), "invalid args `overwrite` for command `compress_batch`: missing required key overwrite");

  auto optional_only = args.decode<CompressSettings, std::optional<ResizeStep>, std::optional<std::string>>(
      "settings", "resizeStep", "outputDir");
  ASSERT_TRUE(optional_only) << optional_only.error();
  EXPECT_EQ(std::get<0>(*optional_only).quality, 80);
  EXPECT_FALSE(std::get<1>(*optional_only).has_value());

  auto wrong_type = args.get<std::string>("jobId");
  ASSERT_FALSE(wrong_type);
  EXPECT_EQ(wrong_type.error(),
            "invalid args `jobId` for command `compress_batch`: invalid type: integer `7`, expected a string");
}

TEST(DispatcherTest, RunsInlineAndTaskCommandsAndRefusesUnknownNames) {
  RecordingSink sink;
  AppContext context{EventEmitter(sink), {}};
  jobs::WorkerPool runtime(2);
  CommandTable table;
  table.add("echo", "anything", CommandRuns::Inline,
            [](AppContext&, const Json& args) -> CommandReply { return OrderedJson(args); });
  table.add("later", "", CommandRuns::Task, [](AppContext& ctx, const Json&) -> CommandReply {
    ctx.events.emit("done", nullptr);
    return OrderedJson(nullptr);
  });
  // A handler that throws, inline or on a task thread, fails its command instead of the process.
  table.add("throws", "", CommandRuns::Inline,
            [](AppContext&, const Json&) -> CommandReply { return OrderedJson(Json::parse("{")); });
  table.add("throws-later", "", CommandRuns::Task, [](AppContext&, const Json&) -> CommandReply {
    throw std::system_error(EAGAIN, std::generic_category(), "Cannot start worker thread 2 of 2");
  });
  Dispatcher dispatcher(table, context, runtime);

  auto call = [&](const std::string& name, Json args) {
    // The callback refers to this local promise, and get blocks until a reply is set, which keeps
    // the frame alive while a task runs. A command that never replied would hang here.
    std::promise<CommandReply> reply;
    dispatcher.invoke(name, std::move(args), [&](CommandReply r) { reply.set_value(std::move(r)); });
    return reply.get_future().get();
  };
  EXPECT_EQ(call("echo", Json{{"a", 1}})->dump(), R"({"a":1})");
  EXPECT_TRUE(call("later", Json::object())->is_null());
  EXPECT_EQ(sink.names, std::vector<std::string>{"done"});
  EXPECT_EQ(call("nope", Json::object()).error(), "command nope not found");
  EXPECT_TRUE(call("throws", Json::object()).error().starts_with("[json.exception.parse_error"));
  EXPECT_EQ(call("throws-later", Json::object()).error(),
            "Cannot start worker thread 2 of 2: " + std::generic_category().message(EAGAIN));

  // A window request is known without a window, and says what it needs; once provided, it answers.
  table.declare_window_command("shell:ask", "message: string");
  EXPECT_EQ(call("shell:ask", Json::object()).error(), "command shell:ask needs the desktop window");
  table.provide("shell:ask",
                [](const Json& args, ReplyCallback reply) { reply(OrderedJson(args.contains("message"))); });
  EXPECT_EQ(call("shell:ask", Json{{"message", "?"}})->dump(), "true");
  // A handler can be provided for a declared window command, not for a name the table does not
  // know.
  EXPECT_THROW(table.provide("shell:undeclared", [](const Json&, ReplyCallback) {}), std::logic_error);
}

// A task's arguments are read on the task runtime, an inline command's where it is invoked; a
// reader's error fails the command without running it.
TEST(DispatcherTest, ReadsArgumentsWhereTheCommandRuns) {
  RecordingSink sink;
  AppContext context{EventEmitter(sink), {}};
  jobs::WorkerPool runtime(1);
  CommandTable table;
  // A plain int is enough: a task run changes it before replying, and the test waits for that
  // reply before going on.
  int handled = 0;
  const auto count = [&handled](AppContext&, const Json& args) -> CommandReply {
    ++handled;
    return OrderedJson(args);
  };
  table.add("inline", "", CommandRuns::Inline, count);
  table.add("task", "", CommandRuns::Task, count);
  Dispatcher dispatcher(table, context, runtime);

  for (const char* name : {"inline", "task"}) {
    SCOPED_TRACE(name);
    const bool on_task = std::string_view(name) == "task";
    std::thread::id read_on;
    std::promise<CommandReply> reply;
    // This overload takes a function that yields the arguments instead of the arguments
    // themselves, so the thread that calls it can be recorded.
    dispatcher.invoke(
        name,
        [&read_on]() -> std::expected<Json, std::string> {
          read_on = std::this_thread::get_id();
          return Json{{"n", 1}};
        },
        [&](CommandReply r) { reply.set_value(std::move(r)); });
    EXPECT_EQ(reply.get_future().get()->dump(), R"({"n":1})");
    EXPECT_EQ(read_on == std::this_thread::get_id(), !on_task);

    std::promise<CommandReply> refused;
    dispatcher.invoke(
        name, []() -> std::expected<Json, std::string> { return std::unexpected(std::string("unreadable")); },
        [&](CommandReply r) { refused.set_value(std::move(r)); });
    EXPECT_EQ(refused.get_future().get().error(), "unreadable");
  }
  // Four invocations, two handled: the two whose reader returned an error never reached count.
  EXPECT_EQ(handled, 2);
}

}  // namespace
}  // namespace quenbly::app
