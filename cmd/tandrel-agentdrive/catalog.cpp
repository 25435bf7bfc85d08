/*
 * Runs one agent catalog operation per call and prints its outcome as JSON lines on standard
 * output, with errors going to standard error. RunCatalog sorts the arguments into an options
 * value and hands it to the function for the subcommand, which checks its own words, calls the
 * catalog library and returns the exit status: 0 for success, 1 for a failed operation, 2 for
 * wrong usage. Nothing is kept in memory between calls, so each operation reads the catalog or
 * feed anew.
 */
#include "catalog.h"

#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

#include "agentcatalog/catalog.h"
#include "agentcatalog/install.h"
#include "agentcatalog/offers.h"
#include "agentcatalog/own.h"
#include "agentcatalog/read.h"
#include "agentcatalog/registry.h"
#include "base/context.h"

namespace tandrel::agentcatalog::agentdrive {

namespace {

using json = nlohmann::ordered_json;

struct options {
  std::string command;
  // The arguments that are neither a flag nor a flag's value, in order.
  std::vector<std::string> words;
  // Read by fetch and install, which hand it to the HTTP client; the other subcommands accept and
  // ignore it.
  std::string ca;
  // Read by offers, plan and install; --platform replaces the default.
  std::string platform = std::string(kPlatformKey);
};

int usage(const std::string& why) {
  std::cerr << "tandrel-agentdrive: " << why << "\n" << kCatalogUsage;
  return 2;
}

int failed(const options& o, const base::Error& err) {
  std::cerr << "tandrel-agentdrive " << o.command << ": " << err.Message() << "\n";
  return 1;
}

// Flushed per line so that install's progress can be followed while it runs.
void print(const json& j) { std::cout << j.dump() << "\n" << std::flush; }

// Update, executable and reason appear only when the agent has them, so a reader must allow for
// missing keys.
json agentJSON(const Agent& a) {
  json j{{"id", a.ID}, {"name", a.Name}, {"version", a.Version},
         {"source", a.Source == kOwnSource ? "own" : "zed"}};
  if (!a.Update.empty()) j["update"] = a.Update;
  if (a.Executable) {
    j["executable"] = {{"folder", a.Executable->Folder}, {"cmd", a.Executable->Cmd},
                       {"sha256", a.Executable->SHA256}};
  }
  j["argv"] = a.Argv;
  // Set to an object first, so an agent without variables gives {} and not a missing key; options
  // below does the same.
  j["env"] = json::object();
  for (const auto& [k, v] : a.Env) j["env"][k] = v;
  j["options"] = json::object();
  for (const auto& [k, v] : a.Options) {
    if (const auto* s = std::get_if<std::string>(&v)) {
      j["options"][k] = *s;
    } else {
      // Throws std::bad_variant_access if the option holds anything but a string or a bool.
      j["options"][k] = std::get<bool>(v);
    }
  }
  if (!a.Reason.empty()) j["reason"] = a.Reason;
  return j;
}

json planJSON(const Plan& p) {
  return {{"id", p.ID},           {"name", p.Name},       {"version", p.Version},
          {"kind", p.Kind},       {"authors", p.Authors}, {"repository", p.Repository},
          {"license", p.License}, {"argv", p.Argv},       {"url", p.URL},
          {"checksum", p.Checksum}, {"folder", p.Folder}};
}

// Refused entries are listed beside the agents and don't change the exit status, which is 0 either
// way.
int catalog(const options&) {
  const Catalog c = Read();
  json out{{"agents", json::array()}, {"refused", json::array()}};
  for (const Agent& a : c.Agents) out["agents"].push_back(agentJSON(a));
  for (const Refusal& r : c.Refused) out["refused"].push_back({{"name", r.Name}, {"reason", r.Reason}});
  print(out);
  return 0;
}

int fetchFeed(const options& o) {
  if (o.words.size() != 1) return usage("fetch takes one URL");
  if (auto st = fetch(base::Background(), httpget::Client{o.ca}, o.words[0], std::chrono::seconds(30)); !st) {
    return failed(o, st.error());
  }
  // Staleness is asked after the fetch, so it describes the feed as it stands now.
  print({{"fetched", o.words[0]}, {"stale", FeedStale()}});
  return 0;
}

int offers(const options& o) {
  // Works from what ReadFeed returns and makes no fetch call of its own; plan and install do the
  // same.
  auto got = Offers(ReadFeed(), {}, o.platform);
  if (!got) return failed(o, got.error());
  json out = json::array();
  for (const Offer& f : *got) {
    out.push_back({{"id", f.ID}, {"name", f.Name}, {"version", f.Version}, {"description", f.Description},
                   {"how", f.How}, {"reason", f.Reason}});
  }
  print(out);
  return 0;
}

int plan(const options& o) {
  if (o.words.size() != 1) return usage("plan takes one agent id");
  auto got = PlanInstall(ReadFeed(), o.words[0], {}, o.platform);
  if (!got) return failed(o, got.error());
  print(planJSON(*got));
  return 0;
}

int install(const options& o) {
  if (o.words.size() != 1) return usage("install takes one agent id");
  // Plans again from the id with the same inputs as plan, so a plan printed earlier is not what
  // gets installed if the feed has changed since.
  auto planned = PlanInstall(ReadFeed(), o.words[0], {}, o.platform);
  if (!planned) return failed(o, planned.error());
  // Adds one JSON line per call ahead of the final "installed" line, so the output of install is
  // several JSON values, not one.
  auto progress = [](int64_t done, int64_t total) { print({{"done", done}, {"total", total}}); };
  if (auto st = Install(base::Background(), httpget::Client{o.ca}, progress, *planned); !st) {
    return failed(o, st.error());
  }
  print({{"installed", planned->ID}, {"version", planned->Version}});
  return 0;
}

int verify(const options& o) {
  if (o.words.size() != 1) return usage("verify takes one agent id");
  const auto [agent, found] = Read().Find(o.words[0]);
  if (!found) return failed(o, base::Error("no agent " + o.words[0] + " in the catalog"));
  if (auto st = agent.Verify(); !st) return failed(o, st.error());
  print({{"verified", agent.ID}});
  return 0;
}

int remove(const options& o) {
  if (o.words.size() != 1) return usage("remove takes one agent id");
  if (auto st = Remove(o.words[0]); !st) return failed(o, st.error());
  print({{"removed", o.words[0]}});
  return 0;
}

}  // namespace

// Flags may stand before or after the words: "plan --platform K foo" leaves "foo" as the only
// word. With no arguments the command is empty and ends at the unknown subcommand message.
int RunCatalog(const std::vector<std::string>& args) {
  options o;
  o.command = args.empty() ? "" : args[0];
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--ca" || args[i] == "--platform") {
      // The next argument is taken as the value whatever it looks like, even another flag; a
      // repeated flag keeps its last value.
      if (i + 1 >= args.size()) return usage(args[i] + " needs a value");
      (args[i] == "--ca" ? o.ca : o.platform) = args[i + 1];
      ++i;
    } else {
      o.words.push_back(args[i]);
    }
  }
  if (o.command == "catalog") return o.words.empty() ? catalog(o) : usage("catalog takes no arguments");
  if (o.command == "fetch") return fetchFeed(o);
  if (o.command == "offers") return o.words.empty() ? offers(o) : usage("offers takes no arguments");
  if (o.command == "plan") return plan(o);
  if (o.command == "install") return install(o);
  if (o.command == "verify") return verify(o);
  if (o.command == "remove") return remove(o);
  return usage("unknown subcommand " + o.command);
}

}  // namespace tandrel::agentcatalog::agentdrive
