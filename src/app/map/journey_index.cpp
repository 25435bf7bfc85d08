// Building the journey index and answering its lookups and searches.
#include "app/map/journey_index.h"

#include <algorithm>
#include <unordered_set>

#include "app/map/map.h"
#include "app/root/recents.h"
#include "app/root/runes.h"
#include "text/casefold.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::app {
namespace {

// Turns a project view and one chosen walk per journey into the searchable index, then answers
// questions about it. buildIndex lines the walks up with the journeys and hands over to
// buildPlacedIndex, which gathers the lookup tables first, fills one entry a journey (references,
// walk facts, search text, section counts) and links parents to children in a last pass, once
// every id has a place. The lookups go through byID and byRun, where the first of a repeated id or
// run wins. Way follows parents up and Among follows children down; both stop at cycles.
constexpr std::string_view kArrow = " \u2192 ";
constexpr std::string_view kDot = " \u00b7 ";
// Joins the parts of a search text: no term (split at white space) spans two.
constexpr std::string_view kPartGap{" \0 ", 3};

// Screens are large and read for one field: the surface of a screen some
// places ahead is asked for while this one is read.
constexpr size_t kScreensAhead = 8;

// Maps a screen to what follows the last "+" of its identity key: "a+b+base1" gives "base1". A key
// without a plus adds no entry, while one that ends in a plus adds an empty base.
overlays overlayTable(const store::ProjectView& view) {
  overlays over;
  const std::vector<store::ScreenView>& screens = view.Screens;
  auto add = [&](const store::ScreenView& s) {
    size_t plus = s.Identity.Key.rfind('+');
    if (plus != std::string::npos) over[s.ID] = s.Identity.Key.substr(plus + 1);
  };
  // The load noted where the sheets and covers are: only those are read.
  if (view.Overlays.Of(screens)) {
    for (uint32_t at : view.Overlays.At) add(screens[at]);
    return over;
  }
  for (size_t i = 0; i < screens.size(); ++i) {
    if (i + kScreensAhead < screens.size()) __builtin_prefetch(&screens[i + kScreensAhead].Surface);
    if (store::LiesOver(screens[i])) add(screens[i]);
  }
  return over;
}

// The first step of the walk that is not a replay; null when all are.
const store::StepView* ownStep(const store::Walk& w) {
  for (const store::StepView& s : w.Steps) {
    if (std::string_view(s.Group) != "replay") return &s;
  }
  return nullptr;
}

// Step id to the typed or scenario journey whose walks each begin a stretch of their own
// with it; a later journey in view order keeps a shared step.
std::unordered_map<std::string, std::string> stepOwners(const store::ProjectView& view) {
  std::unordered_map<std::string, std::string> owners;
  for (const store::JourneyView& j : view.Journeys) {
    std::string kind = JourneyKind(j.ID);
    if (kind != "typed" && kind != "scenario") continue;
    for (const store::Walk& w : j.Walks) {
      if (const store::StepView* s = ownStep(w)) owners[s->ID] = j.ID;
    }
  }
  return owners;
}

// Run id to its parsed start. A start that does not parse leaves no entry, so indexJourney passes
// that run over; of runs with one id, the first that parses stays.
std::unordered_map<std::string, WallTime> runStarts(const store::ProjectView& view) {
  std::unordered_map<std::string, WallTime> starts;
  for (const model::Run& r : view.Runs) {
    if (auto t = parseRFC3339(r.WallStart)) starts.try_emplace(r.ID, *t);
  }
  return starts;
}

// The last element of a slash path; "." for an empty one, "/" for only slashes.
std::string pathBase(std::string_view p) {
  if (p.empty()) return ".";
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  if (p.empty()) return "/";
  size_t slash = p.rfind('/');
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

// Test references overwrite each other, so the last one wins; audit references stop at the first
// with text after its "#". The split is at the first "#": "x#A-1#b" gives the audit id "A-1#b".
void readRefs(IndexJourney& e, const std::vector<model::SourceRef>& refs) {
  for (const model::SourceRef& r : refs) {
    std::string_view ref = r.Ref;
    size_t hash = ref.find('#');
    if (r.Kind == "test") {
      e.Test = pathBase(ref.substr(0, hash));
      if (r.Line > 0) e.Test += ":" + std::to_string(r.Line);
      // Without a "#" the name is cleared, so it cannot stay behind from an earlier test
      // reference.
      e.TestName = hash == std::string_view::npos ? "" : std::string(ref.substr(hash + 1));
    } else if (r.Kind == "audit" && hash != std::string_view::npos && e.AuditID.empty()) {
      e.AuditID = std::string(ref.substr(hash + 1));
    }
  }
}

void indexJourney(IndexJourney& e, const store::JourneyView& j,
                  const std::unordered_map<std::string, WallTime>& starts) {
  e.ID = j.ID;
  e.Name = j.Name;
  e.Section = SectionName(j.Section);
  e.Kind = JourneyKind(j.ID);
  for (const store::Walk& w : j.Walks) {
    auto at = starts.find(w.RunID);
    if (at != starts.end() && (!e.Captured || at->second > *e.Captured)) e.Captured = at->second;
  }
  if (e.Name.empty()) e.Name = e.ID;
  e.Short = e.Kind == "typed" ? shortOf(e.Name, 1) : e.Name;
  readRefs(e, j.SourceRefs);
}

constexpr size_t kWalksAhead = 4;

// The parts of a walk the index reads, which lie apart in it.
void prefetchWalk(const store::Walk* w) {
  if (!w) return;
  __builtin_prefetch(&w->RunID);
  __builtin_prefetch(&w->ProofLevel);
  __builtin_prefetch(&w->Facets.Platform);
  __builtin_prefetch(&w->Records);
}

// Takes the walk's facts from steps when it holds the walk, and from the walk itself otherwise;
// both ways must agree. Depth is that of the first step that is not a replay and stays 0 when all
// are.
void readWalk(IndexJourney& e, const store::Walk& w, const std::unordered_map<std::string, std::string>& owners,
              const mapSteps* steps) {
  e.walk = &w;
  e.Walked = true;
  e.Proof = w.ProofLevel;
  e.Platform = w.Facets.Platform;
  if (const walkRecord* facts = steps ? steps->find(&w) : nullptr) {
    e.Steps = facts->afters;
    e.Routes = facts->routes;
    // The records say which steps are replays, without reading the steps.
    for (const stepRecord& r : steps->steps(*facts)) {
      if (!r.replay) {
        e.Depth = r.depth;
        break;
      }
    }
  } else {
    walkRecord read;
    readWalkFacts(read, w);
    e.Steps = read.afters;
    e.Routes = std::move(read.routes);
    if (const store::StepView* own = ownStep(w)) e.Depth = own->Depth;
  }
  if (e.Kind != "typed") return;
  // The parent is whoever owns the step this journey's last step extends.
  const std::string* last = nullptr;
  // Pointers into the walk's steps, so no ids are copied. After the loop before_last is the step
  // just before the journey's last one: with a replay of a1, a replay of b1 and then c1, it is b1,
  // and the parent is the owner of b1.
  const std::string* before_last = nullptr;
  for (const store::StepView& s : w.Steps) {
    // A stay step at the end would otherwise push the journey's real last step into before_last
    // and make the journey its own parent.
    if (s.Group == "stay") continue;
    before_last = last;
    // A replay has an id of its own; owners knows the step it replays.
    last = s.Group == "replay" && !s.ParentStepID.empty() ? &s.ParentStepID : &s.ID;
  }
  if (before_last == nullptr) return;
  auto owner = owners.find(*before_last);
  if (owner != owners.end()) e.Parent = owner->second;
}

// "testLogIn" as "test Log In".
std::string splitCamel(std::string_view s) {
  std::string out;
  for (bool first = true; !s.empty(); first = false) {
    text::Decoded d = text::DecodeRune(s);
    // A malformed byte decodes to the replacement rune with size 1 and is copied as it is. Each
    // capital gets its own space: "URLPath" becomes "U R L Path".
    bool upper = !(d.rune == text::kReplacement && d.size == 1) && text::CategoryOf(d.rune) == text::Category::Lu;
    if (upper && !first) out += ' ';
    out.append(s.substr(0, d.size));
    s.remove_prefix(d.size);
  }
  return out;
}

// Made in scratch (whose room the next journey's reuses), kept in texts.
std::string_view searchText(const IndexJourney& e, std::string& scratch, store::TextArena& texts) {
  std::string_view id = e.ID;
  if (e.Kind == "typed") {
    // The last element of a typed journey's id is a number no one searches for.
    size_t slash = id.rfind('/');
    // Keeps the slash: "typed/checkout/7" is searched as "typed/checkout/", so "typed/checkout"
    // finds it and "checkout/7" does not.
    if (slash != std::string_view::npos) id = id.substr(0, slash + 1);
  }
  std::string camel = splitCamel(e.TestName);
  const std::string_view parts[] = {id, e.AuditID, e.Test, e.TestName, camel};
  size_t size = e.Name.size();
  for (std::string_view part : parts) size += kPartGap.size() + part.size();
  for (const std::string& r : e.Routes) size += kPartGap.size() + r.size();
  std::string& s = scratch;
  s.clear();
  s.reserve(size);
  s += e.Name;
  for (std::string_view part : parts) {
    s += kPartGap;
    s += part;
  }
  for (const std::string& r : e.Routes) {
    s += kPartGap;
    s += r;
  }
  runes::LowerInPlace(s);
  return texts.copy(s);
}

void count(MapIndex& idx, std::unordered_map<std::string, size_t>& sections, const IndexJourney& e) {
  auto [at, fresh] = sections.try_emplace(e.Section, idx.Sections.size());
  if (fresh) {
    idx.Sections.emplace_back();
    idx.Sections.back().Title = e.Section;
  }
  IndexSection& s = idx.Sections[at->second];
  ++s.Journeys;
  if (e.Kind == "test") ++s.Tests;
  if (e.Captured && (!s.Captured || *e.Captured > *s.Captured)) s.Captured = e.Captured;
}

// Search's one loop: terms as views, so no text is copied.
bool containsAll(std::string_view text, const std::vector<std::string_view>& terms) {
  for (std::string_view term : terms) {
    if (text.find(term) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

// Walks the lowered query rune by rune and flushes the stretch since the last white space,
// dropping empty ones. For "log in" the space at 3 flushes "log" and moves start to 4, and the
// flush after the loop adds "in".
std::vector<std::string> termsOf(std::string_view query) {
  std::string q = runes::Lower(query);
  std::vector<std::string> terms;
  std::string_view rest = q;
  size_t start = 0, at = 0;
  auto flush = [&](size_t end) {
    if (end > start) terms.emplace_back(rest.substr(start, end - start));
  };
  while (at < rest.size()) {
    text::Decoded d = text::DecodeRune(rest.substr(at));
    bool space = !(d.rune == text::kReplacement && d.size == 1) && text::IsSpace(d.rune);
    if (space) {
      flush(at);
      start = at + d.size;
    }
    at += d.size;
  }
  flush(rest.size());
  return terms;
}


MapIndex buildIndex(const store::ProjectView& view,
                    const std::unordered_map<std::string, const store::Walk*>& chosen,
                    std::string_view platform, const mapSteps* steps) {
  std::vector<const store::Walk*> walks(view.Journeys.size(), nullptr);
  for (size_t i = 0; i < view.Journeys.size(); ++i) {
    auto walk = chosen.find(view.Journeys[i].ID);
    if (walk != chosen.end()) walks[i] = walk->second;
  }
  return buildPlacedIndex(view, walks, platform, steps);
}

MapIndex buildPlacedIndex(const store::ProjectView& view, const std::vector<const store::Walk*>& walks,
                          std::string_view platform, const mapSteps* steps) {
  MapIndex idx;
  idx.Platform = std::string(platform);
  idx.over = overlayTable(view);
  // Only typed journeys look for the owner of the step they extend.
  const bool typed = std::any_of(view.Journeys.begin(), view.Journeys.end(),
                                 [](const store::JourneyView& j) { return JourneyKind(j.ID) == "typed"; });
  const auto owners = typed ? stepOwners(view) : std::unordered_map<std::string, std::string>{};
  const auto starts = runStarts(view);
  std::unordered_map<std::string, size_t> sections;
  auto texts = std::make_shared<store::TextArena>();
  std::string scratch;
  idx.Journeys.reserve(view.Journeys.size());
  idx.byID.reserve(view.Journeys.size());
  idx.byRun.reserve(view.Journeys.size());
  for (size_t i = 0; i < view.Journeys.size(); ++i) {
    // The chosen walks lie apart from their journeys: the one some journeys
    // ahead is asked for.
    if (i + kWalksAhead < walks.size()) prefetchWalk(walks[i + kWalksAhead]);
    const store::JourneyView& j = view.Journeys[i];
    IndexJourney& e = idx.Journeys.emplace_back();
    indexJourney(e, j, starts);
    const store::Walk* walk = i < walks.size() ? walks[i] : nullptr;
    if (walk) {
      readWalk(e, *walk, owners, steps);
      // When two journeys chose walks of one run, try_emplace leaves the run with the first.
      idx.byRun.try_emplace(walk->RunID, i);
    } else {
      e.Walked = !j.Walks.empty();
    }
    e.search = searchText(e, scratch, *texts);
    idx.byID.try_emplace(e.ID, i);
    count(idx, sections, e);
  }
  // Parents are linked only now that byID holds every journey. A parent that is missing or the
  // journey itself is cleared, as when a walk replays the very step it then makes; two journeys
  // that extend each other keep their links.
  for (size_t i = 0; i < idx.Journeys.size(); ++i) {
    IndexJourney& e = idx.Journeys[i];
    if (e.Parent.empty()) continue;
    auto parent = idx.byID.find(e.Parent);
    if (parent == idx.byID.end() || parent->second == i) {
      e.Parent.clear();
      continue;
    }
    idx.Journeys[parent->second].Children.push_back(e.ID);
  }
  idx.texts = std::move(texts);
  return idx;
}

std::string_view MapIndex::keepText(std::string_view s) {
  if (!texts) texts = std::make_shared<store::TextArena>();
  return texts->copy(s);
}

// The result holds a reference, so a miss needs an entry that outlives the call: the static one. A
// hit lasts only while the index's list is unchanged.
std::pair<const IndexJourney&, bool> MapIndex::Journey(std::string_view id) const {
  static const IndexJourney none;
  auto at = byID.find(id);
  if (at == byID.end()) return {none, false};
  return {Journeys[at->second], true};
}

std::string MapIndex::JourneyOfRun(std::string_view run_id) const {
  const IndexJourney* j = journeyOfRun(run_id);
  return j ? j->ID : "";
}

std::string MapIndex::SectionOfRun(std::string_view run_id) const {
  const IndexJourney* j = journeyOfRun(run_id);
  if (!j) return "";
  auto at = byID.find(j->ID);  // the first journey of the id, as Journey gives
  return at == byID.end() ? "" : Journeys[at->second].Section;
}

const IndexJourney* MapIndex::journeyOfRun(std::string_view run_id) const {
  // An empty run id is refused before the lookup, since a chosen walk with no run id would be held
  // under it.
  if (run_id.empty()) return nullptr;
  auto at = byRun.find(run_id);
  return at == byRun.end() || at->second >= Journeys.size() ? nullptr : &Journeys[at->second];
}

std::vector<size_t> MapIndex::Search(std::string_view query) const {
  std::vector<std::string> terms = termsOf(query);
  std::vector<size_t> out;
  // containsAll accepts any text when there are no terms, so a blank query has to stop here or it
  // would match every journey.
  if (terms.empty()) return out;
  const std::vector<std::string_view> views(terms.begin(), terms.end());
  for (size_t i = 0; i < Journeys.size(); ++i) {
    if (containsAll(Journeys[i].search, views)) out.push_back(i);
  }
  return out;
}

// Marks places and reads them out by position at the end, which gives index order and each place
// once. Titles are compared with Section as SectionName left it, so "iOS app" can match and "ios
// shell" cannot.
std::vector<std::string> MapIndex::Among(const std::vector<std::string>& section_titles,
                                         const std::vector<std::string>& ids) const {
  std::vector<bool> in(Journeys.size(), false);
  std::vector<size_t> todo;
  auto add = [&](const std::string& id) {
    auto at = byID.find(id);
    if (at != byID.end() && !in[at->second]) todo.push_back(at->second);
    // Children are added through a work list: chains of typed journeys may be long.
    while (!todo.empty()) {
      size_t i = todo.back();
      todo.pop_back();
      // A journey can be queued twice before it is marked; this check also ends cycles.
      if (in[i]) continue;
      in[i] = true;
      for (const std::string& child : Journeys[i].Children) {
        auto c = byID.find(child);
        if (c != byID.end() && !in[c->second]) todo.push_back(c->second);
      }
    }
  };
  std::unordered_set<std::string_view> titles(section_titles.begin(), section_titles.end());
  for (const IndexJourney& e : Journeys) {
    if (titles.contains(e.Section)) add(e.ID);
  }
  for (const std::string& id : ids) add(id);
  std::vector<std::string> out;
  for (size_t i = 0; i < Journeys.size(); ++i) {
    if (in[i]) out.push_back(Journeys[i].ID);
  }
  return out;
}

// Follows Parent from the journey itself, so the first element is id, and an id not held gives an
// empty chain. With D and E extending each other, the way of D is D, E: the step back to D is
// found in seen.
std::vector<std::string> MapIndex::Way(std::string_view id) const {
  std::vector<std::string> chain;
  std::unordered_set<std::string> seen;
  std::string at(id);
  while (!at.empty() && !seen.contains(at)) {
    auto e = byID.find(at);
    if (e == byID.end()) break;
    seen.insert(at);
    chain.push_back(at);
    at = Journeys[e->second].Parent;
  }
  return chain;
}

// The place in the way is also the number of steps added since that ancestor, so it tells shortOf
// how many to keep. For "Home → Cart → Pay" with just the grandparent shown, level is 2 and the
// name becomes "→ Cart → Pay".
std::pair<std::string, std::string> MapIndex::Under(std::string_view id,
                                                    const std::function<bool(const std::string&)>& shown) const {
  auto at = byID.find(id);
  if (at == byID.end()) return {"", ""};
  const IndexJourney& e = Journeys[at->second];
  std::vector<std::string> way = Way(id);
  for (size_t level = 1; level < way.size(); ++level) {
    const IndexJourney& up = Journeys[byID.at(way[level])];
    if (up.Section == e.Section && shown && shown(up.ID)) {
      return {up.ID, shortOf(e.Name, static_cast<int64_t>(level))};
    }
  }
  return {"", e.Name};
}

bool matchesAll(std::string_view text, const std::vector<std::string>& terms) {
  const std::vector<std::string_view> views(terms.begin(), terms.end());
  return containsAll(text, views);
}

// Cuts rest back at its last arrow n times; what lies past rest and one arrow is kept. "Home →
// Cart → Pay" with n 2 leaves rest at "Home", 4 bytes, and the arrow takes 5, so the kept text
// starts at byte 9: "Cart → Pay". An n below 1 counts as 1.
std::string shortOf(std::string_view name, int64_t n) {
  std::string_view rest = name;
  for (int64_t k = 0; k < std::max<int64_t>(n, 1); ++k) {
    size_t at = rest.rfind(kArrow);
    if (at == std::string_view::npos) return std::string(name);
    rest = rest.substr(0, at);
  }
  return "\u2192 " + std::string(name.substr(rest.size() + kArrow.size()));
}

std::string JourneyKind(std::string_view id) {
  size_t slash = id.find('/');
  return slash == std::string_view::npos ? "" : std::string(id.substr(0, slash));
}

std::string SectionName(std::string_view title) {
  return text::EqualFold(runes::Trim(title), "ios shell") ? "iOS app" : std::string(title);
}

std::pair<std::string, std::string> SectionArea(std::string_view title) {
  size_t dot = title.find(kDot);
  // Checks just the first dot: "A · B · C" gives "A" and "B · C", and "Checkout · " stays whole
  // because nothing follows the separator.
  if (dot != std::string_view::npos && dot > 0 && dot + kDot.size() < title.size()) {
    return {std::string(title.substr(0, dot)), std::string(title.substr(dot + kDot.size()))};
  }
  return {std::string(title), ""};
}

}  // namespace tandrel::app
