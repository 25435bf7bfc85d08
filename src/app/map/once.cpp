// The each-screen-once choice: one pass claiming screens over every reading
// (each step with an after frame, stay steps aside) by depth, so a screen
// belongs to the journey that reached it at the earliest step.
#include "app/map/once.h"

#include <algorithm>
#include <deque>
#include <span>
#include <unordered_set>

#include "app/map/journey_index.h"
#include "app/map/text_table.h"
#include "app/root/actions.h"
#include "app/root/words.h"

namespace tandrel::app {

namespace {

// Two to a cache line: a way walks a chain of nodes made a depth apart, and
// the chains of neighbouring journeys lie side by side.
struct onceScreen {
  int32_t parent = -1;
  int32_t depth = 0;
  uint32_t journey = 0;
  uint32_t root = 0;  // the journey whose section the chain is in: its root's
  const stepRecord* step = nullptr;
  const store::StepView* view = nullptr;
};

const store::FrameView* frameOfView(const store::ProjectView& view, const std::string& id) {
  auto it = view.Frames.find(id);
  return it == view.Frames.end() ? nullptr : it->second.get();
}

// The screen key as a view: into the frame, the overlay table or, for a frame
// without a screen, into own (which must outlive it).
std::string_view keyOf(const MapIndex& index, const store::FrameView& frame, std::deque<std::string>& own) {
  if (!frame.ScreenID.empty()) {
    if (index.over.empty()) return frame.ScreenID;
    if (auto it = index.over.find(frame.ScreenID); it != index.over.end() && !it->second.empty()) return it->second;
    return frame.ScreenID;
  }
  own.push_back(std::string(1, '\0') + frame.ID);
  return own.back();
}

}  // namespace

std::string screenKey(const MapIndex& index, const store::FrameView& frame) {
  std::deque<std::string> own;
  return std::string(keyOf(index, frame, own));
}

std::vector<picked> once(const MapIndex& index, const std::vector<const IndexJourney*>& journeys,
                         const mapSteps* steps) {
  // The records of every journey's walk: the caller's when it holds them all,
  // else read here, and the ways it answers then do not point at them.
  std::vector<std::span<const stepRecord>> walks(journeys.size());
  bool held = steps != nullptr;
  for (size_t ji = 0; held && ji < journeys.size(); ++ji) {
    if (!journeys[ji]->walk) continue;
    const walkRecord* w = steps->find(journeys[ji]->walk);
    if (w) {
      walks[ji] = steps->steps(*w);
    } else {
      held = false;
    }
  }
  std::vector<stepRecord> read;
  store::TextArena own;
  if (!held) {
    size_t steps_count = 0;
    for (const IndexJourney* j : journeys) steps_count += j->walk ? j->walk->Steps.size() : 0;
    read.reserve(steps_count);  // never grows, so the spans hold
    for (size_t ji = 0; ji < journeys.size(); ++ji) {
      if (!journeys[ji]->walk) continue;
      const size_t begin = read.size();
      for (const store::StepView& s : journeys[ji]->walk->Steps) read.push_back(store::RecordOf(s, own));
      walks[ji] = std::span<const stepRecord>(read.data() + begin, read.size() - begin);
    }
  }
  // Readings are claimed in the order of (other platform, depth, replay,
  // journey): each depth is read across the walks still that deep, listed
  // in journey order, non-replays first, so no reading is copied or sorted.
  // The records of one depth lie one a walk apart: the record some walks
  // ahead is asked for, and the key slot of the one half as far ahead.
  constexpr size_t kAhead = 32;
  std::vector<uint32_t> lists[2];
  for (size_t ji = 0; ji < journeys.size(); ++ji) {
    if (walks[ji].empty()) continue;
    const std::string& platform = journeys[ji]->walk->Facets.Platform;
    const bool other = !index.Platform.empty() && !platform.empty() && platform != index.Platform;
    lists[other].push_back(static_cast<uint32_t>(ji));
  }
  size_t count = 0;
  for (const auto& rs : walks) count += rs.size();

  std::vector<onceScreen> nodes;
  nodes.reserve(count);
  std::vector<int64_t> current(journeys.size(), -1);
  std::vector<int64_t> first(journeys.size(), -1);  // the first node each journey made
  // Each journey's deepest node (the first made of its depth) and its count
  // of nodes, kept as nodes are made.
  std::vector<int64_t> deepest(journeys.size(), -1);
  std::vector<int32_t> deepestDepth(journeys.size(), -1);
  std::vector<uint32_t> madeBy(journeys.size(), 0);
  // A screen's node is its key's number: nodes are made in the order keys are first seen.
  keyNumbers byKey(count);
  auto claim = [&](const stepRecord& r, uint32_t ji) {
    std::string_view key = r.key;
    size_t hash = r.hash;
    if (!index.over.empty() && !r.screen.empty()) {
      // A sheet or cover stands for the screen it lies over.
      auto it = index.over.find(r.step->After->ScreenID);
      if (it != index.over.end() && !it->second.empty()) {
        key = it->second;
        hash = std::hash<std::string_view>{}(key);
      }
    }
    auto [at, fresh] = byKey.add(key, hash);
    const auto node = static_cast<int64_t>(at);
    if (fresh) {
      onceScreen n;
      n.parent = static_cast<int32_t>(current[ji]);
      n.journey = ji;
      n.step = &r;
      n.view = r.step;
      if (n.parent < 0) {
        n.root = ji;
      } else {
        n.depth = nodes[n.parent].depth + 1;
        n.root = nodes[n.parent].root;
      }
      nodes.push_back(n);
      if (first[ji] < 0) first[ji] = node;
      ++madeBy[ji];
      if (n.depth > deepestDepth[ji]) {
        deepest[ji] = node;
        deepestDepth[ji] = n.depth;
      }
    }
    current[ji] = node;
  };
  for (std::vector<uint32_t>& list : lists) {
    for (size_t d = 0; !list.empty(); ++d) {
      const size_t n = list.size();
      bool replays = false;
      // The record `ahead` places on, read on into the next depth (when few
      // walks are that deep, most of what is ahead lies there); null past both.
      auto recordAhead = [&](size_t k, size_t ahead) -> const stepRecord* {
        size_t at = k + ahead, depth = d;
        if (at >= n) {
          at -= n;
          ++depth;
          if (at >= n || walks[list[at]].size() <= depth) return nullptr;
        }
        return &walks[list[at]][depth];
      };
      for (size_t k = 0; k < n; ++k) {
        if (const stepRecord* ahead = recordAhead(k, kAhead)) {
          // The flags and the key's hash, which may begin the next cache line.
          __builtin_prefetch(&ahead->after);
          __builtin_prefetch(&ahead->hash);
        }
        if (const stepRecord* ahead = recordAhead(k, kAhead / 2)) byKey.prefetch(ahead->hash);
        const stepRecord& r = walks[list[k]][d];
        if (!r.after || r.stay) continue;
        if (r.replay) {
          replays = true;
        } else {
          claim(r, list[k]);
        }
      }
      // The replays of the depth, whose records the pass above just read.
      for (size_t k = 0; replays && k < n; ++k) {
        const stepRecord& r = walks[list[k]][d];
        if (r.after && !r.stay && r.replay) claim(r, list[k]);
      }
      std::erase_if(list, [&](uint32_t ji) { return walks[ji].size() <= d + 1; });
    }
  }

  // The journeys in the order of the first node each made.
  std::vector<size_t> order;
  for (size_t ji = 0; ji < journeys.size(); ++ji) {
    if (first[ji] >= 0) order.push_back(ji);
  }
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return first[a] < first[b]; });
  // Each journey's nodes in the order they were made, without a list per
  // journey; made only when some journey made a node off its main chain.
  std::vector<int64_t> start, made;
  auto madeOf = [&](size_t ji) -> std::span<const int64_t> {
    if (start.empty()) {
      start.assign(journeys.size() + 1, 0);
      made.resize(nodes.size());
      for (const onceScreen& n : nodes) ++start[n.journey + 1];
      for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
      std::vector<int64_t> fill(start.begin(), start.end() - 1);
      for (size_t n = 0; n < nodes.size(); ++n) made[fill[nodes[n].journey]++] = static_cast<int64_t>(n);
    }
    return std::span<const int64_t>(made.data() + start[ji], made.data() + start[ji + 1]);
  };

  // The journeys' ids side by side: a way's steps read them in node order,
  // and the journeys themselves are large and lie apart.
  std::vector<std::string_view> ids(journeys.size());
  for (size_t ji = 0; ji < journeys.size(); ++ji) ids[ji] = journeys[ji]->ID;
  std::vector<int64_t> onChain(nodes.size(), -1);  // the journey whose main chain holds the node
  // The way to the node; for a main way (chain >= 0), the chain's nodes are
  // marked as that journey's, and the count of its own among them answered.
  auto wayTo = [&](int64_t node, int64_t chain, way& w) {
    w.section = journeys[nodes[node].root]->Section;
    w.steps.resize(static_cast<size_t>(nodes[node].depth) + 1);
    // Filled from the end: the chain runs from the node up to its root.
    size_t i = w.steps.size();
    uint32_t own = 0;
    for (int64_t at = node; at >= 0 && i > 0; at = nodes[at].parent) {
      const onceScreen& n = nodes[at];
      const stepRecord* r = n.step;
      w.steps[--i] = wayStep{n.view, ids[n.journey], held ? r : nullptr};
      if (chain >= 0) {
        onChain[at] = chain;
        own += n.journey == static_cast<uint32_t>(chain);
      }
    }
    return own;
  };
  std::vector<picked> out;
  out.reserve(order.size());
  for (size_t ji : order) {
    // Moved in: a braced list would copy the way and its steps.
    picked& p = out.emplace_back(picked{journeys[ji], {}});
    const uint32_t own = wayTo(deepest[ji], static_cast<int64_t>(ji), p.ways.emplace_back());
    if (own == madeBy[ji]) continue;  // every node it made is on its main chain
    for (int64_t n : madeOf(ji)) {
      if (onChain[n] != static_cast<int64_t>(ji)) wayTo(n, -1, p.ways.emplace_back());
    }
  }
  return out;
}

void addWays(mapRows& rows, const IndexJourney& journey, const std::vector<way>& ways) {
  if (ways.empty() || !journey.walk) return;
  const store::Walk& walk = *journey.walk;
  mapRow& row = rows.rows.emplace_back();  // made in place: a row is large
  row.journey.ID = journey.ID;
  row.journey.Title = journey.Name.empty() ? journey.ID : journey.Name;
  const std::string& wp = walk.Facets.Platform;
  if (!rows.platform.empty() && !wp.empty() && wp != rows.platform) row.journey.Title += " · " + PlatformMark(wp);
  row.first = rows.journeys.size();
  int64_t main_steps = 0;
  for (size_t k = 0; k < ways.size(); ++k) {
    layout::Journey& lj = rows.journeys.emplace_back();  // made in place, not moved in
    lj.ID = journey.ID;
    if (k > 0) {
      lj.ID.push_back('\0');
      lj.ID += "way";
      lj.ID += std::to_string(k);
    } else {
      lj.Title = row.journey.Title;
    }
    lj.Section = ways[k].section;
    lj.Steps.reserve(ways[k].steps.size());
    bool own_found = false;
    const std::vector<wayStep>& steps = ways[k].steps;
    for (size_t i = 0; i < steps.size(); ++i) {
      const wayStep& ws = steps[i];
      const size_t at = lj.Steps.size();
      if (!(ws.record ? rows.stepInto(lj.Steps, ws.journey, "", *ws.record)
                      : rows.stepInto(lj.Steps, ws.journey, "", *ws.step))) {
        continue;
      }
      // The way's journey ids view the index's: the same text is most often the same place.
      if (k == 0 && !own_found && (ws.journey.data() == journey.ID.data() || ws.journey == journey.ID)) {
        row.own = static_cast<int64_t>(at);
        own_found = true;
      }
    }
    if (k == 0) main_steps = static_cast<int64_t>(lj.Steps.size());
  }
  row.stays = static_cast<int64_t>(ways.size()) - 1;
  row.journey.Section = ways[0].section;
  row.journey.Steps = main_steps + row.stays;
  row.journey.RunID = walk.RunID;
  row.journey.Proof = walk.ProofLevel;
  row.journey.Status = walk.Status;
  row.journey.Platform = wp;
  row.journey.Commit = rows.commitOf(walk.RunID);
}

void onceCardTable::reserve(size_t n) {
  cards_.reserve(n);
  texts_.reserve(n * 24);  // a screen id and a frame id, most often short
  if (slots_.size() < n * 2) grow(n);
}

onceCardTable::span onceCardTable::keep(std::string_view s) {
  span out{static_cast<uint32_t>(texts_.size()), static_cast<uint32_t>(s.size())};
  texts_.append(s);
  return out;
}

void onceCardTable::grow(size_t n) {
  size_t cap = 16;
  while (cap < n * 2) cap *= 2;
  slots_.assign(cap, 0);
  for (size_t c = 0; c < cards_.size(); ++c) {
    size_t i = cards_[c].hash & (cap - 1);
    while (slots_[i] != 0) i = (i + 1) & (cap - 1);
    slots_[i] = static_cast<uint32_t>(c + 1);
  }
}

int64_t onceCardTable::at(std::string_view key) const {
  if (cards_.empty()) return -1;
  const size_t h = std::hash<std::string_view>{}(key);
  const size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const uint32_t s = slots_[i];
    if (s == 0) return -1;
    const card& c = cards_[s - 1];
    if (c.hash == h && text(c.key) == key) return static_cast<int64_t>(s - 1);
  }
}

std::optional<std::string_view> onceCardTable::find(std::string_view key) const {
  const int64_t c = at(key);
  if (c < 0) return std::nullopt;
  return id(static_cast<size_t>(c));
}

void onceCardTable::set(std::string_view key, std::string_view id) {
  if ((cards_.size() + 1) * 2 > slots_.size()) grow(cards_.size() + 1);
  const size_t h = std::hash<std::string_view>{}(key);
  const size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const uint32_t s = slots_[i];
    if (s == 0) {
      card c;
      c.key = keep(key);
      c.id = keep(id);
      c.hash = h;
      cards_.push_back(c);
      slots_[i] = static_cast<uint32_t>(cards_.size());
      return;
    }
    card& c = cards_[s - 1];
    if (c.hash == h && text(c.key) == key) {
      if (text(c.id) != id) c.id = keep(id);
      return;
    }
  }
}

bool onceCardTable::operator==(const onceCardTable& o) const {
  if (size() != o.size()) return false;
  for (size_t c = 0; c < size(); ++c) {
    if (o.find(key(c)) != id(c)) return false;
  }
  return true;
}

onceCardTable onceCardKeys(const Map& m, const store::ProjectView& view) {
  onceCardTable cards;
  static const MapIndex kNoIndex;
  const MapIndex& index = m.Index ? *m.Index : kNoIndex;
  std::deque<std::string> own;
  for (const MapFrame& f : m.Frames) {
    if (f.Reference || f.FrameID.empty()) continue;
    if (const store::FrameView* sf = frameOfView(view, f.FrameID)) cards.set(keyOf(index, *sf, own), f.ID);
  }
  return cards;
}

onceCardTable onceCardKeys(const Map& m, const MapIndex* index,
                           const std::vector<const store::FrameView*>& stored) {
  onceCardTable cards;
  cards.reserve(stored.size());  // a key a frame, at most
  static const MapIndex kNoIndex;
  std::deque<std::string> own;
  for (size_t i = 0; i < m.Frames.size() && i < stored.size(); ++i) {
    const MapFrame& f = m.Frames[i];
    if (f.Reference || f.FrameID.empty() || !stored[i]) continue;
    cards.set(keyOf(index ? *index : kNoIndex, *stored[i], own), f.ID);
  }
  return cards;
}

onceCards onceCardsOf(const Map& m, const store::ProjectView& view,
                      const std::vector<const IndexJourney*>& journeys) {
  static const MapIndex kNoIndex;
  onceCards out;
  out.cards = onceCardKeys(m, view);
  out.ways = onceWaysOf(out.cards, m.Index ? *m.Index : kNoIndex, view, journeys);
  return out;
}

const textMap<std::vector<Way>>& onceSource::ways() const {
  made_.Do([&] { ways_ = onceWaysOf(cards, *index, *view, journeys); });
  return ways_;
}

textMap<std::vector<Way>> onceWaysOf(const onceCardTable& cards, const MapIndex& index,
                                     const store::ProjectView& view,
                                     const std::vector<const IndexJourney*>& journeys) {
  // Each card's ways by its number, moved into the answer by its frame ID at the end.
  std::vector<std::vector<Way>> lists(cards.size());
  std::deque<std::string> own;
  // Every step asks for its before frame's card: the last frame's answer is
  // kept (a way's after frame is most often the next step's before frame).
  const store::FrameView* last = nullptr;
  int64_t last_card = -1;
  auto cardOf = [&](const store::FrameView& f) -> int64_t {
    if (&f != last) {
      last = &f;
      last_card = cards.at(keyOf(index, f, own));
    }
    return last_card;
  };
  textMap<size_t> seen;  // interaction to its place among its card's ways
  // Each way's list, place and screen, for naming the screens once at the end.
  struct titledWay {
    std::vector<Way>* list;
    size_t at;
    std::string_view screen;
  };
  std::vector<titledWay> titled;
  std::string id;
  for (const IndexJourney* j : journeys) {
    if (!j->walk) continue;
    const std::string& platform = j->walk->Facets.Platform;
    // Run-only journeys stand for walks in no journey, which have no name.
    std::string_view journey_name = index.byID.contains(j->ID) ? std::string_view(j->Name) : std::string_view();
    for (const store::StepView& s : j->walk->Steps) {
      if (s.Group == "replay" || !s.Before || !s.After || !s.Action) continue;
      const int64_t from = cardOf(*s.Before);
      if (from < 0) continue;
      std::string says = ActionSentence(s.Action);
      std::string_view to_key = keyOf(index, *s.After, own);
      id.assign(cards.id(static_cast<size_t>(from)));
      id.push_back('\0');
      id += says;
      id.push_back('\0');
      id += to_key;
      std::vector<Way>& list = lists[static_cast<size_t>(from)];
      if (auto it = seen.find(id); it != seen.end()) {
        Way& w = list[it->second];
        if (!platform.empty() && std::find(w.Platforms.begin(), w.Platforms.end(), platform) == w.Platforms.end()) {
          w.Platforms.push_back(platform);
        }
        continue;
      }
      Way w;
      w.Says = std::move(says);
      // The title holds the screen id until the names are read below.
      w.Outcome = Outcome{s.ID, s.After->ID, s.After->ScreenID, std::string(journey_name), 0};
      if (const int64_t to = cardOf(*s.After); to >= 0) w.To = cards.id(static_cast<size_t>(to));
      if (!platform.empty()) w.Platforms.push_back(platform);
      seen.emplace(id, list.size());
      titled.push_back(titledWay{&list, list.size(), s.After->ScreenID});
      list.push_back(std::move(w));
    }
  }
  // The names of the screens the ways reach, in one pass over the view's
  // screens (the first of an id counts; an unnamed screen keeps its id).
  std::vector<const std::string*> named;
  textTable names(titled.size());
  for (const titledWay& t : titled) {
    if (names.emplace(t.screen, static_cast<int64_t>(named.size())).second) named.push_back(nullptr);
  }
  if (names.size() > 0) {
    for (const store::ScreenView& s : view.Screens) {
      if (int64_t* at = names.find(s.ID); at && !named[*at]) named[*at] = &s.Name;
    }
  }
  for (const titledWay& t : titled) {
    const std::string* name = named[*names.find(t.screen)];
    if (name && !name->empty()) (*t.list)[t.at].Outcome.Title = *name;
  }
  // Cards no interaction leaves hold no list.
  textMap<std::vector<Way>> out;
  for (size_t c = 0; c < lists.size(); ++c) {
    if (!lists[c].empty()) out.emplace(std::string(cards.id(c)), std::move(lists[c]));
  }
  return out;
}

std::pair<MapFrame, bool> OnceCard(const Map& m, std::string_view frame_id) {
  if (!m.once || !m.input.View || !m.Index) return {MapFrame{}, false};
  const store::FrameView* sf = frameOfView(*m.input.View, std::string(frame_id));
  if (!sf) return {MapFrame{}, false};
  std::deque<std::string> own;
  std::optional<std::string_view> card = m.once->cards.find(keyOf(*m.Index, *sf, own));
  if (!card) return {MapFrame{}, false};
  return m.Frame(*card);
}

std::vector<Way> WaysOn(const Map& m, std::string_view card) {
  if (!m.once) return {};
  const textMap<std::vector<Way>>& ways = m.once->ways();
  auto it = ways.find(card);
  return it == ways.end() ? std::vector<Way>{} : it->second;
}

std::pair<MapFrame, bool> OnceEnd(const Map& m, std::string_view journey_id) {
  if (!m.Index) return {MapFrame{}, false};
  auto [j, ok] = m.Index->Journey(journey_id);
  if (!ok || !j.walk) return {MapFrame{}, false};
  for (const store::StepView& s : j.walk->Steps) {
    if (s.Group == "replay") continue;
    if (!s.After) return {MapFrame{}, false};
    return OnceCard(m, s.After->ID);
  }
  return {MapFrame{}, false};
}

}  // namespace tandrel::app
