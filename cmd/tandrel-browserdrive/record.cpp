// tandrel-browserdrive record [--project REPO] [--store] [--browser PATH]
//   --base-url URL STEPS.json
// Records one session in headless Chromium over a list of journeys, each a
// journey declaration with its "steps" (step requests). Prints one step
// result per line, then the finish result. With --store the run lands live
// in the project's store.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/json_codec.h"
#include "project/project.h"
#include "project/stores.h"
#include "recorder/session.h"
#include "store/store.h"

namespace tandrel::browserdrive {

namespace {

int failed(std::string_view message) {
  std::fprintf(stderr, "tandrel-browserdrive: %.*s\n", static_cast<int>(message.size()), message.data());
  return 1;
}

void print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

struct Journey {
  recorder::JourneyInput input;
  std::vector<recorder::StepInput> steps;
};

base::Result<std::vector<Journey>> readJourneys(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return base::Fail(base::Errorf("open %s: %s", path, std::strerror(errno)));
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_array()) return base::Fail(base::Errorf("%s must hold a list of journeys", path));
  std::vector<Journey> out;
  for (nlohmann::json& j : doc) {
    if (!j.is_object()) return base::Fail(base::Errorf("%s: a journey must be an object", path));
    Journey journey;
    nlohmann::json steps = j.value("steps", nlohmann::json::array());
    j.erase("steps");
    if (auto st = base::FromJson(j.dump(), journey.input); !st) {
      return base::Fail(base::Errorf("%s: journey: %w", path, st.error()));
    }
    for (const nlohmann::json& s : steps) {
      recorder::StepInput in;
      if (auto st = base::FromJson(s.dump(), in); !st) return base::Fail(base::Errorf("%s: step: %w", path, st.error()));
      journey.steps.push_back(std::move(in));
    }
    out.push_back(std::move(journey));
  }
  return out;
}

}  // namespace

int runRecord(const std::vector<std::string>& args) {
  recorder::SessionConfig cfg;
  bool with_store = false;
  std::string steps_path;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool has_value = i + 1 < args.size();
    if (a == "--project" && has_value) {
      cfg.RepoRoot = args[++i];
    } else if (a == "--store") {
      with_store = true;
    } else if (a == "--base-url" && has_value) {
      cfg.BaseURL = args[++i];
    } else if (a == "--browser" && has_value) {
      cfg.BrowserPath = args[++i];
    } else if (a == "--cache" && has_value) {
      cfg.CacheDir = args[++i];
    } else if (steps_path.empty() && !a.starts_with("--")) {
      steps_path = a;
    } else {
      return failed(base::Sprintf("record: unknown argument %q", a));
    }
  }
  if (steps_path.empty() || cfg.BaseURL.empty()) {
    return failed("record wants [--project REPO] [--store] --base-url URL STEPS.json");
  }
  auto journeys = readJourneys(steps_path);
  if (!journeys) return failed(journeys.error().Message());

  const base::Context ctx = base::Background();
  std::unique_ptr<project::Stores> stores;
  if (with_store) {
    auto proj = project::ResolveProject(ctx, cfg.RepoRoot);
    if (!proj) return failed(proj.error().Message());
    stores = std::make_unique<project::Stores>(*proj, std::chrono::seconds(30), nullptr, true);
    auto st = stores->Get(ctx);
    if (!st) return failed(st.error().Message());
    proj->Ensure(ctx, **st);
    cfg.Store = *st;
  }
  auto started = recorder::StartSession(ctx, cfg);
  if (!started) return failed(started.error().Message());
  recorder::Session& session = **started;
  for (const Journey& j : *journeys) {
    if (auto id = session.StartJourney(j.input); !id) {
      (void)session.Finish(ctx, "aborted", id.error().Message());
      return failed(id.error().Message());
    }
    for (const recorder::StepInput& in : j.steps) {
      auto r = session.Step(ctx, in);
      if (!r) {
        (void)session.Finish(ctx, "aborted", r.error().Message());
        return failed(r.error().Message());
      }
      print(base::ToJson(*r).value_or("{}"));
    }
  }
  recorder::FinishOutcome fin = session.Finish(ctx, "", "");
  print(base::ToJson(fin.Result).value_or("{}"));
  int status = fin.Err ? 0 : failed(fin.Err.error().Message());
  if (stores) {
    if (auto st = stores->Close(); !st) status = failed(st.error().Message());
  }
  return status;
}

}  // namespace tandrel::browserdrive
