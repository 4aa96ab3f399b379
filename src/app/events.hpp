// Events the back end pushes to the page: names, payloads and the rule for valid names.
#pragma once

#include <string>
#include <string_view>

#include "core/json_fields.hpp"

namespace quenbly::app {

inline constexpr std::string_view kOpenFilesEvent = "quenbly:open-files";
inline constexpr std::string_view kMenuAddFilesEvent = "quenbly:menu-add-files";
inline constexpr std::string_view kMenuAddFolderEvent = "quenbly:menu-add-folder";
inline constexpr std::string_view kMenuClearFilesEvent = "quenbly:menu-clear-files";
inline constexpr std::string_view kMenuUndoLastRunEvent = "quenbly:menu-undo-last-run";
inline constexpr std::string_view kUploadClipboardEvent = "quenbly:upload-clipboard";
inline constexpr std::string_view kNavigateEvent = "quenbly:navigate";
inline constexpr std::string_view kPresetChangedEvent = "quenbly:preset-changed";
inline constexpr std::string_view kCompressProgressPrefix = "compress-progress:";
inline constexpr std::string_view kUploadProgressPrefix = "upload-progress:";

// Letters and digits of any script, and '-', '/', ':' and '_'; never empty.
bool is_valid_event_name(std::string_view name);

// Where events go: the webview bridge, the command-line tool's output, a test's recorder.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void deliver(const std::string& name, const OrderedJson& payload) = 0;
};

// Sends events to a sink; a name that breaks the rule is dropped silently.
class EventEmitter {
 public:
  explicit EventEmitter(EventSink& sink) : sink_(sink) {}
  void emit(std::string_view name, const OrderedJson& payload) const;

 private:
  EventSink& sink_;
};

}  // namespace quenbly::app
