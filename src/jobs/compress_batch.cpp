#include "jobs/compress_batch.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <numeric>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "compressor/decode/decode.hpp"
#include "compressor/decode/image_header.hpp"
#include "compressor/format_registry.hpp"
#include "compressor/formats.hpp"
#include "compressor/resize/resize.hpp"
#include "core/file_io.hpp"
#include "core/path_text.hpp"
#include "core/processors.hpp"
#include "core/text.hpp"
#include "jobs/file_naming.hpp"
#include "jobs/output_files.hpp"
#include "jobs/output_names.hpp"
#include "jobs/run_journal.hpp"
#include "jobs/size_limit.hpp"
#include "jobs/timing_log.hpp"
#include "jobs/worker_pool.hpp"

namespace quenbly::jobs {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kDefaultThreadLimit = 8;

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool is_missing_or_blank(const std::optional<std::string>& text) { return !text || is_blank(*text); }

// Digits with an optional leading "+", nothing else; anything unreadable is no limit at all.
std::optional<std::size_t> parse_thread_limit(const char* text) {
  if (!text) return std::nullopt;
  std::string_view digits(text);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::size_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value == 0) return std::nullopt;
  return value;
}

// A sub-folder comes from the page: only plain folder names below the output folder are taken,
// never a way out of it ("..", "/") however it is spelt.
bool stays_inside(const std::filesystem::path& subfolder) {
  return !subfolder.has_root_path() &&
         std::none_of(subfolder.begin(), subfolder.end(),
                      [](const std::filesystem::path& part) { return part == "." || part == ".."; });
}

// Creates the output's missing folders, then writes it without ever truncating a file in place.
std::expected<void, std::string> write_output_file(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes,
                                                   std::optional<timespec> modification_time) {
  if (path.has_parent_path())
    if (auto created = create_output_folder(path.parent_path()); !created) return created;
  return write_file_safely(path, bytes, modification_time);
}

// The page shows an image's error beside the image, so a source failure says it is the source's;
// output failures name their folder or file themselves.
std::string source_failure(const std::string& reason) { return "Cannot read the source file: " + reason; }

// Temporary files that a killed run left in the folders this batch writes into (each folder
// once). Those of a batch still running elsewhere are locked and stay.
void remove_abandoned_temporaries_in(const std::vector<std::filesystem::path>& outputs) {
  std::set<std::filesystem::path> folders;
  for (const auto& output : outputs) folders.insert(output.parent_path());
  for (const auto& folder : folders) remove_abandoned_temporaries(folder.empty() ? "." : folder);
}

ProgressPayload compressing_payload(const std::string& id, ProgressStage stage) {
  return ProgressPayload{id, 0, static_cast<std::uint8_t>(stage), 0.0, "", "compressing", std::nullopt};
}

// An image that did not run to its end and left nothing behind; a later run takes it up again.
ProgressPayload pending_payload(const std::string& id) {
  return ProgressPayload{id, 0, 0, 0.0, "", "pending", std::nullopt};
}

// Everything one image's step needs from its batch.
struct ImageJob {
  const BatchRequest& request;
  const std::vector<std::filesystem::path>& output_paths;  // one per image, in list order
  const ProgressEmitter& emit;
  std::stop_token stop;
  std::optional<Trash> trash;  // where replaced originals go; none when they are deleted
  RunJournal* journal;         // what the run wrote, for undo; none without a state folder

  void progress(const ImageInfo& image, ProgressStage stage) const { emit(compressing_payload(image.id, stage)); }

  ProgressPayload give_up(const ImageInfo& image) const {
    ProgressPayload payload = pending_payload(image.id);
    emit(payload);
    return payload;
  }
};

ProgressPayload fail_image(const ImageJob& job, const ImageInfo& image, Clock::time_point started,
                           const std::string& message) {
  TimingLine("[quenbly][timing] process_single_image:error")
      .text("job_id", job.request.job_id)
      .text("id", image.id)
      .text("path", image.path)
      .milliseconds("elapsed_ms", milliseconds_since(started))
      .text("error", message)
      .append();
  ProgressPayload payload{image.id, 0, static_cast<std::uint8_t>(ProgressStage::Finished), 0.0, "", "error", message};
  job.emit(payload);
  return payload;
}

// The bytes to write, and how they met the size limit when there is one.
struct ImageOutput {
  std::vector<std::uint8_t> bytes;
  std::optional<SizeLimitOutcome> size_limit = std::nullopt;
  unsigned full_encodes = 1;
};

// The source file's bytes in place of an output; a read failure is the source's.
std::expected<std::vector<std::uint8_t>, std::string> source_bytes(const ImageInfo& image) {
  auto bytes = read_file_bytes(image.path);
  if (!bytes) return std::unexpected(source_failure(bytes.error()));
  return bytes;
}

std::expected<ImageOutput, std::string> encode_under_limit(const ImageInfo& image, compressor::DecodedImage pixels,
                                                           const CompressSettings& settings, bool resized) {
  const std::uint64_t limit = *settings.max_size;
  // A source that already fits, in a format left as it is, needs no new generation of loss (a
  // HEIC or GIF is not left as it is: "original" writes it as JPEG or PNG).
  if (settings.output_format == "original" && compressor::effective_format(image.format, "original") == image.format &&
      !resized && image.original_size <= limit) {
    auto source = source_bytes(image);
    if (!source) return std::unexpected(source.error());
    if (source->size() <= limit) return ImageOutput{std::move(*source), SizeLimitOutcome{"kept", limit}, 0};
  }
  auto fitted = encode_within_limit(pixels, image.format, settings, resized);
  if (!fitted) return std::unexpected(fitted.error());
  pixels = {};
  const bool changed = resized || fitted->shrunk;
  if (keeps_source(image, settings, changed, fitted->bytes.size())) {
    auto source = source_bytes(image);
    if (!source) return std::unexpected(source.error());
    const bool under = source->size() <= limit;
    return ImageOutput{std::move(*source), SizeLimitOutcome{under ? "kept" : "over", limit}, fitted->full_encodes};
  }
  SizeLimitOutcome outcome{fitted->fits ? "fits" : "over", limit, fitted->quality};
  if (fitted->shrunk) {
    outcome.width = fitted->width;
    outcome.height = fitted->height;
  }
  return ImageOutput{std::move(fitted->bytes), std::move(outcome), fitted->full_encodes};
}

// The source's own bytes recompressed without loss (a JPEG into JPEG XL at quality 100).
std::expected<ImageOutput, std::string> recompress_source(const ImageInfo& source, const CompressSettings& settings) {
  auto bytes = read_file_bytes(source.path);
  if (!bytes) return std::unexpected(source_failure(bytes.error()));
  auto recompressed = compressor::recompress_losslessly(*bytes, settings);
  if (!recompressed) return std::unexpected(recompressed.error());
  return ImageOutput{std::move(*recompressed)};
}

std::expected<ImageOutput, std::string> encode_output(const ImageInfo& image, compressor::DecodedImage&& pixels,
                                                      const CompressSettings& settings, bool resized) {
  if (settings.max_size) return encode_under_limit(image, std::move(pixels), settings, resized);
  // Given up: the encoder releases the raster as soon as it has taken what it needs.
  auto encoded = compressor::compress_with_context(std::move(pixels), image.format, settings, resized);
  if (!encoded) return std::unexpected(encoded.error());
  pixels = {};  // the encoders that take the raster by reference are done with it too
  auto output = choose_non_growing_output(image, settings, resized, std::move(*encoded));
  if (!output) return std::unexpected(source_failure(output.error()));
  return ImageOutput{std::move(*output)};
}

ProgressPayload process_single_image(const ImageJob& job, const ImageInfo& image, std::size_t index) {
  const BatchRequest& request = job.request;
  if (job.stop.stop_requested()) return pending_payload(image.id);
  const auto t1 = Clock::now();
  job.progress(image, ProgressStage::Started);
  const auto t2 = Clock::now();
  job.progress(image, ProgressStage::Decoding);
  if (job.stop.stop_requested()) return job.give_up(image);
  // A codec that runs out of memory on one huge image fails that image, not the batch.
  try {
    const auto t3 = Clock::now();
    auto decoded = compressor::decode_image_for_resize(image.path, request.resize_step);
    if (!decoded) return fail_image(job, image, t1, source_failure(decoded.error()));
    const double decode_ms = milliseconds_since(t3);
    const std::string colour_note = std::move(decoded->image.colour_note);
    const std::uint32_t source_frames = decoded->image.frames;
    // The content decides the format, whatever the name or the page said.
    ImageInfo source = image;
    source.format = std::move(decoded->format);
    job.progress(image, ProgressStage::Decoded);
    if (job.stop.stop_requested()) return job.give_up(image);

    const auto t4 = Clock::now();
    const std::uint32_t full_width = decoded->width, full_height = decoded->height;
    compressor::DecodedImage pixels = request.resize_step
                                          ? compressor::apply_resize_step(std::move(*decoded), *request.resize_step)
                                          : std::move(decoded->image);
    const bool resized = pixels.width != full_width || pixels.height != full_height;
    const double resize_ms = milliseconds_since(t4);
    job.progress(image, ProgressStage::Resized);
    // Encoding is the long step; once it has begun the image is finished and written.
    if (job.stop.stop_requested()) return job.give_up(image);

    const auto t5 = Clock::now();
    const bool lossless = compressor::recompresses_losslessly(source.format, request.settings, resized);
    auto output = lossless ? recompress_source(source, request.settings)
                           : encode_output(source, std::move(pixels), request.settings, resized);
    if (!output) return fail_image(job, image, t1, output.error());
    const double encode_ms = milliseconds_since(t5);
    job.progress(image, ProgressStage::Encoded);

    const std::filesystem::path& path = job.output_paths[index];
    job.progress(image, ProgressStage::OutputNamed);

    const auto t6 = Clock::now();
    std::optional<timespec> source_time;
    if (request.keep_dates) {
      auto time = modification_time(image.path);
      if (!time) return fail_image(job, image, t1, source_failure(time.error()));
      source_time = *time;
    }
    JournalEntry entry{
        path, output->bytes.size(), sha256_hex(output->bytes), image.path, false, request.overwrite, std::nullopt, 0};
    if (request.overwrite) {
      auto replaced = replace_source(image.path, path, output->bytes, job.trash ? &*job.trash : nullptr, source_time);
      if (!replaced) return fail_image(job, image, t1, replaced.error());
      entry.output = replaced->output;
      entry.created = replaced->output != image.path;
      entry.trashed = replaced->original;
      struct stat kept {};
      if (entry.trashed && ::lstat(entry.trashed->file.c_str(), &kept) == 0) entry.trashed_inode = kept.st_ino;
    } else {
      struct stat existing {};
      entry.created = ::lstat(path.c_str(), &existing) != 0;
      if (auto written = write_output_file(path, output->bytes, source_time); !written)
        return fail_image(job, image, t1, written.error());
    }
    if (job.journal) job.journal->record(entry);
    const double write_ms = milliseconds_since(t6);

    const std::uint64_t output_bytes = output->bytes.size();
    const double ratio = image.original_size == 0
                             ? 0.0
                             : 1.0 - static_cast<double>(output_bytes) / static_cast<double>(image.original_size);
    TimingLine line("[quenbly][timing] process_single_image");
    line.text("job_id", request.job_id)
        .text("id", image.id)
        .text("path", image.path)
        .milliseconds("decode_ms", decode_ms)
        .milliseconds("resize_ms", resize_ms)
        .milliseconds("encode_ms", encode_ms)
        .milliseconds("write_ms", write_ms)
        .milliseconds("total_ms", milliseconds_since(t2))
        .integer("input_bytes", image.original_size)
        .integer("output_bytes", output_bytes)
        .ratio("ratio", ratio);
    if (!colour_note.empty()) line.text("colour_profile", colour_note);
    if (output->size_limit) {
      line.text("size_limit", output->size_limit->state).integer("full_encodes", output->full_encodes);
      if (output->size_limit->quality) line.integer("chosen_quality", *output->size_limit->quality);
    }
    line.append();
    ProgressPayload done{image.id,
                         output_bytes,
                         static_cast<std::uint8_t>(ProgressStage::Finished),
                         ratio,
                         entry.output.native(),
                         "done",
                         std::nullopt,
                         std::move(output->size_limit)};
    if (source_frames > 1) done.source_frames = source_frames;
    done.lossless_recompression = lossless;
    job.emit(done);
    return done;
  } catch (const std::exception& error) {
    return fail_image(job, image, t1, error.what());
  }
}

// Image indexes, largest first (by pixel count, then by file size, which is all a caller that
// did not read the headers knows): a big photo taken up last would leave the other threads idle
// while one thread finishes it alone.
std::vector<std::size_t> largest_first(const std::vector<ImageInfo>& images) {
  std::vector<std::size_t> order(images.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto size = [&images](std::size_t i) {
    return std::pair(std::uint64_t(images[i].width) * images[i].height, images[i].original_size);
  };
  std::stable_sort(order.begin(), order.end(), [&size](std::size_t a, std::size_t b) { return size(a) > size(b); });
  return order;
}

// Every image's output path, named before any image starts so that list order alone decides
// which of two images sharing a name gets the numbered one.
std::expected<std::vector<std::filesystem::path>, std::string> plan_output_paths(const BatchRequest& request) {
  std::vector<std::filesystem::path> planned;
  planned.reserve(request.images.size());
  for (ImageInfo image : request.images) {
    // Named for what the file holds (a PNG named .jpg is written as .png with "original").
    image.format = compressor::read_image_format(image.path).value_or(image.format);
    auto path = build_output_path(image, request.settings, request.output_dir, request.overwrite,
                                  request.filename_suffix, request.filename_strategy);
    if (!path) return std::unexpected(path.error());
    planned.push_back(std::move(*path));
  }
  // Overwriting writes each image over its own source, or beside it under its new format's
  // extension; a name taken by then (x.png and x.jpg both made WebP) is numbered as it is placed.
  return request.overwrite ? planned : unique_output_paths(planned);
}

}  // namespace

std::size_t compression_thread_count(std::size_t image_count, const char* limit_variable, std::size_t cores) {
  const std::size_t limit = parse_thread_limit(limit_variable).value_or(kDefaultThreadLimit);
  return std::max<std::size_t>(1, std::min({std::max<std::size_t>(image_count, 1), limit, cores}));
}

std::size_t resolve_compression_thread_count(std::size_t image_count) {
  return compression_thread_count(image_count, std::getenv(kCompressionThreadsVariable.data()), available_processors());
}

bool keeps_source(const ImageInfo& image, const CompressSettings& settings, bool resized, std::uint64_t encoded_size) {
  if (resized) return false;
  const bool same_format =
      compressor::same_format(image.format, compressor::effective_format(image.format, settings.output_format));
  return same_format && image.original_size > 0 && encoded_size >= image.original_size;
}

std::expected<std::vector<std::uint8_t>, std::string> choose_non_growing_output(const ImageInfo& image,
                                                                                const CompressSettings& settings,
                                                                                bool resized,
                                                                                std::vector<std::uint8_t> encoded) {
  if (keeps_source(image, settings, resized, encoded.size())) return read_file_bytes(image.path);
  return encoded;
}

std::expected<std::filesystem::path, std::string> build_output_path(const ImageInfo& image,
                                                                    const CompressSettings& settings,
                                                                    const std::optional<std::string>& output_dir,
                                                                    bool overwrite, std::string_view suffix,
                                                                    std::string_view strategy) {
  const std::string extension = compressor::output_extension(image.format, settings.output_format);
  if (overwrite) {
    // Another format takes its own extension: a name that lies about the content breaks every
    // tool that trusts it (and the next run over the folder).
    if (extension == compressor::output_extension(image.format, "original")) return std::filesystem::path(image.path);
    return std::filesystem::path(image.path).replace_extension(extension);
  }
  if (is_missing_or_blank(output_dir)) return std::unexpected(std::string("Output directory is required for save-as"));
  const std::filesystem::path subfolder(image.subfolder);
  if (!stays_inside(subfolder))
    return std::unexpected("Not a folder inside the output folder: " + path_for_display(image.subfolder));
  return std::filesystem::path(*output_dir) / subfolder /
         build_save_as_filename(image.path, extension, strategy, suffix);
}

std::expected<std::vector<ProgressPayload>, std::string> compress_batch(const BatchRequest& request,
                                                                        const ProgressEmitter& emit,
                                                                        std::stop_token stop, int worker_nice) {
  const auto started = Clock::now();
  TimingLine("[quenbly][timing] compress_batch:start")
      .text("job_id", request.job_id)
      .integer("count", request.images.size())
      .integer("quality", request.settings.quality)
      .text("output_format", request.settings.output_format)
      .flag("overwrite", request.overwrite)
      .append();

  if (!request.overwrite) {
    if (is_missing_or_blank(request.output_dir)) return std::unexpected(std::string("Output directory is required"));
    if (auto created = create_output_folder(*request.output_dir); !created) return std::unexpected(created.error());
  }
  auto output_paths = plan_output_paths(request);
  if (!output_paths) return std::unexpected(output_paths.error());
  remove_abandoned_temporaries_in(*output_paths);

  const std::size_t threads = resolve_compression_thread_count(request.images.size());
  std::unique_ptr<WorkerPool> pool;
  try {
    pool = std::make_unique<WorkerPool>(threads, worker_nice);
  } catch (const std::exception& error) {  // threads that cannot start, or no memory for the pool
    return std::unexpected(std::string(error.what()));
  }
  TimingLine("[quenbly][timing] compress_batch:pool")
      .text("job_id", request.job_id)
      .integer("threads", threads)
      .text("output_dir", request.output_dir.value_or(""))
      .append();

  auto journal_folder = run_journal_folder();
  std::optional<RunJournal> journal;
  if (journal_folder) journal.emplace(*journal_folder, request.job_id);
  const ImageJob job{
      request,
      *output_paths,
      emit,
      std::move(stop),
      request.overwrite && request.trash_originals ? std::optional(Trash::for_current_user()) : std::nullopt,
      journal ? &*journal : nullptr};
  std::vector<ProgressPayload> results = parallel_map(
      *pool, request.images,
      [&job](const ImageInfo& image, std::size_t index) { return process_single_image(job, image, index); },
      largest_first(request.images));

  TimingLine("[quenbly][timing] compress_batch:done")
      .text("job_id", request.job_id)
      .integer("count", request.images.size())
      .milliseconds("elapsed_ms", milliseconds_since(started))
      .append();
  return results;
}

}  // namespace quenbly::jobs
