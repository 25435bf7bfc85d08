/*
 * Turns the stored "server-join" evidence of a project's steps into the server calls each step
 * made, with the code behind them. loadServerCalls drives it: readJoins parses one join per step,
 * requests that share a controller, action and operation are folded into one call, and the step's
 * attributions are then matched to each call. StepCalls carries the state between these stages, so
 * its counts must be set before add, and its calls must exist before addCode. The servers the
 * steps reached are ranked last, by the number of steps.
 */
#include "app/code/server_calls.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>

#include "app/code/core_project.h"
#include "app/code/graphql.h"
#include "app/root/project.h"
#include "base/format.h"
#include "base/json.h"
#include "base/json_codec.h"
#include "base/log.h"
#include "base/same_text.h"
#include "coreproto/reports.h"
#include "store/blobs.h"
#include "store/capture/attributions.h"
#include "store/capture/runs.h"

namespace tandrel::app {

namespace window {

// One record of a "rails-window" document; `written` may hold any values.
struct gql {
  std::string Op;
};
struct request {
  std::string RequestID;
  std::string Method;
  std::string Path;
  std::string Controller;
  std::string Action;
  int64_t Status = 0;
  double Ms = 0;
  // Kept as raw JSON so that a value of an unexpected type does not fail the whole document;
  // windowRequests picks out the strings.
  std::vector<base::RawJson> Written;
  std::vector<gql> GQL;
};
struct document {
  std::vector<request> Requests;
};
TANDREL_JSON_DECLARE(gql);
TANDREL_JSON_DECLARE(request);
TANDREL_JSON_DECLARE(document);
TANDREL_JSON_DEFINE(gql, (Op, "op"))
TANDREL_JSON_DEFINE(request, (RequestID, "request_id"), (Method, "method"), (Path, "path"),
                    (Controller, "controller"), (Action, "action"), (Status, "status"), (Ms, "ms"),
                    (Written, "written"), (GQL, "gql"))
TANDREL_JSON_DEFINE(document, (Requests, "requests"))

}  // namespace window

namespace {

template <class T>
void addOnce(std::vector<T>& list, const T& v) {
  if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
}

// A view and not a copy, so the bytes must outlive it.
std::string_view asText(const store::Bytes& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace

std::string CodeSpot::Where() const {
  std::string out;
  PutWhere(out);
  return out;
}

// Replaces what out held with the file's base name, plus the line when it is above zero:
// app/x/b.rb at 12 gives "b.rb:12". The name points into File, so out must be a different string.
void CodeSpot::PutWhere(std::string& out) const {
  std::string_view name = File;
  if (const void* slash = File.empty() ? nullptr : ::memrchr(File.data(), '/', File.size()))
    name.remove_prefix(size_t(static_cast<const char*>(slash) - File.data()) + 1);
  if (Line <= 0) {
    out.assign(name);
    return;
  }
  char line[24];
  auto r = std::to_chars(line, line + sizeof line, Line);
  const size_t digits = size_t(r.ptr - line);
  // For "b.rb:12" this is 4 + 1 + 2 = 7, the exact number of characters the callback writes.
  const size_t size = name.size() + 1 + digits;
  out.resize_and_overwrite(size, [&](char* at, size_t) {
    at = base::PutText(at, name);
    *at++ = ':';
    base::PutText(at, std::string_view(line, digits));
    return size;
  });
}

std::string ServerCall::Name() const {
  if (!Operation.empty()) return Operation;
  return Controller + "#" + Action;
}

base::Result<StepCalls> parseJoin(std::string_view bytes) {
  coreproto::JoinFile f;
  TRY_STATUS(base::FromJson(bytes, f));
  if (!f.Schema.empty() && f.Schema != kJoinSchema && f.Schema != "ostmere.join/1") {
    return base::Fail(base::Errorf("a join file of %s, not %s", f.Schema, kJoinSchema));
  }
  StepCalls sc;
  sc.Sent = f.Join.Sent;
  sc.SentWithID = f.Join.SentWithID;
  sc.Served = f.Join.Served;
  sc.ByID = f.Join.JoinedByID;
  sc.ByWindow = f.Join.WindowOnly;
  sc.Foreign = f.Join.Foreign;
  sc.Files = f.Join.CoverageFiles;
  sc.Lines = f.Join.CoverageLines;
  sc.Repo = f.Core.Repo;
  sc.Commit = f.Core.Commit;
  // This has to come after the assignments above, because add reads Foreign, ByID, ByWindow, Repo
  // and Commit to sort and stamp the calls.
  sc.add(f.Join.Requests);
  return sc;
}

// Splits the requests into the step's own and late ones. Foreign counts some of those with an ID
// but does not say which. With Foreign 2, ByID 1 and three requests with an ID, not all three can
// be foreign, so all go to Calls, Unsure becomes 2 and those with an ID are marked unsure. With
// Foreign 3 all three go to Late, and requests without an ID remain the step's own.
void StepCalls::add(const std::vector<JoinRequest>& reqs) {
  std::vector<const JoinRequest*> own, lateOnes;
  Unsure = 0;
  if (Foreign > 0) {
    std::vector<const JoinRequest*> withID, without;
    for (const JoinRequest& r : reqs) (r.RequestID.empty() ? without : withID).push_back(&r);
    int64_t w = static_cast<int64_t>(withID.size());
    int64_t n = static_cast<int64_t>(without.size());
    // Saturating, so counts near the limits cannot wrap.
    int64_t window = ByWindow > n ? ByWindow - n : 0;
    // Some request must be known to belong to the step: one joined by ID, or a window join beyond
    // those that the requests without an ID account for.
    bool tied = ByID > 0 || window > 0;
    if (w > Foreign && tied) {
      for (const JoinRequest& r : reqs) own.push_back(&r);
      Unsure = Foreign;
    } else {
      own = std::move(without);
      lateOnes = std::move(withID);
    }
  } else {
    for (const JoinRequest& r : reqs) own.push_back(&r);
  }
  for (const JoinRequest* r : own) addRequest(Calls, Unsure > 0 && !r->RequestID.empty(), *r);
  for (const JoinRequest* r : lateOnes) addRequest(Late, false, *r);
  // Counts requests, not calls: several requests may share one call, and one request may make
  // several.
  requests = static_cast<int64_t>(own.size());
  late = static_cast<int64_t>(lateOnes.size());
  for (auto* list : {&Calls, &Late}) {
    for (ServerCall& c : *list) {
      c.Repo = Repo;
      c.Commit = Commit;
    }
  }
}

// Adds the request to one call per operation, or to a single call keyed by controller and action
// when it has none. Operations Feed and Cart thus give two calls, each counting the request and
// its full time. Method and Path stay those of the first request that made the call.
void addRequest(std::vector<ServerCall>& calls, bool unsure, const JoinRequest& req) {
  static const std::vector<std::string> kNone{""};
  const std::vector<std::string>& ops = req.Operations.empty() ? kNone : req.Operations;
  for (const std::string& op : ops) {
    std::string key = req.Controller + "#" + req.Action;
    if (!op.empty()) key += " " + op;
    auto it = std::find_if(calls.begin(), calls.end(), [&](const ServerCall& c) { return c.Key == key; });
    if (it == calls.end()) {
      ServerCall c;
      c.Key = key;
      c.Operation = op;
      c.Controller = req.Controller;
      c.Action = req.Action;
      c.Method = req.Method;
      c.Path = req.Path;
      calls.push_back(std::move(c));
      it = calls.end() - 1;
    }
    it->Requests++;
    if (req.Status != 0) addOnce(it->Statuses, req.Status);
    it->Ms += req.MS;
    for (const std::string& w : req.Written) addOnce(it->Written, w);
    if (!req.RequestID.empty()) addOnce(it->RequestIDs, req.RequestID);
    if (unsure) it->Unsure = true;
  }
}

std::vector<JoinRequest> eventRequests(const std::vector<std::string>& events) {
  std::vector<JoinRequest> out;
  for (const std::string& e : events) {
    auto [ev, ok] = coreproto::ParseServerEvent(e);
    if (!ok) continue;
    JoinRequest r;
    r.Method = ev.Method;
    r.Controller = ev.Controller;
    r.Action = ev.Action;
    r.Status = ev.Status;
    r.RequestID = ev.RequestID;
    r.Operations = ev.Operations;
    out.push_back(std::move(r));
  }
  return out;
}

void StepCalls::addAsserted(const store::StepView& step) {
  // Asserted events stand in only when the join counted served requests but listed none, so they
  // never mix with listed ones.
  if (!Calls.empty() || !Late.empty() || Served <= 0 || !step.Action) return;
  add(eventRequests(step.Action->AssertedEvents));
  Asserted = requests;
}

void StepCalls::addCode(const std::vector<model::Attribution>& attributions, const gqlDocuments* docs) {
  for (auto* list : {&Calls, &Late}) {
    for (ServerCall& c : *list) {
      if (docs) {
        if (auto it = docs->ops.find(c.Operation); it != docs->ops.end()) c.Kind = it->second.Kind;
      }
      c.Code = codeFor(attributions, docs, c);
    }
  }
}

// A document that cannot be decoded gives an empty list and no error, and records without both a
// controller and an action are dropped.
std::vector<JoinRequest> windowRequests(std::string_view bytes) {
  window::document doc;
  if (!base::FromJson(bytes, doc)) return {};
  std::vector<JoinRequest> out;
  for (const window::request& w : doc.Requests) {
    if (w.Controller.empty() || w.Action.empty()) continue;
    JoinRequest r;
    r.RequestID = w.RequestID;
    r.Method = w.Method;
    r.Path = w.Path;
    r.Controller = w.Controller;
    r.Action = w.Action;
    r.Status = w.Status;
    r.MS = w.Ms;
    for (const window::gql& g : w.GQL) {
      if (!g.Op.empty()) addOnce(r.Operations, g.Op);
    }
    for (const base::RawJson& v : w.Written) {
      // Only JSON strings are kept: of ["users", 3, null] just users remains.
      if (!v.text.starts_with('"')) continue;
      if (auto text = base::ParseJson<std::string>(v.text)) r.Written.push_back(std::move(*text));
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<std::string> serversOf(const std::map<std::string, int64_t>& counts) {
  std::vector<std::pair<std::string, int64_t>> list(counts.begin(), counts.end());
  // The map yields names in order and the stable sort keeps that order among equals, so a:1, b:3,
  // c:1 becomes b, a, c on every run.
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> out;
  out.reserve(list.size());
  for (auto& [repo, n] : list) out.push_back(repo);
  return out;
}

base::Result<ServerCalls> readJoins(const base::Context& ctx, Project& p) {
  ServerCalls out;
  store::Store& st = *p.Store();
  store::EvidenceFilter filter;
  filter.Kind = "server-join";
  for (const model::Evidence& ev : TRY(store::ListEvidence(ctx, st, filter))) {
    // The first join that reads and parses wins. One that fails is logged and not stored, so a
    // later one for the same step can still take its place.
    if (ev.StepID.empty() || ev.Blob.empty() || out.steps.contains(ev.StepID)) continue;
    auto bytes = store::ReadBlob(ctx, st, ev.Blob);
    if (!bytes) {
      base::Log("app", "join of %s: %v", ev.StepID, bytes.error());
      continue;
    }
    auto calls = parseJoin(asText(*bytes));
    if (!calls) {
      base::Log("app", "join of %s: %v", ev.StepID, calls.error());
      continue;
    }
    out.steps.emplace(ev.StepID, std::move(*calls));
  }
  return out;
}

base::Result<ServerCalls> loadServerCalls(const base::Context& ctx, Project& p, const store::ProjectView& view) {
  ServerCalls out = TRY(readJoins(ctx, p));
  if (out.steps.empty()) return out;

  // The keys and pointers refer into view, which must stay unchanged while these maps are in use.
  std::unordered_map<std::string_view, const store::StepView*> steps;
  auto index = [&](const store::Walk& w) {
    for (const store::StepView& s : w.Steps) steps.emplace(s.ID, &s);
  };
  for (const store::JourneyView& j : view.Journeys) {
    for (const store::Walk& w : j.Walks) index(w);
  }
  for (const store::Walk& w : view.Unassigned) index(w);
  std::unordered_map<std::string_view, const model::Run*> runs;
  for (const model::Run& r : view.Runs) runs.emplace(r.ID, &r);

  // Each commit's documents are asked for once per load: a commit git can't
  // list is never cached, and would otherwise run git again for every step.
  std::unordered_map<std::string, std::shared_ptr<const gqlDocuments>> docs;
  std::map<std::string, int64_t> counts;
  store::AttributionFilter server;
  server.Tiers = {"server"};
  for (auto& [id, sc] : out.steps) {
    if (!sc.Repo.empty()) counts[sc.Repo]++;
    auto it = steps.find(id);
    // This goes before addCode, which can attach code only to calls that are already there.
    if (it != steps.end()) sc.addAsserted(*it->second);
    auto attributions = TRY(store::StepAttributions(ctx, *p.Store(), id, server));
    // A step that is not in the view has no run to take a commit from, so its calls are matched
    // without documents.
    if (it == steps.end()) {
      sc.addCode(attributions, nullptr);
      continue;
    }
    auto run = runs.find(it->second->RunID);
    std::string commit = run == runs.end() ? "" : run->second->Commit;
    auto [at, fresh] = docs.try_emplace(commit);
    if (fresh) at->second = graphqlOperations(ctx, p, commit);
    sc.addCode(attributions, at->second.get());
  }
  out.servers = serversOf(counts);
  for (const std::string& server : out.servers) out.cores[server] = coreProject(ctx, p, server);
  if (!out.servers.empty()) {
    // The list is sorted by step count, so its front is the server that most steps reached.
    out.server = out.servers.front();
    out.core = out.cores[out.server];
  }
  return out;
}

}  // namespace tandrel::app
