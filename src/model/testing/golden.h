// What tests of record codecs share: the fixture folder and the byte-for-byte
// round trip of golden JSON lines (decode, encode, compare).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/testing/golden.h"

namespace tandrel::modeltest {

using base::testing::TestdataPath;

inline std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "missing fixture " << path;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Every line of the fixture reads into T and writes back to the same bytes.
template <class T>
void ExpectRoundTrip(const std::string& path) {
  std::vector<std::string> lines = ReadLines(path);
  EXPECT_FALSE(lines.empty()) << path;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(path + ":" + std::to_string(i + 1));
    T value{};
    auto read = base::FromJson(lines[i], value);
    ASSERT_TRUE(read.has_value()) << read.error().Message();
    auto written = base::ToJson(value);
    ASSERT_TRUE(written.has_value()) << written.error().Message();
    EXPECT_EQ(*written, lines[i]);
  }
}

// One row of a golden table: the fixture's name and its round trip.
struct GoldenCase {
  std::string_view name;
  void (*check)(const std::string& path);
};

}  // namespace tandrel::modeltest
