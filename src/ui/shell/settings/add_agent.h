// Agents added from the public registry: the consent page made from an
// install plan and the words of an install's progress. The App's side of the
// add-agent sheet (opening it, its answers, the install and its outcome) is
// in add_agent.cpp.
#pragma once

#include <string>

#include "agentcatalog/offers.h"
#include "app/agents/registry_agents.h"
#include "ui/sheets/addagent.h"

namespace tandrel::ui::shell {

// What the person consents to: for a download its address, checksum and the
// folder it is kept in (the home folder as "~"); otherwise the command line.
sheets::AddConsent consentOf(const agentcatalog::Plan& plan);
// Empty before the first byte arrived; then the bytes, and "of" the expected
// size once it is known.
std::string downloadWords(const app::AgentInstall& progress);

}  // namespace tandrel::ui::shell
