// The manifest of the Node fake level-2 core the session tests run.
#pragma once

#include <string>
#include <vector>

namespace tandrel::corehost::testing {

inline std::string fakeManifest(const std::vector<std::string>& flags, bool limited = false) {
  std::string args = std::string("\"node\", \"") + TANDREL_FAKECORE + "\", \"--rpc\", \"" TANDREL_NODE_MODULES
                     "/json-rpc-2.0\"";
  for (const std::string& f : flags) args += ", \"" + f + "\"";
  return "schema = 1\nid = \"fake\"\nversion = \"0.1.0\"\napp.compatible = \">=0.1 <2\"\n"
         "detect.any_files = [\"build.gradle\"]\npermissions.network = \"none\"\n" +
         std::string(limited ? "permissions.untrusted_project = \"limited\"\n" : "") +
         "level = 2\nprotocol = 1\n[run]\ncommand = [" + args + "]\n";
}

// A shell core's manifest: the common head, then body (its level and commands).
inline std::string shellManifest(const std::string& body) {
  return "schema = 1\nid = \"shell\"\nversion = \"0.1.0\"\napp.compatible = \">=0.1 <2\"\n"
         "detect.any_files = [\"build.gradle\"]\npermissions.network = \"none\"\n" +
         body;
}

}  // namespace tandrel::corehost::testing
