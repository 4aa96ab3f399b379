// The rule that one batch never writes two images to one path: when two would, the later one in
// list order gets the first free numbered name, "pic (2).webp", the way file managers name copies.
// List order, not finishing order, decides, so the names do not depend on which thread was faster.
#pragma once

#include <filesystem>
#include <vector>

namespace quenbly::jobs {

// "folder/pic.webp" numbered 2 is "folder/pic (2).webp"; a name without an extension, or whose
// only dot leads it (".hidden"), gets the number at its end.
std::filesystem::path numbered_path(const std::filesystem::path& path, unsigned number);

// The planned paths, in order, with every path that an earlier one already takes replaced by its
// first numbered form that neither an earlier result nor any planned path uses. Paths are compared
// as written after lexical normalisation (the file system is not asked: a file left by an earlier
// run is replaced, as a re-run should).
std::vector<std::filesystem::path> unique_output_paths(const std::vector<std::filesystem::path>& planned);

}  // namespace quenbly::jobs
