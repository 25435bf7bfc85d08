// Importing a core's map folder and wording unreached routes.
#include "app/capture/map_routes.h"

#include <unordered_map>

#include "app/root/reading.h"
#include "app/root/words.h"
#include "base/format.h"
#include "base/json.h"
#include "base/json_codec.h"
#include "paths/paths.h"
#include "platform/confined/root.h"
#include "store/capture/routes.h"
#include "text/unicode.h"

namespace tandrel::app {

// The folder's files as read: base's lenient decoder (names in any case,
// the last of repeated members wins).
struct mapFile {
  std::string Schema, Commit, Status;
};
// One entry of routes.json or of unreached.json; both lists decode into it.
struct routeEntry {
  std::string Route;
  bool Reached = false;
  std::string Reason, Note;
  std::vector<std::string> OpenedFrom;
};

TANDREL_JSON_DEFINE(mapFile, (Schema, "schema"), (Commit, "commit"), (Status, "status"))
TANDREL_JSON_DEFINE(routeEntry, (Route, "route"), (Reached, "reached"), (Reason, "reason"), (Note, "note"),
                    (OpenedFrom, "openedFrom"))

namespace {

// The named plain file inside folder (no link, at most 64 MiB), decoded.
template <class T>
base::Status readJSONFile(std::string_view folder, std::string_view name, T& out) {
  auto root = platform::Root::Open(folder);
  if (!root) return base::Fail(root.error());
  auto bytes = readPlain(*root, name, kMapFileLimit);
  // The status is kept rather than returned, so the folder is closed after a failed read or decode
  // too. A failed close is an error even after a good read, and is joined to an earlier error.
  base::Status st = base::Ok();
  if (!bytes) {
    st = base::Fail(bytes.error());
  } else if (auto d = base::FromJson(*bytes, out); !d) {
    st = base::Fail(base::Errorf("%s: %w", paths::Join(folder, name), d.error()));
  }
  if (auto c = root->Close(); !c) {
    st = st ? base::Fail(c.error()) : base::Fail(base::Join({st.error(), c.error()}));
  }
  return st;
}

}  // namespace

base::Result<MapRoutes> importMapRoutes(const base::Context& ctx, store::Store& st, std::string_view folder,
                                        std::string_view source) {
  mapFile m;
  TRY_STATUS(readJSONFile(folder, "map.json", m));
  if (m.Schema != kMapSchema && m.Schema != "ostmere.map/1") {
    return base::Fail(base::Errorf("%s is %q, not a %s map", paths::Join(folder, "map.json"), m.Schema, kMapSchema));
  }
  std::vector<routeEntry> routes, unreached;
  TRY_STATUS(readJSONFile(folder, "routes.json", routes));
  // This file may be absent, and routes.json then decides alone. Any other error stops the import
  // before anything is stored.
  if (auto u = readJSONFile(folder, "unreached.json", unreached); !u) {
    if (!base::Is(u.error(), base::ErrNotExist)) return base::Fail(u.error());
    unreached.clear();
  }
  std::unordered_map<std::string, const routeEntry*> why;
  // The map points into unreached, which must not change from here on. Of repeated routes the last
  // entry stays.
  for (const routeEntry& e : unreached) why[e.Route] = &e;

  MapRoutes out;
  out.Routes = static_cast<int64_t>(routes.size());
  std::vector<std::string> names;
  std::vector<store::RouteVerdict> verdicts;
  names.reserve(routes.size());
  verdicts.reserve(routes.size());
  for (const routeEntry& e : routes) {
    names.push_back(e.Route);
    store::RouteVerdict v{e.Route, e.Reached, "", "", {}, m.Commit};
    if (auto it = why.find(e.Route); it != why.end()) {
      // Both files must say reached: true in routes.json and false in unreached.json gives false.
      // An entry found only in unreached.json is never looked up and so adds no route.
      v.Reached = e.Reached && it->second->Reached;
      v.Reason = it->second->Reason;
      v.Note = it->second->Note;
      v.OpenedFrom = it->second->OpenedFrom;
    }
    if (!v.Reached) ++out.Unreached;
    verdicts.push_back(std::move(v));
  }
  // All reading is done by now. Routes are stored first, because a crawl that did not pass still
  // replaces them.
  TRY_STATUS(store::SetRoutes(ctx, st, source, names));
  // An empty status counts as passed. For any other, Unreached is given as 0, whatever the loop
  // counted, since no verdict is stored.
  if (!m.Status.empty() && m.Status != "passed") return MapRoutes{out.Routes, 0, true};
  TRY_STATUS(store::SetRouteVerdicts(ctx, st, source, verdicts));
  return out;
}

std::string sentence(std::string_view text) {
  std::string s = Capitalized(text);
  // A stop just inside a closing bracket ends the sentence too. Empty text gives a lone stop, so
  // RouteReason tests for empty first.
  if (s.ends_with(".") || s.ends_with(".)")) return s;
  return s + ".";
}

std::string RouteReason(const store::RouteStatus& r) {
  if (r.Reached) return "";
  if (r.Verdict) {
    std::string_view reason = text::TrimSpace(r.Verdict->Reason);
    // A reason that starts with this word is dropped as a whole, which leaves the note to speak
    // alone.
    if (reason.starts_with("known")) reason = {};
    std::string_view note = text::TrimSpace(r.Verdict->Note);
    std::string out;
    if (!reason.empty()) out = sentence(reason);
    if (!note.empty()) out += (out.empty() ? "" : " ") + sentence(note);
    if (!out.empty()) return out;
  }
  // Reached without a verdict, or with one whose reason and note gave no words.
  if (r.Navigated) return "Went there, but no frame showed its own screen.";
  return "";
}

}  // namespace tandrel::app
