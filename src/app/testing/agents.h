// The scripted ACP agent registered as a person adds a custom agent: an
// entry of the Zed settings file under a home folder, which the agent
// catalog reads.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "acp/testing/scripted_agent.h"
#include "base/json.h"

namespace tandrel::app::testing {

// The agent as "id" in home's .config/zed/settings.json, run by python3.
inline void RegisterScripted(const std::string& home, const acp::testing::ScriptedAgent& agent,
                             std::string_view id = "scripted") {
  std::string args;
  const auto argv = agent.argv();
  for (size_t i = 1; i < argv.size(); ++i) args += (i > 1 ? "," : "") + base::ToJson(argv[i]).value();
  const std::string zed = home + "/.config/zed/settings.json";
  std::filesystem::create_directories(std::filesystem::path(zed).parent_path());
  std::ofstream(zed) << R"({"agent_servers":{)" << base::ToJson(std::string(id)).value()
                     << R"(:{"type":"custom","command":"/usr/bin/python3","args":[)" << args << "]}}}";
}

}  // namespace tandrel::app::testing
