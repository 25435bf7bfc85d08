// The folders and the one agent, "bench", that the agent benchmarks open their
// project with: data, cache and home under dir, the built helper, and a custom
// agent in the editor settings the catalog reads.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "base/testing/temp_dir.h"

namespace tandrel::bench {

inline void AgentHome(const base::testing::TempDir& dir, const char* helper) {
  ::setenv("TANDREL_DATA_DIR", (dir / "data").c_str(), 1);
  ::setenv("TANDREL_CACHE_DIR", (dir / "cache").c_str(), 1);
  ::setenv("TANDREL_HELPER", helper, 1);
  ::setenv("HOME", (dir / "home").c_str(), 1);
  std::filesystem::create_directories(dir / "home/.config/zed");
  std::ofstream(dir / "home/.config/zed/settings.json")
      << R"({"agent_servers":{"bench":{"type":"custom","command":"/usr/bin/python3","args":[]}}})";
}

}  // namespace tandrel::bench
