// The server-calls map's build: rows taken greedily in the view's order
// within the screen budget, one card under every screen, room kept for the
// cards by the layout, and the counters its words are made from.
#include "app/map/merged_map.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <string_view>
#include <unordered_set>

#include "app/code/call_words.h"
#include "app/map/journey_index.h"
#include "app/root/pending.h"
#include "app/root/runes.h"
#include "app/root/words.h"
#include "text/unicode.h"
#include "wording/wording.h"

namespace tandrel::app {

namespace {

using runCommits = std::unordered_map<std::string, std::string>;

CardLine lineOf(std::string text, std::string detail = "", bool warn = false) {
  CardLine l;
  l.Text = std::move(text);
  l.Detail = std::move(detail);
  l.Warn = warn;
  return l;
}

// The pointer reaches into the table's own map. Null means the step was never recorded, which is
// not the same as an entry without calls.
const StepCalls* entryOf(const ServerCalls& table, const std::string& step_id) {
  auto it = table.steps.find(step_id);
  return it == table.steps.end() ? nullptr : &it->second;
}

// The walk the server-calls map draws for a journey, and whether a hidden
// run with calls was passed over.
struct chosenWalk {
  const store::Walk* walk = nullptr;
  bool hidden = false;
};

// Takes the first walk with a recorded step that is neither hidden nor known to be at another
// commit. Failing that, the first walk at another commit stands in: with commit c1 and walks at c0
// and c1 the second is drawn, with commit c9 the first. walk stays null when no visible walk has
// an entry.
chosenWalk mergedWalk(const store::JourneyView& j, const ServerCalls& table, const MapInput& in,
                      const runCommits& runs) {
  chosenWalk out;
  const store::Walk* other_commit = nullptr;
  for (const store::Walk& w : j.Walks) {
    bool calls = std::any_of(w.Steps.begin(), w.Steps.end(),
                             [&](const store::StepView& s) { return table.steps.contains(s.ID); });
    if (!calls) continue;
    if (in.hidden(w.RunID)) {
      // Set even when a later walk is chosen, so it means something only while walk is null.
      out.hidden = true;
      continue;
    }
    if (!in.Commit.empty()) {
      auto c = runs.find(w.RunID);
      if (c != runs.end() && c->second != in.Commit) {
        if (!other_commit) other_commit = &w;
        continue;
      }
    }
    out.walk = &w;
    return out;
  }
  out.walk = other_commit;
  return out;
}

// Some answered or late call of a step of the walk holds every word in its
// key, path and kind, lower-cased.
bool callsMatch(const store::Walk& w, const ServerCalls& table, const std::vector<std::string>& words) {
  for (const store::StepView& s : w.Steps) {
    const StepCalls* e = entryOf(table, s.ID);
    if (!e) continue;
    for (const auto* list : {&e->Calls, &e->Late}) {
      for (const ServerCall& c : *list) {
        if (matchesAll(runes::Lower(c.Key + " " + c.Path + " " + c.Kind), words)) return true;
      }
    }
  }
  return false;
}

// The keys are kept beside their count because two rows may call the same endpoint, and the map's
// total needs the union.
struct mergedRow {
  MergedJourney journey;
  int64_t late = 0;
  std::set<std::string> keys;
  std::vector<std::pair<std::string, MapCard>> cards;  // by step id
};

mergedRow mergedRowOf(const store::JourneyView& j, const store::Walk& w, const MergedMap& mm,
                      const std::shared_ptr<const ServerCalls>& table, const runCommits& runs,
                      const std::unordered_map<std::string, const model::Run*>& run_records) {
  mergedRow row;
  row.journey.ID = j.ID;
  row.journey.Title = j.Name.empty() ? j.ID : j.Name;
  row.journey.Section = SectionName(j.Section);
  row.journey.RunID = w.RunID;
  if (auto c = runs.find(w.RunID); c != runs.end()) row.journey.Commit = c->second;
  const clientWalk walk = clientWalkOf(w, *table, run_records, j);
  for (const store::StepView& s : w.Steps) {
    // planMerged counts screens by the same test. The two must agree, or the budget would be spent
    // on a different number than the row's Steps.
    if (!s.After) continue;
    const StepCalls* e = entryOf(*table, s.ID);
    std::string server = mm.Server;
    std::shared_ptr<const CoreProject> core = table->core;
    if (e && !e->Repo.empty()) {
      server = ServerName(e->Repo);
      if (auto c = table->cores.find(e->Repo); c != table->cores.end()) core = c->second;
    }
    row.cards.emplace_back(s.ID, cardsFor(table, e, server, core, &walk, s.ID));
    ++row.journey.Steps;
    if (!e) continue;
    ++row.journey.Watched;
    if (!e->Calls.empty() || e->Sent > 0) ++row.journey.Calling;
    for (const auto* list : {&e->Calls, &e->Late}) {
      for (const ServerCall& c : *list) row.keys.insert(c.Key);
    }
    row.journey.Requests += e->requests + e->late;
    row.late += e->late;
  }
  row.journey.Calls = static_cast<int64_t>(row.keys.size());
  return row;
}

// Rows of different runs never share a layout node, and every frame with
// cards keeps room for them below.
void makeRoomFor(mapRows& rows, const frameSteps& frame_step,
                 const stepCards& cards) {
  textTable refs = rows.refsByFrame();
  for (layout::Journey& lj : rows.journeys) {
    for (layout::Step& ls : lj.Steps) {
      if (const int64_t* at = refs.find(ls.Frame); at && !ls.Screen.empty()) {
        const stepRef& ref = rows.refs[static_cast<size_t>(*at)].second;
        // The run id goes into the key, so equal screens of two runs stay apart while those of one
        // run may still merge. A step without a screen key is left alone.
        ls.Screen = rows.texts->nulJoined(ref.step->RunID, ls.Screen);
      }
      ls.Below = 0;
      auto st = frame_step.find(ls.Frame);
      if (st == frame_step.end()) continue;
      auto cs = cards.find(st->second);
      if (cs == cards.end() || cs->second.empty()) continue;
      // The empty check above keeps size() - 1 from wrapping around. One card of three lines gives
      // 48 + 0 + 91 = 139; two cards without lines give 48 + 8 + 40 + 40 = 136.
      double h = kCardRoom + kCardBetween * static_cast<double>(cs->second.size() - 1);
      for (const MapCard& c : cs->second) h += cardHeight(c);
      ls.Below = h;
    }
  }
}

// A frame that two rows share (steps of one run merged into one node) is in
// both walks: its cards hang once. A step's cards are moved into the first
// frame that shows them and copied for any other.
void hangCards(Map& m, const layout::Placement& laid, const frameSteps& frame_step, stepCards& cards) {
  // These views point at the ids inside m.Frames, so nothing may be added to it during the walk:
  // growing could move the strings. New cards gather in hung and are added once the lookups are
  // over.
  std::unordered_map<std::string_view, size_t> frames;
  frames.reserve(m.Frames.size());
  for (size_t i = 0; i < m.Frames.size(); ++i) frames.try_emplace(m.Frames[i].ID, i);
  std::unordered_set<std::string_view> hung_under;
  std::unordered_map<std::string_view, std::vector<std::shared_ptr<const MapCard>>> first;
  std::vector<MapFrame> hung;
  for (const layout::Walk& w : laid.Walks) {
    for (const std::string& id : w.Frames) {
      auto at = frames.find(id);
      if (at == frames.end()) continue;
      const MapFrame& f = m.Frames[at->second];
      auto st = frame_step.find(f.FrameID);
      if (st == frame_step.end() || !hung_under.insert(f.ID).second) continue;
      auto cs = cards.find(st->second);
      if (cs == cards.end()) continue;
      // fresh tells whether this step's cards are still in cards. After the first frame they have
      // been moved from, so a later frame copies from first instead. The vector itself keeps its
      // length, so size() still gives their number.
      auto [made, fresh] = first.try_emplace(st->second);
      double top = f.Rect.Y + f.Rect.H + kCardGap;
      for (size_t k = 0; k < cs->second.size(); ++k) {
        auto card = fresh ? std::make_shared<MapCard>(std::move(cs->second[k]))
                          : std::make_shared<MapCard>(*made->second[k]);
        card->Under = f.ID;
        if (fresh) made->second.push_back(card);
        MapFrame c;
        c.ID = "card:" + std::string(st->second) + "#" + std::to_string(k);
        c.StepID = std::string(st->second);
        c.Journey = f.Journey;
        const double h = cardHeight(*card);
        c.Rect = MapRect{f.Rect.X, top, f.Rect.W, h};
        c.Card = std::move(card);
        hung.push_back(std::move(c));
        top += h + kCardBetween;
      }
    }
  }
  m.Frames.reserve(m.Frames.size() + hung.size());
  for (MapFrame& c : hung) m.Frames.push_back(std::move(c));
}

void sayHowMuchCalled(Map& m, const MergedMap& mm) {
  if (mm.Journeys.size() < 2) return;
  std::unordered_map<std::string_view, const MergedJourney*> rows;
  for (const MergedJourney& r : mm.Journeys) rows.try_emplace(r.ID, &r);
  for (MapJourney& j : m.Journeys) {
    auto r = rows.find(j.ID);
    if (r == rows.end()) continue;
    j.Detail = std::to_string(r->second->Calling) + " of " + wording::Count(r->second->Steps, "step") + " · " +
               wording::Count(r->second->Calls, "endpoint");
  }
}

}  // namespace

double cardHeight(const MapCard& c) { return kCardLine * static_cast<double>(c.Lines.size()) + kCardPad; }

// Settles the kinds without calls first and returns early, a null entry before anything reads it.
// Otherwise entry must lie inside table, whose lifetime the card then shares.
MapCard cardsFor(const std::shared_ptr<const ServerCalls>& table, const StepCalls* entry, const std::string& server,
                 const std::shared_ptr<const CoreProject>& core, const clientWalk* walk, std::string_view step_id) {
  MapCard c;
  c.Server = server;
  c.Core = core;
  if (!entry) {
    c.Kind = "unwatched";
    c.Title = "Not recorded";
    c.Help = "The walk didn't record this step's calls.";
    c.Tone = "note";
    return c;
  }
  // Points at the entry but shares ownership of the whole table, so the card keeps the table
  // alive.
  c.Step = std::shared_ptr<const StepCalls>(table, entry);
  if (entry->Calls.empty()) {
    c.Tone = "note";
    if (entry->Sent > 0) {
      c.Kind = "unanswered";
      c.Title = wording::Number(entry->Sent) + " sent · no answer";
      c.Help = "This step sent requests the server answered after it, if at all.";
    } else {
      c.Kind = "nothing";
      c.Title = "No calls";
      c.Help = "No request of this step reached the server.";
    }
    return c;
  }
  c.Kind = "calls";
  c.Title = wording::Count(entry->requests, "request");
  c.Help = "What this step asked " + server + ", and the code that answered.";
  c.Tone = "query";
  std::string_view key = step_id;
  // "run/login/3" becomes "3"; an id without a slash is used whole.
  if (size_t slash = key.rfind('/'); slash != std::string_view::npos) key = key.substr(slash + 1);
  auto calls = std::make_shared<std::vector<MapCall>>();
  for (const ServerCall& call : entry->Calls) {
    if (!call.Written.empty()) c.Tone = "mutation";
    MapCall mc;
    // call must stay a reference to the table's own element: its address is kept in the card, and
    // that of a loop copy would dangle.
    mc.Call = std::shared_ptr<const ServerCall>(table, &call);
    if (core) mc.Reaches = core->ReachesOf(key, walk, call);
    calls->push_back(std::move(mc));
    c.Lines.push_back(lineOf(EndpointName(call), callWords(call)));
  }
  c.Calls = std::move(calls);
  if (entry->ByWindow > 0) c.Lines.push_back(lineOf(wording::Number(entry->ByWindow) + " matched by time only", "", true));
  if (entry->Unsure > 0) c.Lines.push_back(lineOf(wording::Number(entry->Unsure) + " maybe an earlier step's", "", true));
  // With 5 requests sent with an id and 3 matched by it, the line says 2. A difference of zero or
  // below adds no line.
  if (int64_t n = entry->SentWithID - entry->ByID; n > 0) {
    c.Lines.push_back(lineOf(wording::Number(n) + " not answered in this step", "", true));
  }
  return c;
}

mergedPlan planMerged(const Map& m, const std::unordered_map<std::string, std::string>& runs, const MapInput& in) {
  mergedPlan plan;
  // 1, 2. The table (empty without one), the budget and the map's record.
  static const auto kNoCalls = std::make_shared<const ServerCalls>();
  const std::shared_ptr<const ServerCalls> table = in.Calls ? in.Calls : kNoCalls;
  auto mm = std::make_shared<MergedMap>();
  // The plan and this function share one record, so the counts written below reach the caller, and
  // a build without a view still returns the server and the budget.
  plan.merged = mm;
  mm->Server = table->server.empty() ? "the server" : ServerName(table->server);
  for (const std::string& s : table->servers) mm->Servers.push_back(ServerName(s));
  mm->Core = table->core;
  mm->Budget = in.Budget > 0 ? in.Budget : kDefaultBudget;
  if (!in.View) return plan;
  const store::ProjectView& view = *in.View;
  // 3. The run records.
  std::unordered_map<std::string, const model::Run*> run_records;
  run_records.reserve(view.Runs.size());
  for (const model::Run& r : view.Runs) run_records.try_emplace(r.ID, &r);
  // 4. The search.
  std::string query(text::TrimSpace(in.Show.Query));
  std::unordered_set<std::string> found;
  std::vector<std::string> words;
  if (!query.empty()) {
    mm->Query = query;
    if (m.Index) {
      const auto* ran = in.Show.Ran && in.Show.Ran->Err.empty() ? &in.Show.Ran->journeys : nullptr;
      for (size_t i : m.Index->Found(query, ran)) found.insert(m.Index->Journeys[i].ID);
    }
    words = termsOf(query);
  }
  // 5, 6. The rows, taken greedily in the view's order.
  mapRows& rows = plan.rows;
  // Just the address is kept, so runs must outlive the plan.
  rows.runs = &runs;
  std::set<std::string> keys;
  int64_t total = 0;
  for (const store::JourneyView& j : view.Journeys) {
    chosenWalk chosen = mergedWalk(j, *table, in, runs);
    if (!chosen.walk) {
      // Hidden wins over Others: the journey did have calls, but in no walk that may be shown. One
      // without any walk is counted nowhere.
      if (chosen.hidden) {
        ++mm->Hidden;
      } else if (!j.Walks.empty()) {
        ++mm->Others;
        if (j.Walks.front().DataSource == "fixture") ++mm->OthersFixture;
      }
      continue;
    }
    ++mm->Joined;
    // Either match will do, the journey index or the walk's calls. Joined is raised before this,
    // so it includes the journeys dropped below.
    if (!query.empty() && !found.contains(j.ID) && !callsMatch(*chosen.walk, *table, words)) {
      ++mm->Unmatched;
      continue;
    }
    // A row's screens are its steps with a frame after them: counted first,
    // so the cards are made only for the rows taken.
    const auto& steps = chosen.walk->Steps;
    const int64_t screens =
        std::count_if(steps.begin(), steps.end(), [](const store::StepView& s) { return s.After != nullptr; });
    if (screens == 0) {
      ++mm->NoScreen;
      continue;
    }
    // Passing over a row doesn't end the taking. With a budget of 1,000 and rows of 600, 500 and
    // 300 screens, the second would make 1,100 and is left off, while the third fits at 900.
    if (total + screens > mm->Budget) {
      ++mm->PastBudget;
      continue;
    }
    mergedRow row = mergedRowOf(j, *chosen.walk, *mm, table, runs, run_records);
    for (auto& [step, card] : row.cards) plan.cards[step].push_back(std::move(card));
    // An endpoint two rows share counts once for the map, so mm->Calls can be less than the sum of
    // the rows' Calls.
    keys.insert(row.keys.begin(), row.keys.end());
    rows.add(j.ID, row.journey.Title, row.journey.Section, *chosen.walk, false);
    mm->Steps += row.journey.Steps;
    mm->Watched += row.journey.Watched;
    mm->Calling += row.journey.Calling;
    mm->Requests += row.journey.Requests;
    mm->Late += row.late;
    // Moved out last, since the lines above still read its title, section and counts.
    mm->Journeys.push_back(std::move(row.journey));
    total += screens;
  }
  // 7, 8. The endpoints, and every frame's step (the last step wins).
  mm->Calls = static_cast<int64_t>(keys.size());
  size_t steps = 0;
  for (const store::JourneyView& j : view.Journeys) {
    for (const store::Walk& w : j.Walks) steps += w.Steps.size();
  }
  plan.frameStep.reserve(steps);
  for (const store::JourneyView& j : view.Journeys) {
    for (const store::Walk& w : j.Walks) {
      for (const store::StepView& s : w.Steps) {
        if (s.After) plan.frameStep.insert_or_assign(std::string_view(s.After->ID), std::string_view(s.ID));
      }
    }
  }
  // 9. Room for the cards.
  makeRoomFor(rows, plan.frameStep, plan.cards);
  return plan;
}

// The order is fixed: the room for the cards must be known before the layout, the frames must be
// in m before cards can hang under them, and hanging moves the cards out of the plan.
void buildMerged(Map& m, const std::unordered_map<std::string, std::string>& runs, const MapInput& in) {
  auto started = std::chrono::steady_clock::now();
  mergedPlan plan = planMerged(m, runs, in);
  m.Merged = plan.merged;
  if (!in.View) return;
  // 10, 11. The layout in whole sections.
  double aspect = in.Show.Aspect != 0 ? in.Show.Aspect : in.Aspect;
  layout::Placement laid;
  layout::Compute(plan.rows.journeys, true, aspect, in.Show.Width, laid);
  m.LayoutTook = std::chrono::steady_clock::now() - started;
  // 12-14.
  fill(m, *in.View, plan.rows, in, laid);
  // With two rows drawn and one past the budget, Shown is 2 and Asked 3. Journeys dropped for
  // other reasons are in neither.
  m.Shown = static_cast<int64_t>(plan.merged->Journeys.size());
  m.Asked = m.Shown + plan.merged->PastBudget;
  hangCards(m, laid, plan.frameStep, plan.cards);
  sayHowMuchCalled(m, *plan.merged);
}

}  // namespace tandrel::app
