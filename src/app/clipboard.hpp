// The desktop clipboard as the app uses it: the images it holds read into files, and a link
// written to it. The desktop app provides it; the command-line tool has none.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quenbly::app {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Calls `done` on the main thread with what the clipboard holds as files: the files a file
  // manager copied, or its image data (a screenshot, an image copied in a browser) kept as
  // "Pasted image ....png" in the cache folder; an empty list when it holds neither.
  virtual void read_files(std::function<void(std::vector<std::string>)> done) = 0;
  // Puts `text` on the clipboard (main thread).
  virtual void write_text(const std::string& text) = 0;
};

}  // namespace quenbly::app
