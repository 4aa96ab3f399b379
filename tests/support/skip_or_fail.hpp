// Tests whose resource is missing (the shared test data, the S3 test server, a tool): skipped on a
// developer's machine without the shared test data, failed where it is present (as in CI), so a
// run that silently tested less can never pass there.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

namespace quenbly::test {

inline bool shared_test_data_present() { return std::filesystem::is_directory(QUENBLY_SHARED_DIR); }

}  // namespace quenbly::test

#define QUENBLY_SKIP_OR_FAIL(message)                                                              \
  {                                                                                                \
    if (::quenbly::test::shared_test_data_present())                                               \
      GTEST_FAIL() << message << " (this would be a skip, but " QUENBLY_SHARED_DIR " is present)"; \
    else                                                                                           \
      GTEST_SKIP() << message;                                                                     \
  }
