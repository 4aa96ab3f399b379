// Decoding a command's JSON arguments in order; the first bad one names the command and the key.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/json_fields.hpp"

namespace quenbly::app {

template <class T>
struct ArgumentKind {
  static constexpr bool nullable = false;
  using Value = T;
};
// std::optional<T> marks an argument that may be null or absent.
template <class T>
struct ArgumentKind<std::optional<T>> {
  static constexpr bool nullable = true;
  using Value = T;
};

class CommandArgs {
 public:
  CommandArgs(std::string_view command, const Json& args) : command_(command), args_(args) {}
  CommandArgs(std::string_view command, Json&& args) = delete;  // would dangle

  template <class T>
  std::expected<T, std::string> get(std::string_view key) const {
    using Kind = ArgumentKind<T>;
    auto found = args_.is_object() ? args_.find(key) : args_.end();
    if (found == args_.end() || found->is_null()) {
      if constexpr (Kind::nullable)
        return T{};
      else if (found == args_.end())
        return std::unexpected(error(key, "missing required key " + std::string(key)));
    }
    auto value = read_json_value<typename Kind::Value>(*found);
    if (!value) return std::unexpected(error(key, value.error()));
    return T(std::move(*value));
  }

  // All arguments at once, in the given order; the first failure wins.
  template <class... T, class... Keys>
  std::expected<std::tuple<T...>, std::string> decode(Keys... keys) const {
    static_assert(sizeof...(T) == sizeof...(Keys));
    std::optional<std::string> failure;
    auto take = [&]<class U>(std::string_view key) -> U {
      if (failure) return U{};
      auto value = get<U>(key);
      if (!value) {
        failure = value.error();
        return U{};
      }
      return std::move(*value);
    };
    std::tuple<T...> values{take.template operator()<T>(keys)...};  // braces keep the order
    if (failure) return std::unexpected(*failure);
    return values;
  }

 private:
  std::string error(std::string_view key, const std::string& reason) const {
    return command_argument_failure(command_, key, reason);
  }

  std::string_view command_;
  const Json& args_;
};

}  // namespace quenbly::app
