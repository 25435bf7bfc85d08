// What the trace tests share: a temporary folder and whole-file helpers.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "base/testing/golden.h"
#include "base/testing/temp_dir.h"

namespace tandrel::tracetest {

using TempDir = base::testing::TempDir;

inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

using base::testing::ReadFile;

}  // namespace tandrel::tracetest
