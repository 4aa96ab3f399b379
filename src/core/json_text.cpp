#include "core/json_text.hpp"

#include <algorithm>
#include <iterator>
#include <set>

namespace quenbly {
namespace {

std::string with_position(std::string error, TextPosition at) {
  return error + " at line " + std::to_string(at.line) + " column " + std::to_string(at.column);
}

// Walks the text like a pointer and remembers how far the parser has read.
class TrackedChars {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackedChars() = default;
  TrackedChars(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}

  reference operator*() const { return *at_; }
  TrackedChars& operator++() {
    ++at_;
    if (furthest_ && at_ > *furthest_) *furthest_ = at_;
    return *this;
  }
  TrackedChars operator++(int) {
    TrackedChars before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackedChars& other) const { return at_ == other.at_; }

 private:
  const char* at_ = nullptr;
  const char** furthest_ = nullptr;
};

// Builds the document through the library's own DOM builder, refusing duplicate members and
// noting where each value ends. Every event arrives right after the parser read its token.
template <class J>
class StrictDomBuilder {
 public:
  using number_integer_t = typename J::number_integer_t;
  using number_unsigned_t = typename J::number_unsigned_t;
  using number_float_t = typename J::number_float_t;
  using string_t = typename J::string_t;
  using binary_t = typename J::binary_t;

  StrictDomBuilder(ParsedJsonText<J>& out, std::string_view text, const char* const& furthest)
      : out_(out), dom_(out.root, false), text_(text), furthest_(furthest) {}

  bool null() { return dom_.null() && value_ended(false); }
  bool boolean(bool value) { return dom_.boolean(value) && value_ended(false); }
  bool number_integer(number_integer_t value) { return dom_.number_integer(value) && value_ended(true); }
  bool number_unsigned(number_unsigned_t value) { return dom_.number_unsigned(value) && value_ended(true); }
  bool number_float(number_float_t value, const string_t& text) {
    return dom_.number_float(value, text) && value_ended(true);
  }
  bool string(string_t& value) { return dom_.string(value) && value_ended(false); }
  bool binary(binary_t& value) { return dom_.binary(value) && value_ended(false); }

  bool start_object(std::size_t size) {
    if (!room_to_nest()) return false;
    frames_.push_back(Frame{false, 0, {}, {}});
    return dom_.start_object(size);
  }
  bool key(string_t& name) {
    Frame& frame = frames_.back();
    if (!frame.keys.insert(name).second) {
      error_ = with_position("duplicate field `" + name + "`", position_of(read_so_far()));
      return false;
    }
    frame.key = name;
    return dom_.key(name);
  }
  bool end_object() {
    frames_.pop_back();
    return dom_.end_object() && value_ended(false);
  }
  bool start_array(std::size_t size) {
    if (!room_to_nest()) return false;
    frames_.push_back(Frame{true, 0, {}, {}});
    return dom_.start_array(size);
  }
  bool end_array() {
    frames_.pop_back();
    return dom_.end_array() && value_ended(false);
  }

  bool parse_error(std::size_t read, const std::string&, const nlohmann::detail::exception& failure) {
    std::string message = failure.what();
    // Drop the library's "[json.exception.parse_error.101] " tag; its parse errors already
    // name line and column, its other errors (number overflow) do not.
    if (auto tag_end = message.find("] "); message.starts_with("[json.exception.") && tag_end != std::string::npos)
      message.erase(0, tag_end + 2);
    error_ = message.starts_with("parse error at line") ? message
                                                        : with_position(message, position_of(read == 0 ? 0 : read - 1));
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  struct Frame {
    bool array;
    std::size_t index;
    std::string key;
    std::set<std::string, std::less<>> keys;
  };

  // Every value's place names all its enclosing levels, so a deeply nested text would cost the
  // square of its depth; none of our documents comes near the limit.
  bool room_to_nest() {
    if (frames_.size() < kJsonDepthLimit) return true;
    error_ =
        with_position("nested deeper than " + std::to_string(kJsonDepthLimit) + " levels", position_of(read_so_far()));
    return false;
  }

  std::size_t read_so_far() const {
    auto read = static_cast<std::size_t>(furthest_ - text_.data());
    return read == 0 ? 0 : read - 1;
  }

  bool value_ended(bool number) {
    std::size_t last = read_so_far();
    // The parser reads one character past a number to see where it ends.
    if (number && last > 0 && std::string_view("0123456789.eE+-").find(text_[last]) == std::string_view::npos) --last;
    Json::json_pointer place;
    for (const Frame& frame : frames_) {
      if (frame.array)
        place /= frame.index;
      else
        place /= frame.key;
    }
    out_.value_ends.emplace_back(std::move(place), position_of(last));
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
    return true;
  }

  // Positions only grow while parsing, so lines are counted once over the text.
  TextPosition position_of(std::size_t offset) {
    for (; scanned_ < offset && scanned_ < text_.size(); ++scanned_) {
      if (text_[scanned_] == '\n') {
        ++line_;
        line_start_ = scanned_ + 1;
      }
    }
    return TextPosition{line_, offset - line_start_ + 1};
  }

  ParsedJsonText<J>& out_;
  nlohmann::detail::json_sax_dom_parser<J> dom_;
  std::string_view text_;
  const char* const& furthest_;
  std::vector<Frame> frames_;
  std::string error_;
  std::size_t scanned_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
};

}  // namespace

template <class J>
std::string ParsedJsonText<J>::locate(std::string error, const J* site) const {
  if (site) {
    for (const auto& [place, position] : value_ends) {
      if (&root.at(place) == site) return with_position(std::move(error), position);
    }
  }
  return error;
}

template <class J>
std::expected<ParsedJsonText<J>, std::string> parse_json_text(std::string_view text) {
  ParsedJsonText<J> parsed;
  const char* furthest = text.data();
  StrictDomBuilder<J> builder(parsed, text, furthest);
  TrackedChars first(text.data(), &furthest);
  TrackedChars last(text.data() + text.size(), nullptr);
  if (!J::sax_parse(first, last, &builder)) return std::unexpected(builder.error());
  // The library takes a NUL byte for the end of the input, so text after one would pass unseen.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    std::string_view before = text.substr(0, nul);
    std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    return std::unexpected(with_position(
        "NUL byte after the JSON value",
        {static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1, nul - line_start + 1}));
  }
  return parsed;
}

template struct ParsedJsonText<Json>;
template struct ParsedJsonText<OrderedJson>;
template std::expected<ParsedJsonText<Json>, std::string> parse_json_text<Json>(std::string_view);
template std::expected<ParsedJsonText<OrderedJson>, std::string> parse_json_text<OrderedJson>(std::string_view);

}  // namespace quenbly
