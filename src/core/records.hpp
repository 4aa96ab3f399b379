// The records that cross the IPC channel between the page and the back end, with their exact
// JSON keys and member order. Readers for arguments, writers for results and event payloads.
// Path members hold the file's bytes; in JSON they take the exact text form of core/path_text.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_fields.hpp"

namespace quenbly {

struct ImageInfo {
  std::string id;
  std::string path;
  std::string name;
  std::string format;
  std::uint64_t original_size = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string thumbnail;
  // Set when the file cannot be used: why, for the user. Such a record is listed as not added,
  // never compressed; its width, height and thumbnail are empty.
  std::optional<std::string> error = std::nullopt;
  // The folders between a folder the user gave and the file ("day1"), kept under an output
  // folder; empty for a file given itself.
  std::string subfolder = {};

  static std::expected<ImageInfo, std::string> from_json(const Json& value);
  OrderedJson to_json() const;
};

// Below quality 30 a photo's blocks and smeared detail show in every format; a size limit
// never goes lower unless told.
inline constexpr std::uint8_t kDefaultMinQuality = 30;

struct CompressSettings {
  std::string output_format;
  std::uint8_t quality = 0;
  // Largest output in bytes: `quality` is then the highest one tried. None: no limit.
  std::optional<std::uint64_t> max_size = std::nullopt;
  std::uint8_t min_quality = kDefaultMinQuality;
  bool allow_smaller_dimensions = false;

  static std::expected<CompressSettings, std::string> from_json(const Json& value);
};

struct ResizeStep {
  std::string mode;
  double value = 0;

  static std::expected<ResizeStep, std::string> from_json(const Json& value);
};

// How far an image has come, as its progress events say: every image passes each stage in this
// order (a failure or a stop may end it early).
enum class ProgressStage : std::uint8_t {
  Started = 4,
  Decoding = 8,
  Decoded = 22,
  Resized = 36,
  Encoded = 84,
  OutputNamed = 92,
  Finished = 100,
};

// How a final "done" image met the batch's size limit. "fits": encoded under it; "over": the
// smallest output found is still above it; "kept": the source file, already under it, unchanged.
struct SizeLimitOutcome {
  std::string state;
  std::uint64_t limit = 0;
  std::optional<std::uint8_t> quality = std::nullopt;  // the output's, when it was encoded
  std::optional<std::uint32_t> width = std::nullopt;   // both set when the image was shrunk to fit
  std::optional<std::uint32_t> height = std::nullopt;

  static std::expected<SizeLimitOutcome, std::string> from_json(const Json& value);
  OrderedJson to_json() const;
};

struct ProgressPayload {
  std::string id;
  std::uint64_t compressed_size = 0;
  std::optional<std::uint8_t> progress;
  double ratio = 0;
  std::string temp_path;
  std::string status;  // "compressing", "done", "error", or "pending" for an image a stop left unstarted
  std::optional<std::string> error;
  std::optional<SizeLimitOutcome> size_limit = std::nullopt;  // written only when set
  // For the row of a finished image: how many frames its source has when only the first of
  // several was taken (an animation), and whether the output is the JPEG source recompressed
  // without loss (its exact bytes can be restored from it).
  std::optional<std::uint32_t> source_frames = std::nullopt;
  bool lossless_recompression = false;

  static std::expected<ProgressPayload, std::string> from_json(const Json& value);
  OrderedJson to_json() const;
};

// What a batch compression is asked to do. The output folder is used in save-as mode only.
struct BatchRequest {
  std::vector<ImageInfo> images;
  CompressSettings settings;
  std::optional<ResizeStep> resize_step;
  std::optional<std::string> output_dir;
  bool overwrite = false;
  std::string filename_strategy;
  std::string filename_suffix;
  std::string job_id;
  // Overwriting: replaced originals go to the desktop Trash (false: they are deleted).
  bool trash_originals = true;
  // Outputs, and originals replaced in place, keep the source's modification time.
  bool keep_dates = false;

  // As a command's arguments when `command` is given (failures then name it and the key).
  static std::expected<BatchRequest, std::string> from_json(const Json& value, std::string_view command = {});
  OrderedJson to_json() const;
};

struct CompressResult {
  std::string id;
  std::uint64_t compressed_size = 0;
  double ratio = 0;
  std::string temp_path;

  static std::expected<CompressResult, std::string> from_json(const Json& value);
};

struct UploadTarget {
  std::string id;
  std::string source_path;
  std::string original_name;

  static std::expected<UploadTarget, std::string> from_json(const Json& value);
};

struct UploadProgressPayload {
  std::string id;
  std::string object_key;
  std::optional<std::string> public_url;
  std::string status;  // "uploading", "done" or "error"
  std::optional<std::string> error;

  OrderedJson to_json() const;
};

struct UploadProviderConnectionResult {
  bool success = false;
  std::string message;
  std::string resolved_endpoint;
  std::string resolved_region;

  OrderedJson to_json() const;
};

}  // namespace quenbly
