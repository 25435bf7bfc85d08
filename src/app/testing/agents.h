// The scripted ACP agent registered as a person adds a custom agent: an
// entry of the Zed settings file under a home folder, which the agent
// catalog reads.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "acp/testing/scripted_agent.h"
#include "base/json.h"
#include "base/json_codec.h"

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

// The first text of every prompt the agent was sent, in order.
inline std::vector<std::string> PromptTexts(const acp::testing::ScriptedAgent& agent) {
  std::vector<std::string> out;
  for (const std::string& l : agent.Log()) {
    if (l.starts_with("recv ") && l.find("\"method\":\"session/prompt\"") != std::string::npos) {
      auto msg = base::JsonValue::parse(l.substr(5), nullptr, false);
      out.push_back(msg["params"]["prompt"][0]["text"].get<std::string>());
    }
  }
  return out;
}

}  // namespace tandrel::app::testing
