/*
 * Turns the arguments of compress into a CompressOptions or a one-line error, and builds the help
 * text. parse_compress_options makes one pass over the arguments, hands values to the small number
 * parsers and name lists above it, and then checks the combinations that only the whole command
 * line can show. The first error ends the parse. The --format check, its message and the help's
 * format lists draw on the compressor registry, so a format added there appears in them without a
 * change here.
 */
#include "cli/compress_options.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

#include "compressor/format_registry.hpp"

namespace quenbly::cli {
namespace {

// The help text spells these strategies out by hand, so a new one has to be added there as well.
constexpr std::array<std::string_view, 6> kNamings = {"original", "suffix",         "timestamped",
                                                      "random",   "timestamp-only", "random-only"};
// parse_resize treats "scale" as a factor and the other modes as pixel counts; a new mode falls
// under the pixel rule unless that test changes.
constexpr std::array<std::string_view, 4> kResizeModes = {"long-edge", "width", "height", "scale"};

// The comparison is exact, so upper-case spellings do not match. A template, because the names
// come both as fixed arrays and as a vector built from the registry.
template <class Names>
bool one_of(const Names& names, std::string_view value) {
  return std::find(names.begin(), names.end(), value) != names.end();
}

template <class Names>
std::string list(const Names& names) {
  std::string text;
  for (auto name : names) text += (text.empty() ? "" : ", ") + std::string(name);
  return text;
}

// "original", then every format written, each with its aliases.
std::vector<std::string_view> output_format_names() {
  // "original" must stay first: compress_help cuts that entry off the front of the joined list
  // because it describes it separately.
  std::vector<std::string_view> names{"original"};
  for (const auto& format : compressor::image_formats()) {
    // A format without an encoder can be read but not chosen as output.
    if (!format.encode) continue;
    names.push_back(format.name);
    names.insert(names.end(), format.aliases.begin(), format.aliases.end());
  }
  return names;
}

// "JPEG, PNG, ..." for the formats read (`written`: the formats written).
std::string format_labels(bool written) {
  std::vector<std::string_view> labels;
  for (const auto& format : compressor::image_formats())
    if (!written || format.encode) labels.push_back(format.label);
  return list(labels);
}

// "; HEIC is written as JPEG" and so on for the formats read but never written.
std::string written_as_notes() {
  // The first note opens with "; " and later ones with ", ", so the text can follow straight after
  // "keep each image's format" in the help. The registry lookup is dereferenced directly, so the
  // written_as of a format without an encoder has to name a registered format.
  std::string notes;
  for (const auto& format : compressor::image_formats())
    if (!format.encode)
      notes += std::string(notes.empty() ? "; " : ", ") + std::string(format.label) + " is written as " +
               std::string(compressor::format_named(format.written_as)->label);
  return notes;
}

// Breaks `text` into lines of at most `width` characters, each after `indent`.
std::string wrapped(std::string_view text, std::size_t width, std::string_view indent) {
  // Greedy filling: "aa bb cc" at width 5 gives "aa bb" and then "cc". The indent is not counted
  // in the width, and a word longer than the width is not split but gets a line of its own.
  std::string out, line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    // The last word has no space after it and runs to the end of the text; start then moves past
    // the end and the loop stops.
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    // The 1 is the space that would join the word to the line.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += std::string(indent) + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + std::string(word);
    start = end + 1;
  }
  // The loop writes a line out only when the next word does not fit, so the last line is still
  // pending here.
  if (!line.empty()) out += std::string(indent) + line + "\n";
  return out;
}

// Reads decimal digits only: from_chars takes no sign for an unsigned type and skips no leading
// space, and a number too large for the type is an error.
std::optional<unsigned long> whole_number(std::string_view text) {
  unsigned long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text: "80%" parses as 80 but stops before the percent sign.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// from_chars ignores the locale, so the decimal separator is a point whatever the user's settings.
std::optional<double> positive_number(std::string_view text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also accepts "inf" and "nan"; the finite check is needed because a comparison with
  // NaN is false and value <= 0 would let it through.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value <= 0)
    return std::nullopt;
  return value;
}

// Splits at the first colon: "long-edge:1600" gives the mode "long-edge" and the value 1600. In
// "width:12:3" the value part is "12:3", which is not a number and is refused.
std::expected<ResizeStep, std::string> parse_resize(std::string_view text) {
  const std::size_t colon = text.find(':');
  // Without a colon this is the whole text, and the value 0 below then makes the check fail.
  const std::string_view mode = text.substr(0, colon);
  // 0 stands for a missing or unusable value (positive_number never gives it).
  const double value = colon == std::string_view::npos ? 0 : positive_number(text.substr(colon + 1)).value_or(0);
  if (!one_of(kResizeModes, mode) || value == 0)
    return std::unexpected("--resize takes MODE:VALUE with MODE one of " + list(kResizeModes) +
                           " and a positive VALUE (e.g. long-edge:1600, scale:0.5), not '" + std::string(text) + "'");
  // The limits differ by mode: a scale has to be below 1, so 0.5 passes and 1 does not, while a
  // pixel size has to be at least 1, so width:0.5 is refused.
  if (mode == "scale" ? value >= 1 : value < 1)
    return std::unexpected(std::string("--resize ") +
                           (mode == "scale" ? "scale must be below 1" : "needs at least 1 pixel") + ", not '" +
                           std::string(text) + "'");
  return ResizeStep{std::string(mode), value};
}

}  // namespace

std::optional<std::uint64_t> parse_byte_size(std::string_view text) {
  // The unit stays 1 for plain bytes, so a unit above 1 also tells that a suffix letter was found
  // and has to be cut off before the number is read. "1.5M" becomes 1.5 with unit 1,000,000,
  // giving 1,500,000.
  double unit = 1;
  if (!text.empty()) {
    const char last = text.back();
    if (last == 'k' || last == 'K') unit = 1e3;
    if (last == 'm' || last == 'M') unit = 1e6;
    if (unit > 1) text.remove_suffix(1);
  }
  double number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // A bare "k" is empty once its suffix is removed and is refused here.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(number))
    return std::nullopt;
  // Fractions of a byte are dropped: "1.0006k" is 1000.6 and becomes 1000. "0.0005k" is half a
  // byte, becomes 0 and is refused below, as are negative sizes.
  const double bytes = std::floor(number * unit);
  // The upper bound keeps the value where a double still holds whole numbers exactly and where the
  // cast to 64 bits cannot overflow.
  if (bytes < 1 || bytes > 1e15) return std::nullopt;
  return static_cast<std::uint64_t>(bytes);
}

// The --format entry is wrapped with a 23-column indent on each line; substr(23) then removes the
// first one, because the option's own name already fills those columns. If that column changes,
// the indent string and the 23 have to change together.
std::string compress_help() {
  return "usage: quenbly-cli compress [OPTIONS] PATH...\n"
         "\n" +
         wrapped("Compresses image files (" + format_labels(false) +
                     "). Folders are walked recursively; files without a supported extension are skipped and "
                     "counted; a file given several times is taken once. Each file is read by its content, "
                     "whatever its extension. Each image is decoded, "
                     "optionally shrunk, encoded again and written; a same-format output that would not be "
                     "smaller keeps the original bytes. One broken image never stops the others.",
                 94, "") +

         "\n"
         "Where the outputs go (exactly one is required):\n"
         "  --out DIR            write the outputs into DIR (created when missing); an existing file\n"
         "                       of the same name is replaced. A folder's images keep their\n"
         "                       sub-folders (trip/day1/a.jpg given as trip becomes DIR/day1/a.jpg)\n"
         "  --overwrite          replace each source file with its output; the original goes to the\n"
         "                       desktop Trash (an image whose file system has no usable Trash\n"
         "                       fails). With another --format the output takes that format's\n"
         "                       extension (x.png becomes x.webp, or x (2).webp when that is taken).\n"
         "                       Asks first on a terminal unless --yes is given\n"
         "  --no-trash           with --overwrite: delete the originals instead of trashing them\n"
         "  -y, --yes            do not ask before overwriting\n"
         "\n"
         "What is written:\n"
         "  --format F           " +
         wrapped("original (default: keep each image's format" + written_as_notes() + "), " +
                     list(output_format_names()).substr(std::string_view("original, ").size()),
                 72, "                       ")
             .substr(23) +

         "  --quality Q          1 to 100 (default 75)\n"
         "  --resize MODE:VALUE  shrink before encoding, never enlarge: long-edge:1600, width:1200,\n"
         "                       height:800 (pixels) or scale:0.5 (a factor below 1)\n"
         "  --naming STRATEGY    output names with --out: original (default), suffix, timestamped,\n"
         "                       random, timestamp-only, random-only\n"
         "  --suffix TEXT        the suffix of --naming suffix (default _compressed)\n"
         "  --keep-dates         outputs keep their source's modification time\n"
         "\n"
         "Size limit:\n"
         "  --max-size SIZE      keep each output at or under SIZE bytes (150k, 2M; k = 1000 bytes,\n"
         "                       M = 1000000): each image gets the highest quality at or below\n"
         "                       --quality that fits. A source already under it with --format\n"
         "                       original is kept as it is\n"
         "  --min-quality Q      the lowest quality the limit may go down to (default 30)\n"
         "  --allow-smaller      shrink the dimensions step by step when the lowest quality is still\n"
         "                       too big\n"
         "  --allow-over         an image that cannot fit (its smallest output is kept and reported)\n"
         "                       does not make the exit status 1\n"
         "\n"
         "How it runs and reports:\n"
         "  --threads N          compress at most N images at once (default: one per processor, at\n"
         "                       most 8; same as the QUENBLY_COMPRESSION_THREADS variable)\n"
         "  --json               print one JSON object per progress event (and per path that could\n"
         "                       not be used) and a final summary object on stdout, instead of the\n"
         "                       progress bar or lines; failures still go to stderr too. A byte of a\n"
         "                       path that is not UTF-8 appears as the character U+10FE00 + byte\n"
         "  -h, --help           show this help\n"
         "\n"
         "On a terminal a progress bar is shown; otherwise one line per finished image. Failures are\n"
         "printed on stderr, with control characters in names escaped (\\x1b). A path that does not\n"
         "exist or a folder that cannot be read fails on its own and counts as failed; the rest still\n"
         "runs. The summary gives the images done, over the size limit and failed, the bytes before and\n"
         "after, the saving and the time. Exit status: 0 when every image succeeded, 1 when any image\n"
         "or path failed, an image could not fit --max-size (unless --allow-over) or nothing could be\n"
         "compressed, 2 for a usage error.\n"
         "\n"
         "Ctrl-C (SIGINT) or SIGTERM stops the batch: no new image starts, the images being encoded or\n"
         "written finish, the others are left as they were (no partial or temporary file) and counted\n"
         "as stopped in the summary; the exit status is then 130 (SIGINT) or 143 (SIGTERM).\n"
         "\n"
         "Examples:\n"
         "  quenbly-cli compress --format webp --quality 80 --out ~/Pictures/small ~/Pictures/trip\n"
         "  quenbly-cli compress --resize long-edge:1600 --naming suffix --suffix -1600 --out out *.jpg\n"
         "  quenbly-cli compress --overwrite --yes --format original photos/\n";
}

// An option with a single value may be repeated and the last one wins, while paths add up in the
// order given.
std::expected<CompressOptions, std::string> parse_compress_options(const std::vector<std::string>& arguments) {
  CompressOptions options;
  bool only_paths = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    // A lone "-" is taken as a path. After "--" everything is, including names that start with a
    // dash and a second "--".
    if (only_paths || !argument.starts_with("-") || argument == "-") {
      options.paths.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      only_paths = true;
      continue;
    }
    // "--name=value" or "--name value".
    std::string name(argument.substr(0, argument.find('=')));
    // Kept optional so that "--suffix=", a value given but empty, differs from "--suffix", which
    // takes the next argument. The split is at the first equals sign: "--out=a=b" gives the folder
    // "a=b".
    std::optional<std::string> inline_value;
    if (argument.find('=') != std::string_view::npos)
      inline_value = std::string(argument.substr(argument.find('=') + 1));
    auto value = [&]() -> std::expected<std::string, std::string> {
      if (inline_value) return *inline_value;
      if (i + 1 >= arguments.size()) return std::unexpected(name + " needs a value");
      // Advancing i here makes the loop skip the value on its next round. The next argument is
      // taken even when it starts with a dash, which "--suffix -1600" relies on.
      return arguments[++i];
    };
    auto flag = [&](bool& target) -> std::expected<void, std::string> {
      // A switch is either present or not, so "--json=1" is an error rather than being read as
      // true.
      if (inline_value) return std::unexpected(name + " takes no value");
      target = true;
      return {};
    };

    // Starts as success and is set only by the switches; options with a value return their errors
    // directly.
    std::expected<void, std::string> ok;
    if (name == "-h" || name == "--help")
      ok = flag(options.help);
    else if (name == "--overwrite")
      ok = flag(options.overwrite);
    else if (name == "--no-trash")
      ok = flag(options.no_trash);
    else if (name == "--keep-dates")
      ok = flag(options.keep_dates);
    else if (name == "--yes" || name == "-y")
      ok = flag(options.assume_yes);
    else if (name == "--json")
      ok = flag(options.json);
    else if (name == "--allow-smaller")
      ok = flag(options.settings.allow_smaller_dimensions);
    else if (name == "--allow-over")
      ok = flag(options.allow_over);
    else {
      auto text = value();
      if (!text) return std::unexpected(text.error());
      if (name == "--format") {
        if (!one_of(output_format_names(), *text))
          return std::unexpected("--format must be one of " + list(output_format_names()) + ", not '" + *text + "'");
        // The check above also accepts aliases, so the name is put through the registry's
        // canonical form before it is stored.
        options.settings.output_format = compressor::canonical_output_format(*text);
      } else if (name == "--quality") {
        auto quality = whole_number(*text);
        if (!quality || *quality < 1 || *quality > 100)
          return std::unexpected("--quality must be a whole number from 1 to 100, not '" + *text + "'");
        // The range check has to come before this narrowing: 300 would wrap to 44 in eight bits.
        options.settings.quality = static_cast<std::uint8_t>(*quality);
      } else if (name == "--max-size") {
        options.settings.max_size = parse_byte_size(*text);
        // An unreadable size must stop the parse, because an empty max_size means that no limit
        // was asked for.
        if (!options.settings.max_size)
          return std::unexpected("--max-size takes a size such as 150k, 2M or 500000 (bytes), not '" + *text + "'");
      } else if (name == "--min-quality") {
        auto quality = whole_number(*text);
        if (!quality || *quality < 1 || *quality > 100)
          return std::unexpected("--min-quality must be a whole number from 1 to 100, not '" + *text + "'");
        options.settings.min_quality = static_cast<std::uint8_t>(*quality);
      } else if (name == "--resize") {
        auto step = parse_resize(*text);
        if (!step) return std::unexpected(step.error());
        options.resize_step = *step;
      } else if (name == "--out") {
        // "--out=" would otherwise count as a destination, since the check after the loop only
        // asks whether a value is present.
        if (text->empty()) return std::unexpected(std::string("--out needs a folder"));
        options.output_dir = *text;
      } else if (name == "--naming") {
        if (!one_of(kNamings, *text))
          return std::unexpected("--naming must be one of " + list(kNamings) + ", not '" + *text + "'");
        options.naming = *text;
      } else if (name == "--suffix") {
        options.suffix = *text;
      } else if (name == "--threads") {
        auto threads = whole_number(*text);
        if (!threads || *threads < 1)
          return std::unexpected("--threads must be a whole number of at least 1, not '" + *text + "'");
        // The number is only checked; the text itself is kept because run_compress passes it on
        // through an environment variable.
        options.threads = *text;
      } else {
        return std::unexpected("unknown option " + name);
      }
    }
    if (!ok) return std::unexpected(ok.error());
  }
  // Help is returned before the combination checks, so "compress --help" works without a
  // destination or paths. The loop has still read the whole line, so a malformed option beside
  // --help is reported.
  if (options.help) return options;
  // Equal means both or neither was given, and exactly one is required; the message tells the two
  // cases apart.
  if (options.overwrite == options.output_dir.has_value())
    return std::unexpected(std::string(options.overwrite ? "--out and --overwrite exclude each other"
                                                         : "say where the outputs go: --out DIR or --overwrite"));
  // These options only adjust how a size limit is met. --min-quality is noticed by its value
  // differing from the default, as no record is kept of which options were typed.
  if (!options.settings.max_size && (options.settings.allow_smaller_dimensions || options.allow_over ||
                                     options.settings.min_quality != kDefaultMinQuality))
    return std::unexpected(std::string("--min-quality, --allow-smaller and --allow-over need --max-size"));
  // With --out the originals are not replaced, so there is nothing for --no-trash to apply to.
  if (options.no_trash && !options.overwrite) return std::unexpected(std::string("--no-trash needs --overwrite"));
  if (options.paths.empty()) return std::unexpected(std::string("no files or folders given"));
  return options;
}

}  // namespace quenbly::cli
