// Component findings: the words of their epics and comments, and the
// person's kinds and meant findings kept in the store.
#include "app/code/component_findings.h"

#include <algorithm>
#include <map>
#include <set>

#include "agents/textsafe/textsafe.h"
#include "app/code/code_views.h"
#include "app/code/components_page.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "base/format.h"
#include "components/kinds.h"
#include "store/capture/frame_parts.h"
#include "store/collab/anchors.h"
#include "store/collab/comments.h"
#include "wording/wording.h"

namespace tandrel::app {

namespace {

// Punctuation passed to the text check in shownName, together with the length limit below; a name
// that fails the check is not shown.
constexpr std::string_view kNameExtra = "._-:$#/<>";
constexpr int64_t kNameLimit = 200;

std::string count(const components::Find& f, std::string_view noun) {
  return wording::Count(static_cast<int64_t>(f.Components.size()), noun);
}

// The name as the comment shows it: names from a capture may hold anything.
std::string shownName(const components::Component& c) {
  // A failing name is replaced whole rather than trimmed, so a sentence built by joinNames can
  // hold "a component" more than once.
  return agents::textsafe::Text(c.Name, kNameExtra, kNameLimit) ? c.Name : "a component";
}

std::string where(const components::Component& c) {
  if (c.Places.empty() || !agents::textsafe::Path(c.Places[0].File)) return "";
  const std::string& file = c.Places[0].File;
  const size_t slash = file.rfind('/');
  return base::Sprintf(" (called at %s:%d)", slash == std::string::npos ? file : file.substr(slash + 1),
                       c.Places[0].Line);
}

}  // namespace

std::string findEpicName(const components::Find& f) {
  if (f.What == components::kFindAlike) {
    // findComment picks its verb by the same tests in the same order; change both together, or an
    // epic and its comments will give different reasons.
    std::string how = f.Words.empty() ? "look alike" : f.Looks > 0 ? "share a label and look alike" : "share a label";
    return count(f, "component") + " that " + how;
  }
  if (f.What == components::kFindWrapper) return "Thin wrapper component";
  if (f.What == components::kFindOnePlace) return count(f, "component") + " used in one place";
  if (f.What == components::kFindNoComponent) return count(f, "inline control") + " without a component";
  return count(f, "component") + " to review";
}

std::string joinNames(const std::vector<std::string>& names) {
  // findComment gets here when every component of the finding has the same name and kind as the
  // one it writes for.
  if (names.empty()) return "another component";
  if (names.size() == 1) return names[0];
  if (names.size() == 2) return names[0] + " and " + names[1];
  std::string out;
  for (size_t i = 0; i + 1 < names.size(); ++i) out += names[i] + ", ";
  return out + "and " + names.back();
}

// Both c and the entries of f.Components index index.Components without a bounds check, so the
// finding must come from this same index.
std::string findComment(const components::Index& index, const components::Find& f, int64_t c) {
  const components::Component& me = index.Components[static_cast<size_t>(c)];
  // Compares name and kind, not the number, so a second entry equal in both is not listed as
  // something to merge with. One with the same name but another kind still is.
  auto same = [&](int64_t other) {
    const components::Component& o = index.Components[static_cast<size_t>(other)];
    return o.Name == me.Name && o.Kind == me.Kind;
  };
  const std::string name = shownName(me), at = where(me);
  if (f.What == components::kFindAlike) {
    std::vector<std::string> others;
    for (int64_t o : f.Components) {
      if (!same(o)) others.push_back(shownName(index.Components[static_cast<size_t>(o)]));
    }
    const char* verb = f.Words.empty()  ? "looks like"
                       : f.Looks > 0    ? "has the same label and look as"
                                        : "has the same label as";
    return base::Sprintf("%s%s %s %s. Should they be merged into one %s component?", name, at, verb,
                         joinNames(others), me.Kind);
  }
  // The order matters: the first component is the wrapper, the second the wrapped one. A wrapper
  // finding of any other size falls through to the general sentence at the end.
  if (f.What == components::kFindWrapper && f.Components.size() == 2) {
    const std::string wrapper = shownName(index.Components[static_cast<size_t>(f.Components[0])]);
    const std::string wrapped = shownName(index.Components[static_cast<size_t>(f.Components[1])]);
    // Each side gets its own wording, and `at` always belongs to the component the comment is for,
    // so it stands after the wrapper here and after the wrapped one below.
    if (same(f.Components[0])) {
      return base::Sprintf("%s%s only wraps %s without adding anything. Should its callers use %s directly?",
                           wrapper, at, wrapped, wrapped);
    }
    return base::Sprintf("%s%s is wrapped directly by %s with no changes. Should callers of %s use %s directly?",
                         wrapped, at, wrapper, wrapper, wrapped);
  }
  if (f.What == components::kFindOnePlace) {
    return base::Sprintf(
        "%s%s is an external component used in only one place. Should it be replaced with a project component?",
        name, at);
  }
  if (f.What == components::kFindNoComponent) {
    return base::Sprintf(
        "Inline %s%s plays the role of a %s without a shared component. Should it use one of the project's "
        "components?",
        name, at, me.Kind);
  }
  return base::Sprintf("%s%s needs review.", name, at);
}

bool FindWork::Settled(const components::Find& f) const {
  return !Comments.empty() && Open == 0 && Covered == static_cast<int64_t>(f.Components.size());
}

// Works in three steps: sort places by file and state bounds by frame, collect the components each
// comment touches, then match those against each finding. The result runs parallel to index.Finds,
// so entry i is the work on finding i.
std::vector<FindWork> findWork(const components::Index& index, const std::map<std::string, frameSize>& sizes,
                               const std::vector<model::Comment>& comments,
                               const std::vector<model::Anchor>& anchors) {
  // Places by file and example bounds by frame, each with its component.
  std::map<std::string, std::vector<std::pair<int64_t, int64_t>>, std::less<>> places;
  std::map<std::string, std::vector<std::pair<model::Rect, int64_t>>, std::less<>> bounds;
  for (size_t k = 0; k < index.Components.size(); ++k) {
    const components::Component& c = index.Components[k];
    for (const components::Place& p : c.Places) places[p.File].emplace_back(p.Line, static_cast<int64_t>(k));
    for (const components::State& st : c.States) bounds[st.FrameID].emplace_back(st.Bounds, static_cast<int64_t>(k));
  }
  // Comment ID to component numbers. Anchors and pins both add to it, and the set keeps a
  // component reached both ways from counting twice.
  std::map<std::string, std::set<int64_t>, std::less<>> touches;
  for (const model::Anchor& a : anchors) {
    // One flag picks both path and range, so a current path is never paired with an original
    // range.
    const bool current = a.Current && !a.Current->Path.empty();
    const std::string& path = current ? a.Current->Path : a.Origin.Path;
    const model::LineRange& range = current ? a.Current->Range : a.Origin.Range;
    auto at = places.find(path);
    if (at == places.end()) continue;
    for (const auto& [line, k] : at->second) {
      if (line >= range.Start && line <= range.End) touches[a.CommentID].insert(k);
    }
  }
  for (const model::Comment& c : comments) {
    // A comment on a frame of unknown size adds nothing by its pin, but its anchors may already
    // have touched components.
    auto size = sizes.find(c.FrameID);
    if (size == sizes.end()) continue;
    auto on = bounds.find(c.FrameID);
    if (on == bounds.end()) continue;
    // Pins are fractions of the frame: X 0.25 on a frame 400 wide is 100.
    const double px = c.Pin.X * size->second.w, py = c.Pin.Y * size->second.h;
    for (const auto& [b, k] : on->second) {
      // Left and top edges are inside, right and bottom are not, so a pin on the edge between two
      // adjoining boxes touches one. With X 100 and W 50, 149 is inside and 150 is not.
      // Overlapping boxes all take the pin.
      if (b.X <= px && px < b.X + b.W && b.Y <= py && py < b.Y + b.H) touches[c.ID].insert(k);
    }
  }
  std::vector<FindWork> out(index.Finds.size());
  for (size_t i = 0; i < index.Finds.size(); ++i) {
    const components::Find& f = index.Finds[i];
    std::set<int64_t> covered;
    // Follows the order of `comments`, which gives FindWork::Comments its order; a comment is
    // added once however many of the components it touches.
    for (const model::Comment& c : comments) {
      auto t = touches.find(c.ID);
      if (t == touches.end()) continue;
      bool any = false;
      for (int64_t k : f.Components) {
        // No early exit on the first match: every touched component has to reach `covered`.
        if (t->second.contains(k)) any = true, covered.insert(k);
      }
      if (!any) continue;
      out[i].Comments.push_back(c.ID);
      // Any status other than these two counts as open.
      if (c.Status != "resolved" && c.Status != "dismissed") ++out[i].Open;
    }
    out[i].Covered = static_cast<int64_t>(covered.size());
  }
  return out;
}

// Fills Work from the index and frame sizes already in c, so both must be set first. Without an
// index Work stays as it was.
base::Status CodeViews::loadFindWork(const base::Context& ctx, Components& c) {
  if (!c.Index) return base::Ok();
  auto comments = TRY(store::ListComments(ctx, *p_.st_, store::CommentFilter{}));
  auto anchors = TRY(store::ListAnchors(ctx, *p_.st_, ""));
  c.Work = findWork(*c.Index, c.sizes, comments, anchors);
  return base::Ok();
}

bool CodeViews::CanSetComponentKinds() const { return !p_.Demo && !isGuest(p_); }

// A refusal calls done at once, before this returns; otherwise done is posted after the worker has
// written to the store. Callers must cope with both.
void CodeViews::SetComponentKind(std::string_view name, std::string_view kind, std::function<void(base::Status)> done) {
  p_.app_->assertUI();
  if (!CanSetComponentKinds()) {
    done(base::Fail(base::Error("Component kinds can only be changed in a local project, not in a shared session.")));
    return;
  }
  // An empty kind skips the check and is passed on to the store as it is.
  if (!kind.empty() &&
      std::find(components::KindOrder.begin(), components::KindOrder.end(), kind) == components::KindOrder.end()) {
    done(base::Fail(base::Errorf("Unknown component kind %q.", kind)));
    return;
  }
  base::Context ctx = p_.ctx_;
  // The worker takes its own strings, since the views may point at text that is gone once this
  // call returns.
  p_.startMapWorker([this, ctx, name = std::string(name), kind = std::string(kind), done = std::move(done)] {
    base::Status st = store::PutHandKind(ctx, *p_.st_, name, kind);
    p_.post([done, st] { done(st); });
  });
}

// Shares the permission test and the hand-over to a worker with SetComponentKind, including the
// two ways done can be called.
void CodeViews::SetFindIntended(std::string_view key, std::string_view reason, std::function<void(base::Status)> done) {
  p_.app_->assertUI();
  if (!CanSetComponentKinds()) {
    done(base::Fail(base::Error("Findings can only be marked intentional in a local project, not in a shared session.")));
    return;
  }
  base::Context ctx = p_.ctx_;
  p_.startMapWorker([this, ctx, key = std::string(key), reason = std::string(reason), done = std::move(done)] {
    base::Status st = store::PutIntendedFind(ctx, *p_.st_, key, reason);
    p_.post([done, st] { done(st); });
  });
}

}  // namespace tandrel::app
