// Server effects: request windows and join files read into one set of totals.
#include "behavior/effects.h"

#include <algorithm>
#include <utility>

#include "base/json_codec.h"
#include "behavior/keys.h"
#include "store/blobs.h"
#include "store/capture/behaviour.h"

namespace tandrel::behavior {

// The documents' shapes; outside the anonymous namespace, as the codec
// defines their writers too.
namespace serverdocs {
struct gqlOp {
  std::string op;
};
struct windowEvent {
  std::string e;
  std::string job;
  std::string mailer;
};
// One request of a window. The members carry defaults, so a request that leaves some out still
// decodes, and the totals treat an empty text or a zero status as not given.
struct effectWindowRequest {
  std::string method;
  std::string path;
  std::string controller;
  std::string action;
  int64_t status = 0;
  std::string redirect_to;
  // Kept as raw JSON because the entries may be of mixed types. Declared as strings, a single
  // number among them would make the whole document fail to decode and lose its other requests.
  std::vector<base::RawJson> written;
  std::map<std::string, int64_t> sql;
  std::vector<gqlOp> gql;
  std::vector<windowEvent> events;
};
struct window {
  std::vector<effectWindowRequest> requests;
};
// A join file's request differs from a window's: the operation names come as plain texts and the
// written tables as strings, so neither needs the unpacking done for windows.
struct joinRequest {
  std::string method;
  std::string path;
  std::string controller;
  std::string action;
  int64_t status = 0;
  std::vector<std::string> operations;
  std::vector<std::string> written;
};
struct joinBody {
  std::vector<joinRequest> requests;
};
// The requests sit one level down, under "join"; other members of the file, such as a schema name,
// are not read.
struct joinFile {
  joinBody join;
};
TANDREL_JSON_DEFINE(gqlOp, (op, "op"))
TANDREL_JSON_DEFINE(windowEvent, (e, "e"), (job, "job"), (mailer, "mailer"))
TANDREL_JSON_DEFINE(effectWindowRequest, (method, "method"), (path, "path"), (controller, "controller"),
                    (action, "action"), (status, "status"), (redirect_to, "redirect_to"),
                    (written, "written"), (sql, "sql"), (gql, "gql"), (events, "events"))
TANDREL_JSON_DEFINE(window, (requests, "requests"))
TANDREL_JSON_DEFINE(joinRequest, (method, "method"), (path, "path"), (controller, "controller"),
                    (action, "action"), (status, "status"), (operations, "operations"),
                    (written, "written"))
TANDREL_JSON_DEFINE(joinBody, (requests, "requests"))
TANDREL_JSON_DEFINE(joinFile, (join, "join"))
}  // namespace serverdocs

namespace {

// An empty set becomes an absent list, which keeps "nothing seen" apart from a list with entries.
// The set's own order makes the result ascending.
std::optional<std::vector<std::string>> sortedKeys(const std::set<std::string>& set) {
  if (set.empty()) return std::nullopt;
  return std::vector<std::string>(set.begin(), set.end());
}

// Appends a value unless the list has it, keeping the order of first meeting. The search is
// linear; finish() sorts the endpoint lists later.
template <class T>
void addOnce(std::vector<T>& list, const T& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace

void effectsAcc::addEndpoint(const std::string& method, const std::string& path,
                             const std::string& controller, const std::string& action,
                             int64_t status, const std::vector<std::string>& operations) {
  // A request with neither controller nor path can't be named, so it makes no endpoint. One of the
  // two is enough.
  if (controller.empty() && path.empty()) return;
  // The map holds places in endpoints_, and the current size is the place a new entry will take.
  // For a known key try_emplace changes nothing and returns the old place. The path is not part of
  // the key: GET /orders/17 and GET /orders/18 of one controller and action count as one endpoint.
  auto [it, fresh] = endpoint_at_.try_emplace(key{method, controller, action}, endpoints_.size());
  if (fresh)
    endpoints_.push_back(EndpointEffect{method, maskPathIDs(path), controller, action, {}, {}, 0});
  EndpointEffect& e = endpoints_[it->second];
  ++e.Count;
  // Zero stands for a status the document did not give, so it is counted as a request but not
  // listed.
  if (status != 0) addOnce(e.Statuses, status);
  for (const auto& op : operations) {
    if (!op.empty()) addOnce(e.Operations, op);
  }
}

void effectsAcc::addRailsWindow(const std::string& step_id, std::string_view document) {
  serverdocs::window doc;
  // A document that doesn't decode adds nothing, and its step isn't counted either. One that
  // decodes counts its step even when it holds no requests.
  if (!base::FromJson(document, doc)) return;
  // A set, so a step with both a window and a join file is counted once.
  steps_.insert(step_id);
  for (const auto& r : doc.requests) {
    std::vector<std::string> ops;
    for (const auto& g : r.gql) {
      if (!g.op.empty()) addOnce(ops, g.op);
    }
    // Stricter than addEndpoint: a window request known by its path alone makes no endpoint. Its
    // tables, SQL counts, redirect and events are still added below.
    if (!r.controller.empty() || !r.action.empty()) {
      addEndpoint(r.method, r.path, r.controller, r.action, r.status, ops);
    }
    for (const auto& w : r.written) {
      std::string table;
      // Entries that aren't JSON strings are passed over. Decoding the text, instead of cutting
      // off its quotes, also resolves escapes in the table name.
      if (w.text.starts_with('"') && base::FromJson(w.text, table) && !table.empty())
        written_.insert(table);
    }
    for (const auto& [k, n] : r.sql) {
      // Zero counts are dropped here, so a window with {"select":0} leaves sql_ empty and the
      // counts absent in the result.
      if (!k.empty() && n > 0) sql_[k] += n;
    }
    // Cleaned before it goes into the set, so redirects to /orders/42?tab=1 and /orders/43 fall
    // together as /orders/:id.
    if (!r.redirect_to.empty()) redirects_.insert(cleanRoute(r.redirect_to));
    for (const auto& ev : r.events) {
      if (!ev.job.empty()) jobs_.insert(ev.job);
      if (!ev.mailer.empty()) mailers_.insert(ev.mailer);
    }
  }
}

// Same treatment of bad documents as for windows, but the requests go straight to addEndpoint, so
// a path without a controller does make an endpoint here.
void effectsAcc::addJoinFile(const std::string& step_id, std::string_view document) {
  serverdocs::joinFile doc;
  if (!base::FromJson(document, doc)) return;
  steps_.insert(step_id);
  for (const auto& r : doc.join.requests) {
    addEndpoint(r.method, r.path, r.controller, r.action, r.status, r.operations);
    for (const auto& w : r.written) {
      if (!w.empty()) written_.insert(w);
    }
  }
}

std::optional<ServerEffects> effectsAcc::finish() const {
  // No step had a document that decoded, which is told apart from documents that decoded but
  // showed no effects.
  if (steps_.empty()) return std::nullopt;
  ServerEffects out;
  out.StepsWithEvidence = static_cast<int64_t>(steps_.size());
  out.WrittenTables = sortedKeys(written_);
  if (!sql_.empty()) out.SQLCounts = sql_;
  out.Jobs = sortedKeys(jobs_);
  out.Mailers = sortedKeys(mailers_);
  out.Redirects = sortedKeys(redirects_);
  // Worked on as a copy: the accumulator stays unchanged, with its places in endpoint_at_ still
  // right, so more documents can be added after a call.
  out.Endpoints = endpoints_;
  for (auto& e : out.Endpoints) {
    std::sort(e.Statuses.begin(), e.Statuses.end());
    std::sort(e.Operations.begin(), e.Operations.end());
  }
  // Stable, so endpoints that differ only in method keep the order they were met in.
  std::stable_sort(out.Endpoints.begin(), out.Endpoints.end(),
                   [](const EndpointEffect& a, const EndpointEffect& b) {
                     // Busiest endpoints first, then by controller and action.
                     if (a.Count != b.Count) return a.Count > b.Count;
                     if (a.Controller != b.Controller) return a.Controller < b.Controller;
                     return a.Action < b.Action;
                   });
  return out;
}

// Reads the evidence of both kinds in one query and feeds it to one accumulator. An error from
// that query is returned, while a single document that can't be read is skipped.
base::Result<std::optional<ServerEffects>> loadServerEffects(
    const base::Context& ctx, store::Store& store, const std::vector<std::string>& step_ids) {
  auto evidence = TRY(store::StepsEvidence(ctx, store, step_ids, {"rails-window", "server-join"}));
  effectsAcc acc;
  for (const auto& ev : evidence) {
    if (ev.Blob.empty()) continue;
    auto bytes = store::ReadBlob(ctx, store, ev.Blob);
    if (!bytes) continue;
    // The view borrows from bytes, which lives until the end of this round; the accumulator keeps
    // copies of the texts it needs.
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (ev.Kind == "server-join") {
      acc.addJoinFile(ev.StepID, text);
    } else if (ev.Kind == "rails-window") {
      acc.addRailsWindow(ev.StepID, text);
    }
  }
  return acc.finish();
}

}  // namespace tandrel::behavior
