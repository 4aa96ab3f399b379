// quenbly-cli undo: puts back what the last run changed (the undo_last_run and list_runs commands).
#pragma once

#include <string>
#include <vector>

namespace quenbly::cli {

// `undo` undoes the newest run not undone yet and names every file it left alone on stderr;
// `undo --list` prints the journaled runs, newest first. 0 when the run was undone (or listed).
int run_undo(const std::vector<std::string>& arguments);

}  // namespace quenbly::cli
