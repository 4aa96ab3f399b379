/*
 * Turns JSON objects into typed records and writes records back as JSON. A reader first rejects a
 * value that is not an object, then passes the members of a fresh record through a FieldReader
 * chain, whose finish gives either the filled record or an error text. A writer assigns its keys
 * one by one to an OrderedJson, so the order of those statements is the order of the output. Paths
 * are converted by core/path_text on the way, and nothing is shared between calls.
 */
#include "core/records.hpp"

#include "core/path_text.hpp"

namespace quenbly {
namespace {

// Both branches build a Json, because the conditional operator needs one common type. The key is
// thus written even when there is no value: it holds null instead of being left out.
template <class T>
Json nullable(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

std::expected<ImageInfo, std::string> ImageInfo::from_json(const Json& value) {
  if (auto ok = expect_json_object(value, "ImageInfo"); !ok) return std::unexpected(ok.error());
  ImageInfo info;
  // The chain writes into info through the arguments, so finish has to come last: it moves info
  // into the result, and a member read after that would not reach it.
  auto read = FieldReader(value)
                  .required("id", info.id)
                  .path("path", info.path)
                  .required("name", info.name)
                  .required("format", info.format)
                  .required("original_size", info.original_size)
                  .required("width", info.width)
                  .required("height", info.height)
                  .optional("thumbnail", info.thumbnail)
                  .nullable("error", info.error)
                  .optional("subfolder", info.subfolder)
                  .finish(std::move(info));
  // Unlike path, subfolder goes through the plain text reader, so its bytes are restored here,
  // once the record sits in the result. For example, U+10FEE9 in the text becomes the single byte
  // 0xE9. After a failed read there is no record to change, hence the test.
  if (read) read->subfolder = path_from_json_text(read->subfolder);  // a path, in its JSON form
  return read;
}

OrderedJson ImageInfo::to_json() const {
  OrderedJson out;
  out["id"] = id;
  // A path with bytes outside UTF-8 cannot stand in a JSON string as it is. The escaped form keeps
  // it exact, so from_json gets the same file back.
  out["path"] = path_to_json_text(path);
  out["name"] = name;
  out["format"] = format;
  out["original_size"] = original_size;
  out["width"] = width;
  out["height"] = height;
  out["thumbnail"] = thumbnail;
  out["error"] = nullable(error);
  out["subfolder"] = path_to_json_text(subfolder);
  return out;
}

std::expected<CompressSettings, std::string> CompressSettings::from_json(const Json& value) {
  if (auto ok = expect_json_object(value, "CompressSettings"); !ok) return std::unexpected(ok.error());
  CompressSettings settings;
  return FieldReader(value)
      .required("output_format", settings.output_format)
      .required("quality", settings.quality)
      .nullable("max_size", settings.max_size)
      .optional("min_quality", settings.min_quality)
      .optional("allow_smaller_dimensions", settings.allow_smaller_dimensions)
      .finish(std::move(settings));
}

std::expected<ResizeStep, std::string> ResizeStep::from_json(const Json& value) {
  if (auto ok = expect_json_object(value, "ResizeStep"); !ok) return std::unexpected(ok.error());
  ResizeStep step;
  return FieldReader(value).required("mode", step.mode).required("value", step.value).finish(std::move(step));
}

std::expected<BatchRequest, std::string> BatchRequest::from_json(const Json& value, std::string_view command) {
  if (auto ok = expect_json_object(value, "BatchRequest"); !ok) return std::unexpected(ok.error());
  BatchRequest request;
  // The keys here are those of the request, partly in camel case (resizeStep, jobId), while the
  // nested settings use snake case. A key has to match its counterpart in to_json letter for
  // letter.
  return FieldReader(value, command)
      .required("images", request.images)
      .required("settings", request.settings)
      .nullable("resizeStep", request.resize_step)
      .nullable_path("outputDir", request.output_dir)
      .required("overwrite", request.overwrite)
      .required("filenameStrategy", request.filename_strategy)
      .required("filenameSuffix", request.filename_suffix)
      .required("jobId", request.job_id)
      .optional("trashOriginals", request.trash_originals)
      .optional("keepDates", request.keep_dates)
      .finish(std::move(request));
}

OrderedJson BatchRequest::to_json() const {
  OrderedJson out;
  // Set before the loop so that a request without images still carries an empty array; the loop
  // alone would never create the key.
  out["images"] = OrderedJson::array();
  for (const auto& image : images) out["images"].push_back(image.to_json());
  out["settings"] = {{"output_format", settings.output_format}, {"quality", settings.quality}};
  // The three size-limit keys go together. Without a limit, a min_quality of 50 is not written at
  // all, so reading that JSON back does not restore the 50.
  if (settings.max_size) {
    out["settings"]["max_size"] = *settings.max_size;
    out["settings"]["min_quality"] = settings.min_quality;
    out["settings"]["allow_smaller_dimensions"] = settings.allow_smaller_dimensions;
  }
  // The null is wrapped in OrderedJson to give both branches the same type. A request without a
  // resize step therefore writes "resizeStep": null.
  out["resizeStep"] =
      resize_step ? OrderedJson{{"mode", resize_step->mode}, {"value", resize_step->value}} : OrderedJson(nullptr);
  // No folder and an empty folder name stay distinct: the first is written as null, the second as
  // an empty string.
  out["outputDir"] = output_dir ? OrderedJson(path_to_json_text(*output_dir)) : OrderedJson(nullptr);
  out["overwrite"] = overwrite;
  out["filenameStrategy"] = filename_strategy;
  out["filenameSuffix"] = filename_suffix;
  out["jobId"] = job_id;
  out["trashOriginals"] = trash_originals;
  out["keepDates"] = keep_dates;
  return out;
}

std::expected<ProgressPayload, std::string> ProgressPayload::from_json(const Json& value) {
  if (auto ok = expect_json_object(value, "ProgressPayload"); !ok) return std::unexpected(ok.error());
  ProgressPayload payload;
  // temp_path is read with path because to_json writes it in the escaped form; a plain text read
  // would leave the escape characters in the file name.
  return FieldReader(value)
      .required("id", payload.id)
      .required("compressed_size", payload.compressed_size)
      .nullable("progress", payload.progress)
      .required("ratio", payload.ratio)
      .path("temp_path", payload.temp_path)
      .required("status", payload.status)
      .nullable("error", payload.error)
      .nullable("size_limit", payload.size_limit)
      .nullable("source_frames", payload.source_frames)
      .optional("lossless_recompression", payload.lossless_recompression)
      .finish(std::move(payload));
}

std::expected<SizeLimitOutcome, std::string> SizeLimitOutcome::from_json(const Json& value) {
  if (auto ok = expect_json_object(value, "SizeLimitOutcome"); !ok) return std::unexpected(ok.error());
  SizeLimitOutcome outcome;
  return FieldReader(value)
      .required("state", outcome.state)
      .required("limit", outcome.limit)
      .nullable("quality", outcome.quality)
      .nullable("width", outcome.width)
      .nullable("height", outcome.height)
      .finish(std::move(outcome));
}

OrderedJson SizeLimitOutcome::to_json() const {
  OrderedJson out;
  out["state"] = state;
  out["limit"] = limit;
  // The uint8_t becomes a JSON number, not a character: quality 75 is written as 75. Width and
  // height are null unless the image was shrunk.
  out["quality"] = quality ? Json(*quality) : Json(nullptr);
  out["width"] = width ? Json(*width) : Json(nullptr);
  out["height"] = height ? Json(*height) : Json(nullptr);
  return out;
}

OrderedJson ProgressPayload::to_json() const {
  OrderedJson out;
  out["id"] = id;
  out["compressed_size"] = compressed_size;
  out["progress"] = progress ? Json(*progress) : Json(nullptr);
  out["ratio"] = ratio;
  out["temp_path"] = path_to_json_text(temp_path);
  out["status"] = status;
  out["error"] = nullable(error);
  // This key is left out when there is no outcome, whereas progress, error and source_frames are
  // written as null. Code that reads the payload has to cope with both ways of saying "none".
  if (size_limit) out["size_limit"] = size_limit->to_json();
  out["source_frames"] = nullable(source_frames);
  out["lossless_recompression"] = lossless_recompression;
  return out;
}

std::expected<CompressResult, std::string> CompressResult::from_json(const Json& value) {
  if (auto ok = expect_json_object(value, "CompressResult"); !ok) return std::unexpected(ok.error());
  CompressResult result;
  return FieldReader(value)
      .required("id", result.id)
      .required("compressed_size", result.compressed_size)
      .required("ratio", result.ratio)
      .path("temp_path", result.temp_path)
      .finish(std::move(result));
}

std::expected<UploadTarget, std::string> UploadTarget::from_json(const Json& value) {
  if (auto ok = expect_json_object(value, "UploadTarget"); !ok) return std::unexpected(ok.error());
  UploadTarget target;
  // Only sourcePath is converted to file bytes; originalName is ordinary text and is read
  // unchanged.
  return FieldReader(value)
      .required("id", target.id)
      .path("sourcePath", target.source_path)
      .required("originalName", target.original_name)
      .finish(std::move(target));
}

OrderedJson UploadProgressPayload::to_json() const {
  OrderedJson out;
  out["id"] = id;
  out["objectKey"] = object_key;
  // publicUrl and error are present in every payload, as null while unset, so the set of keys does
  // not depend on the status.
  out["publicUrl"] = nullable(public_url);
  out["status"] = status;
  out["error"] = nullable(error);
  return out;
}

OrderedJson UploadProviderConnectionResult::to_json() const {
  OrderedJson out;
  out["success"] = success;
  out["message"] = message;
  out["resolvedEndpoint"] = resolved_endpoint;
  out["resolvedRegion"] = resolved_region;
  return out;
}

}  // namespace quenbly
