#include "session.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/json_codec.h"
#include "corehost/host.h"
#include "coreproc/trust_store.h"

namespace tandrel::corehost::coredrive {
namespace {

using nlohmann::json;

// The secrets given on the command line; any other name is declined.
class flagSecrets : public Secrets {
 public:
  explicit flagSecrets(std::map<std::string, std::string> values) : values_(std::move(values)) {}
  base::Result<std::string> Secret(const base::Context&, const SecretRequest& req) override {
    auto it = values_.find(req.Name);
    if (it == values_.end()) return base::Fail(ErrSecretDenied);
    return it->second;
  }

 private:
  std::map<std::string, std::string> values_;
};

// "250ms", "2s" or plain milliseconds; false when it is none of these.
bool parseDuration(const std::string& text, Duration* out) {
  size_t used = 0;
  long long n = 0;
  try {
    n = std::stoll(text, &used);
  } catch (...) {
    return false;
  }
  std::string unit = text.substr(used);
  if (unit.empty() || unit == "ms") {
    *out = Duration(n);
  } else if (unit == "s") {
    *out = Duration(n * 1000);
  } else {
    return false;
  }
  return n >= 0;
}

json parsed(const std::string& text) {
  json j = json::parse(text, nullptr, false);
  return j.is_discarded() ? json(text) : j;
}

template <class T>
json asJson(const T& v) {
  base::Result<std::string> text = base::ToJson(v);
  return text ? parsed(*text) : json(nullptr);
}

void emit(const json& line) {
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
}

json failure(std::string action, const base::Error& err) {
  json out = {{"action", std::move(action)}, {"error", err.Message()}};
  if (const coreproc::NotTrustedError* nt = base::As<coreproc::NotTrustedError>(err)) {
    out["notTrusted"] = asJson(nt->request);
  }
  return out;
}

int usage() {
  std::fprintf(stderr, "usage: tandrel-coredrive\n%s", std::string(kSessionUsage).c_str());
  return 2;
}

}  // namespace

int runSession(const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "session") return -1;
  std::string core_dir, origin = "installed", root, workdir;
  std::map<std::string, std::string> secrets;
  Options opts;
  size_t i = 1;
  for (; i < args.size() && args[i] != "--"; ++i) {
    const std::string& a = args[i];
    if (i + 1 >= args.size()) return usage();
    const std::string& v = args[++i];
    Duration d{};
    if (a == "--core") {
      core_dir = v;
    } else if (a == "--origin" && (v == "bundled" || v == "installed")) {
      origin = v;
    } else if (a == "--project") {
      root = v;
    } else if (a == "--workdir") {
      workdir = v;
    } else if (a == "--secret" && v.find('=') != std::string::npos) {
      secrets[v.substr(0, v.find('='))] = v.substr(v.find('=') + 1);
    } else if (a == "--init-timeout" && parseDuration(v, &d)) {
      opts.InitTimeout = d;
    } else if (a == "--backoff" && parseDuration(v, &d)) {
      opts.Backoff.Initial = d;
    } else if (a == "--cancel-wait" && parseDuration(v, &d)) {
      opts.CancelWait = d;
    } else if (a == "--shutdown-wait" && parseDuration(v, &d)) {
      opts.ShutdownWait = d;
    } else {
      return usage();
    }
  }
  if (core_dir.empty() || root.empty()) return usage();
  std::vector<std::vector<std::string>> actions;
  for (; i < args.size(); ++i) {
    if (args[i] == "--") {
      actions.emplace_back();
    } else if (!actions.empty()) {
      actions.back().push_back(args[i]);
    }
  }

  coreproc::CoreLoad load = coreproc::LoadCore(core_dir, origin);
  if (!load.core) {
    json problems = json::array();
    for (const auto& p : load.problems) problems.push_back(asJson(p));
    emit({{"action", "load"}, {"error", "the core folder holds no usable core"}, {"problems", problems}});
    return 1;
  }
  auto store = std::make_shared<coreproc::TrustStore>(coreproc::DefaultTrustStore());
  opts.Trust = store;
  if (!secrets.empty()) opts.Host.Secrets = std::make_shared<flagSecrets>(secrets);

  int rc = 0;
  Supervisor sup(opts);
  base::Result<std::shared_ptr<Session>> got = sup.Session(*load.core, Project{root, workdir, nullptr, std::nullopt});
  if (!got) {
    emit(failure("session", got.error()));
    return 1;
  }
  std::shared_ptr<Session> s = *got;
  const base::Context ctx = base::Background();
  for (const std::vector<std::string>& act : actions) {
    const std::string name = act.empty() ? "" : act[0];
    if (name == "grant" && act.size() == 2) {
      base::Result<std::vector<coreproc::Request>> needed = s->TrustNeeded(act[1], {});
      if (!needed) {
        emit(failure(name, needed.error()));
        rc = 1;
        continue;
      }
      json gates = json::array();
      for (const coreproc::Request& r : *needed) {
        base::Result<coreproc::Grant> g = store->Allow(r, "person:coredrive");
        if (!g) {
          emit(failure(name, g.error()));
          rc = 1;
          break;
        }
        gates.push_back(r.Gate);
      }
      emit({{"action", name}, {"verb", act[1]}, {"granted", gates}});
    } else if (name == "caps" && act.size() == 1) {
      base::Result<Capabilities> caps = s->Capabilities(ctx);
      if (!caps) {
        emit(failure(name, caps.error()));
        rc = 1;
        continue;
      }
      emit({{"action", name}, {"capabilities", std::vector<std::string>(caps->names.begin(), caps->names.end())}});
    } else if (name == "info" && act.size() == 1) {
      base::Result<coreproto::InitializeResult> info = s->Info(ctx);
      if (!info) {
        emit(failure(name, info.error()));
        rc = 1;
        continue;
      }
      emit({{"action", name}, {"info", asJson(*info)}});
    } else if (name == "call" && act.size() == 3) {
      base::Result<base::RawJson> answer = s->Call(ctx, act[1], base::RawJson{act[2]});
      if (!answer) {
        emit(failure(name, answer.error()));
        rc = 1;
        continue;
      }
      emit({{"action", name},
            {"verb", act[1]},
            {"result", answer->text.empty() ? json(nullptr) : parsed(answer->text)}});
    } else if (name == "job" && (act.size() == 3 || (act.size() == 5 && act[3] == "--cancel-after"))) {
      coreproto::JobParams params;
      if (base::Status st = base::FromJson(act[2], params); !st) {
        emit(failure(name, st.error()));
        rc = 1;
        continue;
      }
      Duration cancel_after{-1};
      if (act.size() == 5 && !parseDuration(act[4], &cancel_after)) return usage();
      std::mutex out_mu;
      auto job = s->StartJob(ctx, act[1], params, [&](const corejob::Event& ev) {
        json e = {{"kind", ev.Kind}, {"jobId", ev.JobID}};
        if (ev.Record) e["record"] = true;
        std::lock_guard lock(out_mu);
        emit({{"action", name}, {"event", e}});
      });
      if (!job) {
        emit(failure(name, job.error()));
        rc = 1;
        continue;
      }
      if (cancel_after.count() >= 0 && !(*job)->Done().WaitFor(cancel_after)) (void)s->Cancel(ctx, *job);
      base::Result<corejob::JobOutcome> outcome = (*job)->Wait(ctx);
      std::lock_guard lock(out_mu);
      if (!outcome) {
        emit(failure(name, outcome.error()));
        rc = 1;
        continue;
      }
      emit({{"action", name}, {"outcome", asJson(*outcome)}});
    } else if (name == "status" && act.size() == 1) {
      emit({{"action", name}, {"status", asJson(s->Status())}});
    } else if (name == "sleep" && act.size() == 2) {
      Duration d{};
      if (!parseDuration(act[1], &d)) return usage();
      std::this_thread::sleep_for(d);
      emit({{"action", name}});
    } else if (name == "shutdown" && act.size() == 1) {
      emit({{"action", name}, {"reports", asJson(sup.Shutdown(ctx))}});
    } else {
      emit({{"action", name}, {"error", "tandrel-coredrive: unknown or misused action"}});
      return 2;
    }
  }
  (void)sup.Shutdown(ctx);
  return rc;
}

}  // namespace tandrel::corehost::coredrive
