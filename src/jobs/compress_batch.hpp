// The batch compression job: decode, resize, encode and write every image of a batch on a
// worker pool of its own, reporting each image's progress and returning results in input order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.hpp"

namespace quenbly::jobs {

inline constexpr std::string_view kCompressionThreadsVariable = "QUENBLY_COMPRESSION_THREADS";

// Receives every progress payload of the batch (the caller sends it as the job's progress
// event); called from the pool's threads, in order for any one image.
using ProgressEmitter = std::function<void(const ProgressPayload& payload)>;

// Runs the batch. Fails (with no results and no events) only when it cannot start: save-as
// without a usable output folder, a folder that cannot be created, a sub-folder that leads out of
// it, a pool that cannot be made. No two images write one path (jobs/output_names.hpp).
// Once `stop` is requested no image starts, and an image still decoding or resizing is given up
// before it is encoded; both come back as "pending" (nothing written), an image being encoded
// or written finishes. Only images given up after their start send a "pending" event. The
// pool's threads run `worker_nice` steps below the caller's priority (see WorkerPool).
std::expected<std::vector<ProgressPayload>, std::string> compress_batch(const BatchRequest& request,
                                                                        const ProgressEmitter& emit,
                                                                        std::stop_token stop = {}, int worker_nice = 0);

// Pool size: max(1, min(images, limit, cores)), where the limit is the variable read as digits
// with an optional leading "+" (unset, unreadable or 0: 8).
std::size_t compression_thread_count(std::size_t image_count, const char* limit_variable, std::size_t cores);
// The same rule with the process's environment and the logical processors it may run on.
std::size_t resolve_compression_thread_count(std::size_t image_count);

// A same-format, unresized output that is not smaller than the source ("original_size" as the
// page sent it) is replaced by the source file's own bytes.
bool keeps_source(const ImageInfo& image, const CompressSettings& settings, bool resized, std::uint64_t encoded_size);
std::expected<std::vector<std::uint8_t>, std::string> choose_non_growing_output(const ImageInfo& image,
                                                                                const CompressSettings& settings,
                                                                                bool resized,
                                                                                std::vector<std::uint8_t> encoded);

// Overwrite: the source path. Save-as: the output folder joined with the image's sub-folder (only
// plain names below the folder are taken) and the generated name.
std::expected<std::filesystem::path, std::string> build_output_path(const ImageInfo& image,
                                                                    const CompressSettings& settings,
                                                                    const std::optional<std::string>& output_dir,
                                                                    bool overwrite, std::string_view suffix,
                                                                    std::string_view strategy);

}  // namespace quenbly::jobs
