// Golden texts of the store's tests: a file under the fixture folder compared
// byte for byte; TANDREL_UPDATE_GOLDEN=1 writes the text instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace tandrel::store::storetest {

inline std::string testdataPath(std::string_view rel) {
  const char* root = std::getenv("TANDREL_TESTDATA");
  return std::string(root ? root : "testdata") + "/" + std::string(rel);
}

inline void expectGolden(std::string_view rel, const std::string& text) {
  const std::string path = testdataPath(rel);
  if (const char* update = std::getenv("TANDREL_UPDATE_GOLDEN"); update && *update == '1') {
    std::ofstream(path, std::ios::binary) << text << '\n';
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "missing golden file " << path;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(text + "\n", want.str()) << "golden file " << path;
}

}  // namespace tandrel::store::storetest
