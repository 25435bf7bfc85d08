// A test whose repositories and data folder (TANDREL_DATA_DIR) live in one
// temporary folder, with git kept from the machine's own configuration.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include "base/testing/temp_dir.h"
#include "gitx/testing/test_repo.h"

namespace tandrel::project::testing {

class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gitx::testing::IsolateGit();
    ::setenv("TANDREL_DATA_DIR", (tmp_ / "data").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("TANDREL_DATA_DIR"); }

  base::testing::TempDir tmp_;
};

}  // namespace tandrel::project::testing
