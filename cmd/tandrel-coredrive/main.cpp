// tandrel-coredrive: drives the core host's manifest, discovery, detection,
// consent, hashing and trust code from the command line, printing JSON, for
// end-to-end tests and developers. Built with everything, never installed,
// never called by tandrel.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/json_codec.h"
#include "jobs.h"
#include "session.h"
#include "coreproc/discovery.h"
#include "coreproc/grant_request.h"
#include "coreproc/manifest.h"
#include "coreproc/tree_hash.h"
#include "coreproc/trust_store.h"

// The output records, outside an anonymous namespace: their readers, which
// nothing here calls, must not count as unused.
namespace tandrel::coreproc::coredrive {

constexpr std::string_view kUsage =
    "usage: tandrel-coredrive COMMAND\n"
    "  manifest DIR                          the manifest and its problems\n"
    "  disclose DIR                          the consent lines\n"
    "  discover [--resources DIR] [--data DIR]\n"
    "  detect PROJECT CORE_DIR...            each core's detect rules on the project\n"
    "  hash DIR                              the core tree hash\n"
    "  key                                   the key of the request on standard input\n"
    "  trust check | allow [--by WHO] | prune [--dry-run]\n";
constexpr std::string_view kUsageJobs = corejob::coredrive::kJobsUsage;
constexpr std::string_view kUsageSession = corehost::coredrive::kSessionUsage;

struct ManifestOut {
  std::optional<coreproc::Manifest> Manifest;
  std::vector<Problem> Problems;
};
TANDREL_JSON_DEFINE(ManifestOut, (Manifest, "manifest"), (Problems, "problems", kEmptyAsArray))

struct CoreOut {
  std::string Dir;
  std::string Origin;
  coreproc::Manifest Manifest;
};
TANDREL_JSON_DEFINE(CoreOut, (Dir, "dir"), (Origin, "origin"), (Manifest, "manifest"))

struct DiscoverOut {
  std::vector<CoreOut> Cores;
  std::vector<DiscoveryProblem> Problems;
};
TANDREL_JSON_DEFINE(DiscoverOut, (Cores, "cores", kEmptyAsArray), (Problems, "problems", kEmptyAsArray))

struct DetectionOut {
  std::string CoreID;
  DetectResult Result;
};
TANDREL_JSON_DEFINE(DetectionOut, (CoreID, "coreId"), (Result, "result"))

struct DetectOut {
  std::vector<DetectionOut> Detections;
  std::vector<DiscoveryProblem> Problems;
};
TANDREL_JSON_DEFINE(DetectOut, (Detections, "detections", kEmptyAsArray), (Problems, "problems", kEmptyAsArray))

struct HashOut {
  std::string SHA256;
};
TANDREL_JSON_DEFINE(HashOut, (SHA256, "sha256"))

struct KeyOut {
  std::string Key;
  std::string KeyText;
};
TANDREL_JSON_DEFINE(KeyOut, (Key, "key"), (KeyText, "keyText"))

struct CheckOut {
  bool Granted = false;
  std::optional<coreproc::Grant> Grant;
};
TANDREL_JSON_DEFINE(CheckOut, (Granted, "granted"), (Grant, "grant"))

namespace {

int fail(std::string_view message) {
  std::fprintf(stderr, "tandrel-coredrive: %.*s\n", static_cast<int>(message.size()), message.data());
  return 1;
}

int usage() {
  std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
  std::fwrite(kUsageJobs.data(), 1, kUsageJobs.size(), stderr);
  std::fwrite(kUsageSession.data(), 1, kUsageSession.size(), stderr);
  return 2;
}

template <class T>
int print(const T& v) {
  base::Result<std::string> json = base::ToJsonIndent(v, "", "  ");
  if (!json) return fail(json.error().Message());
  std::printf("%s\n", json->c_str());
  return 0;
}

base::Result<Request> readRequest() {
  std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  Request r;
  TRY_STATUS(base::FromJson(text, r));
  return r;
}

// "--name VALUE" pairs among args; false on anything else.
bool options(const std::vector<std::string>& args, size_t from,
             std::vector<std::pair<std::string, std::string*>> valued, std::vector<std::pair<std::string, bool*>> flags) {
  for (size_t i = from; i < args.size(); ++i) {
    bool taken = false;
    for (auto& [name, out] : valued) {
      if (args[i] == name && i + 1 < args.size()) {
        *out = args[++i];
        taken = true;
      }
    }
    for (auto& [name, out] : flags) {
      if (args[i] == name) *out = taken = true;
    }
    if (!taken) return false;
  }
  return true;
}

int run(const std::vector<std::string>& args) {
  if (args.empty()) return usage();
  if (const int rc = corejob::coredrive::runJobs(args); rc >= 0) return rc;
  if (const int rc = corehost::coredrive::runSession(args); rc >= 0) return rc;
  const std::string& cmd = args[0];
  if (cmd == "manifest" && args.size() == 2) {
    ManifestRead r = LoadManifest(args[1]);
    return print(ManifestOut{std::move(r.manifest), std::move(r.problems)});
  }
  if (cmd == "disclose" && args.size() == 2) {
    ManifestRead r = LoadManifest(args[1]);
    if (!r.manifest || HasError(r.problems)) {
      for (const Problem& p : r.problems) std::fprintf(stderr, "%s\n", p.String().c_str());
      return 1;
    }
    for (const std::string& line : r.manifest->Disclosure()) std::printf("%s\n", line.c_str());
    return 0;
  }
  if (cmd == "discover") {
    std::string resources, data;
    if (!options(args, 1, {{"--resources", &resources}, {"--data", &data}}, {})) return usage();
    Discovery d = Discover(resources, data);
    DiscoverOut out;
    for (const Core& c : d.Cores) out.Cores.push_back({c.Dir, c.Origin, *c.Manifest});
    out.Problems = std::move(d.Problems);
    return print(out);
  }
  if (cmd == "detect" && args.size() >= 3) {
    DetectOut out;
    std::vector<Core> cores;
    for (size_t i = 2; i < args.size(); ++i) {
      CoreLoad load = LoadCore(args[i], "installed");
      if (load.core) {
        cores.push_back(std::move(*load.core));
      } else {
        out.Problems.push_back({args[i], std::move(load.problems)});
      }
    }
    for (Detection& d : DetectCores(base::Background(), cores, args[1])) {
      out.Detections.push_back({d.CoreID, std::move(d.Result)});
    }
    return print(out);
  }
  if (cmd == "hash" && args.size() == 2) {
    base::Result<std::string> h = hashCoreContext(base::Background(), args[1]);
    if (!h) return fail(h.error().Message());
    return print(HashOut{*h});
  }
  if (cmd == "key" && args.size() == 1) {
    base::Result<Request> r = readRequest();
    if (!r) return fail(r.error().Message());
    return print(KeyOut{r->Key(), r->keyText()});
  }
  if (cmd == "trust" && args.size() >= 2) {
    TrustStore store = DefaultTrustStore();
    const std::string& sub = args[1];
    if (sub == "check" && args.size() == 2) {
      base::Result<Request> r = readRequest();
      if (!r) return fail(r.error().Message());
      base::Result<CheckResult> c = store.Check(*r);
      if (!c) return fail(c.error().Message());
      CheckOut out{c->granted, std::nullopt};
      if (c->granted) out.Grant = c->grant;
      return print(out);
    }
    if (sub == "allow") {
      std::string by;
      if (!options(args, 2, {{"--by", &by}}, {})) return usage();
      base::Result<Request> r = readRequest();
      if (!r) return fail(r.error().Message());
      base::Result<Grant> g = store.Allow(*r, by);
      if (!g) return fail(g.error().Message());
      return print(*g);
    }
    if (sub == "prune") {
      bool dry = false;
      if (!options(args, 2, {}, {{"--dry-run", &dry}})) return usage();
      base::Result<GrantsPruned> p = store.Prune(dry);
      if (!p) return fail(p.error().Message());
      return print(*p);
    }
  }
  return usage();
}

}  // namespace
}  // namespace tandrel::coreproc::coredrive

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return tandrel::coreproc::coredrive::run(args);
}
