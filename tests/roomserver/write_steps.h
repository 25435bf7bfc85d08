// Every write operation once, as a table of calls on any write interface:
// in an order that builds what the later ones name, then calls the store
// refuses. The tests run it on a local store and on a room's hosted one (by
// intents, directly or through a guest) and compare what each answers.
#pragma once

#include <functional>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/result.h"
#include "model/collab.h"
#include "rooms/intents/intents.h"
#include "project/write_interface.h"
#include "store/capture/derive.h"
#include "store/session/testing/fixture.h"

namespace tandrel::roomtest {

// Who the room server makes the author: the member's name and the hex of its
// author token. The local side writes as the same person.
struct Author {
  std::string name;
  std::string id;
};

// The rows the table's comments need: one run with one step and its frame
// "f1", and the screens derived ahead, since a session edit never derives.
// It adds no blobs, so it gives no blob hashes.
inline std::vector<std::string> oneFrame(store::Store& s) {
  auto st = store::sessiontest::rawWrite(
      s, {"INSERT INTO runs(id, doc, status) VALUES ('r1', '{}', 'finished')",
          "INSERT INTO steps(id, run_id, seq, signature, doc) VALUES ('s1', 'r1', 1, 'sig', '{}')",
          "INSERT INTO frames(id, run_id, step_id, doc) VALUES ('f1', 'r1', 's1', '{}')"});
  EXPECT_TRUE(st) << st.error().Message();
  st = store::Derive(base::Background(), s);
  EXPECT_TRUE(st) << st.error().Message();
  return {};
}

using Ids = std::map<std::string, std::string>;
// One call: its result as the answer's JSON (empty for none), or its error.
using Step = std::function<base::Result<std::string>(project::WriteInterface&, Ids&)>;

template <class Op, class R>
inline base::Result<std::string> answered(const R& r) {
  if (!r) return base::Fail(r.error());
  if constexpr (std::is_same_v<R, base::Status>) {
    return std::string();
  } else {
    return rooms::intents::EncodeValue<Op>(*r);
  }
}

// Ids and times differ between two stores; the n-th id made stays the n-th.
inline std::string normal(const std::string& json) {
  static const std::regex id(R"(\b(b|bi|ep|es|sg|col)_[0-9a-f]{20}\b)");
  static const std::regex time(R"(\d{4}-\d\d-\d\dT[0-9:.]+Z)");
  std::string out;
  std::map<std::string, std::string> seen;
  auto begin = std::sregex_iterator(json.begin(), json.end(), id);
  size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    out += json.substr(last, it->position() - last);
    auto [at, fresh] = seen.emplace(it->str(), base::Sprintf("%s_#%d", (*it)[1].str(), seen.size() + 1));
    out += at->second;
    last = it->position() + it->length();
  }
  out += json.substr(last);
  return std::regex_replace(out, time, "T");
}

inline model::Comment comment(const Author& a, std::string id, std::string text) {
  model::Comment c;
  c.ID = std::move(id);
  c.FrameID = "f1";
  c.Pin = {0.5, 0.25};
  c.Text = std::move(text);
  c.Author = a.name;
  c.AuthorID = a.id;
  return c;
}

inline const std::string kC1 = "c_00000000000000000001";
inline const std::string kC2 = "c_00000000000000000002";
inline const std::string kGoneBoard = "b_00000000000000000000";

inline store::BoardItem note(std::string text, double x) {
  store::BoardItem it;
  it.Kind = "note";
  it.X = x;
  it.Text = std::move(text);
  return it;
}

// Every operation once, in an order that builds what the later ones name;
// after the empty step, calls the store refuses.
inline std::vector<std::pair<std::string, Step>> steps(const Author& a) {
  const store::Actor kAnn{"person", a.name};
  const base::Context kBg = base::Background();
  using W = project::WriteInterface;
#define STEP(Op, body) \
  {#Op, [=](W& w, Ids& ids) -> base::Result<std::string> { (void)ids; return answered<rooms::intents::op::Op>(body); }}
#define KEEP(Op, name, body)                                    \
  {#Op, [=](W& w, Ids& ids) -> base::Result<std::string> {       \
     auto r = body;                                             \
     if (r) ids[name] = r->ID;                                  \
     return answered<rooms::intents::op::Op>(r);                                \
   }}
  return {
      STEP(AddComment, w.AddComment(kBg, comment(a, kC1, "The button is cut off"))),
      STEP(AddComment, w.AddComment(kBg, comment(a, kC2, "Too slow"))),
      STEP(AddThreadEntry, w.AddThreadEntry(kBg, kC1, {a.name, "and on phones", "", false, a.id})),
      STEP(EditCommentTextFrom, w.EditCommentTextFrom(kBg, kC1, "The button is cut off", "Cut off", kAnn)),
      STEP(SetCommentType, w.SetCommentType(kBg, kC1, "bug", kAnn)),
      STEP(SetCommentStatus, w.SetCommentStatus(kBg, kC2, "resolved", kAnn)),
      KEEP(AddBoard, "board", w.AddBoard(kBg, "Flows", kAnn)),
      STEP(RenameBoard, w.RenameBoard(kBg, ids.at("board"), "Maps", kAnn)),
      {"AddBoardItems",
       [=](W& w, Ids& ids) -> base::Result<std::string> {
         auto r = w.AddBoardItems(kBg, ids.at("board"), {note("one", 0), note("two", 300)}, kAnn);
         if (r) {
           ids["item1"] = (*r)[0].ID;
           ids["item2"] = (*r)[1].ID;
         }
         return answered<rooms::intents::op::AddBoardItems>(r);
       }},
      STEP(MoveBoardItems, w.MoveBoardItems(kBg, ids.at("board"), {{ids.at("item1"), 40, 50}}, kAnn)),
      STEP(EditBoardItem, w.EditBoardItem(kBg, ids.at("board"), {ids.at("item1"), "uno", {}, {}, {}, {}, {}}, kAnn)),
      STEP(RemoveBoardItems, w.RemoveBoardItems(kBg, ids.at("board"), {ids.at("item2")}, kAnn)),
      KEEP(AddEpic, "epic", w.AddEpic(kBg, "Pay", kAnn)),
      STEP(RenameEpic, w.RenameEpic(kBg, ids.at("epic"), "Pay faster", kAnn)),
      STEP(AddEpicComments, w.AddEpicComments(kBg, ids.at("epic"), {kC1, kC2}, kAnn)),
      STEP(RemoveEpicComments, w.RemoveEpicComments(kBg, ids.at("epic"), {kC2}, kAnn)),
      STEP(EditEpic, w.EditEpic(kBg, ids.at("epic"), {{}, "two weeks", {}, {}}, kAnn)),
      KEEP(AddEpicScreen, "screen1", w.AddEpicScreen(kBg, ids.at("epic"), {"", "", 0, "new", "Cart", "", {"a list", "", "", ""}, "", ""}, kAnn)),
      KEEP(AddEpicScreen, "screen2", w.AddEpicScreen(kBg, ids.at("epic"), {"", "", 0, "new", "Pay", "", {}, "", ""}, kAnn)),
      STEP(EditEpicScreen, w.EditEpicScreen(kBg, ids.at("screen1"), {"Basket", {}}, kAnn)),
      STEP(MoveEpicScreen, w.MoveEpicScreen(kBg, ids.at("screen2"), -1, kAnn)),
      STEP(RemoveEpicScreen, w.RemoveEpicScreen(kBg, ids.at("screen1"), kAnn)),
      STEP(SetAspiration, w.SetAspiration(kBg, "A calm checkout", kAnn)),
      STEP(OrderAreas, w.OrderAreas(kBg, {"Checkout", "Search"}, kAnn)),
      STEP(SetObjective, w.SetObjective(kBg, "Checkout", "Pay in one step", kAnn)),
      STEP(RenameArea, w.RenameArea(kBg, "Search", "Find", kAnn)),
      STEP(SetBand, w.SetBand(kBg, "Checkout", "Core", kAnn)),
      STEP(RenameBand, w.RenameBand(kBg, "Core", "Heart", kAnn)),
      STEP(PlaceEpic, w.PlaceEpic(kBg, ids.at("epic"), "Checkout", "now", kAnn)),
      STEP(DeleteArea, w.DeleteArea(kBg, "Find", kAnn)),
      {"AddSignal",
       [=](W& w, Ids& ids) -> base::Result<std::string> {
         store::Signal s;
         s.Source = "support";
         s.Text = "People give up at the card form";
         auto r = w.AddSignal(kBg, s, kAnn);
         if (r) ids["signal"] = r->ID;
         return answered<rooms::intents::op::AddSignal>(r);
       }},
      STEP(FileSignal, w.FileSignal(kBg, ids.at("signal"), ids.at("epic"), kAnn)),
      STEP(IncludeSignal, w.IncludeSignal(kBg, ids.at("signal"), true, kAnn)),
      STEP(DeleteSignal, w.DeleteSignal(kBg, ids.at("signal"), kAnn)),
      KEEP(AddColumn, "col1", w.AddColumn(kBg, "Doing", kAnn)),
      KEEP(AddColumn, "col2", w.AddColumn(kBg, "Done", kAnn)),
      STEP(RenameColumn, w.RenameColumn(kBg, ids.at("col1"), "Doing now", kAnn)),
      STEP(MoveColumn, w.MoveColumn(kBg, ids.at("col2"), -1, kAnn)),
      STEP(SetCardColumn, w.SetCardColumn(kBg, {kC1}, ids.at("col1"), kAnn)),
      STEP(DeleteColumn, w.DeleteColumn(kBg, ids.at("col2"), kAnn)),
      STEP(DeleteEpic, w.DeleteEpic(kBg, ids.at("epic"), kAnn)),
      STEP(DeleteBoard, w.DeleteBoard(kBg, ids.at("board"), kAnn)),
      STEP(DeleteComments, w.DeleteComments(kBg, {kC2}, kAnn)),
      {"", nullptr},  // the rest are refused by the store, on either side
      STEP(AddComment, w.AddComment(kBg, [&] { auto c = comment(a, "", "x"); c.FrameID = "nope"; return c; }())),
      STEP(AddThreadEntry, w.AddThreadEntry(kBg, kC2, {a.name, "late", "", false, a.id})),
      STEP(EditCommentTextFrom, w.EditCommentTextFrom(kBg, kC1, "not the words", "x", kAnn)),
      STEP(SetCommentStatus, w.SetCommentStatus(kBg, kC1, "nonsense", kAnn)),
      STEP(RenameBoard, w.RenameBoard(kBg, kGoneBoard, "x", kAnn)),
      STEP(AddBoard, w.AddBoard(kBg, " ", kAnn)),
      STEP(AddEpic, w.AddEpic(kBg, "", kAnn)),
      STEP(AddColumn, w.AddColumn(kBg, std::string(41, 'x'), kAnn)),
      STEP(SetObjective, w.SetObjective(kBg, "Nowhere", "x", kAnn)),
  };
#undef STEP
#undef KEEP
}

}  // namespace tandrel::roomtest
