// The Tasks board's records and the operations on them: what the shell
// passes in each frame (Data, Actions), the view state it keeps (State), and
// the board built from them (search, cells in need order, epic lanes,
// folding), arrivals, the selection and refused-action notices. UI thread
// only; nothing here draws.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "ui/comments/panel.h"
#include "ui/fw/controls/scroll.h"
#include "ui/theme/helpers.h"

namespace tandrel::ui::taskpane {

using Time = std::chrono::system_clock::time_point;
using comments::Agent;
using comments::Session;

struct Column {
  std::string ID, Title, Help;
  int Tone = 0;
  std::string Status;
  bool Own = false;
  bool Adds = false;
};

struct Epic {
  std::string ID, Name;
};

struct Card {
  std::string ID, Column, Epic;
  int64_t Number = 0;
  std::string Type, Text, Screen, Flow, Status, Author;
  int AuthorColor = 0;
  Time When{};
  std::string Agent, AgentID, Live, Pass;
  int Done = 0, Total = 0;
  bool TaskFile = false, CanWrite = false;
  std::string Ask;  // not empty: the card needs the person
  bool Give = false, Stop = false, Session = false;
  std::string Shares;
  bool CanResolve = false, CanDismiss = false, CanReopen = false;
};

struct Data {
  std::vector<taskpane::Column> Columns;
  std::vector<Card> Cards;
  std::vector<taskpane::Epic> Epics;
  std::vector<Agent> Agents;
  std::string Last;
  std::vector<Session> Sessions;
  std::string Selected;
  bool Open = false;
  std::string Scope;
  // Raised by the shell whenever Columns, Cards or Epics change; the board is
  // kept across frames while it, the query, the folds and the lanes stay.
  // 0: no versions kept, the board is built every frame.
  uint64_t Version = 0;
};

using Ids = std::vector<std::string>;

// Each entry optional. The four that return text return "" on success or the
// sentence the pane shows as a notice.
struct Actions {
  std::function<void(const std::string& id)> OnOpen;
  std::function<void()> OnClose;
  std::function<std::string(const Ids& ids, const std::string& agent)> OnGive;
  std::function<std::string(const Ids& ids, const std::string& session)> OnAddToSession;
  std::function<std::string(const Ids& ids, const std::string& column)> OnMove;
  std::function<std::string(const Ids& ids, const std::string& epic)> OnEpic;
  std::function<void(const Ids& ids)> OnNewEpic;
  std::function<void(const Ids& ids, const std::string& status)> OnStatus;
  std::function<void(const Ids& ids, const std::string& type)> OnType;
  std::function<void(const std::string& epic)> OnRenameEpic, OnDeleteEpic;
  std::function<void(const Ids& ids)> OnDelete;
  std::function<void(const std::string& id)> OnStop, OnSession;
  std::function<void()> OnAddAgent;
  std::function<void(const std::string& id)> OnShowOnMap, OnNewPane;
  std::function<void(const std::string& name)> OnNewColumn;
  std::function<void(const std::string& column)> OnRenameColumn, OnDeleteColumn;
  std::function<void(const std::string& column, int step)> OnMoveColumn;
  std::function<void(const Ids& ids)> OnWriteTasks;
  std::function<void(const std::string& id)> OnRevealTask;
  std::function<void()> OnScopeClear, OnAddComment;
};

// The multi-selection and the anchor of range picks.
struct picks {
  std::map<std::string, bool> on;
  std::string from;
  bool has(const std::string& id) const;
  bool none() const;
  void set(const std::string& id, bool pick);
  void clear() { on.clear(); }
};

// Modifier keys of a click.
enum ClickMods : int { kPlainClick = 0, kRange = 1, kToggle = 2 };

struct lane {
  std::string id, name;
  bool headed = false, none = false, folded = false;
  std::vector<std::vector<const Card*>> cells;  // one per column
};

struct board {
  std::vector<lane> lanes;
  bool laned = false;
  std::map<std::string, const Card*> cards;
  std::vector<int> counts, needs;
  int found = 0;
};

// The board of the last frame and what it was built from. A hit needs the
// same Data object contents (version, and the very card buffer the board
// points into), query, lanes and folds; anything else builds afresh.
struct boardMemo {
  uint64_t version = 0;
  const Card* cards = nullptr;
  size_t count = 0, columns = 0, epics = 0;
  std::string query;
  bool lanes = false;
  std::map<std::string, bool> folded;
  std::optional<board> built;
  uint64_t builds = 0;  // raised on every fresh build
};

struct State {
  std::string Query;
  bool FocusFilter = false;
  bool Lanes = false;
  std::map<std::string, bool> folded;
  taskpane::picks picks;
  std::string cursor, seen;
  std::string notice;
  Time noticeEnd{};
  bool naming = false;
  std::string newName;
  Ids giving;
  std::optional<std::map<std::string, std::string>> seenCols;
  std::map<std::string, Time> arrived;
  std::string dragLead;
  Ids dragging;
  theme::Measured width;
  theme::Measured board;  // the lanes board as painted last
  // The board's scroll areas (lanes, open columns) by key, with the offset
  // each was built at: cards far outside the pane are drawn as stand-ins
  // of their last height, placed by where they were laid out last.
  std::map<std::string, std::shared_ptr<fw::ScrollState>> scrolls;
  std::map<std::string, float> builtAt;
  int pressMods = 0;  // modifier keys of the last primary press on a card or head
  // Keys that reached the pane between frames; the next View acts on them,
  // so every callback still runs inside View.
  std::vector<fw::KeyEvent> keys;
  // "submit" or "cancel" from the naming field, acted on by the next View.
  std::string namingEnd;
  bool barGive = false;  // the selection bar's Give To menu is open
  // Drops that landed between frames, as (ids, column index, lane epic id or none).
  std::vector<std::tuple<Ids, int, std::optional<std::string>>> drops;

  taskpane::board boardOf(const Data& d) const;
  // boardOf through the memo; equal to a fresh build.
  const taskpane::board& boardKept(const Data& d);
  boardMemo memo;
  void trackArrivals(Time now, const Data& d);
  void click(const std::string& id, int mods, const Ids& order, const std::string& current, const Actions& act);
  void pickUnder(const Ids& ids);
  Ids chosen(const Ids& ids) const;
  Ids targets(const std::string& id, const Ids& order) const;
  void refuse(Time now, const std::string& text);
  bool columnFolded(const Column& c) const;
  // Unpicks ids that name no card (only when there are cards).
  void prunePicks(const Data& d);

  // What a frame derives from the kept board, kept with it (while
  // memo.builds stays), so a frame with nothing changed copies no ids:
  // the reading order for a layout, and each card's column and epic.
  using Standing = std::map<std::string, std::pair<std::string, std::string>>;
  struct keptViews {
    uint64_t builds = 0;
    std::shared_ptr<const Ids> order;
    bool wide = false;
    std::shared_ptr<const Standing> standing;
    // Each card's cardWords and cardLabel, made when first shown.
    std::unordered_map<const Card*, std::pair<std::string, std::string>> words;
    // The cards trackArrivals saw last (version, buffer, count).
    uint64_t version = 0;
    const Card* cards = nullptr;
    size_t count = 0;
  };
  keptViews views;
  // readingOrder and each card's place for the board boardKept gave last.
  std::shared_ptr<const Ids> orderKept(const Data& d, bool wide);
  std::shared_ptr<const Standing> standingKept();
  // cardWords and cardLabel of a card of the board boardKept gave last.
  const std::pair<std::string, std::string>& wordsKept(const Card& c);
  void viewsFollow();
};

// The query trimmed and lower-cased.
std::string searchOf(std::string_view query);
bool matches(std::string_view search, const Card& c);
// Cards that need the person first, then newer first; 0 keeps the caller's order.
int byNeed(const Card& a, const Card& b);
// Visible card ids: unfolded columns in order, lanes in board order (folded
// lanes skipped in the wide layout only), each cell in cell order.
Ids readingOrder(const State& s, const Data& d, const board& b, bool wide);

inline constexpr std::chrono::milliseconds kArrival{900};
inline constexpr std::chrono::seconds kNotice{6};

}  // namespace tandrel::ui::taskpane
