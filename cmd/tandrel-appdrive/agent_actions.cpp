/*
 * Carries out the driver's agent actions on the application and answers each with a JSON value.
 * The application's calls report through callbacks, so Run starts one, then turns the loop until
 * the callback has filled a local optional or the limit passes. Installing chains two such calls,
 * since the plan from the first is the input of the second.
 */
#include "agent_actions.h"

#include <chrono>

#include "answers.h"

namespace tandrel::appdrive {
namespace {

using base::JsonValue;
using namespace std::chrono_literals;

JsonValue planJson(const agentcatalog::Plan& p) {
  return JsonValue{{"id", p.ID},           {"name", p.Name},       {"version", p.Version},
                   {"kind", p.Kind},       {"argv", p.Argv},       {"url", p.URL},
                   {"checksum", p.Checksum}, {"download", p.Download()}};
}

JsonValue agentsJson(const agentcatalog::Catalog& c) {
  JsonValue list = JsonValue::array();
  for (const auto& a : c.Agents) list.push_back(JsonValue{{"id", a.ID}, {"version", a.Version}});
  return list;
}

}  // namespace

// Needs at least the action's name in act. An empty result means the name is not one of these
// actions, while a failed action still returns an answer.
std::optional<JsonValue> AgentActions::Run(const std::vector<std::string>& act) {
  const std::string& name = act[0];
  const std::string id = act.size() > 1 ? act[1] : "";
  // Downloads may take a while on a slow line; the wait only catches a hang.
  constexpr auto kLimit = 300s;
  if (name == "registry") {
    // Stays empty until the callback runs, which is what the wait below tests.
    std::optional<std::pair<std::vector<agentcatalog::Offer>, base::Status>> got;
    app_.ListRegistryAgents([&](std::vector<agentcatalog::Offer> offers, base::Status err) {
      got.emplace(std::move(offers), std::move(err));
    });
    if (auto w = loop_.RunUntil([&] { return got.has_value(); }, "the registry", kLimit); !w) {
      return failed(name, w.error().Message());
    }
    JsonValue offers = JsonValue::array();
    for (const auto& o : got->first) {
      const bool installed = app_.Agents().Find(o.ID).second;
      offers.push_back(JsonValue{{"id", o.ID},     {"name", o.Name},     {"version", o.Version},
                                 {"how", o.How},   {"reason", o.Reason}, {"installed", installed}});
    }
    // On an error the answer still carries the offers that came with it, with ok set to false.
    JsonValue out{{"action", name}, {"ok", got->second.has_value()}, {"offers", offers}};
    if (!got->second) out["error"] = got->second.error().Message();
    return out;
  }
  if (name != "plan-install" && name != "install" && name != "update" && name != "remove-agent") return std::nullopt;
  if (id.empty()) return failed(name, name + " needs an agent id");
  std::optional<base::Status> ended;
  // Returns the failure to answer with, or nothing when the operation ended well.
  auto waitEnd = [&](std::string_view what) -> std::optional<JsonValue> {
    if (auto w = loop_.RunUntil([&] { return ended.has_value(); }, what, kLimit); !w) {
      return failed(name, w.error().Message());
    }
    if (!*ended) return failed(name, ended->error().Message());
    return std::nullopt;
  };
  if (name == "plan-install" || name == "install") {
    std::optional<agentcatalog::Plan> plan;
    app_.PlanAgentInstall(id, [&](base::Status err, agentcatalog::Plan p) {
      // Stored in the same callback as ended, so the plan is there once waitEnd succeeds.
      plan = std::move(p);
      ended = std::move(err);
    });
    if (auto bad = waitEnd("the plan")) return bad;
    if (name == "plan-install") return JsonValue{{"action", name}, {"ok", true}, {"plan", planJson(*plan)}};
    // Without this the plan's finished status would end the wait for the install at once.
    ended.reset();
    app_.InstallAgent(*plan, [&](base::Status st) { ended = std::move(st); });
    if (auto bad = waitEnd("the install")) return bad;
  } else if (name == "update") {
    app_.UpdateAgent(id, [&](base::Status st) { ended = std::move(st); });
    if (auto bad = waitEnd("the update")) return bad;
  } else {
    app_.RemoveAgent(id, [&](base::Status st) { ended = std::move(st); });
    if (auto bad = waitEnd("the removal")) return bad;
  }
  return JsonValue{{"action", name}, {"ok", true}, {"agents", agentsJson(app_.Agents())}, {"error", app_.AgentError()}};
}

}  // namespace tandrel::appdrive
