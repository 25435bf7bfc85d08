/*
 * Turns a drag or a menu choice over a set of card ids into calls on the optional callbacks in
 * Actions, and hands the reasons that giving, joining, moving and epic changes return to
 * State::refuse. Both paths first resolve ids against the board, so an id without a card there
 * can't make a target take a drop or appear in a menu. A drop acts at once in runDrop, while a
 * menu is built now and run later through closures. Those closures copy the ids but refer to the
 * State and Actions they were built with, so both must outlive the entries.
 */
#include "ui/taskpane/rules.h"

#include <algorithm>

#include "wording/wording.h"

namespace tandrel::ui::taskpane {

namespace {

// Keeps the order of ids and skips those the board lacks, so the result can be shorter than ids or
// empty. The pointers come from the board's own map; nothing is copied or owned here.
std::vector<const Card*> cardsIn(const board& b, const Ids& ids) {
  std::vector<const Card*> out;
  for (const std::string& id : ids)
    if (const auto c = b.cards.find(id); c != b.cards.end()) out.push_back(c->second);
  return out;
}

// Unlike std::all_of, false for an empty list, so a menu row or check mark never applies to no
// cards at all.
template <class P>
bool every(const std::vector<const Card*>& cards, P pred) {
  return !cards.empty() && std::all_of(cards.begin(), cards.end(), pred);
}

Entry sep() {
  Entry e;
  e.kind = Entry::Separator;
  return e;
}

Entry submenu(std::string title, std::string symbol = "") {
  Entry e;
  e.kind = Entry::Submenu;
  e.title = std::move(title);
  e.symbol = std::move(symbol);
  return e;
}

// Groups joined by one separator between non-empty groups.
std::vector<Entry> joined(std::vector<std::vector<Entry>> groups) {
  std::vector<Entry> out;
  for (auto& g : groups) {
    if (g.empty()) continue;
    if (!out.empty()) out.push_back(sep());
    for (Entry& e : g) out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

// One card outside the column is enough, and the caller then moves the whole list. False when all
// are already there or no id is known.
bool takesColumn(const board& b, const Ids& ids, const std::string& column) {
  for (const Card* c : cardsIn(b, ids))
    if (c->Column != column) return true;
  return false;
}

// An empty lane matches cards without an epic, so dropping a card with an epic there counts as a
// change. Needs a board built with lanes.
bool takesLane(const board& b, const Actions& act, const Ids& ids, const std::string& lane) {
  if (!act.OnEpic || !b.laned) return false;
  for (const Card* c : cardsIn(b, ids))
    if (c->Epic != lane) return true;
  return false;
}

std::string cardsOf(size_t n) {
  if (n == 1) return "this task";
  return wording::Number(static_cast<int64_t>(n)) + " tasks";
}

void give(State& s, const Actions& act, Time now, const Ids& ids, const std::string& agent) {
  if (act.OnGive) s.refuse(now, act.OnGive(ids, agent));
}

void join(State& s, const Actions& act, Time now, const Ids& ids, const std::string& session) {
  if (act.OnAddToSession) s.refuse(now, act.OnAddToSession(ids, session));
}

void giveDropped(State& s, const Data& d, const Actions& act, Time now, const Ids& ids) {
  if (!act.OnGive) return;
  // Sessions count only when there is also a callback to join them; the same test decides in
  // agentItems whether they are listed.
  const bool sessions = act.OnAddToSession && !d.Sessions.empty();
  if (d.Agents.empty() && !sessions) {
    s.refuse(now, "No coding agents configured.");
    return;
  }
  // Only the front agent is compared with Last. With agents cl and cx, Last "cl" gives to cl at
  // once, while "" or "cx" falls through to the chooser. A session that could be joined always
  // leads to the chooser, even with one agent.
  if (!sessions && !d.Agents.empty() && (d.Agents.size() == 1 || d.Agents.front().ID == d.Last)) {
    give(s, act, now, ids, d.Agents.front().ID);
    return;
  }
  s.giving = ids;
}

void runDrop(State& s, const Data& d, const Actions& act, const board& b, Time now, const Drop& drop) {
  // A lane that all the cards already have is no failure: the drop goes on to its column. A
  // refused epic ends the drop, so the cards don't change column after half of it was turned down.
  if (drop.lane && takesLane(b, act, drop.ids, *drop.lane)) {
    const std::string why = act.OnEpic(drop.ids, *drop.lane);
    if (!why.empty()) {
      s.refuse(now, why);
      return;
    }
  }
  // The sign is checked before the cast to size_t, where -1 would turn into a huge index. A drop
  // on a lane head alone ends here.
  if (drop.column < 0 || drop.column >= static_cast<int>(d.Columns.size())) return;
  const Column& col = d.Columns[static_cast<size_t>(drop.column)];
  if (!takesColumn(b, drop.ids, col.ID)) return;
  // Without OnGive, a working column is treated like the others and goes through OnMove.
  if (col.Status == "working" && act.OnGive) {
    giveDropped(s, d, act, now, drop.ids);
  } else if (act.OnMove) {
    s.refuse(now, act.OnMove(drop.ids, col.ID));
  }
}

std::vector<Entry> agentItems(State& s, const Data& d, const Actions& act, Time now, const Ids& ids) {
  std::vector<Entry> out;
  State* st = &s;
  const bool sessions = act.OnAddToSession && !d.Sessions.empty();
  if (sessions) {
    // The closures take ids and the session's id by value, since the loop variable is gone by the
    // time a row is chosen. now is the time the menu was built, not the time of the click.
    for (const Session& se : d.Sessions)
      out.push_back({Entry::Item, se.Name + "'s Run", "sparkles", "session-" + se.ID, se.Holds, "", false, false,
                     {}, [st, &act, now, ids, id = se.ID] { join(*st, act, now, ids, id); }});
    if (!d.Agents.empty()) out.push_back(sep());
  }
  for (const Agent& a : d.Agents)
    out.push_back({Entry::Item, a.Name, "sparkles", a.ID, sessions ? "New run" : "", "", false, false, {},
                   [st, &act, now, ids, id = a.ID] { give(*st, act, now, ids, id); }});
  if (act.OnAddAgent) {
    // The separator depends on agents alone, so with sessions but no agents Add Agent… follows the
    // sessions directly.
    if (!d.Agents.empty()) out.push_back(sep());
    out.push_back({Entry::Item, "Add Agent…", "plus", "", "", "", false, false, {}, act.OnAddAgent});
  }
  return out;
}

std::vector<Entry> menuItems(State& s, const Data& d, const Actions& act, const board& b, Time now,
                             const Ids& targets) {
  const std::vector<const Card*> cards = cardsIn(b, targets);
  if (cards.empty()) return {};
  Ids ids;
  // Rebuilt from the cards found, so the callbacks and the count in the delete title leave out ids
  // the board doesn't have.
  for (const Card* c : cards) ids.push_back(c->ID);
  const bool one = cards.size() == 1;
  const Card& first = *cards.front();
  std::vector<Entry> files, moves, status, places, del;

  // Give To would open an empty submenu without this: at least one session, agent or Add Agent…
  // row must exist.
  const bool someone = !d.Agents.empty() || (act.OnAddToSession && !d.Sessions.empty()) || act.OnAddAgent;
  if (act.OnGive && someone && every(cards, [](const Card* c) { return c->Give; })) {
    Entry e = submenu("Give To", "sparkles");
    e.items = agentItems(s, d, act, now, ids);
    files.push_back(std::move(e));
  }
  if (one && first.Stop && act.OnStop)
    files.push_back({Entry::Item, "Stop", "stop.circle", "", "",
                     first.Shares.empty() ? "" : "Stop the agent run on " + first.Shares, false, false, {},
                     [&act, id = first.ID] { act.OnStop(id); }});
  if (one && first.Session && act.OnSession)
    files.push_back({Entry::Item, "View Run", "", "", "", "", false, false, {},
                     [&act, id = first.ID] { act.OnSession(id); }});
  // Cards that can't be written are left out rather than hiding the row, unlike Give To and the
  // status rows, which need every card to qualify. With 3 cards of which 2 can be written, the row
  // reads "Write 2 Tasks" and passes those 2.
  if (act.OnWriteTasks) {
    Ids writable;
    for (const Card* c : cards)
      if (c->CanWrite) writable.push_back(c->ID);
    if (!writable.empty())
      files.push_back({Entry::Item,
                       writable.size() == 1 ? "Write Task" : "Write " + std::to_string(writable.size()) + " Tasks",
                       "doc.badge.plus", "", "", "", false, false, {},
                       [&act, writable] { act.OnWriteTasks(writable); }});
  }
  if (one && first.TaskFile && act.OnRevealTask)
    files.push_back({Entry::Item, "Show Task in Folder", "folder", "", "", "", false, false, {},
                     [&act, id = first.ID] { act.OnRevealTask(id); }});

  if (act.OnEpic && (!d.Epics.empty() || act.OnNewEpic)) {
    Entry e = submenu("Move to Epic");
    for (const Epic& ep : d.Epics)
      e.items.push_back({Entry::Check, ep.Name, "", ep.ID, "", "",
                         every(cards, [&](const Card* c) { return c->Epic == ep.ID; }), false, {},
                         [st = &s, &act, now, ids, id = ep.ID] { st->refuse(now, act.OnEpic(ids, id)); }});
    // No Epic is offered once a single card has an epic; with none there would be nothing to
    // clear.
    const bool anyEpic = std::any_of(cards.begin(), cards.end(), [](const Card* c) { return !c->Epic.empty(); });
    if (!d.Epics.empty() && anyEpic) {
      e.items.push_back(sep());
      e.items.push_back({Entry::Item, "No Epic", "", "none", "", "", false, false, {},
                         [st = &s, &act, now, ids] { st->refuse(now, act.OnEpic(ids, "")); }});
    }
    if (act.OnNewEpic) {
      if (!d.Epics.empty()) e.items.push_back(sep());
      e.items.push_back({Entry::Item, "New Epic…", "plus", "new", "", "", false, false, {},
                         [&act, ids] { act.OnNewEpic(ids); }});
    }
    moves.push_back(std::move(e));
  }
  // nullptr when the card's column isn't among d.Columns; the check below then hides Move to
  // Column for the whole selection.
  const auto columnOf = [&](const Card* c) -> const Column* {
    for (const Column& col : d.Columns)
      if (col.ID == c->Column) return &col;
    return nullptr;
  };
  // Moving by menu needs at least one own column, and every card must sit in a column of status
  // "open". One card in a working column hides the submenu.
  const bool own = std::any_of(d.Columns.begin(), d.Columns.end(), [](const Column& c) { return c.Own; });
  if (act.OnMove && own && every(cards, [&](const Card* c) {
        const Column* col = columnOf(c);
        return col && col->Status == "open";
      })) {
    Entry e = submenu("Move to Column");
    for (const Column& col : d.Columns) {
      if (col.Status != "open") continue;
      // Checked only when all the cards are in this column, and choosing a checked column does
      // nothing. For a mixed selection no column is checked, so a choice moves the full list,
      // cards already there included.
      const bool on = every(cards, [&](const Card* c) { return c->Column == col.ID; });
      e.items.push_back({Entry::Check, col.Title, "", col.ID, "", "", on, false, {},
                         [st = &s, &act, now, ids, id = col.ID, on] {
                           if (!on) st->refuse(now, act.OnMove(ids, id));
                         }});
    }
    moves.push_back(std::move(e));
  }
  if (act.OnType) {
    Entry e = submenu("Type");
    const std::pair<const char*, const char*> types[] = {{"task", "Task"}, {"bug", "Bug"}, {"feature", "Feature"}};
    // No Type is checked when no card has one of the three listed types, so it also covers a card
    // whose type is some other text.
    bool anyKnown = false;
    for (const auto& [type, title] : types) {
      anyKnown |= std::any_of(cards.begin(), cards.end(), [&](const Card* c) { return c->Type == type; });
      e.items.push_back({Entry::Check, title, "", type, "", "",
                         every(cards, [&](const Card* c) { return c->Type == type; }), false, {},
                         [&act, ids, t = std::string(type)] { act.OnType(ids, t); }});
    }
    e.items.push_back(sep());
    e.items.push_back({Entry::Check, "No Type", "", "none", "", "", !anyKnown, false, {},
                       [&act, ids] { act.OnType(ids, ""); }});
    moves.push_back(std::move(e));
  }
  if (act.OnStatus) {
    if (every(cards, [](const Card* c) { return c->CanResolve; }))
      status.push_back({Entry::Item, "Resolve", "checkmark.circle", "", "", "", false, false, {},
                        [&act, ids] { act.OnStatus(ids, "resolved"); }});
    if (every(cards, [](const Card* c) { return c->CanDismiss; }))
      status.push_back({Entry::Item, "Dismiss", "xmark.circle", "", "", "Close without a change", false, false, {},
                        [&act, ids] { act.OnStatus(ids, "dismissed"); }});
    if (every(cards, [](const Card* c) { return c->CanReopen; }))
      status.push_back({Entry::Item, "Reopen", "arrow.uturn.backward", "", "", "", false, false, {},
                        [&act, ids] { act.OnStatus(ids, "open"); }});
  }
  if (one && act.OnShowOnMap)
    places.push_back({Entry::Item, "Show on Map", "map", "", "", "", false, false, {},
                      [&act, id = first.ID] { act.OnShowOnMap(id); }});
  if (one && act.OnNewPane)
    places.push_back({Entry::Item, "Open in New Pane", "rectangle.split.2x1", "", "", "", false, false, {},
                      [&act, id = first.ID] { act.OnNewPane(id); }});
  // The one row here marked as danger.
  if (act.OnDelete)
    del.push_back({Entry::Item, one ? "Delete Task…" : "Delete " + wording::Number(static_cast<int64_t>(ids.size())) + " Tasks…",
                   "trash", "", "", "", false, true, {}, [&act, ids] { act.OnDelete(ids); }});
  return joined({std::move(files), std::move(moves), std::move(status), std::move(places), std::move(del)});
}

}  // namespace tandrel::ui::taskpane
