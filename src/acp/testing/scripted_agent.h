// The scripted fake agent (tests/e2e/acp/scripted_agent.py) as the tests
// start it: its script and log in a temporary folder, and the /proc scan that
// proves nothing of an agent's process group is left.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/alive.h"
#include "base/testing/temp_dir.h"

namespace tandrel::acp::testing {

class ScriptedAgent {
 public:
  // script: the JSON object of the script, without its "log" member.
  explicit ScriptedAgent(std::string_view script = "{}") {
    log_ = dir_.Path() + "/agent.log";
    std::string whole = "{\"log\":\"" + log_ + "\"";
    std::string_view rest = script.substr(script.find('{') + 1);
    if (rest.find_first_not_of(" \n}") != std::string_view::npos) whole += ",";
    whole.append(rest);
    path_ = dir_.Path() + "/script.json";
    std::ofstream(path_) << whole;
  }

  std::vector<std::string> argv() const { return {"python3", TANDREL_ACP_FAKE, path_}; }
  const std::string& folder() const { return dir_.Path(); }

  std::vector<std::string> Log() const {
    std::ifstream f(log_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(f, line);) lines.push_back(line);
    return lines;
  }
  bool Logged(std::string_view prefix) const {
    for (const std::string& l : Log()) {
      if (l.starts_with(prefix)) return true;
    }
    return false;
  }
  // Waits up to 10 s for a log line that starts with prefix.
  bool AwaitLog(std::string_view prefix) const {
    for (int i = 0; i < 2000; ++i) {
      if (Logged(prefix)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  base::testing::TempDir dir_;
  std::string path_, log_;
};

inline std::string readFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The run-token entry ("TANDREL_GROUP_RUN=...") in a live process's environment.
inline std::string RunTokenOf(pid_t pid) {
  std::string env = readFile("/proc/" + std::to_string(pid) + "/environ");
  std::stringstream s(env);
  for (std::string e; std::getline(s, e, '\0');) {
    if (e.starts_with("TANDREL_GROUP_RUN=")) return e;
  }
  return "";
}

// Live processes in the group pgid or carrying the token entry.
inline std::vector<pid_t> Survivors(pid_t pgid, const std::string& token) {
  std::vector<pid_t> found;
  DIR* d = ::opendir("/proc");
  if (!d) return found;
  while (dirent* e = ::readdir(d)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0 || !base::testing::IsAlive(pid)) continue;
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    bool member = false;
    if (close != std::string::npos) {
      std::stringstream fields(stat.substr(close + 2));
      std::string state, ppid, pgrp;
      fields >> state >> ppid >> pgrp;
      member = pgrp == std::to_string(pgid);
    }
    if (!member && !token.empty()) {
      std::string env = readFile("/proc/" + std::to_string(pid) + "/environ");
      std::stringstream s(env);
      for (std::string v; std::getline(s, v, '\0');) member = member || v == token;
    }
    if (member) found.push_back(pid);
  }
  ::closedir(d);
  return found;
}

}  // namespace tandrel::acp::testing
