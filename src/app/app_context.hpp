// What every command can reach: the event emitter, the shared tray flags and the platform
// services. The dispatcher hands it to commands; it is never read from a command's arguments.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "app/events.hpp"
#include "app/file_manager.hpp"
#include "app/rendered_pictures.hpp"
#include "app/running_jobs.hpp"
#include "app/tray_icon.hpp"
#include "jobs/produced_outputs.hpp"
#include "jobs/view_rasters.hpp"
#include "settings/credential_store.hpp"

namespace quenbly::app {

class Clipboard;
class Dialogs;
class MenuBarControl;
class Notifier;
class TrayControl;
class WindowControl;

struct TrayState {
  std::atomic<bool> quit_requested{false};
  std::atomic<bool> tray_job_running{false};
};

struct AppContext {
  EventEmitter events;
  TrayState tray_state;
  // Platform services; null where the caller has none (the command-line tool has no window).
  WindowControl* window = nullptr;
  TrayControl* tray = nullptr;
  MenuBarControl* menu_bar = nullptr;
  Dialogs* dialogs = nullptr;
  Notifier* notifier = nullptr;
  Clipboard* clipboard = nullptr;
  // Where provider secrets are kept instead of settings.json.
  std::unique_ptr<settings::CredentialStore> credentials = settings::make_secret_service_store();
  FileManager* file_manager = nullptr;  // reveal fails without one
  RunningJobs running_jobs{};           // what cancel_batch can stop
  // Decoded images the compare view is showing or has just shown.
  jobs::ViewRasterCache view_rasters{};
  std::atomic<std::uint64_t> view_wishes{0};  // prepare_view calls for images ahead so far: the latest one's go on
  // Renderings of them waiting for the page to fetch.
  RenderedPictures rendered_pictures{};
  TrayLook tray_look{};
  // How many steps below the process's priority a compression batch's image threads run. The
  // desktop app lowers them, so its window and the web process drawing it get the processor
  // first; the command-line tool has no window and keeps them as they are.
  int batch_worker_nice = 0;
  // What compress_batch wrote, the only files save_results copies.
  jobs::ProducedOutputs produced_outputs{};
  // Task commands (batches, uploads, quick compress) started and not yet answered.
  std::atomic<int> running_tasks{0};
};

}  // namespace quenbly::app
