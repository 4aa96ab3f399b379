// quenbly-cli: drives the same command table as the desktop window, without a display.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>

#include "app/command_table.hpp"
#include "core/json_text.hpp"
#include "settings/config_file.hpp"
#include "settings/config_path.hpp"
#include "settings/config_secrets.hpp"
#include "upload/upload_batch.hpp"

namespace {

using namespace quenbly;

// Events go to stderr as one JSON line each, so stdout carries only the reply.
class StderrEventSink : public app::EventSink {
 public:
  void deliver(const std::string& name, const OrderedJson& payload) override {
    OrderedJson line;
    line["event"] = name;
    line["payload"] = payload;
    std::lock_guard lock(mutex_);
    std::cerr << line.dump() << '\n' << std::flush;
  }

 private:
  std::mutex mutex_;
};

constexpr std::string_view kUsage =
    "usage: quenbly-cli invoke COMMAND [JSON-ARGS]\n"
    "  Runs one command of the application's command table with a JSON object of arguments,\n"
    "  prints its reply as JSON on stdout and each event as a JSON line on stderr.\n"
    "       quenbly-cli settings path\n"
    "  Prints where settings.json is read from and written to.\n"
    "       quenbly-cli upload --provider ID [--workflow ID] FILE...\n"
    "  Uploads the files with a provider of settings.json (secrets from the credential store),\n"
    "  keyed by the workflow's upload step (default {yyyy}/{mm}/{dd}); prints each object key and\n"
    "  public address, one file per line.\n";

int run_settings_path() {
  auto path = settings::resolve_app_config_path();
  if (!path) {
    std::cerr << path.error() << '\n';
    return 1;
  }
  std::cout << path->string() << '\n';
  return 0;
}

int run_invoke(const std::string& command, const std::string& args_text) {
  Json args = Json::object();
  if (!args_text.empty()) {
    args = Json::parse(args_text, nullptr, false);
    if (args.is_discarded() || !args.is_object()) {
      std::cerr << "JSON-ARGS must be a JSON object\n";
      return 2;
    }
  }
  StderrEventSink sink;
  app::AppContext context{app::EventEmitter(sink), {}};
  jobs::WorkerPool task_runtime(4);
  app::CommandTable table = app::build_command_table();
  app::Dispatcher dispatcher(table, context, task_runtime);
  std::promise<app::CommandReply> done;
  dispatcher.invoke(command, std::move(args), [&done](app::CommandReply reply) { done.set_value(std::move(reply)); });
  app::CommandReply reply = done.get_future().get();
  if (!reply) {
    std::cerr << reply.error() << '\n';
    return 1;
  }
  std::cout << reply->dump() << '\n';
  return 0;
}

// The settings document with the provider secrets from the credential store filled in.
std::expected<settings::AppConfigFile, std::string> read_settings_with_secrets() {
  auto path = settings::resolve_app_config_path();
  if (!path) return std::unexpected(path.error());
  auto text = settings::read_app_config_text(*path);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::unexpected("no settings file at " + path->string());
  auto store = settings::make_secret_service_store();
  return read_json_text<settings::AppConfigFile>(settings::put_secrets_back(std::move(**text), *store));
}

int run_upload(const std::vector<std::string>& args) {
  std::string provider_id, workflow_id;
  std::vector<UploadTarget> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--provider" || args[i] == "--workflow") && i + 1 < args.size()) {
      (args[i] == "--provider" ? provider_id : workflow_id) = args[i + 1];
      ++i;
    } else {
      std::filesystem::path file = std::filesystem::absolute(args[i]);
      files.push_back({file.string(), file.string(), file.filename().string()});
    }
  }
  if (provider_id.empty() || files.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  auto config = read_settings_with_secrets();
  if (!config) {
    std::cerr << config.error() << '\n';
    return 1;
  }
  const auto& providers = config->upload.providers;
  auto provider = std::find_if(providers.begin(), providers.end(), [&](const auto& p) { return p.id == provider_id; });
  if (provider == providers.end()) {
    std::cerr << "no provider with id " << provider_id << " in settings.json\n";
    return 1;
  }
  settings::WorkflowItemFile workflow{"", "", {}};
  if (!workflow_id.empty()) {
    const auto* found = config->find_workflow(workflow_id);
    if (!found) {
      std::cerr << "no workflow with id " << workflow_id << " in settings.json\n";
      return 1;
    }
    workflow = *found;
  }
  int failed = 0;
  auto ran = upload::upload_batch(files, *provider, workflow, [&](const UploadProgressPayload& payload) {
    if (payload.status == "done") {
      std::cout << payload.id << '\t' << payload.object_key << '\t' << payload.public_url.value_or("") << '\n';
    } else if (payload.status == "error") {
      ++failed;
      std::cerr << payload.id << '\t' << payload.object_key << '\t' << payload.error.value_or("") << '\n';
    }
  });
  if (!ran) {
    std::cerr << ran.error() << '\n';
    return 1;
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == "invoke" && argc <= 4)
    return run_invoke(argv[2], argc == 4 ? argv[3] : "");
  if (argc == 3 && std::string_view(argv[1]) == "settings" && std::string_view(argv[2]) == "path")
    return run_settings_path();
  if (argc >= 2 && std::string_view(argv[1]) == "upload")
    return run_upload(std::vector<std::string>(argv + 2, argv + argc));
  std::cerr << kUsage;
  return 2;
}
