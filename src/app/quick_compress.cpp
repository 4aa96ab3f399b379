/*
 * Lets the user pick images from the tray and forwards the ones with a known format to the main
 * window. run_tray_pick_and_compress guards the flow with tray_job_running, pick_and_forward does
 * the work, and the outcome decides whether the tray goes back to idle or report_failure shows the
 * error. The tray picture and tooltip follow each step.
 */
#include "app/quick_compress.hpp"

#include <future>

#include "app/app_context.hpp"
#include "app/dialogs.hpp"
#include "app/main_window.hpp"
#include "app/menu_model.hpp"
#include "app/menu_state.hpp"
#include "app/native_texts.hpp"
#include "app/notifier.hpp"
#include "app/tray.hpp"
#include "compressor/format_registry.hpp"
#include "compressor/formats.hpp"
#include "settings/config_file.hpp"

namespace quenbly::app {
namespace {

// Turns the dialog's callback into a blocking call. The callback has to run exactly once: without
// it get() waits forever, and a second set_value throws. Capturing the promise by reference works
// because this frame stays until the value arrives.
std::vector<std::string> pick_images(AppContext& context, const std::string& locale) {
  if (!context.dialogs) return {};
  std::promise<std::vector<std::string>> picked;
  FileFilter images{std::string(localize(locale, "pick_images_filter")), {}};
  for (const auto& format : compressor::image_formats())
    images.extensions.insert(images.extensions.end(), format.extensions.begin(), format.extensions.end());
  context.dialogs->pick_files(std::string(localize(locale, "pick_images_title")), true, {images},
                              [&picked](std::vector<std::string> paths) { picked.set_value(std::move(paths)); });
  return picked.get_future().get();
}

void report_failure(AppContext& context, const std::string& error) {
  const std::string locale = current_locale();
  const std::string title(localize(locale, "notify_error_title"));
  const std::string message = error + " " + std::string(localize(locale, "notify_open_app_hint"));
  apply_visual_state(context, TrayVisualState::Failed);
  // The failed picture and tooltip last for kTrayFailureDisplay, four seconds, and then go back to
  // idle without further action here.
  schedule_visual_reset(context, kTrayFailureDisplay);
  set_tooltip(context, title + " \u00b7 " + message);
  if (context.notifier) context.notifier->notify(title, message);
}

std::expected<void, std::string> pick_and_forward(AppContext& context) {
  apply_visual_state(context, TrayVisualState::Busy);
  // The language is not known until the settings are read, so this first tooltip has no words to
  // translate.
  set_tooltip(context, "Quenbly \u00b7 ...");
  auto config = settings::read_app_config_file();
  if (!config) return std::unexpected(config.error());
  const std::string locale = *config ? menu_locale(&**config) : "en-US";
  apply_visual_state(context, TrayVisualState::Busy);
  set_tooltip(context, std::string(localize(locale, "tray_status_picking")));

  std::vector<std::string> accepted;
  for (auto& path : pick_images(context, locale))
    if (compressor::detect_format(path)) accepted.push_back(std::move(path));
  // A cancelled dialog, a missing one and a pick without a known format all end here as success,
  // so no failure is shown.
  if (accepted.empty()) return {};
  return forward_paths_to_main_window(context, accepted);
}

}  // namespace

std::expected<void, std::string> run_tray_pick_and_compress(AppContext& context) {
  // exchange sets the flag and returns its old value in one step, so of two threads arriving
  // together only one goes on.
  if (context.tray_state.tray_job_running.exchange(true)) return {};
  auto outcome = pick_and_forward(context);
  context.tray_state.tray_job_running.store(false);
  if (outcome) {
    apply_visual_state(context, TrayVisualState::Idle);
    set_tooltip(context, kTrayIdleTooltip);
  } else {
    report_failure(context, outcome.error());
  }
  return outcome;
}

std::expected<void, std::string> quick_compress_paths(AppContext& context, const std::vector<std::string>& paths) {
  return forward_paths_to_main_window(context, paths);
}

}  // namespace quenbly::app
