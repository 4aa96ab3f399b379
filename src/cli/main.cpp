// quenbly-cli: the headless front door. Every subcommand is a caller of the same command table
// as the desktop window; nothing here compresses or saves on its own.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/page_contract.hpp"
#include "cli/command_runner.hpp"
#include "cli/compress_command.hpp"
#include "cli/info_command.hpp"
#include "cli/undo_command.hpp"
#include "cli/watch_command.hpp"
#include "core/json_text.hpp"
#include "core/path_text.hpp"
#include "settings/config_file.hpp"
#include "settings/config_path.hpp"
#include "settings/config_secrets.hpp"
#include "upload/upload_batch.hpp"

namespace {

using namespace quenbly;

// Events go to stderr as one JSON line each, so stdout carries only the reply.
class StderrEventSink : public app::EventSink {
 public:
  // The line is put together before the lock is taken, so the mutex is held only for the write.
  // Without it, events delivered from several threads could mix their text and break the rule of
  // one JSON object per line.
  void deliver(const std::string& name, const OrderedJson& payload) override {
    OrderedJson line;
    line["event"] = name;
    line["payload"] = payload;
    std::lock_guard lock(mutex_);
    std::cerr << dump_json(line) << '\n' << std::flush;
  }

 private:
  std::mutex mutex_;
};

constexpr std::string_view kUsage =
    "usage: quenbly-cli COMMAND ...\n"
    "\n"
    "  compress [OPTIONS] PATH...    compress image files and folders (see compress --help)\n"
    "  info [--thumbnails] FILE...   print what the window would list for the files, one JSON\n"
    "                                record per line (see info --help)\n"
    "  invoke COMMAND [JSON-ARGS]    run one command of the application's command table with a\n"
    "                                JSON object of arguments; prints its reply as JSON on stdout\n"
    "                                and each event as a JSON line on stderr\n"
    "  invoke --list [--json]        list every command with the arguments it takes; with --json,\n"
    "                                also the progress stages, statuses and events, as JSON\n"
    "  settings path                 print where settings.json is read from and written to\n"
    "  upload --provider ID [--workflow ID] FILE...\n"
    "                                upload the files with a provider of settings.json (secrets\n"
    "                                from the credential store), keyed by the workflow's upload\n"
    "                                step (default {yyyy}/{mm}/{dd}); prints each object key and\n"
    "                                public address, one file per line\n"
    "  watch [OPTIONS] --out DIR FOLDER...\n"
    "                                compress each image that lands in the folders once its\n"
    "                                writer is done, until SIGINT or SIGTERM (see watch --help)\n"
    "  undo                          put back what the last run changed: originals from the\n"
    "                                Trash, outputs it created removed (only files still as the\n"
    "                                run wrote them); run again for the run before\n"
    "  undo --list                   list the runs that can be undone, newest first\n"
    "  help                          show this help\n"
    "  --version                     print the version\n";

// Returns 2 when the arguments are not usable JSON, before any command has run, and 1 when the
// command itself answers with an error.
int run_invoke(const std::string& command, const std::string& args_text) {
  Json args = Json::object();
  // An empty text stands for "no arguments" and leaves the empty object in place; main passes it
  // when JSON-ARGS was left out.
  if (!args_text.empty()) {
    // With exceptions turned off, a syntax error comes back as a discarded value. Valid JSON of
    // another kind, such as [1], parses well and is refused by the object check instead.
    args = Json::parse(args_text, nullptr, false);
    if (args.is_discarded() || !args.is_object()) {
      std::cerr << "quenbly-cli invoke: JSON-ARGS must be a JSON object\n";
      return 2;
    }
  }
  StderrEventSink sink;
  app::CommandReply reply = cli::run_command(command, std::move(args), sink);
  if (!reply) {
    std::cerr << reply.error() << '\n';
    return 1;
  }
  std::cout << dump_json(*reply) << '\n';
  return 0;
}

// Builds the table only to read it; no command runs. The JSON form comes from page_contract, the
// plain form is one "name(arguments)" line per command.
int run_invoke_list(bool json) {
  const app::CommandTable table = app::build_command_table();
  if (json) {
    std::cout << app::page_contract(table).dump(2) << '\n';
    return 0;
  }
  for (const auto& [name, command] : table.commands()) {
    std::cout << name << '(' << command.arguments << ')';
    if (command.runs == app::CommandRuns::Window) std::cout << "  [needs the desktop window]";
    std::cout << '\n';
  }
  return 0;
}

int run_settings_path() {
  auto path = settings::resolve_app_config_path();
  if (!path) {
    std::cerr << path.error() << '\n';
    return 1;
  }
  std::cout << path->string() << '\n';
  return 0;
}

// The settings document with the provider secrets from the credential store filled in.
std::expected<settings::AppConfigFile, std::string> read_settings_with_secrets() {
  // Each step needs the one before: the path, then the text, then the secrets, then the parsed
  // document. The first failure is handed back as text for the caller to print.
  auto path = settings::resolve_app_config_path();
  if (!path) return std::unexpected(path.error());
  auto text = settings::read_app_config_text(*path);
  if (!text) return std::unexpected(text.error());
  // Reading can succeed and still yield no text; that is reported apart from a read error, with
  // the path that was looked at.
  if (!*text) return std::unexpected("no settings file at " + path->string());
  auto store = settings::make_secret_service_store();
  // The secrets are put into the text before it is parsed, so the resulting document already holds
  // them and the upload needs no second lookup.
  return read_json_text<settings::AppConfigFile>(settings::put_secrets_back(std::move(**text), *store));
}

// Checks the whole command line before it touches the settings or the credential store, so a usage
// error (2) costs nothing. Later failures give 1, whether they come from the settings, an unknown
// id or the upload.
int run_upload(const std::vector<std::string>& args) {
  std::string provider_id, workflow_id;
  std::vector<UploadTarget> files;
  const auto usage_error = [](const std::string& problem) {
    std::cerr << "quenbly-cli upload: " << problem << '\n';
    return 2;
  };
  bool options_ended = false;  // after "--", every argument is a file, even one starting with "-"
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_ended && (arg == "--provider" || arg == "--workflow")) {
      // The next argument is taken as the value whatever it looks like, so "--provider --workflow"
      // sets the provider id to "--workflow". The increment keeps the loop from reading the value
      // again as a file.
      if (i + 1 >= args.size()) return usage_error(arg + " needs a value");
      (arg == "--provider" ? provider_id : workflow_id) = args[++i];
    } else if (!options_ended && arg == "--") {
      options_ended = true;
    } else if (!options_ended && arg.starts_with('-') && arg != "-") {
      // A lone "-" does not get here; it is taken as a file of that name.
      return usage_error("unknown option " + arg);
    } else {
      // The path is made absolute at once and fills the first two fields, with the bare file name
      // as the third. The result lines further down show payload.id as a path.
      std::filesystem::path file = std::filesystem::absolute(arg);
      files.push_back({file.string(), file.string(), file.filename().string()});
    }
  }
  if (provider_id.empty()) return usage_error("--provider is required");
  if (files.empty()) return usage_error("no file to upload");
  auto config = read_settings_with_secrets();
  if (!config) {
    std::cerr << config.error() << '\n';
    return 1;
  }
  // The provider found here is an iterator into config, so config has to stay alive and unchanged
  // until the upload has returned.
  const auto& providers = config->upload.providers;
  auto provider = std::find_if(providers.begin(), providers.end(), [&](const auto& p) { return p.id == provider_id; });
  if (provider == providers.end()) {
    std::cerr << "no provider with id " << provider_id << " in settings.json\n";
    return 1;
  }
  // Without --workflow this item with empty fields goes to upload_batch; it is the case for which
  // the help text names a default object key.
  settings::WorkflowItemFile workflow{"", "", {}};
  if (!workflow_id.empty()) {
    const auto* found = config->find_workflow(workflow_id);
    if (!found) {
      std::cerr << "no workflow with id " << workflow_id << " in settings.json\n";
      return 1;
    }
    workflow = *found;
  }
  // Counted inside the callback, which captures it by reference. Payloads with a status other than
  // "done" or "error" print nothing.
  int failed = 0;
  auto ran = upload::upload_batch(files, *provider, workflow, [&](const UploadProgressPayload& payload) {
    if (payload.status == "done") {
      std::cout << path_for_display(payload.id) << '\t' << payload.object_key << '\t' << payload.public_url.value_or("")
                << '\n';
    } else if (payload.status == "error") {
      ++failed;
      std::cerr << path_for_display(payload.id) << '\t' << payload.object_key << '\t' << payload.error.value_or("")
                << '\n';
    }
  });
  // This is a failure of the batch as a whole; failures of single files arrive through the
  // callback and do not end up here.
  if (!ran) {
    std::cerr << ran.error() << '\n';
    return 1;
  }
  // One failed file is enough for status 1: with five files and one error, the four others are
  // still printed on stdout as uploaded.
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // With argc at 0 there is no program name to skip, and starting at argv + 1 would put the start
  // of the range behind its end.
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  // The view points into arguments[0], which stays put because the vector is const. A match with a
  // name below also proves that arguments is not empty, so begin() + 1 is valid there.
  const std::string_view command = arguments.empty() ? "" : std::string_view(arguments[0]);
  if (command == "compress") return cli::run_compress({arguments.begin() + 1, arguments.end()});
  if (command == "watch") return cli::run_watch({arguments.begin() + 1, arguments.end()});
  if (command == "info") return cli::run_info({arguments.begin() + 1, arguments.end()});
  // Both --list forms have to be tested before the general invoke line, which accepts the same
  // argument counts and would run "--list" as the name of a command.
  if (command == "invoke" && arguments.size() == 2 && arguments[1] == "--list") return run_invoke_list(false);
  if (command == "invoke" && arguments.size() == 3 && arguments[1] == "--list" && arguments[2] == "--json")
    return run_invoke_list(true);
  if (command == "invoke" && (arguments.size() == 2 || arguments.size() == 3))
    return run_invoke(arguments[1], arguments.size() == 3 ? arguments[2] : "");
  if (command == "undo") return cli::run_undo({arguments.begin() + 1, arguments.end()});
  if (command == "upload") return run_upload({arguments.begin() + 1, arguments.end()});
  if (command == "settings" && arguments.size() == 2 && arguments[1] == "path") return run_settings_path();
  if (command == "--version" && arguments.size() == 1) {
    std::cout << "quenbly-cli " << QUENBLY_VERSION << '\n';
    return 0;
  }
  if (command == "help" || command == "--help" || command == "-h") {
    std::cout << kUsage;
    return 0;
  }
  // Say what was wrong before the help, which is long enough to hide it.
  constexpr std::string_view kKnown[] = {"compress", "info", "invoke", "upload", "settings", "--version"};
  // Only a command that matched no line above gets here: an unknown name, or a known one with the
  // wrong number of arguments, such as "settings" without "path". With no command at all the usage
  // text is printed alone.
  if (!command.empty()) {
    const bool known = std::find(std::begin(kKnown), std::end(kKnown), command) != std::end(kKnown);
    std::cerr << "quenbly-cli: " << (known ? "wrong arguments for '" : "unknown command '")
              << path_for_display(std::string(command)) << "'\n\n";
  }
  // The same text as for help, but on stderr and with status 2, so a script reading stdout does
  // not take it for output.
  std::cerr << kUsage;
  return 2;
}
