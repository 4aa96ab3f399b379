// A small tmpfs mounted on a temporary folder for one test: a file system of its own (not the
// home one) whose size the test chooses. Needs the right to mount (root); tests skip without it.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "test_support.hpp"

namespace quenbly::testing {

class ScratchMount {
 public:
  explicit ScratchMount(std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", folder_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
      mounted_ = true;
    else
      error_ = std::strerror(errno);
  }
  ~ScratchMount() {
    if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
  }
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  bool mounted() const { return mounted_; }
  // Why the mount failed, for the skip message.
  const std::string& error() const { return error_; }
  const std::filesystem::path& path() const { return folder_.path(); }
  std::filesystem::path operator/(const std::string& name) const { return folder_ / name; }

 private:
  TempDir folder_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace quenbly::testing

#define QUENBLY_NEED_MOUNT(mount)                                                                   \
  if (!(mount).mounted())                                                                           \
    GTEST_SKIP() << "cannot mount a tmpfs here (" << (mount).error() << "); the test needs a file " \
                 << "system of its own";
