#include "jobs/output_names.hpp"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace quenbly::jobs {

std::filesystem::path numbered_path(const std::filesystem::path& path, unsigned number) {
  const std::string name = path.filename().native();
  const std::size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string::npos && dot != 0;
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string extension = has_extension ? name.substr(dot) : std::string();
  return path.parent_path() / (stem + " (" + std::to_string(number) + ")" + extension);
}

std::vector<std::filesystem::path> unique_output_paths(const std::vector<std::filesystem::path>& planned) {
  std::unordered_set<std::string> wanted;
  for (const auto& path : planned) wanted.insert(path.lexically_normal().native());
  std::unordered_set<std::string> taken;
  std::unordered_map<std::string, unsigned> next_number;
  std::vector<std::filesystem::path> unique;
  unique.reserve(planned.size());
  for (const auto& path : planned) {
    std::filesystem::path chosen = path;
    std::string key = path.lexically_normal().native();
    if (taken.contains(key)) {
      // A numbered name that another image has as its own plain name stays that image's.
      // Counting on from the last number this name got keeps a folder of one name linear.
      unsigned& number = next_number.try_emplace(key, 2).first->second;
      do {
        chosen = numbered_path(path, number++);
        key = chosen.lexically_normal().native();
      } while (taken.contains(key) || wanted.contains(key));
    }
    taken.insert(key);
    unique.push_back(std::move(chosen));
  }
  return unique;
}

}  // namespace quenbly::jobs
