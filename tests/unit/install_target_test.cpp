#include "update/install_target.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace quenbly::update {
namespace {

namespace fs = std::filesystem;

TEST(InstallTarget, PicksTheFileThatRunsAndLeavesPackagesToTheirManager) {
  char pattern[] = "/tmp/quenbly-install-XXXXXX";
  ASSERT_TRUE(::mkdtemp(pattern));
  const fs::path folder = pattern;
  const fs::path appimage = folder / "Quenbly.AppImage", binary = folder / "quenbly";
  std::ofstream(appimage) << "image";
  std::ofstream(binary) << "binary";

  EXPECT_EQ(choose_install_target(appimage.c_str(), "/tmp/.mount_Quenbl/usr/bin/quenbly"), appimage);
  EXPECT_EQ(choose_install_target(nullptr, binary), binary);
  EXPECT_EQ(choose_install_target("", binary), binary);

  auto packaged = choose_install_target(nullptr, "/usr/bin/quenbly");
  ASSERT_FALSE(packaged);
  EXPECT_EQ(packaged.error(),
            "This copy of Quenbly was installed with the system's package manager: update it there");
  EXPECT_FALSE(choose_install_target(nullptr, "/usr/lib/quenbly/../../bin/quenbly"));
  EXPECT_FALSE(choose_install_target(nullptr, ""));
  EXPECT_FALSE(choose_install_target("relative/Quenbly.AppImage", binary));

  auto missing = choose_install_target(nullptr, folder / "gone" / "quenbly");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Cannot replace " + (folder / "gone" / "quenbly").string() +
                                 ": No such file or directory (os error 2)");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace quenbly::update
