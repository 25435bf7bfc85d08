#include "ui/shell/map/scene.h"

#include <algorithm>
#include <any>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "app/code/frame_elements.h"
#include "app/map/map.h"
#include "app/map/map_ops.h"
#include "app/map/shared_text.h"
#include "app/root/clock.h"
#include "lod/thumbs.h"
#include "model/geometry.h"
#include "text/ascii.h"
#include "ui/canvas/canvas.h"
#include "ui/devicestack/state.h"
#include "ui/fw/ui.h"
#include "ui/inspector/records.h"
#include "ui/shell/map/canvases.h"
#include "ui/shell/map/devices.h"
#include "ui/shell/map/edge_taps.h"
#include "ui/shell/map/elements.h"
#include "ui/shell/map/inspector.h"
#include "ui/shell/map/map_choice.h"
#include "ui/shell/map/map_empty.h"
#include "ui/shell/map/map_header.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/map/map_side.h"
#include "ui/shell/map/merged.h"
#include "ui/shell/map/play.h"
#include "ui/shell/map/rings.h"
#include "ui/shell/map/scene_marks.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/map_status.h"
#include "ui/shell/window/pane_state.h"
#include "ui/shell/window/pane_titles.h"
#include "ui/shell/window/pane_types.h"
#include "ui/shell/window/plan_face.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"
#include "uiscene/scene.h"

namespace tandrel::ui::shell {

canvas::ImageRef frameImage(const cardShow& show, bool many, const app::Map& m, const app::MapFrame& f) {
  if (show.remoteImages && !f.Image.empty()) {
    auto paths = show.remoteImages(f.Image);
    if (!paths[3].empty() && lod::Made(f.Image)) return canvas::ImageFromSet(lod::SetFor(f.Image, paths[3]));
    canvas::ImageRef r;
    r.Hash = f.Image;
    r.Paths = paths;
    r.Remote = true;
    return r;
  }
  // The frame's own path, or the one the map's input keeps for the picture.
  std::string looked;
  const std::string* path = &f.Path;
  if (path->empty() && !f.Image.empty()) {
    looked = m.input.path(f.Image);
    path = &looked;
    if (!looked.empty() && show.askThumbs) show.askThumbs(f.Image, looked);
  }
  if (f.Image.empty() || path->empty()) return {};
  // From memory: this runs for every frame of a scene on the UI thread, and
  // a stat per picture waited behind the generator writing the same folder.
  if (lod::Made(f.Image)) return canvas::ImageFromSet(lod::SetFor(f.Image, *path));
  if (many) return {};
  canvas::ImageRef r;
  r.Hash = f.Image;
  r.Paths[3] = *path;
  return r;
}

namespace {

// The stored frame a played card shows, when the card is played.
std::optional<app::MapFrame> playedShown(const cardShow& show, const app::MapFrame& card) {
  if (card.FrameID.empty() || !show.play) return std::nullopt;
  auto [pl, ok] = show.play(card);
  if (!ok) return std::nullopt;
  auto [stored, found] = show.snap.StoredFrame(pl.shown);
  if (!found) return std::nullopt;
  return playedAs(std::move(stored), card);
}

// Fills out, a fresh frame, so a scene's frames are made in place.
void fillFrame(canvas::Frame& out, const theme::Tokens& tk, const cardShow& show, bool many, const app::Map& m,
               const app::MapFrame& card, edgeTaps* taps, std::map<std::string, app::MapFrame>* played) {
  out.ID = card.ID;
  out.Rect = {card.Rect.X, card.Rect.Y, card.Rect.W, card.Rect.H};
  out.Title = card.Title;
  out.Badge = card.Badge;
  out.BadgeHelp = card.BadgeHelp;
  out.Dim = card.NotRan;
  if (!card.Device.empty()) out.BadgeHelp = std::string(text::TrimASCIISpace(out.BadgeHelp + " Captured on " + card.Device + "."));
  if (card.Card) {
    out.Card = cardOf(*card.Card, tk);
    return;
  }
  // A played card shows the stored frame it was tapped to.
  std::optional<app::MapFrame> playedAsShown = playedShown(show, card);
  const bool isPlayed = playedAsShown.has_value();
  if (isPlayed) {
    const app::MapFrame& shown = *playedAsShown;
    out.Title = shown.Title;
    out.Badge = "Played";
    out.BadgeActs = true;
    out.BadgeHelp = "Played state.";
    if (!shown.Badge.empty() && shown.Badge != app::kSeenBefore)
      out.BadgeHelp += " Captured as " + shown.Badge.str() + ".";
    out.BadgeHelp += " Click to go back one tap.";
    out.BadgeColor = tk.Accent;
    if (show.askThumbs && !shown.Image.empty() && !shown.Path.empty()) show.askThumbs(shown.Image, shown.Path);
    if (played) (*played)[card.ID] = shown;
  }
  // The card itself, or the stored frame a played card shows.
  const app::MapFrame& f = isPlayed ? *playedAsShown : card;
  out.State = f.FrameID;
  if (!f.FrameID.empty() && show.hots) {
    auto list = show.hots(f.FrameID);
    for (const auto& t : list) {
      canvas::Hot h;
      h.Box = {t.Hot.X, t.Hot.Y, t.Hot.W, t.Hot.H};
      h.Says = t.Says;
      h.Outcomes = static_cast<int>(t.Outcomes.size());
      if (t.In) {
        h.Layer = t.In->Layer;
        h.In = {t.In->Box.X, t.In->Box.Y, t.In->Box.W, t.In->Box.H};
      }
      out.Hot.push_back(std::move(h));
    }
    if (taps && !isPlayed) taps->taps[card.ID] = std::move(list);
  }
  if (isPlayed) {
    // The accent marks the played card.
  } else if (!f.Reference) {
    if (f.Proof.empty()) out.BadgeColor = tk.Tone(4).Mark;
    else if (f.Proof == "native-tap") out.BadgeColor = tk.Tone(1).Mark;
    else if (f.Proof == "server-asserted") out.BadgeColor = tk.Tone(3).Mark;
  }
  if (f.Badge == app::kSeenBefore) out.BadgeTo = f.RefOf;
  out.Image = frameImage(show, many, m, f);
}

}  // namespace

canvas::Frame sceneFrame(const theme::Tokens& tk, const cardShow& show, bool many, const app::Map& m,
                         const app::MapFrame& card, edgeTaps* taps, std::map<std::string, app::MapFrame>* played) {
  canvas::Frame out;
  fillFrame(out, tk, show, many, m, card, taps, played);
  return out;
}

std::vector<canvas::Pin> scenePins(const app::Map& m) {
  std::vector<canvas::Pin> out;
  out.reserve(m.Pins.size());
  for (const auto& p : m.Pins) {
    canvas::Pin c;
    c.ID = p.ID;
    c.Frame = p.Frame;
    c.X = p.X;
    c.Y = p.Y;
    for (const auto& a : p.Areas) c.Areas.push_back({a.X, a.Y, a.W, a.H});
    out.push_back(std::move(c));
  }
  return out;
}

namespace {

bool knownType(std::string_view t) { return isWord(t, "bug") || isWord(t, "task") || isWord(t, "feature"); }

// The colour status: an open comment whose task is done reads as completed.
std::string_view pinStatus(const std::optional<taskState>& task, const app::MapPin& p) {
  if (isWord(p.Status, "open") && task && isWord(task->Status, "done")) return "needs_review";
  return p.Status;
}

int pinTone(std::string_view status) {
  if (isWord(status, "open") || isWord(status, "sent") || isWord(status, "working")) return 1;
  if (isWord(status, "needs_review")) return 2;
  if (isWord(status, "resolved")) return 3;
  if (isWord(status, "blocked") || isWord(status, "failed")) return 5;
  return 0;
}

}  // namespace

namespace {

// The tip after the state's label is known.
void tipInto(std::string& out, std::string_view label, bool shared, const app::MapPin& p) {
  char number[24];
  out.assign(number, std::to_chars(number, number + sizeof number, p.Number).ptr);
  if (knownType(p.Type)) out.append(" ").append(p.Type);
  out.append(" · ").append(label);
  if (shared && !p.Author.empty())
    if (std::string who = theme::PlainText(p.Author); !who.empty()) out.append(" · ").append(theme::Clipped(who, 40));
  if (!p.Text.empty())
    if (std::string text = theme::PlainText(p.Text); !text.empty()) out.append(" · ").append(theme::Clipped(text, 80));
}

std::optional<bool> doneOf(const std::optional<taskState>& task) {
  if (task) return isWord(task->Status, "done");
  return std::nullopt;
}

// The state labels met in one scene: a map has few statuses.
class stateLabels {
 public:
  std::string_view operator()(std::string_view status, std::optional<bool> done) {
    for (const auto& e : seen_)
      if (e.status == status && e.done == done) return e.label;
    seen_.push_back({std::string(status), done, stateOf(status, done).label});
    return seen_.back().label;
  }

 private:
  struct entry {
    std::string status;
    std::optional<bool> done;
    std::string label;
  };
  std::deque<entry> seen_;  // labels handed out stay where they are
};

void scenePinsInto(std::vector<canvas::Pin>& out, const theme::Tokens& tk, const taskLookup& tasks, bool shared,
                   const std::vector<app::MapPin>& pins) {
  stateLabels labels;
  out.reserve(out.size() + pins.size());
  for (const auto& p : pins) {
    std::optional<taskState> task = tasks ? tasks(p.ID) : std::nullopt;
    canvas::Pin& c = out.emplace_back();
    c.ID = p.ID;
    c.Frame = p.Frame;
    c.X = p.X;
    c.Y = p.Y;
    c.Number = int(p.Number);
    if (knownType(p.Type)) c.Type = p.Type;
    if (!p.Scroll.empty()) c.Scroll = canvas::ScrollState(p.Scroll.begin(), p.Scroll.end());
    c.Color = tk.Tone(pinTone(pinStatus(task, p))).Mark;
    tipInto(c.Tip, labels(p.Status, doneOf(task)), shared, p);
    c.Areas.reserve(p.Areas.size());
    for (const auto& a : p.Areas) c.Areas.push_back({a.X, a.Y, a.W, a.H});
  }
}

// The pins of the stored frames played cards show, each standing on its card.
std::vector<app::MapPin> playedPinsOf(const cardShow& show, const std::map<std::string, app::MapFrame>& played) {
  std::vector<app::MapPin> out;
  for (const auto& [id, shown] : played)
    for (auto& p : show.snap.PinsOn(shown.FrameID)) {
      p.Frame = id;
      out.push_back(std::move(p));
    }
  return out;
}

// The scene's pins; a played card carries the pins of the screen it shows.
void pinsOf(std::vector<canvas::Pin>& out, const theme::Tokens& tk, const taskLookup& tasks, const cardShow& show,
            const app::Map& m, const std::map<std::string, app::MapFrame>& played) {
  scenePinsInto(out, tk, tasks, show.shared, m.Pins);
  if (played.empty()) return;
  std::erase_if(out, [&](const canvas::Pin& p) { return played.contains(p.Frame); });
  scenePinsInto(out, tk, tasks, show.shared, playedPinsOf(show, played));
}

// The rings of a scene: a played card's ring counts the comments of the
// stored frame it shows, not those of its map frame. The table views the
// pins, so played_pins outlives it.
ringTable ringsOf(const theme::Tokens& tk, const taskLookup& tasks, const cardShow& show, const app::Map& m,
                  const std::map<std::string, app::MapFrame>& played, const std::vector<app::MapPin>& played_pins,
                  handedMarks* marks) {
  if (played.empty() && !marks) return ringTable(tk, tasks, show.asking, m);
  if (played.empty()) {
    // The same count, noting for a re-mark each pin's tally and task.
    ringTable rings(m.Pins.size());
    marks->done.reserve(m.Pins.size());
    marks->tallyOf.reserve(m.Pins.size());
    for (const auto& p : m.Pins) {
      std::optional<taskState> task = tasks && isWord(p.Status, "open") ? tasks(p.ID) : std::nullopt;
      marks->tallyOf.push_back(rings.count(p, task, show.asking));
      marks->done.push_back(doneCode(p, task));
    }
    rings.make(tk);
    marks->tk = &tk;
    marks->map = &m;
    marks->pins = m.Pins.data();
    marks->pinCount = m.Pins.size();
    marks->shared = show.shared;
    marks->tallies = rings.tallies();
    return rings;
  }
  ringTable rings(m.Pins.size() + played_pins.size());
  auto add = [&](const app::MapPin& p) {
    rings.count(p, tasks && isWord(p.Status, "open") ? tasks(p.ID) : std::nullopt, show.asking);
  };
  for (const auto& p : m.Pins)
    if (!played.contains(p.Frame)) add(p);
  for (const auto& p : played_pins) add(p);
  rings.make(tk);
  return rings;
}

}  // namespace

std::string pinTip(const std::optional<taskState>& task, bool shared, const app::MapPin& p) {
  std::string out;
  tipInto(out, stateOf(p.Status, doneOf(task)).label, shared, p);
  return out;
}

std::vector<canvas::Pin> scenePins(const theme::Tokens& tk, const taskLookup& tasks, bool shared,
                                   const app::Map& m) {
  std::vector<canvas::Pin> out;
  scenePinsInto(out, tk, tasks, shared, m.Pins);
  return out;
}

namespace {

canvas::CanvasScene sceneWith(const theme::Tokens& tk, const taskLookup& tasks, const cardShow& show,
                              const app::Map& m, handedMarks* marks) {
  canvas::CanvasScene s;
  bool many = m.Frames.size() > kManyFrames;
  s.Frames.reserve(m.Frames.size());
  edgeTaps taps;
  std::map<std::string, app::MapFrame> played;
  for (const auto& f : m.Frames) fillFrame(s.Frames.emplace_back(), tk, show, many, m, f, &taps, &played);
  {
    const std::vector<app::MapPin> playedPins = playedPinsOf(show, played);
    const ringTable rings = ringsOf(tk, tasks, show, m, played, playedPins, marks);
    for (canvas::Frame& out : s.Frames)
      if (const canvas::Ring* r = rings.find(out.ID)) out.Ring = *r;
  }
  if (!m.Edges.empty()) {
    // Only an edge's target is looked up among the stored frames; a later
    // frame of the same id wins.
    std::unordered_set<std::string_view> targets;
    targets.reserve(m.Edges.size());
    for (const auto& e : m.Edges) targets.insert(e.To);
    for (const auto& f : m.Frames)
      if (targets.contains(f.ID)) taps.stored[f.ID] = f.FrameID;
  }
  s.Sections.reserve(m.Sections.size());
  for (const auto& sec : m.Sections)
    s.Sections.push_back({sec.Title, {sec.Rect.X, sec.Rect.Y, sec.Rect.W, sec.Rect.H}, sec.Room, sec.Boxed});
  s.Edges.reserve(m.Edges.size());
  for (const auto& e : m.Edges) s.Edges.push_back({e.From, e.To, e.Label, e.Action, taps.leaves(e.From, e.To, e.Action)});
  s.Journeys.reserve(m.Journeys.size());
  for (const auto& j : m.Journeys)
    s.Journeys.push_back({j.ID, j.Title, j.Frames, j.Detail, j.ProofWords, j.Device, m.Pair != nullptr});
  pinsOf(s.Pins, tk, tasks, show, m, played);
  return s;
}

}  // namespace

canvas::CanvasScene sceneOf(const theme::Tokens& tk, const taskLookup& tasks, const cardShow& show,
                            const app::Map& m) {
  return sceneWith(tk, tasks, show, m, nullptr);
}

canvas::CanvasScene sceneOf(const theme::Tokens& tk, const taskLookup& tasks, const cardShow& show,
                            const app::Map& m, handedMarks& marks) {
  marks = handedMarks{};
  return sceneWith(tk, tasks, show, m, &marks);
}

namespace {

// Sets field to v, saying whether it moved.
template <typename T, typename V>
bool put(T& field, const V& v) {
  if (field == v) return false;
  field = v;
  return true;
}

// Brings a held pin to what scenePinsInto makes of p, touching only what
// differs; tip is room for the tip. Whether anything moved.
bool markPin(canvas::Pin& c, const theme::Tokens& tk, const std::optional<taskState>& task, bool shared,
             stateLabels& labels, std::string& tip, const app::MapPin& p) {
  bool moved = put(c.X, p.X) | put(c.Y, p.Y) | put(c.Number, int(p.Number));
  moved |= put(c.Type, knownType(p.Type) ? std::string_view(p.Type) : std::string_view());
  if (p.Scroll.empty()) {
    moved |= put(c.Scroll, std::nullopt);
  } else if (canvas::ScrollState now(p.Scroll.begin(), p.Scroll.end()); !c.Scroll || *c.Scroll != now) {
    c.Scroll = std::move(now);
    moved = true;
  }
  moved |= put(c.Color, tk.Tone(pinTone(pinStatus(task, p))).Mark);
  tipInto(tip, labels(p.Status, doneOf(task)), shared, p);
  moved |= put(c.Tip, tip);
  bool sameAreas = c.Areas.size() == p.Areas.size();
  for (size_t i = 0; sameAreas && i < p.Areas.size(); ++i) {
    const auto& a = p.Areas[i];
    const canvas::Rect& h = c.Areas[i];
    sameAreas = h.X == a.X && h.Y == a.Y && h.W == a.W && h.H == a.H;
  }
  if (!sameAreas) {
    c.Areas.clear();
    for (const auto& a : p.Areas) c.Areas.push_back({a.X, a.Y, a.W, a.H});
    moved = true;
  }
  return moved;
}

}  // namespace

namespace {

std::optional<bool> doneOfCode(int8_t code) {
  if (code <= 0) return std::nullopt;
  return code == 2;
}

bool handedFor(const handedMarks& h, const theme::Tokens& tk, const cardShow& show, const app::Map& m) {
  return h.tk == &tk && h.map == &m && h.pins == m.Pins.data() && h.pinCount == m.Pins.size() &&
         h.shared == show.shared;
}

// Where each tally's frame stands among the canvas's frames.
void placeTallies(canvas::Canvas& cv, handedMarks& h) {
  std::vector<std::string_view> frames;
  frames.reserve(h.tallies.size());
  for (size_t i = 0; i < h.pinCount; ++i)
    if (h.tallyOf[i] == frames.size()) frames.push_back(h.pins[i].Frame);
  h.frameAt = cv.FramesAt(frames);
}

// The re-mark of a map whose marks were handed before: each pin's task and
// each frame's counts against what was handed, and only what moved put on
// the canvas.
void markAgain(canvas::Canvas& cv, const theme::Tokens& tk, const taskLookup& tasks, const cardShow& show,
               const app::Map& m, handedMarks& h) {
  std::vector<ringTally> now(h.tallies.size());
  std::vector<uint32_t> moved;
  for (size_t i = 0; i < m.Pins.size(); ++i) {
    const app::MapPin& p = m.Pins[i];
    // Only an open comment's task is asked: no other pin's marks show it.
    if (h.done[i] < 0) {
      countPin(now[h.tallyOf[i]], p, std::nullopt, show.asking);
      continue;
    }
    std::optional<taskState> task = tasks ? tasks(p.ID) : std::nullopt;
    countPin(now[h.tallyOf[i]], p, task, show.asking);
    if (const int8_t d = doneCode(p, task); d != h.done[i]) {
      h.done[i] = d;
      moved.push_back(uint32_t(i));
    }
  }
  if (!moved.empty()) {
    stateLabels labels;
    cv.MarkPins([&](std::vector<canvas::Pin>& held) {
      for (uint32_t i : moved) {
        const app::MapPin& p = m.Pins[i];
        const std::optional<bool> done = doneOfCode(h.done[i]);
        canvas::Pin& c = held[i];
        // pinStatus's rule: the pin is open, so done reads as completed.
        const std::string_view status = done == true ? std::string_view("needs_review") : std::string_view(p.Status);
        c.Color = tk.Tone(pinTone(status)).Mark;
        tipInto(c.Tip, labels(p.Status, done), show.shared, p);
      }
      return true;
    });
  }
  // Frames whose counts did not move keep their rings; frames with the same
  // new counts share one ring made once.
  std::vector<std::pair<ringTally, canvas::Ring>> made;
  std::vector<std::pair<int, size_t>> changed;
  for (size_t k = 0; k < now.size(); ++k) {
    if (now[k] == h.tallies[k]) continue;
    h.tallies[k] = now[k];
    if (h.frameAt[k] < 0) continue;
    auto same = std::find_if(made.begin(), made.end(), [&](const auto& e) { return e.first == now[k]; });
    if (same == made.end()) {
      made.emplace_back(now[k], ringOfTally(tk, now[k]));
      same = made.end() - 1;
    }
    changed.emplace_back(h.frameAt[k], size_t(same - made.begin()));
  }
  if (changed.empty()) return;
  std::vector<std::pair<int, const canvas::Ring*>> rings;
  rings.reserve(changed.size());
  for (const auto& [at, r] : changed) rings.emplace_back(at, &made[r].second);
  cv.MarkRingsAt(rings);
}

}  // namespace

void markTasks(canvas::Canvas& cv, const theme::Tokens& tk, const taskLookup& tasks, const cardShow& show,
               const app::Map& m) {
  // The pins a scene of this canvas would carry, in its order: played cards
  // found as a build finds them, their own pins after the map's.
  std::map<std::string, app::MapFrame> played;
  if (show.play)
    for (const auto& f : m.Frames)
      if (!f.Card)
        if (auto shown = playedShown(show, f)) played[f.ID] = std::move(*shown);
  // What was handed last is taken off the canvas while it is handed again;
  // every canvas call below empties the canvas's own.
  handedMarks h;
  if (auto* was = std::any_cast<handedMarks>(&cv.MarksHanded())) h = std::move(*was);
  if (played.empty() && handedFor(h, tk, show, m)) {
    markAgain(cv, tk, tasks, show, m, h);
    cv.MarksHanded() = std::move(h);
    return;
  }
  const std::vector<app::MapPin> playedPins = playedPinsOf(show, played);
  struct marked {
    const app::MapPin* pin;
    std::optional<taskState> task;
  };
  std::vector<marked> pins;
  pins.reserve(m.Pins.size() + playedPins.size());
  // One pass asks each comment's task once, for its pin and its ring; a
  // played card's pins and ring are those of the stored frame it shows, as
  // in a build.
  ringTable rings(m.Pins.size() + playedPins.size());
  // Kept for the next re-mark only when the pins are the map's.
  const bool keep = played.empty();
  h = handedMarks{};
  if (keep) {
    h.done.reserve(m.Pins.size());
    h.tallyOf.reserve(m.Pins.size());
  }
  for (const auto& p : m.Pins) {
    if (!played.empty() && played.contains(p.Frame)) continue;
    std::optional<taskState> task = tasks ? tasks(p.ID) : std::nullopt;
    const uint32_t t = rings.count(p, task, show.asking);
    if (keep) {
      h.done.push_back(doneCode(p, task));
      h.tallyOf.push_back(t);
    }
    pins.push_back({&p, std::move(task)});
  }
  for (const auto& p : playedPins) {
    std::optional<taskState> task = tasks ? tasks(p.ID) : std::nullopt;
    rings.count(p, task, show.asking);
    pins.push_back({&p, std::move(task)});
  }
  rings.make(tk);

  // The canvas keeps its pins where they are the same comments on the same
  // frames, changed only where they differ; otherwise it takes a new list.
  stateLabels labels;
  std::string tip;
  bool fits = true;
  cv.MarkPins([&](std::vector<canvas::Pin>& held) {
    fits = held.size() == pins.size();
    bool moved = false;
    for (size_t i = 0; fits && i < pins.size(); ++i) {
      const app::MapPin& p = *pins[i].pin;
      fits = held[i].ID == p.ID && held[i].Frame == p.Frame;
      if (fits) moved |= markPin(held[i], tk, pins[i].task, show.shared, labels, tip, p);
    }
    return moved;
  });
  if (!fits) {
    std::vector<canvas::Pin> fresh;
    pinsOf(fresh, tk, tasks, show, m, played);
    cv.SetPins(std::move(fresh));
  }
  // Frames that had a ring and lost it get none; the canvas keeps the rings
  // that did not change.
  cv.MarkRings(rings.listed());
  if (!keep) return;
  h.tk = &tk;
  h.map = &m;
  h.pins = m.Pins.data();
  h.pinCount = m.Pins.size();
  h.shared = show.shared;
  h.tallies = rings.tallies();
  placeTallies(cv, h);
  cv.MarksHanded() = std::move(h);
}

void handScene(canvas::Canvas& cv, const canvas::CanvasScene& s, handedMarks marks) {
  cv.SetScene(s);
  if (!marks.map) return;
  placeTallies(cv, marks);
  cv.MarksHanded() = std::move(marks);
}

void markTasks(canvas::Canvas& cv, const theme::Tokens& tk, const taskLookup& tasks,
               const std::set<std::string>& asking, const app::Map& m) {
  cardShow show;
  show.asking = asking;
  markTasks(cv, tk, tasks, show, m);
}

std::map<std::string, std::string> renamesOf(const std::map<std::string, std::string>& keys,
                                             const app::Map& m) {
  std::map<std::string, std::string> out;
  for (const auto& f : m.Frames) {
    if (f.Key.empty()) continue;
    auto it = keys.find(f.Key);
    if (it != keys.end() && it->second != f.ID) out.emplace(it->second, f.ID);
  }
  return out;
}

std::map<std::string, std::string> keysOf(const app::Map& m) {
  std::map<std::string, std::string> out;
  for (const auto& f : m.Frames)
    if (!f.Key.empty()) out[f.Key] = f.ID;
  return out;
}

sceneCheck checkScene(const sceneBuilt& b, int64_t version, int64_t thumbs, bool dark, int64_t tasks,
                      double now) {
  if (b.built && b.version == version && b.thumbs == thumbs && b.dark == dark)
    return {tasks == b.tasks ? sceneNeed::Nothing : sceneNeed::Marks, 0};
  if (b.built && b.version == version && b.dark == dark && now - b.at < kThumbRebuildMs)
    return {sceneNeed::Wait, kThumbRebuildMs - (now - b.at)};
  return {sceneNeed::Build, 0};
}

void MapScenes::syncScene(fw::Ui& ui, app::Project& p) {
  MapPanes& mp = ws.mapPanes();
  const theme::Tokens& tk = theme::For(ui);
  const double now = ui.FrameTime();
  emptyCommands& run = mp.empty.run;
  if (!run.capture) run.capture = [this] { ws.a.Capture(); };
  if (!run.captureOptions) run.captureOptions = [this] { ws.a.CaptureOptions(); };
  if (!run.setUpCapture) run.setUpCapture = [this] { ws.a.CaptureOptions(); };
  if (!run.showPlan) run.showPlan = [this] { ws.plan().openPlan(); };
  mp.empty.askWhatCaptureWillDo(p);
  auto e = mapEmpty(p, mp.empty.captureQuestion.get(), run);
  mp.canvases.canvasFor(*ws.mapCanvas)
      .SetEmpty(e.title, e.text, e.action, e.onAction, e.secondary, e.onSecondary);

  std::vector<paneCanvas*> others;
  for (auto& [id, st] : ws.panes)
    if (st.canvas && ws.tiles.spec(id).first.Kind == "map") others.push_back(st.canvas.get());
  const int64_t key = mp.marks.marksSeen(p);
  const sceneCheck lead = checkScene(mapBuilt, p.Version, p.map().ThumbsReady, tk.Dark, key, now);
  bool fresh = std::any_of(others.begin(), others.end(), [](paneCanvas* pc) { return !pc->built.built; });
  if (lead.need == sceneNeed::Wait) ui.RebuildAfter(lead.waitMs);
  if (lead.need != sceneNeed::Build && lead.need != sceneNeed::Marks && !fresh) return;

  static const app::Map kNoMap;
  const app::Snapshot snap = p.Snapshot();
  const app::Map& m = snap.Map ? *snap.Map : kNoMap;
  const cardShow show = mp.canvases.showOn(p, "map");
  if (lead.need != sceneNeed::Build) {
    // Only the task marks moved (pins and rings, no scene), or a new pane
    // needs its first scene.
    if (lead.need == sceneNeed::Marks) {
      mapBuilt.tasks = key;
      markTasks(mp.canvases.canvasFor(*ws.mapCanvas), tk, mp.marks.taskFor, show, m);
    }
    for (paneCanvas* pc : others) {
      if (!pc->built.built) {
        // Each canvas has its own plays.
        handedMarks marks;
        const canvas::CanvasScene own =
            sceneOf(tk, mp.marks.taskFor, mp.canvases.showOn(p, pc->pane), m, marks);
        handScene(mp.canvases.canvasFor(*pc), own, std::move(marks));
        mp.canvases.canvasFor(*pc).SetEmptyText(emptyText(m));
        pc->built = mapBuilt;
      } else if (lead.need == sceneNeed::Marks) {
        markTasks(mp.canvases.canvasFor(*pc), tk, mp.marks.taskFor, mp.canvases.showOn(p, pc->pane),
                  m);
        pc->built.tasks = key;
      }
    }
    return;
  }

  mapBuilt = {true, p.Version, p.map().ThumbsReady, tk.Dark, key, now};
  ++sceneBuilds;
  handedMarks marks;
  canvas::CanvasScene s = sceneOf(tk, mp.marks.taskFor, show, m, marks);
  auto renames = renamesOf(mapKeys, m);
  mapKeys = keysOf(m);
  if (!renames.empty()) s.IDChanges = renames;
  std::string why = emptyText(m);
  canvas::Canvas& main = mp.canvases.canvasFor(*ws.mapCanvas);
  handScene(main, s, std::move(marks));
  main.SetEmptyText(why);
  for (paneCanvas* pc : others) {
    handedMarks own_marks;
    canvas::CanvasScene own =
        sceneOf(tk, mp.marks.taskFor, mp.canvases.showOn(p, pc->pane), m, own_marks);
    own.IDChanges = s.IDChanges;
    handScene(mp.canvases.canvasFor(*pc), own, std::move(own_marks));
    mp.canvases.canvasFor(*pc).SetEmptyText(why);
    pc->built = mapBuilt;
  }
  mp.choice.mapChanged(p);
  if (auto it = renames.find(ws.selected); it != renames.end()) ws.selected = it->second;
}

void MapScenes::resetMap() {
  MapPanes& mp = ws.mapPanes();
  // The inspector's step code, the frames' elements and the plays, scenes
  // and placed hotspots belong to the project.
  mp.inspect = stepState{};
  mp.els = elementsState{};
  mp.play = {};
  mapBuilt = {};
  mapKeys.clear();
  mp.marks.asking.clear();
  mp.marks.askingMoves = 0;
  ws.journey.clear();
  ws.mapStarted = false;
  ws.mapViewSeen.clear();
  ws.canvasSizes.clear();
  mp.empty.captureQuestion.reset();
  mp.empty.willAsked = false;
  mp.sidebar.forgetProject();
  mp.headers.status = {};
  mp.choice.forgetProject();
  // The server calls' facts and the device stack belong to the project left.
  mp.merged.card = {};
  mp.devices.closeStack();
  mp.stack = {};
}

// What journey, pair and board panes keep between frames: a map laid out for
// their subject on the model's workers, one layout at a time, and the scene
// their canvas draws from it.
namespace {

std::string paneEmptyWords(paneSubject subject) {
  if (subject == paneSubject::screen) return "No capture includes this screen";
  if (subject == paneSubject::board) return "Empty board";
  return "This journey has no captured screens";
}

}  // namespace

void MapScenes::followPaneMap(fw::Ui& ui, app::Project& p, const std::string& id) {
  MapPanes& mp = ws.mapPanes();
  auto [s, ok] = ws.tiles.spec(id);
  if (!ok || s.Kind == "map") return;
  auto it = ws.panes.find(id);
  if (it == ws.panes.end() || !it->second.canvas) return;
  std::shared_ptr<paneCanvas> pc = it->second.canvas;
  canvas::Canvas& cv = mp.canvases.canvasFor(*pc);
  const app::Snapshot snap = p.Snapshot();
  if (snap.View && !pc->laying &&
      (pc->loadedAt != snap.LoadedAt || pc->looksAt != p.map().LooksSeen() || pc->pairDirty)) {
    pc->laying = true;
    pc->loadedAt = snap.LoadedAt;
    pc->looksAt = p.map().LooksSeen();
    pc->pairDirty = false;
    app::MapView v;
    const paneSubject subject = ws.paneKinds.subject(s.Kind);
    if (subject == paneSubject::screen) {
      v.Screen = s.Subject;
      v.Seed = pc->pairSeed;
      v.Role = pc->pairRole;
    } else if (subject == paneSubject::board) {
      v.Board = s.Subject;
    } else {
      v.Journey = s.Subject;
    }
    std::weak_ptr<paneCanvas> weak = pc;
    std::weak_ptr<app::Project> asked = p.weak_from_this();
    p.map().MapOf(
        [this, weak, asked, subject](std::shared_ptr<const app::Map> m) {
          auto pane = weak.lock();
          auto proj = asked.lock();
          // A pane that went, or another project's pane, takes nothing.
          if (!pane || !proj || !ws.files || ws.files->project() != proj) return;
          pane->laying = false;
          // An answer for an older snapshot is dropped; the next frame asks
          // again for the current one.
          if (proj->Snapshot().LoadedAt != pane->loadedAt) {
            pane->loadedAt = {};
            return;
          }
          pane->m = std::move(m);
          pane->built.built = false;
          ++ws.paneMaps;
          if (pane->m->Frames.empty() && pane->cv) pane->cv->SetEmptyText(paneEmptyWords(subject));
          ws.a.redraw();
        },
        v);
  }
  if (!pc->m) return;
  const theme::Tokens& tk = theme::For(ui);
  const double now = ui.FrameTime();
  const int64_t key = mp.marks.marksSeen(p);
  const sceneCheck c = checkScene(pc->built, 0, p.map().ThumbsReady, tk.Dark, key, now);
  if (c.need == sceneNeed::Nothing) return;
  if (c.need == sceneNeed::Wait) {
    ui.RebuildAfter(c.waitMs);
    return;
  }
  const cardShow show = mp.canvases.showOn(p, id);
  if (c.need == sceneNeed::Marks) {
    pc->built.tasks = key;
    markTasks(cv, tk, mp.marks.taskFor, show, *pc->m);
    return;
  }
  handedMarks marks;
  canvas::CanvasScene scene = sceneOf(tk, mp.marks.taskFor, show, *pc->m, marks);
  pc->built = {true, 0, p.map().ThumbsReady, tk.Dark, key, now};
  auto renames = renamesOf(pc->keys, *pc->m);
  pc->keys = keysOf(*pc->m);
  if (!renames.empty()) scene.IDChanges = std::move(renames);
  handScene(cv, scene, std::move(marks));
}

}  // namespace tandrel::ui::shell
