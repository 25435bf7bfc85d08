// Fixture files of tests: a path under the folder the test runner names in
// TANDREL_TESTDATA, a whole file read, and a golden text compared byte for
// byte (TANDREL_UPDATE_GOLDEN=1 writes the text instead).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace tandrel::base::testing {

inline std::string TestdataPath(std::string_view rel) {
  const char* root = std::getenv("TANDREL_TESTDATA");
  return std::string(root ? root : "testdata") + "/" + std::string(rel);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void ExpectGolden(std::string_view rel, const std::string& text) {
  const std::string path = TestdataPath(rel);
  if (const char* update = std::getenv("TANDREL_UPDATE_GOLDEN"); update && *update == '1') {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "missing golden file " << path;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(text, want.str()) << "golden file " << path;
}

}  // namespace tandrel::base::testing
