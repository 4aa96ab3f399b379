/*
 * Builds the table that maps the page's requests to the modules doing the work. Most handlers
 * follow one path: decode the JSON arguments, call into jobs, upload or settings, then turn the
 * result into JSON or pass the error text on. The batch commands register their job id in
 * context.running_jobs, where cancel_batch finds it, and report progress through context.events.
 * compress_batch also notes its finished outputs in context.produced_outputs, which save_results
 * uses afterwards.
 */
#include "app/clipboard_actions.hpp"
#include "app/command_args.hpp"
#include "app/command_table.hpp"
#include "app/compare_commands.hpp"
#include "app/quick_compress.hpp"
#include "app/settings_commands.hpp"
#include "app/window_commands.hpp"
#include "compressor/format_registry.hpp"
#include "core/path_text.hpp"
#include "core/records.hpp"
#include "jobs/compress_batch.hpp"
#include "jobs/load_images.hpp"
#include "jobs/run_journal.hpp"
#include "jobs/save_results.hpp"
#include "jobs/undo_run.hpp"
#include "settings/config_records.hpp"
#include "upload/provider_client.hpp"
#include "upload/upload_batch.hpp"

namespace quenbly::app {

// Names must be unique across the modules and this function, because a later add under the same
// name replaces the earlier command. The Dispatcher keeps a reference to the table, so the caller
// has to store the returned one for as long as commands can run.
CommandTable build_command_table() {
  CommandTable table;
  declare_window_commands(table);
  declare_clipboard_commands(table);
  // A task, not inline: measuring 10,000 paths takes seconds, and the window must keep drawing.
  table.add("load_images", "paths: string[]", CommandRuns::Task, [](AppContext&, const Json& args) -> CommandReply {
    auto decoded = CommandArgs("load_images", args).decode<std::vector<std::string>>("paths");
    if (!decoded) return std::unexpected(decoded.error());
    // Starts as an array so that an empty result replies with [] and the page can loop over it
    // without a special case.
    OrderedJson images = OrderedJson::array();
    for (const ImageInfo& image : jobs::load_images(paths_from_json_text(std::get<0>(*decoded))))
      images.push_back(image.to_json());
    return images;
  });
  // Tasks: both ask the keyring over D-Bus, and a write syncs the file to disk; a slow keyring
  // or a busy disk then holds a task thread instead of the window's event loop. The page's save
  // chain sends one write at a time; the menus are rebuilt on the event loop.
  table.add("read_app_config", "", CommandRuns::Task,
            [](AppContext& context, const Json&) { return read_app_config(context); });
  table.add("write_app_config", "content: string", CommandRuns::Task,
            [](AppContext& context, const Json& args) -> CommandReply {
              auto decoded = CommandArgs("write_app_config", args).decode<std::string>("content");
              // Missing content ends the command here, before the stored configuration is touched.
              if (!decoded) return std::unexpected(decoded.error());
              return write_app_config(context, std::get<0>(*decoded));
            });

  table.add(
      "test_upload_provider_connection", "provider: UploadProviderConfig", CommandRuns::Task,
      [](AppContext&, const Json& args) -> CommandReply {
        auto decoded =
            CommandArgs("test_upload_provider_connection", args).decode<settings::UploadProviderConfigFile>("provider");
        if (!decoded) return std::unexpected(decoded.error());
        auto result = upload::test_upload_provider_connection(std::get<0>(*decoded));
        if (!result) return std::unexpected(result.error());
        return result->to_json();
      });

  table.add(
      "upload_batch", "files: UploadTarget[], provider: UploadProviderConfig, workflow: WorkflowItem, jobId: string",
      CommandRuns::Task, [](AppContext& context, const Json& args) -> CommandReply {
        // Types and keys are matched by position: the first type belongs to "files", the last to
        // "jobId". The compiler checks that the counts agree but not the pairing, so a change to
        // one list needs the same change in the other.
        auto decoded = CommandArgs("upload_batch", args)
                           .decode<std::vector<UploadTarget>, settings::UploadProviderConfigFile,
                                   settings::WorkflowItemFile, std::string>("files", "provider", "workflow", "jobId");
        if (!decoded) return std::unexpected(decoded.error());
        const auto& [files, provider, workflow, job_id] = *decoded;
        // The job id is part of the event name, which keeps the progress of batches running side
        // by side apart. The page chooses the id, so it can listen before it sends the request.
        const std::string event = std::string(kUploadProgressPrefix) + job_id;
        // A named local, so that it lives until the batch has returned; the token passed below
        // comes from it.
        const auto running = context.running_jobs.start(job_id);
        auto ran = upload::upload_batch(
            files, provider, workflow,
            [&](const UploadProgressPayload& payload) { context.events.emit(event, payload.to_json()); },
            running.token());
        if (!ran) return std::unexpected(ran.error());
        // The reply says just that the batch ran to its end. What became of the single files
        // reaches the page through the progress events.
        return OrderedJson(nullptr);
      });

  table.add("tray_pick_and_compress", "", CommandRuns::Task, [](AppContext& context, const Json&) -> CommandReply {
    // On success the value returned is not passed on, and the page gets null.
    if (auto picked = run_tray_pick_and_compress(context); !picked) return std::unexpected(picked.error());
    return OrderedJson(nullptr);
  });
  table.add("quick_compress_paths", "paths: string[]", CommandRuns::Task,
            [](AppContext& context, const Json& args) -> CommandReply {
              auto decoded = CommandArgs("quick_compress_paths", args).decode<std::vector<std::string>>("paths");
              if (!decoded) return std::unexpected(decoded.error());
              // Paths travel through JSON in a text form of their own. They are converted on the
              // way in, as here, and back with paths_to_json_text when a reply carries paths, as
              // in save_results.
              if (auto forwarded = quick_compress_paths(context, paths_from_json_text(std::get<0>(*decoded)));
                  !forwarded)
                return std::unexpected(forwarded.error());
              return OrderedJson(nullptr);
            });

  table.add("compress_batch",
            "images: ImageInfo[], settings: CompressSettings, resizeStep?: ResizeStep, outputDir?: string, overwrite: "
            "boolean, filenameStrategy: string, filenameSuffix: string, jobId: string, trashOriginals?: boolean, "
            "keepDates?: boolean",
            CommandRuns::Task, [](AppContext& context, const Json& json) -> CommandReply {
              // The request is decoded as a whole by its own record type instead of key by key
              // through CommandArgs, so a new argument has to be added there as well as in the
              // list above.
              auto request = BatchRequest::from_json(json, "compress_batch");
              if (!request) return std::unexpected(request.error());
              // Replaced before the batch starts, so the code behind compress_batch sees the
              // canonical format name and not the spelling the page sent.
              request->settings.output_format = compressor::canonical_output_format(request->settings.output_format);
              const std::string event_name = std::string(kCompressProgressPrefix) + request->job_id;
              const auto running = context.running_jobs.start(request->job_id);
              // Blocks this task thread until the batch is over, which is why the callback may
              // hold event_name by reference. Progress goes out as events meanwhile, and the full
              // results follow in the reply.
              auto results = jobs::compress_batch(
                  *request,
                  [&context, &event_name](const ProgressPayload& payload) {
                    context.events.emit(event_name, payload.to_json());
                  },
                  running.token(), context.batch_worker_nice);
              if (!results) return std::unexpected(results.error());
              OrderedJson reply = OrderedJson::array();
              // Result i belongs to image i of the request. The record below depends on this
              // pairing, so the batch must return its results in request order and never more of
              // them than there are images.
              for (std::size_t i = 0; i < results->size(); ++i) {
                const ProgressPayload& payload = (*results)[i];
                // Just finished images have an output to record, but the reply keeps an entry for
                // each result. With three images of which the second fails, outputs 0 and 2 are
                // recorded and the reply still has three entries.
                if (payload.status == "done")
                  context.produced_outputs.record(payload.temp_path, request->images[i].path);
                reply.push_back(payload.to_json());
              }
              return reply;
            });

  // Stops a compression or upload batch by its job id; an unknown or finished id is no error.
  table.add("cancel_batch", "jobId: string", CommandRuns::Inline,
            [](AppContext& context, const Json& json) -> CommandReply {
              // Inline, because as a task the request could wait in the queue behind the very
              // batch it is meant to stop.
              auto args = CommandArgs("cancel_batch", json).decode<std::string>("jobId");
              if (!args) return std::unexpected(args.error());
              context.running_jobs.cancel(std::get<0>(*args));
              return OrderedJson(nullptr);
            });

  table.add("save_results", "results: CompressResult[], outputDir: string, overwrite: boolean, originalPaths: string[]",
            CommandRuns::Inline, [](AppContext& context, const Json& json) -> CommandReply {
              auto args = CommandArgs("save_results", json)
                              .decode<std::vector<CompressResult>, std::string, bool, std::vector<std::string>>(
                                  "results", "outputDir", "overwrite", "originalPaths");
              if (!args) return std::unexpected(args.error());
              const auto& [results, output_dir, overwrite, original_paths] = *args;
              // produced_outputs is the record compress_batch fills, pairing each output with its
              // source path, so saving belongs after the batch has replied.
              auto saved = jobs::save_results(results, path_from_json_text(output_dir), overwrite,
                                              paths_from_json_text(original_paths), context.produced_outputs);
              if (!saved) return std::unexpected(saved.error());
              return OrderedJson(paths_to_json_text(*saved));
            });

  // Tasks: an undo hashes every output of the run before it touches it.
  table.add("undo_last_run", "", CommandRuns::Task, [](AppContext&, const Json&) -> CommandReply {
    // Finding the folder can fail by itself, before there is any run to undo. list_runs asks the
    // same function, so both commands work on the same journals.
    auto folder = jobs::run_journal_folder();
    if (!folder) return std::unexpected(folder.error());
    auto undone = jobs::undo_last_run(*folder);
    if (!undone) return std::unexpected(undone.error());
    return undone->to_json();
  });
  table.add("list_runs", "", CommandRuns::Task, [](AppContext&, const Json&) -> CommandReply {
    auto folder = jobs::run_journal_folder();
    if (!folder) return std::unexpected(folder.error());
    OrderedJson runs = OrderedJson::array();
    // Runs already undone are listed too, marked by "undone". "outputs" is a count and not a list:
    // a run with three entries gives 3.
    for (const auto& run : jobs::list_runs(*folder))
      runs.push_back(OrderedJson{
          {"run", run.job_id}, {"startedMs", run.started_ms}, {"outputs", run.entries.size()}, {"undone", run.undone}});
    return runs;
  });

  table.add("reveal_in_folder", "path: string", CommandRuns::Inline,
            [](AppContext& context, const Json& json) -> CommandReply {
              auto args = CommandArgs("reveal_in_folder", json).decode<std::string>("path");
              if (!args) return std::unexpected(args.error());
              // The context may come without a file manager. The user asked to see something, so
              // this is an error, unlike a missing notifier, which is passed over.
              if (!context.file_manager) return std::unexpected(std::string("No file manager is available"));
              auto shown = reveal_in_folder(*context.file_manager, path_from_json_text(std::get<0>(*args)));
              if (!shown) return std::unexpected(shown.error());
              return OrderedJson(nullptr);
            });

  table.add("render_image", "path: string, scale: number, region?: ViewRegion", CommandRuns::Task,
            [](AppContext& context, const Json& json) -> CommandReply {
              // The region may be null or left out, and render_image then takes the whole image,
              // from 0, 0 to its full width and height. Path and scale are required.
              auto args = CommandArgs("render_image", json)
                              .decode<std::string, double, std::optional<jobs::ViewRegion>>("path", "scale", "region");
              if (!args) return std::unexpected(args.error());
              const auto& [path, scale, region] = *args;
              return render_image(context, path_from_json_text(path), scale, region);
            });
  table.add("prepare_view", "paths: string[], width: number, height: number, ahead: boolean", CommandRuns::Task,
            [](AppContext& context, const Json& json) -> CommandReply {
              // With "ahead" true the work runs on the background threads, and a newer such
              // request makes an older one skip the paths it has not begun. With false it uses the
              // normal pool and is not superseded. A 4000 by 3000 image for a 1000 by 1000 view is
              // prepared at min(1, 0.25, 0.33) = 0.25. The reply is null even when a path cannot
              // be decoded.
              auto args = CommandArgs("prepare_view", json)
                              .decode<std::vector<std::string>, std::uint32_t, std::uint32_t, bool>("paths", "width",
                                                                                                    "height", "ahead");
              if (!args) return std::unexpected(args.error());
              const auto& [paths, width, height, ahead] = *args;
              return prepare_view(context, paths_from_json_text(paths), width, height, ahead);
            });
  table.add("compare_images", "original: string, output: string", CommandRuns::Task,
            [](AppContext& context, const Json& json) -> CommandReply {
              // The order of the two keys matters: when the sizes differ, the original is resized
              // to the output's size before scoring. The handler waits for the background pool, so
              // it must stay a task; inline it would hold up the event loop, and on a background
              // thread it would break the rule of run_in_background.
              auto args = CommandArgs("compare_images", json).decode<std::string, std::string>("original", "output");
              if (!args) return std::unexpected(args.error());
              const auto& [original, output] = *args;
              return compare_images(context, path_from_json_text(original), path_from_json_text(output));
            });

  return table;
}

}  // namespace quenbly::app
