// Comments, links, boards, the plan and task columns driven from the command
// line: JSON arguments in, one JSON line out once the callback has run.
#include "comment_actions.h"

#include <chrono>
#include <optional>

#include "answers.h"
#include "app/map/map_ops.h"
#include "app/review/board_ops.h"
#include "app/review/comments_ops.h"
#include "app/review/plan.h"
#include "app/root/problem.h"
#include "app/root/project.h"
#include "base/json_codec.h"
#include "plan/table.h"

namespace tandrel::appdrive {

using base::JsonValue;

namespace {

// A record of the store decoded from an argument (lenient, as base's decoder is).
template <class T>
std::optional<T> decoded(const std::string& text) {
  // A failed decode becomes nullopt and its reason is dropped, so each caller below supplies its
  // own message, such as "the edit must be an epic edit".
  T v;
  if (!base::FromJson(text, v)) return std::nullopt;
  return v;
}

// Gives "" when the key is absent or holds another type, so {"name": 5} reads as no name. A lookup
// on a value that isn't an object finds nothing, which lets draftOf pass array elements in without
// checking them first.
std::string str(const JsonValue& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}
// An absent or non-number member counts as 0. A caller that must tell a missing value from a zero
// has to test for the key itself, as the note branch does with x.
double num(const JsonValue& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_number() ? it->get<double>() : 0;
}
// Keeps the strings in order, duplicates included, and skips elements of other types: ["a", 3,
// "b"] gives a and b.
std::vector<std::string> strs(const JsonValue& j, const char* key) {
  std::vector<std::string> out;
  auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return out;
  for (const auto& v : *it) {
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}
std::vector<app::ScreenShown> shown(const JsonValue& j) {
  std::vector<app::ScreenShown> out;
  for (const std::string& f : strs(j, "frames")) out.push_back(app::ScreenShown{f, {}});
  return out;
}

// Refuses nothing: missing members become empty strings or zeros, and an areas, scroll or photos
// member of the wrong shape is skipped. The caller has checked only that j is an object.
app::CommentDraft draftOf(const JsonValue& j) {
  app::CommentDraft d;
  d.FrameID = str(j, "frameId");
  d.X = num(j, "x");
  d.Y = num(j, "y");
  d.Text = str(j, "text");
  d.Type = str(j, "type");
  if (auto a = j.find("areas"); a != j.end() && a->is_array()) {
    // A bad element still adds an entry: [{"x": 4, "w": 10}, 7] gives (4, 0, 10, 0) and (0, 0, 0,
    // 0).
    for (const auto& r : *a) d.Areas.push_back({num(r, "x"), num(r, "y"), num(r, "w"), num(r, "h")});
  }
  if (auto s = j.find("scroll"); s != j.end() && s->is_object()) {
    // The member name is the key, so {"list": {"y": 120}} stores (0, 120) under list.
    for (const auto& [layer, p] : s->items()) d.Scroll[layer] = {num(p, "x"), num(p, "y")};
  }
  if (auto ph = j.find("photos"); ph != j.end() && ph->is_array()) {
    for (const auto& p : *ph) {
      // Sizes are read as doubles and the cast drops the fraction, so 640.9 becomes 640.
      d.Photos.push_back({str(p, "blob"), str(p, "mime"), static_cast<int64_t>(num(p, "w")),
                          static_cast<int64_t>(num(p, "h")), str(p, "name")});
    }
  }
  return d;
}

JsonValue checkJson(const app::LinkCheck& c) {
  return JsonValue{{"running", c.Running}, {"commit", c.Commit},   {"why", c.Why},         {"checked", c.Checked},
                   {"states", c.States},   {"failed", c.Failed},   {"links", c.Links},     {"comments", c.Comments},
                   {"updated", c.Updated}, {"err", c.Err},         {"ended", c.Ended}};
}

}  // namespace

// The gate for CommentAction, which has a branch for each name here. A new action needs both: a
// name listed here without a branch there would run through to the end and answer ok having done
// nothing.
bool IsCommentAction(std::string_view name) {
  for (std::string_view a : {"comment-add", "reply", "comment-status", "comment-type", "last-move", "anchors",
                             "links-check", "boards", "board-do", "plan-do", "plan-input", "columns", "column-do"}) {
    if (name == a) return true;
  }
  return false;
}

// Starts one operation on the open project, runs the loop until it has ended, and fills out along
// the way. Operations with a callback go through finish and wait, most of those without one
// through reloaded, while boards, plan-input and columns read the project and answer at once.
// act[0] must exist; later arguments may be missing.
JsonValue CommentAction(app::App& a, app::testing::Loop& loop, const std::vector<std::string>& act) {
  const std::string& name = act[0];
  // A missing argument reads as "", so a short command line hands the operation empty strings
  // instead of indexing past the end of act.
  auto arg = [&](size_t i) -> std::string { return i < act.size() ? act[i] : ""; };
  auto p = a.Project();
  if (!p) return failed(name, "no project is open");
  JsonValue out{{"action", name}, {"ok", true}};
  bool done = false;
  // Stays at -1 after a failure, which tells wait that there is no reload to expect.
  int64_t before = -1;  // the version when a successful edit called back
  auto wait = [&](std::string_view what) {
    // First stage: run until finish has set done. A timeout here marks the answer failed and skips
    // the second stage.
    if (auto st = loop.RunUntil([&] { return done; }, what, std::chrono::seconds(120)); !st) {
      out["ok"] = false;
      out["error"] = st.error().Message();
      return;
    }
    // The next action reads the snapshot the edit's reload installs.
    const bool reloads = name == "comment-add" || name == "board-do" || name == "plan-do" || name == "column-do";
    // last-move and anchors also get here with before set, so the name test is what keeps them
    // from waiting for a reload. If the callback came at version 7, this runs until 8 or later.
    // The result is dropped: 20 seconds without a reload still leave the edit reported as done.
    if (reloads && before >= 0) (void)loop.RunUntil([&] { return p->Version > before; }, "the reload", std::chrono::seconds(20));
  };
  // The common end of the callbacks: it records the error or the version, then sets done, which
  // releases wait. Branches that add more to out do so before calling this.
  auto finish = [&](base::Status st) {
    if (!st) {
      out["ok"] = false;
      out["error"] = app::PlainError(st.error());
    } else {
      before = p->Version;
    }
    done = true;
  };
  // Operations without a callback end with the reload their write asks for;
  // the error line shows a refusal.
  auto reloaded = [&](std::string_view what) {
    const int64_t seen = p->Version;
    p->Err.clear();
    auto st = loop.RunUntil([&] { return p->Version > seen || !p->Err.empty(); }, what, std::chrono::seconds(60));
    // Err is looked at before the loop's status, so a refusal is reported in its own words; the
    // timeout's message is used when Err stayed empty.
    if (!p->Err.empty()) {
      out["ok"] = false;
      out["error"] = p->Err;
    } else if (!st) {
      out["ok"] = false;
      out["error"] = st.error().Message();
    }
  };
  // Parsed without exceptions whatever the action, since some pass plain text here: a reply such
  // as "Looks good" is no JSON and gives a discarded value. That is why the object check below
  // covers just the three actions that read j. An absent argument counts as {}.
  const JsonValue j = JsonValue::parse(arg(2).empty() ? std::string("{}") : arg(2), nullptr, false);
  if ((name == "board-do" || name == "plan-do" || name == "column-do") && !j.is_object()) {
    return failed(name, "the arguments must be a JSON object");
  }

  if (name == "comment-add") {
    const JsonValue d = JsonValue::parse(arg(1), nullptr, false);
    if (!d.is_object()) return failed(name, "the draft must be a JSON object");
    p->comments().AddComment(draftOf(d), [&](base::Status st, model::Comment c) {
      if (st) out["comment"] = asJson(c);
      finish(st);
    });
    wait("the comment's save");
  } else if (name == "reply") {
    p->comments().AddReply(arg(1), arg(2));
    reloaded("the reply");
  } else if (name == "comment-status") {
    p->comments().SetCommentStatus(arg(1), arg(2));
    reloaded("the status move");
  } else if (name == "comment-type") {
    // The type comes first and the ids follow: "comment-type bug c1 c2" gives type bug and ids c1
    // and c2. The min keeps the start within act: when the name stands alone, size is 1, begin + 1
    // equals end, and the list is empty.
    p->comments().SetCommentType(std::vector<std::string>(act.begin() + std::min<size_t>(2, act.size()), act.end()), arg(1));
    reloaded("the type change");
  } else if (name == "last-move") {
    p->comments().LastMove(arg(1), [&](std::string to, std::string who, std::string at, base::Status st) {
      out["to"] = to;
      out["actor"] = who;
      out["at"] = at;
      finish(st);
    });
    wait("the last move");
  } else if (name == "anchors") {
    p->comments().Anchors(arg(1), [&](std::vector<model::Anchor> list, base::Status st) {
      JsonValue all = JsonValue::array();
      for (const auto& an : list) all.push_back(asJson(an));
      out["anchors"] = std::move(all);
      finish(st);
    });
    wait("the anchors");
  } else if (name == "links-check") {
    p->comments().CheckLinks(arg(1));
    // The check reports through its LinkCheck state rather than a callback, so the loop watches
    // Running. The state goes into the answer even when the time runs out, showing how far the
    // check got.
    auto st = loop.RunUntil([&] { return !p->comments().LinkCheck.Running; }, "the link check", std::chrono::seconds(300));
    out["check"] = checkJson(p->comments().LinkCheck);
    // A loop failure takes precedence over the check's own Err, which may still be empty while the
    // check runs.
    if (!st || !p->comments().LinkCheck.Err.empty()) {
      out["ok"] = false;
      out["error"] = st ? p->comments().LinkCheck.Err : st.error().Message();
    }
  } else if (name == "boards") {
    JsonValue list = JsonValue::array();
    // Reads the boards as the map holds them now, without waiting. A preceding board-do has waited
    // for its reload so that this sees the edit.
    for (const app::BoardPage& b : p->map().Boards()) {
      JsonValue items = JsonValue::array();
      for (const auto& it : b.Items) items.push_back(asJson(it));
      list.push_back(JsonValue{{"id", b.Info.ID}, {"name", b.Info.Name}, {"words", app::BoardWords(b)}, {"items", items}});
    }
    out["boards"] = std::move(list);
  } else if (name == "board-do") {
    const std::string op = arg(1), board = str(j, "board");
    out["op"] = op;
    auto status = [&](base::Status st) { finish(st); };
    if (op == "new") {
      p->boardEdits().NewBoard(str(j, "name"), shown(j), [&](std::string id, base::Status st) {
        out["id"] = id;
        finish(st);
      });
    } else if (op == "rename") {
      p->boardEdits().RenameBoard(board, str(j, "name"), status);
    } else if (op == "delete") {
      // The count goes into the answer whatever the status, beside the error if there is one.
      p->boardEdits().DeleteBoards(strs(j, "boards"), [&](int64_t n, base::Status st) {
        out["deleted"] = n;
        finish(st);
      });
    } else if (op == "add") {
      p->boardEdits().AddToBoard(board, shown(j), [&](int64_t n, base::Status st) {
        out["added"] = n;
        finish(st);
      });
    } else if (op == "note") {
      std::optional<model::Point> at;
      // The position is optional and x decides: without x, at stays empty even if y is given. With
      // x alone y counts as 0, so {"x": 40} gives (40, 0).
      if (j.contains("x")) at = model::Point{num(j, "x"), num(j, "y")};
      p->boardEdits().AddNote(board, str(j, "text"), at, [&](std::string id, base::Status st) {
        out["id"] = id;
        finish(st);
      });
    } else if (op == "edit-note") {
      p->boardEdits().EditNote(board, str(j, "item"), str(j, "text"), status);
    } else if (op == "move") {
      p->boardEdits().MoveBoardItem(board, str(j, "item"), num(j, "x"), num(j, "y"));
      reloaded("the move");
      // MoveBoardItem takes no callback, so done is set by hand to let the shared wait below
      // return at once; left false, it would run its full 120 seconds and turn the answer into a
      // failure. before is still -1, so no second reload is awaited.
      done = true;
    } else if (op == "connect") {
      p->boardEdits().ConnectItems(board, str(j, "from"), str(j, "to"), str(j, "label"), status);
    } else if (op == "group") {
      p->boardEdits().GroupItems(board, strs(j, "members"), str(j, "title"), status);
    } else if (op == "remove") {
      p->boardEdits().RemoveFromBoard(board, strs(j, "items"), status);
    } else if (op == "tidy") {
      p->boardEdits().TidyBoard(board, strs(j, "items"), str(j, "layout"), status);
    } else {
      // Returns directly because nothing was started: wait would sit out its time for a callback
      // that can't come.
      return failed(name, "unknown board edit " + op);
    }
    wait("the board edit");
  } else if (name == "plan-do") {
    const std::string op = arg(1);
    out["op"] = op;
    auto status = [&](base::Status st) { finish(st); };
    // For operations that also hand back an id. It is stored before finish, since finish releases
    // the wait and the answer is returned after that.
    auto withID = [&](std::string id, base::Status st) {
      out["id"] = id;
      finish(st);
    };
    if (op == "aspiration") {
      p->SetAspiration(str(j, "text"), status);
    } else if (op == "add-area") {
      p->AddArea(str(j, "name"), status);
    } else if (op == "move-area") {
      // step keeps its sign and loses its fraction: -1 stays -1, 1.7 becomes 1, and a missing step
      // is 0.
      p->MoveArea(str(j, "area"), static_cast<int64_t>(num(j, "step")), status);
    } else if (op == "objective") {
      p->SetObjective(str(j, "area"), str(j, "text"), status);
    } else if (op == "rename-area") {
      p->RenameArea(str(j, "area"), str(j, "name"), status);
    } else if (op == "delete-area") {
      p->DeleteArea(str(j, "area"), status);
    } else if (op == "band") {
      p->SetBand(str(j, "area"), str(j, "band"), status);
    } else if (op == "rename-band") {
      p->RenameBand(str(j, "band"), str(j, "name"), status);
    } else if (op == "new-epic") {
      p->NewPlanEpic(str(j, "name"), str(j, "area"), str(j, "horizon"), withID);
    } else if (op == "place-epic") {
      p->PlaceEpic(str(j, "epic"), str(j, "area"), str(j, "horizon"), status);
    } else if (op == "edit-epic") {
      // The member is dumped back to text because decoded takes a string. An absent edit reaches
      // the decoder as {}.
      auto e = decoded<store::EpicEdit>(j.value("edit", JsonValue::object()).dump());
      if (!e) return failed(name, "the edit must be an epic edit");
      p->EditEpic(str(j, "epic"), *e, status);
    } else if (op == "add-screen") {
      auto s = decoded<store::EpicScreen>(j.value("screen", JsonValue::object()).dump());
      if (!s) return failed(name, "the screen must be a planned screen");
      p->AddEpicScreen(str(j, "epic"), *s, status);
    } else if (op == "edit-screen") {
      auto e = decoded<store::ScreenEdit>(j.value("edit", JsonValue::object()).dump());
      if (!e) return failed(name, "the edit must be a screen edit");
      p->EditEpicScreen(str(j, "screen"), *e, status);
    } else if (op == "move-screen") {
      p->MoveEpicScreen(str(j, "screen"), static_cast<int64_t>(num(j, "step")), status);
    } else if (op == "remove-screen") {
      p->RemoveEpicScreen(str(j, "screen"), status);
    } else if (op == "add-signal") {
      auto s = decoded<store::Signal>(j.value("signal", JsonValue::object()).dump());
      if (!s) return failed(name, "the signal must be a signal");
      p->AddSignal(*s, status);
    } else if (op == "file-signal") {
      p->FileSignal(str(j, "signal"), str(j, "epic"), status);
    } else if (op == "epic-for-signal") {
      p->NewEpicForSignal(str(j, "signal"), str(j, "name"), str(j, "area"), status);
    } else if (op == "include-signal") {
      // Leaving included out passes false, the same as writing it.
      p->IncludeSignal(str(j, "signal"), j.value("included", false), status);
    } else if (op == "delete-signal") {
      p->DeleteSignal(str(j, "signal"), status);
    } else {
      return failed(name, "unknown plan edit " + op);
    }
    // Reached only once an operation has been started: an unknown op or a record that doesn't
    // decode has already returned.
    wait("the plan edit");
  } else if (name == "plan-input") {
    // Taken once into a local, so the captured screens, the journeys, the rows Build derives and
    // the plan all come from the same input.
    plan::Input in = p->PlanInput();
    JsonValue captured = JsonValue::array(), journeys = JsonValue::array(), rows = JsonValue::array();
    for (const auto& s : in.Captured) captured.push_back(JsonValue{{"key", s.Key}, {"name", s.Name}, {"area", s.Area}});
    for (const auto& jr : in.Journeys) {
      journeys.push_back(JsonValue{{"id", jr.ID}, {"name", jr.Name}, {"steps", jr.Steps}, {"frames", jr.Frames},
                                   {"screens", jr.Screens}});
    }
    for (const auto& r : plan::Build(in).Rows) rows.push_back(JsonValue{{"area", r.Area}, {"kept", r.Kept}, {"objective", r.Objective}});
    out["mapped"] = in.Mapped;
    out["captured"] = std::move(captured);
    out["journeys"] = std::move(journeys);
    out["rows"] = std::move(rows);
    out["plan"] = asJson(in.Plan);
  } else if (name == "columns") {
    JsonValue cols = JsonValue::array(), epics = JsonValue::array();
    for (const auto& c : p->Columns()) cols.push_back(asJson(c));
    for (const auto& e : p->Epics()) epics.push_back(asJson(e));
    out["columns"] = std::move(cols);
    out["epics"] = std::move(epics);
    // The cardColumn key is present only when a card was named, so its absence differs from an
    // empty column.
    if (!arg(1).empty()) out["cardColumn"] = p->CardColumn(arg(1));
  } else if (name == "column-do") {
    const std::string op = arg(1);
    out["op"] = op;
    auto status = [&](base::Status st) { finish(st); };
    auto withID = [&](std::string id, base::Status st) {
      out["id"] = id;
      finish(st);
    };
    if (op == "new") {
      p->NewColumn(str(j, "name"), withID);
    } else if (op == "rename") {
      p->RenameColumn(str(j, "column"), str(j, "name"), status);
    } else if (op == "delete") {
      p->DeleteColumn(str(j, "column"), status);
    } else if (op == "move") {
      p->MoveColumn(str(j, "column"), static_cast<int64_t>(num(j, "step")), status);
    } else if (op == "cards") {
      p->SetCardsColumn(strs(j, "cards"), str(j, "column"), status);
    } else if (op == "new-epic") {
      // Cards may be left out: strs then gives an empty list and the epic is requested without
      // them.
      p->NewEpic(str(j, "name"), strs(j, "cards"), withID);
    } else if (op == "to-epic") {
      p->MoveToEpic(strs(j, "cards"), str(j, "epic"), status);
    } else if (op == "rename-epic") {
      p->RenameEpic(str(j, "epic"), str(j, "name"), status);
    } else if (op == "delete-epic") {
      p->DeleteEpic(str(j, "epic"), status);
    } else {
      return failed(name, "unknown column edit " + op);
    }
    wait("the column edit");
  }
  return out;
}

}  // namespace tandrel::appdrive
