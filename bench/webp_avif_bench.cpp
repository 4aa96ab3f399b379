// WebP and AVIF output at quality 75 on the Kodak set, side by side with Debian's `cwebp -q 75`
// and `avifenc -s 8` (4:4:4, the quantiser our quality 75 maps to, all cores like ours). Ours is
// timed from decoded pixels; the peers' runs include starting the program and reading the PNG.
// Counters: MP/s and bytes per megapixel.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "compressor/decode/decode.hpp"
#include "compressor/encode/avif.hpp"
#include "compressor/encode/webp.hpp"

// POSIX leaves this declaration to the program. It stands outside the namespaces so that it names
// the C library's variable.
extern char** environ;

namespace quenbly::compressor {
namespace {

namespace fs = std::filesystem;

// The peers are given the path and our encoders the decoded image, so both sides work on the same
// photos.
struct Source {
  fs::path path;
  DecodedImage image;
};

const std::vector<Source>& kodak() {
  static const std::vector<Source> sources = [] {
    std::vector<Source> out;
    const fs::path folder = fs::path(QUENBLY_SHARED_DIR) / "corpus" / "kodak";
    // directory_iterator throws on a missing folder; the empty list lets the benchmarks report a
    // skip instead.
    if (!fs::is_directory(folder)) return out;
    // A photo that does not decode is left out for the peers too, which keeps the totals
    // comparable.
    for (const auto& entry : fs::directory_iterator(folder))
      if (auto image = decode_image(entry.path())) out.push_back({entry.path(), std::move(*image)});
    return out;
  }();
  return sources;
}

double megapixels(const std::vector<Source>& sources) {
  double total = 0;
  // The first factor is a double, so the product is not formed in integers. A 768 x 512 photo adds
  // 0.393.
  for (const auto& source : sources) total += double(source.image.width) * source.image.height / 1e6;
  return total;
}

// Both figures belong to one pass over the photos. MP is turned into a rate by the library, while
// bytes_per_MP is a plain quotient: 1,200,000 bytes over 9.6 MP show as 125,000.
void report(benchmark::State& state, double mp, double bytes) {
  state.counters["MP"] = benchmark::Counter(mp, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes_per_MP"] = bytes / mp;
}

void encode_ours(
    benchmark::State& state,
    const std::function<std::expected<std::vector<std::uint8_t>, std::string>(const DecodedImage&)>& encode) {
  const auto& sources = kodak();
  if (sources.empty()) return state.SkipWithError("Kodak corpus not found");
  double bytes = 0;
  for (auto _ : state) {
    // Reset on each pass, so the total matches the megapixels of a single pass.
    bytes = 0;
    for (const auto& source : sources) bytes += double(encode(source.image)->size());
  }
  report(state, megapixels(sources), bytes);
}

// Runs a program with an argument vector, its output discarded; false when it fails.
bool run(std::vector<std::string> args) {
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which is taken by value and so stays alive and
  // writable until the function returns. No shell is involved, so paths with spaces need no
  // quoting.
  for (auto& arg : args) argv.push_back(arg.data());
  // The argument vector must end in a null pointer, which tells the new program where its
  // arguments stop.
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These opens happen in the child only; the benchmark's own output stays as it is.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // The order matters: pid is waited for only if the spawn worked, and status is read only after
  // the wait. A program that is not installed gives either a spawn error or exit status 127, and
  // both return false.
  return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void encode_peer(benchmark::State& state,
                 const std::function<std::vector<std::string>(const fs::path&, const fs::path&)>& command,
                 const char* extension) {
  const auto& sources = kodak();
  if (sources.empty()) return state.SkipWithError("Kodak corpus not found");
  // The process id keeps two benchmark runs at the same time from writing to one file. Within a
  // run each photo overwrites the last, so the size is read before the next program starts.
  const fs::path out = fs::temp_directory_path() / ("quenbly-peer-" + std::to_string(getpid()) + extension);
  double bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& source : sources) {
      if (!run(command(source.path, out))) return state.SkipWithError("peer program failed (is it installed?)");
      bytes += double(fs::file_size(out));
    }
    // The encoding happens in child processes, whose CPU time the library does not count, so wall
    // time is handed over by hand. It is used only because the peers are registered with
    // UseManualTime.
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  fs::remove(out);
  report(state, megapixels(sources), bytes);
}

void BM_WebpQ75_Ours(benchmark::State& state) {
  encode_ours(state, [](const DecodedImage& image) { return webp::compress(image, 75); });
}
void BM_WebpQ75_Cwebp(benchmark::State& state) {
  encode_peer(
      state,
      [](const fs::path& in, const fs::path& out) {
        return std::vector<std::string>{"cwebp", "-quiet", "-q", "75", in.string(), "-o", out.string()};
      },
      ".webp");
}
void BM_AvifQ75_Ours(benchmark::State& state) {
  encode_ours(state, [](const DecodedImage& image) { return avif::compress(image, 75); });
}
void BM_AvifQ75_Avifenc(benchmark::State& state) {
  // Takes our quality 75 through the engine's own mapping to the number avifenc expects, so the
  // peer follows if that mapping changes.
  const std::string q = std::to_string(avif::quantizer_to_encoder_scale(avif::quality_to_quantizer(75)));
  encode_peer(
      state,
      [q](const fs::path& in, const fs::path& out) {
        // Equal minimum and maximum pin the quantiser to one value, for colour and for alpha,
        // leaving the peer no range to choose from.
        return std::vector<std::string>{"avifenc", "-s",         "8", "-j",        "all",       "-y",
                                        "444",     "--min",      q,   "--max",     q,           "--minalpha",
                                        q,         "--maxalpha", q,   in.string(), out.string()};
      },
      ".avif");
}
BENCHMARK(BM_WebpQ75_Ours)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_WebpQ75_Cwebp)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
// Wall time, because this encoder spreads its work over the cores and its peer is timed by the
// clock as well.
BENCHMARK(BM_AvifQ75_Ours)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_AvifQ75_Avifenc)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

}  // namespace
}  // namespace quenbly::compressor
