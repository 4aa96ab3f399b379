/*
 * Tests two decisions made before an update: which file to replace, and whether that file belongs
 * to the package manager. The first uses real files in a temporary folder, the second fixed system
 * paths.
 */
#include "update/install_target.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace quenbly::update {
namespace {

namespace fs = std::filesystem;

TEST(InstallTarget, PicksTheFileThatRuns) {
  // mkdtemp writes the final name over the X's, so this must be a writable array, not a pointer to
  // a literal.
  char pattern[] = "/tmp/quenbly-install-XXXXXX";
  ASSERT_TRUE(::mkdtemp(pattern));
  const fs::path folder = pattern;
  const fs::path appimage = folder / "Quenbly.AppImage", binary = folder / "quenbly";
  std::ofstream(appimage) << "image";
  std::ofstream(binary) << "binary";

  EXPECT_EQ(choose_install_target(appimage.c_str(), "/tmp/.mount_Quenbl/usr/bin/quenbly"), appimage);
  // A null and an empty AppImage path both fall back to the running binary.
  EXPECT_EQ(choose_install_target(nullptr, binary), binary);
  EXPECT_EQ(choose_install_target("", binary), binary);

  EXPECT_FALSE(choose_install_target(nullptr, ""));
  // A relative AppImage path is an error even though the binary exists; there is no fallback.
  EXPECT_FALSE(choose_install_target("relative/Quenbly.AppImage", binary));

  auto missing = choose_install_target(nullptr, folder / "gone" / "quenbly");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "Cannot replace " + (folder / "gone" / "quenbly").string() + ": No such file or directory (os error 2)");
  fs::remove_all(folder);
}

// Programs in the system's /usr are the package manager's; elsewhere dpkg's own answer decides.
TEST(InstallTarget, KnowsTheFilesOfInstalledPackages) {
  EXPECT_TRUE(installed_by_package_manager("/usr/bin/quenbly"));
  // The dots resolve to /usr/bin/quenbly, so the path must be normalised before it is judged.
  EXPECT_TRUE(installed_by_package_manager("/usr/lib/quenbly/../../bin/quenbly"));
  EXPECT_FALSE(installed_by_package_manager("/usr/local/bin/quenbly"));
  EXPECT_FALSE(installed_by_package_manager("/home/me/Applications/quenbly"));
  EXPECT_FALSE(installed_by_package_manager("relative/quenbly"));
  // Comes after the path checks so that those still run where dpkg is absent.
  if (::access("/usr/bin/dpkg-query", X_OK) != 0) GTEST_SKIP() << "no dpkg on this system";
  EXPECT_TRUE(installed_by_package_manager("/etc/debian_version"));  // base-files
  EXPECT_FALSE(installed_by_package_manager("/etc/quenbly-not-a-packaged-file"));
}

}  // namespace
}  // namespace quenbly::update
