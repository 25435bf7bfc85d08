// What the trace tests share: a temporary folder, whole-file helpers and a
// check for outside programs (jq, python3) that some tests drive.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "base/testing/temp_dir.h"

namespace tandrel::tracetest {

using TempDir = base::testing::TempDir;

inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool HaveProgram(std::string_view name) {
  std::string cmd = "command -v " + std::string(name) + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// A text as one shell word.
inline std::string ShellQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace tandrel::tracetest
