// Approved hosts of project captures and the agent's recording MCP server.
#include "app/project_capture.h"

#include <algorithm>
#include <cstdlib>

#include "app/project.h"
#include "recorder/config.h"

namespace tandrel::app {

std::string hostSummary(const std::vector<std::string>& approved, const std::vector<std::string>& unapproved) {
  auto joined = [](const std::vector<std::string>& list) {
    std::string out;
    // The separator goes in front of each entry but the first, so a single host stands alone and
    // no comma trails.
    for (size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + list[i];
    return out;
  };
  std::string out;
  if (!approved.empty()) out += " + " + joined(approved);
  if (!unapproved.empty()) out += " (requests approval: " + joined(unapproved) + ")";
  return out;
}

std::vector<acp::MCPServer> recordHelperServers(std::string_view helper, std::string_view root,
                                                std::string_view agent, const std::vector<std::string>& hosts,
                                                std::string_view cef_host) {
  // Without a helper path there is nothing to launch, so the agent gets an empty list even when
  // hosts are given.
  if (helper.empty()) return {};
  acp::MCPServer s;
  s.name = "tandrel";
  s.command = std::string(helper);
  s.args = {"mcp", "--project", std::string(root), "--agent", std::string(agent), "--record"};
  // Each host gets its own flag: hosts a and b become --allow-host a --allow-host b, in the order
  // given.
  for (const std::string& h : hosts) {
    s.args.push_back("--allow-host");
    s.args.push_back(h);
  }
  if (!cef_host.empty()) {
    s.args.push_back("--cef-host");
    s.args.push_back(std::string(cef_host));
  }
  for (const char* name : {"TANDREL_DATA_DIR", "TANDREL_CACHE_DIR"}) {
    // A variable that is unset or set to "" is left out, so the server's entry names just the ones
    // that hold a value.
    const char* value = std::getenv(name);
    if (value && *value) s.env.push_back(acp::EnvVar{name, value});
  }
  return {s};
}

std::vector<std::string> Project::AllowedHosts() const { return settings.AllowedHosts; }

// Normalizes each host, drops those NormalizeHost rejects without telling the caller, and merges
// the rest into the settings.
void Project::ApproveHosts(const std::vector<std::string>& hosts) {
  bool added = false;
  for (const std::string& h : hosts) {
    auto host = recorder::NormalizeHost(h);
    if (!host) continue;
    auto& list = settings.AllowedHosts;
    // The search compares normal forms against the growing list, so two spellings of one host in
    // the same call also add it once.
    if (std::find(list.begin(), list.end(), *host) != list.end()) continue;
    list.push_back(*host);
    added = true;
  }
  // A call that brings nothing new leaves the settings neither sorted again nor saved.
  if (!added) return;
  std::sort(settings.AllowedHosts.begin(), settings.AllowedHosts.end());
  saveSettings();
}

}  // namespace tandrel::app
