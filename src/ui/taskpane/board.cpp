/*
 * Builds the task pane's board from the shell's data: it filters cards by the query, puts them
 * into lanes and columns, and sorts each cell. boardKept holds the last board until one of its
 * inputs changes and counts the rebuilds; the card words, reading order and standings derived from
 * that board are dropped when the count moves. Those derived views read the kept board, so
 * boardKept has to run before them. Clicks and menus work on the picks, with ranges measured along
 * a reading order that the caller passes in.
 */
#include "ui/taskpane/board.h"
#include "ui/taskpane/card.h"

#include <algorithm>

#include "ui/theme/words.h"

namespace tandrel::ui::taskpane {

namespace {

// Folds ASCII letters only; the bytes of other characters pass through unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The first plain paragraph of a Markdown text, lower-cased.
std::string firstParagraph(std::string_view markdown) {
  if (markdown.empty()) return "";
  return lower(theme::PlainText(markdown));
}

bool isClosedStatus(std::string_view s) { return s == "dismissed" || s == "resolved"; }

}  // namespace

// An entry stored as false counts as not picked, so the size of the map says nothing about the
// number of picks.
bool picks::has(const std::string& id) const {
  const auto it = on.find(id);
  return it != on.end() && it->second;
}
bool picks::none() const {
  return std::none_of(on.begin(), on.end(), [](const auto& kv) { return kv.second; });
}
void picks::set(const std::string& id, bool pick) {
  if (pick)
    on[id] = true;
  else
    on.erase(id);
}

// A query of blanks only becomes empty, which matches every card; "  Pay 3 " becomes "pay 3".
std::string searchOf(std::string_view query) {
  while (!query.empty() && space(query.front())) query.remove_prefix(1);
  while (!query.empty() && space(query.back())) query.remove_suffix(1);
  return lower(query);
}

// Expects a search already passed through searchOf, since the card's texts are lower-cased before
// the comparison.
bool matches(std::string_view search, const Card& c) {
  if (search.empty()) return true;
  for (std::string_view text : {std::string_view(c.Text), std::string_view(c.Screen), std::string_view(c.Flow),
                                std::string_view(c.Agent)})
    if (firstParagraph(text).find(search) != std::string::npos) return true;
  // The number matches by any part of its digits: "12" finds cards 12, 112 and 120.
  return std::to_string(c.Number).find(search) != std::string::npos;
}

// Negative puts a first: cards with an Ask lead, then the later When. A tie gives 0, and the
// stable sort in boardOf then keeps the data's order.
int byNeed(const Card& a, const Card& b) {
  const bool na = !a.Ask.empty(), nb = !b.Ask.empty();
  if (na != nb) return na ? -1 : 1;
  if (a.When != b.When) return a.When > b.When ? -1 : 1;
  return 0;
}

// A query opens every column so that no match stays hidden. Otherwise a stored fold wins over the
// default, which folds only the closed statuses. The "col:" prefix keeps these keys apart from the
// "lane:" keys in the same map.
bool State::columnFolded(const Column& c) const {
  if (!Query.empty()) return false;
  const auto it = folded.find("col:" + c.ID);
  if (it != folded.end()) return it->second;
  return isClosedStatus(c.Status);
}

// The board points into d.Cards, so it is valid only while that array stays in place.
board State::boardOf(const Data& d) const {
  taskpane::board b;
  const size_t n = d.Columns.size();
  b.counts.assign(n, 0);
  b.needs.assign(n, 0);
  b.laned = Lanes && !d.Epics.empty();
  // Lane 0 takes every card when there are no lanes, and otherwise those whose epic is empty or
  // unknown.
  lane none;
  none.name = "No Epic";
  none.none = true;
  none.headed = b.laned;
  b.lanes.push_back(std::move(none));
  std::map<std::string, size_t> laneOf;
  if (b.laned) {
    for (const Epic& e : d.Epics) {
      laneOf.emplace(e.ID, b.lanes.size());  // a repeated epic's cards go to its first lane
      b.lanes.push_back({e.ID, e.Name, true, false, false, {}});
    }
  }
  for (lane& l : b.lanes) l.cells.assign(n, {});
  if (n == 0) return b;  // no column gives the cards no place
  std::map<std::string, size_t> columnOf;
  for (size_t i = 0; i < n; ++i) columnOf.emplace(d.Columns[i].ID, i);
  const std::string search = searchOf(Query);
  for (const Card& c : d.Cards) {
    if (!matches(search, c)) continue;
    const auto col = columnOf.find(c.Column);
    // A card naming an unknown column lands in the first one rather than vanishing.
    const size_t ci = col == columnOf.end() ? 0 : col->second;
    size_t li = 0;
    if (b.laned && !c.Epic.empty())
      if (const auto l = laneOf.find(c.Epic); l != laneOf.end()) li = l->second;
    b.lanes[li].cells[ci].push_back(&c);
    ++b.counts[ci];
    if (!c.Ask.empty()) ++b.needs[ci];
    ++b.found;
    b.cards[c.ID] = &c;
  }
  for (lane& l : b.lanes) {
    // Lane folds are ignored during a search. A folded lane still has its cells filled and sorted;
    // only the flag differs.
    if (search.empty() && l.headed) {
      const auto f = folded.find("lane:" + l.id);
      l.folded = f != folded.end() && f->second;
    }
    for (auto& cell : l.cells)
      std::stable_sort(cell.begin(), cell.end(), [](const Card* x, const Card* y) { return byNeed(*x, *y) < 0; });
  }
  if (b.laned) {
    // Drops lanes with no card in an open column, "No Epic" included. This must come after the
    // cards are placed, because laneOf holds indexes into b.lanes. The counts still include cards
    // of dropped lanes.
    std::erase_if(b.lanes, [&](const lane& l) {
      for (size_t i = 0; i < n; ++i)
        if (!columnFolded(d.Columns[i]) && !l.cells[i].empty()) return false;
      return true;
    });
  }
  return b;
}

// The reference shows the new board after the next rebuild. The address of the cards is part of
// the test because the board holds pointers into that array.
const board& State::boardKept(const Data& d) {
  // Version 0 is a caller that does not keep versions: always built afresh.
  const bool hit = memo.built && d.Version != 0 && memo.version == d.Version && memo.cards == d.Cards.data() &&
                   memo.count == d.Cards.size() && memo.columns == d.Columns.size() &&
                   memo.epics == d.Epics.size() && memo.query == Query && memo.lanes == Lanes && memo.folded == folded;
  if (!hit) {
    memo.built = boardOf(d);
    ++memo.builds;
    memo.version = d.Version;
    memo.cards = d.Cards.data();
    memo.count = d.Cards.size();
    memo.columns = d.Columns.size();
    memo.epics = d.Epics.size();
    memo.query = Query;
    memo.lanes = Lanes;
    memo.folded = folded;
  }
  return *memo.built;
}

// Stamps cards that are new or have changed column. The first call only records the columns, so a
// first load marks nothing as arrived.
void State::trackArrivals(Time now, const Data& d) {
  // The same cards as last time (the caller keeps versions): no card moved.
  const bool same = seenCols && d.Version != 0 && views.version == d.Version && views.cards == d.Cards.data() &&
                    views.count == d.Cards.size();
  views.version = d.Version;
  views.cards = d.Cards.data();
  views.count = d.Cards.size();
  if (same) {
    // Arrivals must still run out while the data stands still.
    std::erase_if(arrived, [now](const auto& kv) { return now - kv.second >= kArrival; });
    return;
  }
  std::map<std::string, std::string> cols;
  for (const Card& c : d.Cards) cols.emplace(c.ID, c.Column);
  if (seenCols) {
    for (const auto& [id, col] : cols) {
      const auto was = seenCols->find(id);
      if (was == seenCols->end() || was->second != col) arrived[id] = now;
    }
  }
  seenCols = std::move(cols);
  std::erase_if(arrived, [now](const auto& kv) { return now - kv.second >= kArrival; });
}

void State::click(const std::string& id, int mods, const Ids& order, const std::string& current,
                  const Actions& act) {
  const bool toggle = mods & kToggle, range = mods & kRange;
  auto in = [&](const std::string& x) { return std::find(order.begin(), order.end(), x) != order.end(); };
  // With nothing picked, the first modified click also takes in the card on show: with A current,
  // a toggle click on C picks A and C.
  if ((toggle || range) && picks.none() && !current.empty() && in(current)) {
    picks.set(current, true);
    picks.from = current;
  }
  if (toggle) {
    picks.set(id, !picks.has(id));
    picks.from = id;
    return;
  }
  if (range) {
    if (!in(id)) return;
    const auto to = std::find(order.begin(), order.end(), id);
    const auto at = picks.from.empty() ? order.end() : std::find(order.begin(), order.end(), picks.from);
    // The anchor may have left the order, for example through a filter; then only the clicked card
    // is picked.
    if (at == order.end()) {
      picks.set(id, true);
    } else {
      auto lo = std::min(at, to), hi = std::max(at, to);
      for (auto i = lo; i <= hi; ++i) picks.set(*i, true);
    }
    // A range click leaves an existing anchor alone, so the next one measures from the same card.
    // Ranges only add: from B to D, then to C, leaves B, C and D picked.
    if (picks.from.empty()) picks.from = id;
    return;
  }
  picks.clear();
  picks.from = id;
  cursor = id;
  if (act.OnOpen) act.OnOpen(id);
}

// A partly picked group becomes fully picked; only a fully picked one is cleared.
void State::pickUnder(const Ids& ids) {
  if (ids.empty()) return;
  const bool all = std::all_of(ids.begin(), ids.end(), [&](const std::string& id) { return picks.has(id); });
  for (const std::string& id : ids) picks.set(id, !all);
}

Ids State::chosen(const Ids& ids) const {
  Ids out;
  for (const std::string& id : ids)
    if (picks.has(id)) out.push_back(id);
  return out;
}

// A picked card stands for the whole selection, but only for the picks found in order; an unpicked
// card stands for itself.
Ids State::targets(const std::string& id, const Ids& order) const {
  if (picks.has(id)) {
    Ids all = chosen(order);
    if (all.size() > 1) return all;
  }
  return {id};
}

void State::refuse(Time now, const std::string& text) {
  if (text.empty()) return;
  notice = text;
  noticeEnd = now + kNotice;
}

// An empty card list leaves the picks as they are.
void State::prunePicks(const Data& d) {
  if (picks.none() || d.Cards.empty()) return;
  std::map<std::string, bool> known;
  for (const Card& c : d.Cards) known[c.ID] = true;
  std::erase_if(picks.on, [&](const auto& kv) { return !known.count(kv.first); });
}

// The words are keyed by card address, so they must not outlive the board they were made for.
void State::viewsFollow() {
  if (views.builds == memo.builds) return;
  views.builds = memo.builds;
  views.order.reset();
  views.standing.reset();
  views.words.clear();
}

// c must be the element inside the data's cards, not a temporary copy, since its address is the
// key.
const std::pair<std::string, std::string>& State::wordsKept(const Card& c) {
  viewsFollow();
  auto [it, fresh] = views.words.try_emplace(&c);
  if (fresh) it->second = {cardWords(c), cardLabel(c)};
  return it->second;
}

// Only the last width is kept. A holder of the earlier list keeps it intact, because a change
// makes a new list.
std::shared_ptr<const Ids> State::orderKept(const Data& d, bool wide) {
  viewsFollow();
  if (!views.order || views.wide != wide) {
    views.wide = wide;
    views.order = std::make_shared<const Ids>(readingOrder(*this, d, *memo.built, wide));
  }
  return views.order;
}

std::shared_ptr<const State::Standing> State::standingKept() {
  viewsFollow();
  if (!views.standing) {
    auto columns = std::make_shared<Standing>();
    for (const auto& [id, c] : memo.built->cards) (*columns)[id] = {c->Column, c->Epic};
    views.standing = std::move(columns);
  }
  return views.standing;
}

// Goes down each column through all its lanes before the next column. Folded lanes are skipped
// only when wide. b must be built from the same columns as d, as cells are indexed by column.
Ids readingOrder(const State& s, const Data& d, const board& b, bool wide) {
  Ids out;
  for (size_t i = 0; i < d.Columns.size(); ++i) {
    if (s.columnFolded(d.Columns[i])) continue;
    for (const lane& l : b.lanes) {
      if (wide && l.folded) continue;
      for (const Card* c : l.cells[i]) out.push_back(c->ID);
    }
  }
  return out;
}

}  // namespace tandrel::ui::taskpane
