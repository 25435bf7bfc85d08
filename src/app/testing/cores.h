// The core fixtures of tests/app/cores, copied into a cores folder with their
// placeholders filled, and the calls a logging core received.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace tandrel::app::testing {

#if defined(TANDREL_CORES) && defined(TANDREL_FAKECORE) && defined(TANDREL_NODE_MODULES)
// Copies the fixture into cores_dir/name and returns that folder; a logging
// core appends its calls to log, which lies outside the copy.
inline std::string InstallCore(std::string_view name, const std::string& cores_dir, const std::string& log) {
  namespace fs = std::filesystem;
  const fs::path from = fs::path(TANDREL_CORES) / name;
  const fs::path to = fs::path(cores_dir) / name;
  fs::create_directories(to);
  for (const fs::directory_entry& e : fs::directory_iterator(from)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    for (auto [key, value] : {std::pair<std::string, std::string>{"@DIR@", to.string()},
                              {"@FAKECORE@", TANDREL_FAKECORE},
                              {"@RPC@", std::string(TANDREL_NODE_MODULES) + "/json-rpc-2.0"},
                              {"@LOG@", log}}) {
      for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
        text.replace(at, key.size(), value);
      }
    }
    std::ofstream(to / e.path().filename(), std::ios::binary) << text;
  }
  return to.string();
}
#endif

// Edits the scenario.json of a core installed in dir, when edit is given.
inline void EditScenario(const std::string& dir, const std::function<void(base::JsonValue&)>& edit) {
  if (!edit) return;
  std::ifstream in(dir + "/scenario.json");
  base::JsonValue j = base::JsonValue::parse(in);
  edit(j);
  std::ofstream(dir + "/scenario.json") << j.dump();
}

// Input lines as a live input queue delivers them: consecutive moves merge
// into the last; everything else arrives as sent.
inline std::vector<std::string> MergedMoves(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    if (!out.empty() && out.back().find("\"move\"") != std::string::npos && l.find("\"move\"") != std::string::npos) {
      out.back() = l;
    } else {
      out.push_back(l);
    }
  }
  return out;
}

// The calls of a core's log (one {"method","params"} line each), in order.
inline std::vector<base::JsonValue> CoreCalls(const std::string& log) {
  std::vector<base::JsonValue> out;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(base::JsonValue::parse(line, nullptr, false));
  }
  return out;
}

// How many calls of the log have the method.
inline int CallsOf(const std::vector<base::JsonValue>& calls, std::string_view method) {
  int n = 0;
  for (const base::JsonValue& c : calls) n += c.is_object() && c.value("method", "") == method;
  return n;
}

}  // namespace tandrel::app::testing
