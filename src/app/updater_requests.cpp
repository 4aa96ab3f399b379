/*
 * Answers the page's updater requests: where updates come from, whether there is one, and
 * installing it. provide_into registers the handlers; check and install hand their slow work to
 * the task runtime and reply from there. During an install, progress goes out as events under the
 * name the page chose, while the reply carries only the final result.
 */
#include "app/updater_requests.hpp"

#include "app/command_args.hpp"
#include "app/window_commands.hpp"

namespace quenbly::app {

void UpdaterRequests::provide_into(CommandTable& table) {
  // The handlers keep this, so the object has to outlive its use through the table.
  table.provide(kUpdaterSourceRequest, [this](const Json&, ReplyCallback reply) {
    reply(OrderedJson(updater_.package_managed() ? "package-manager" : "self"));
  });
  table.provide(kUpdaterCheckRequest, [this](const Json&, ReplyCallback reply) { check(std::move(reply)); });
  table.provide(kUpdaterInstallRequest,
                [this](const Json& args, ReplyCallback reply) { install(args, std::move(reply)); });
}

void UpdaterRequests::check(ReplyCallback reply) {
  task_runtime_.submit([this, reply = std::move(reply)] {
    auto found = updater_.check();
    if (!found) return reply(std::unexpected(found.error()));
    // Null tells the page there is no update, which is distinct from a failed check.
    if (!*found) return reply(OrderedJson(nullptr));
    OrderedJson update;
    update["version"] = (*found)->version;
    update["body"] = (*found)->notes ? OrderedJson(*(*found)->notes) : OrderedJson(nullptr);
    reply(std::move(update));
  });
}

void UpdaterRequests::install(const Json& args, ReplyCallback reply) {
  auto decoded = CommandArgs(kUpdaterInstallRequest, args).decode<std::string, std::string>("version", "progressEvent");
  if (!decoded) return reply(std::unexpected(decoded.error()));
  auto [version, progress_event] = std::move(*decoded);
  // Checked before the task is submitted, so a bad name is refused before a download begins.
  if (!is_valid_event_name(progress_event)) return reply(std::unexpected("invalid event name: " + progress_event));
  // version and progress_event are copied because this call returns before the task runs.
  task_runtime_.submit([this, reply = std::move(reply), version, progress_event] {
    // The callbacks refer to the task's own captures, so they are valid only until the task ends.
    // A download of unknown length reports contentLength as null.
    update::DownloadNotices notices{
        .started =
            [&](std::optional<std::uint64_t> length) {
              events_.emit(
                  progress_event,
                  OrderedJson{{"event", "Started"}, {"contentLength", length ? OrderedJson(*length) : OrderedJson()}});
            },
        .progress =
            [&](std::uint64_t chunk) {
              events_.emit(progress_event, OrderedJson{{"event", "Progress"}, {"chunkLength", chunk}});
            },
        .finished =
            [&] {
              events_.emit(progress_event, OrderedJson{{"event", "Finished"}});
            },
    };
    auto installed = updater_.download_and_install(version, notices);
    reply(installed ? CommandReply(OrderedJson(nullptr)) : std::unexpected(installed.error()));
  });
}

}  // namespace quenbly::app
