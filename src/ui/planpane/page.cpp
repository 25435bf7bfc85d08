// An epic's page: the head with its chips, the planned screens with the
// today strip, the evidence, the task cards, and the side column with the
// hand-off card, the side cards or one of the pickers.
#include <algorithm>
#include <unordered_map>

#include "plan/areas.h"
#include "text/unicode.h"
#include "ui/fw/controls/selectable.h"
#include "ui/planpane/frame.h"
#include "ui/prose/area.h"
#include "ui/theme/filter.h"
#include "ui/theme/grips.h"
#include "ui/theme/one_line_text.h"
#include "ui/theme/sheet.h"

namespace tandrel::ui::planpane {

statusLook statusOf(std::string_view status) {
  static const struct {
    std::string_view status, words, symbol;
    int tone;
  } looks[] = {{"open", "Open", "circle", 0},
               {"sent", "Queued", "arrow.up.circle", 1},
               {"working", "With Agent", "circle.lefthalf.filled", 1},
               {"needs_review", "Completed", "circle.inset.filled", 2},
               {"blocked", "Needs Input", "questionmark.circle.fill", 5},
               {"failed", "Stopped", "stop.circle.fill", 5},
               {"resolved", "Resolved", "checkmark.circle.fill", 3},
               {"dismissed", "Dismissed", "circle.slash", 0}};
  for (const auto& l : looks)
    if (l.status == status) return {std::string(l.words), std::string(l.symbol), l.tone};
  return {std::string(status), "circle", 0};
}

bool lacksSpec(const plan::Screen& sc) {
  const store::EpicScreen& p = sc.Planned;
  if (p.Kind == store::kScreenKept) return false;
  if (p.Kind == store::kScreenChanged) return p.Spec.Change.empty() && p.Spec.On.empty();
  return p.Spec.On.empty();
}

std::string lastRunWords(const Run& r) {
  if (r.Ended.empty()) return r.Agent + " finished";
  std::string why = r.Ended;
  if (why.ends_with('.')) why.pop_back();
  if (why == "Stopped" || why == "Stopped by you") return r.Agent + " stopped";
  // A reason that names the agent itself reads whole.
  const bool named = why.starts_with(r.Agent + " ") || why.starts_with("Tandrel couldn't start " + r.Agent + " ");
  if (!r.Agent.empty() && named) return why;
  return r.Agent + " stopped: " + why;
}

std::string givesTip(int64_t gives, std::string_view agent) {
  if (gives <= 0) return {};
  return "Run " + (gives == 1 ? std::string("1 task") : wording::Number(gives) + " tasks") + " with " +
         std::string(agent);
}

std::string moreWords(int64_t n, std::string_view thing) {
  return (n == 1 ? std::string("1 ") : wording::Number(n) + " ") + "more " + std::string(thing) + (n == 1 ? "" : "s");
}

std::string stepsCount(const Page& p) {
  const int64_t n = static_cast<int64_t>(p.Screens.size());
  int64_t changed = 0, fresh = 0;
  for (const plan::Screen& sc : p.Screens) {
    if (sc.Planned.Kind == store::kScreenKept) continue;
    if (sc.Planned.Kind == store::kScreenChanged) {
      ++changed;
    } else {
      ++fresh;
    }
  }
  std::string w;
  if (n == 0) {
    w = "none yet";
  } else if (fresh == n) {
    w = wording::Count(n, "new screen");
  } else {
    w = wording::Count(n, "screen");
    std::vector<std::string> parts;
    if (changed > 0) parts.push_back(wording::Number(changed) + " changed");
    if (fresh > 0) parts.push_back(wording::Number(fresh) + " new");
    if (!parts.empty()) {
      w += " (" + parts[0];
      if (parts.size() > 1) w += ", " + parts[1];
      w += ")";
    }
  }
  if (n > 0 && p.Planned.Captured > 0) w += " · " + wording::Number(p.Planned.Captured) + " captured";
  if (p.Today) w = "Today: " + wording::Count(p.Today->Steps, "step") + " · Planned: " + w;
  return w;
}

pickList screensMatching(const std::vector<Captured>& map, std::string_view filter) {
  std::vector<const Captured*> names;
  std::unordered_map<std::string_view, size_t> at;
  for (const Captured& c : map) {
    const auto [it, fresh] = at.try_emplace(c.Name, names.size());
    if (fresh) {
      names.push_back(&c);
    } else if (c.Journeys > names[it->second]->Journeys) {
      names[it->second] = &c;
    }
  }
  pickList out;
  for (const Captured* c : names) {
    if (!matchesWords(c->Name + " " + c->Key, filter)) continue;
    if (out.rows.size() < kPickRows) {
      out.rows.push_back(c);
    } else {
      ++out.more;
    }
  }
  return out;
}

std::vector<const plan::Journey*> journeysMatching(const std::vector<plan::Journey>& journeys,
                                                   std::string_view filter) {
  std::vector<const plan::Journey*> out;
  for (const plan::Journey& j : journeys)
    if (matchesWords(j.Code + " " + j.Name + " " + j.ID, filter)) out.push_back(&j);
  return out;
}

namespace {

fw::Node& oneLine(fw::Node& n) {
  n.text_style.max_lines = 1;
  n.text_style.wrap = false;
  return n;
}

fw::Node& spacer(fw::Ui& ui) {
  fw::Style st;
  st.grow = 1;
  return ui.Box("spacer", st);
}

std::string joined(const std::vector<std::string>& lines, std::string_view by) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += by;
    out += lines[i];
  }
  return out;
}

}  // namespace

void frame::section(fw::Key key, std::string_view title, std::string_view note,
                    const std::function<void()>& trailing) {
  fw::Style st;
  st.margin = fw::Edges(24, 0, 8, 0);
  st.Gap(8);
  st.align_items = fw::Align::Center;
  st.min_height = 24;
  ui.Row(std::move(key), st, [&] {
    ui.Text("title", title, theme::OneLineText(13, 600, k.Text));
    if (!note.empty()) {
      fw::Node& n = oneLine(theme::Muted(ui, note));
      n.style.shrink = 1;
      n.style.min_width = 0;
    }
    spacer(ui);
    if (trailing) trailing();
  });
}

fw::Style frame::chipStyle() const {
  fw::Style st;
  st.axis = fw::Axis::Row;
  st.height = 24;
  st.padding = fw::Edges(0, 8);
  st.Gap(6);
  st.radius = 6;
  st.align_items = fw::Align::Center;
  st.background = k.ListHead;
  st.shrink = 0;
  return st;
}

fw::Node& frame::chip(fw::Key key, std::string_view label, std::string_view value) {
  fw::Node& b = button(std::move(key), std::string(value), chipStyle(), [&] {
    if (!label.empty()) ui.Text("label", label, theme::OneLineText(12, 400, k.TextMuted)).a11y_hidden = true;
    ui.Text("value", value, theme::OneLineText(12, 500, k.Text)).a11y_hidden = true;
  });
  theme::HoverTint(ui, b, false);
  return b;
}

fw::Node& frame::wrapped(fw::Key key, std::string_view words, fw::TextStyle ts) {
  ts.max_lines = 0;
  ts.wrap = true;
  fw::Style ws;
  ws.shrink = 1;
  ws.min_width = 0;
  return ui.Text(std::move(key), words, ts, ws);
}

void frame::typed(const typedField& f) {
  const bool on = s.typing && s.typing->what == f.what && s.typing->id == f.id;
  if (!on) {
    fw::Style st;
    st.align_self = fw::Align::Stretch;
    fw::Node& b = button(f.key, f.text.empty() ? f.label : f.label + ": " + f.text, st, [&] {
      fw::Node& w = theme::FieldWords(ui, f.text, f.size, f.color);
      if (f.weight != 0 && !f.text.empty()) w.text_style.weight = f.weight;
      w.a11y_hidden = true;
    });
    b.cursor = fw::Cursor::Text;
    theme::FieldFace(ui, b, false);
    if (ui.Events(b).clicked) {
      s.open(f.what, {}, f.text);
      s.typing->id = f.id;
    }
    return;
  }
  fw::Style st;
  st.axis = fw::Axis::Row;
  st.align_items = fw::Align::Start;
  st.align_self = fw::Align::Stretch;
  std::optional<std::string> got;
  fw::Node& row = ui.Row(f.key + "-typing", st, [&] {
    if (!f.multiline) {
      got = input(f.key + "-field", f.label, f.placeholder, f.size, f.weight == 0 ? 400 : f.weight);
      return;
    }
    State* sp = &s;
    prose::Options o;
    o.Size = f.size;
    o.LineHeight = 1.5f;
    o.MinLines = 1;
    o.MaxLines = 12;
    o.Label = f.label;
    o.Placeholder = f.placeholder;
    o.AutoFocus = true;
    o.ScaleHeadings = f.what == whatWhy;
    o.Spelling = d.Spelling;
    o.OnKey = [sp](const fw::KeyEvent& e, fw::TextEdit&) {
      if (!e.down || e.key != "Escape" || e.mods != 0 || !sp->typing) return false;
      sp->typing->escaped = true;
      return true;
    };
    fw::Node& area = prose::Area(ui, f.key + "-field", &s.typing->text, o);
    area.style.grow = 1;
    if (f.weight != 0) area.text_style.weight = f.weight;
    // A multi-line area commits when focus leaves it; Enter makes a new line.
    got = s.settle(prose::HoldsKeys(ui, area));
  });
  theme::FieldFace(ui, row, true);
  if (got && *got != f.text && f.commit) f.commit(*got);
}

void giveItems(fw::Menu& m, const Actions& act, const std::string& epic, const std::vector<Agent>& others,
               const std::string& brief) {
  const Actions* ap = &act;
  for (const Agent& a : others)
    m.Item("Give to " + a.Name).OnChoose([ap, epic, agent = a.ID] {
      if (ap->OnGive) ap->OnGive(epic, agent);
    });
  if (!others.empty()) m.Separator();
  m.Item("Copy Brief").OnChoose([ap, brief] {
    if (ap->OnCopyBrief) ap->OnCopyBrief(brief);
  });
}

// The page.

void editEpic(const Actions& act, const std::string& id, std::optional<std::string> store::EpicEdit::* field,
              const std::string& value) {
  if (!act.OnEditEpic) return;
  store::EpicEdit e;
  e.*field = value;
  act.OnEditEpic(id, e);
}

void frame::epicText(typedField f, std::optional<std::string> store::EpicEdit::* field) {
  f.color = k.TextBody;
  f.multiline = true;
  const Actions* ap = &act;
  const std::string id = f.id;
  f.commit = [ap, id, field](const std::string& text) { editEpic(*ap, id, field, text); };
  typed(f);
}

void frame::page(const Page& p) {
  // Keep the chosen planned screen one of the page's.
  const auto has = [&](const std::string& id) {
    return std::any_of(p.Screens.begin(), p.Screens.end(), [&](const plan::Screen& sc) { return sc.Planned.ID == id; });
  };
  if (!has(s.screen)) {
    s.screen.clear();
    for (const plan::Screen& sc : p.Screens)
      if (sc.State == plan::ScreenState::WaitsForYou) {
        s.screen = sc.Planned.ID;
        break;
      }
    if (s.screen.empty())
      for (const plan::Screen& sc : p.Screens)
        if (sc.Planned.Kind != store::kScreenKept) {
          s.screen = sc.Planned.ID;
          break;
        }
    if (s.screen.empty() && !p.Screens.empty()) s.screen = p.Screens.front().Planned.ID;
  }
  // The main column is a list of its lines, only those in view built: the
  // head, the screens' head and rows, the evidence and the task cards; the
  // narrow layout ends it with the side column.
  enum part : int { head, screensAt, stepAt, addAt, evidenceAt, signalAt, noteAt, tasksAt, cardAt, sideAt };
  const bool wide = pageWide(s.width.Width());
  std::vector<std::pair<part, int>> lines;
  lines.reserve(p.Screens.size() + p.Evidence.size() + p.CardRows.size() + 8);
  lines.push_back({head, 0});
  lines.push_back({screensAt, 0});
  for (size_t i = 0; i < p.Screens.size(); ++i) lines.push_back({stepAt, static_cast<int>(i)});
  lines.push_back({addAt, 0});
  lines.push_back({evidenceAt, 0});
  for (size_t i = 0; i < p.Evidence.size(); ++i) lines.push_back({signalAt, static_cast<int>(i)});
  lines.push_back({noteAt, 0});
  if (!p.CardRows.empty()) {
    lines.push_back({tasksAt, 0});
    for (size_t i = 0; i < p.CardRows.size(); ++i) lines.push_back({cardAt, static_cast<int>(i)});
  }
  if (!wide) lines.push_back({sideAt, 0});
  const auto sideColumn = [&] {
    fw::Style st;
    st.Gap(12);
    if (!wide) st.margin.top = 28;
    ui.Column("plan-page-side", st, [&] {
      if (s.picker == pickChanged || s.picker == pickKept) return screenPicker(p);
      if (s.picker == pickJourney) return journeyPicker(p);
      handOff(p);
      if (p.Cards.All > 0 || p.Stage >= plan::Stage::Building) progressCard(p);
      objectiveCard(p);
      notDoingCard(p);
      decisionsCard(p);
    });
  };
  const auto inset = [&](fw::Key key, float by, const std::function<void()>& build) {
    fw::Style st;
    st.margin = fw::Edges(0, -by);
    st.min_width = 0;
    ui.Column(std::move(key), st, build);
  };
  fw::ListSpec listing;
  listing.count = static_cast<int>(lines.size());
  listing.estimated_row_height = 40;
  listing.key = [&](int i) -> fw::Key {
    const auto [what, at] = lines[static_cast<size_t>(i)];
    if (what == stepAt) return "step " + p.Screens[static_cast<size_t>(at)].Planned.ID;
    if (what == signalAt) return "signal " + p.Evidence[static_cast<size_t>(at)].ID;
    if (what == cardAt) return "card " + p.CardRows[static_cast<size_t>(at)].ID;
    return static_cast<int>(what);
  };
  listing.row = [&](fw::Ui&, int i) {
    const auto [what, at] = lines[static_cast<size_t>(i)];
    const size_t n = static_cast<size_t>(at);
    switch (what) {
      case head: return pageHead(p);
      case screensAt: return screensHead(p);
      case stepAt: return inset("plan-steps", 10, [&] { step(p, n, p.Screens[n]); });
      case addAt: return inset("plan-steps", 10, [&] { addStep(p); });
      case evidenceAt: return evidenceHead(p);
      case signalAt: return inset("plan-page-evidence", 12, [&] { evidenceRow(p.Evidence[n]); });
      case noteAt: return inset("plan-page-evidence", 12, [&] { noteLine(p.ID); });
      case tasksAt: return tasksHead(p);
      case cardAt: return cardRow(p.CardRows[n]);
      case sideAt: return sideColumn();
    }
  };
  const auto mainList = [&](fw::Key key, fw::Style st) {
    st.grow = 1;
    st.basis = 0;
    st.min_width = 0;
    st.min_height = 0;
    fw::ListState& list = ui.Value<fw::ListState>(ui.Parent(), "plan-page-list");
    fw::VirtualList(ui, std::move(key), list, listing, st);
  };
  if (!wide) {
    fw::Style st;
    st.padding = fw::Edges(16, 26, 26, 26);
    return mainList("plan-page", st);
  }
  fw::Style rs;
  rs.grow = 1;
  rs.min_height = 0;
  rs.align_items = fw::Align::Stretch;
  ui.Row("plan-page", rs, [&] {
    fw::Style ms;
    ms.padding = fw::Edges(16, 14, 26, 26);
    mainList("plan-page-main-scroll", ms);
    fw::Style ss;
    ss.width = 324;
    ss.shrink = 0;
    ss.min_height = 0;
    theme::ScrollFade(ui, "plan-page-side-scroll", nullptr, ss, 18, 20, k.Pane, [&] {
      fw::Style ps;
      ps.padding = fw::Edges(16, 26, 26, 14);
      ui.Column("pad", ps, sideColumn);
    });
  });
}

void frame::pageHead(const Page& p) {
  fw::Node& back = theme::BackButton(ui, "Plan", false);
  back.key = "plan-page-back";
  back.style.align_self = fw::Align::Start;
  back.style.margin = fw::Edges(0, 0, 8, -6);
  if (ui.Events(back).clicked) s.Show("");
  fw::Style ts;
  ts.axis = fw::Axis::Row;
  ts.Gap(10);
  ts.align_items = fw::Align::Center;
  ui.Row("plan-page-title", ts, [&] {
    theme::ProgressRing(ui, 20, 2, pieShare(p), k.Hairline, shareColor(k, p));
    wrapped("name", p.Name, theme::OneLineText(24, 600, k.Text, 1.25f));
  });
  fw::Style ws;
  ws.Gap(2);
  ws.margin.top = 10;
  ws.max_width = 660;
  ui.Column("plan-page-why-line", ws, [&] {
    oneLine(theme::Caption(ui, "Why"));
    typedField f;
    f.key = "plan-page-why";
    f.label = "Why";
    f.what = whatWhy;
    f.id = p.ID;
    f.text = p.Why;
    f.placeholder = "What this lets users do, in a sentence or two";
    f.size = 14;
    epicText(f, &store::EpicEdit::Why);
  });
  fw::Style cs;
  cs.axis = fw::Axis::Row;
  cs.Gap(6);
  cs.margin.top = 12;
  cs.align_items = fw::Align::Center;
  cs.wrap = true;
  ui.Row("plan-page-chips", cs, [&] {
    // Each chip in a box of its own: a menu keeps its parts under its parent.
    ui.Box("column", {}, [&] { columnChip(p); });
    ui.Box("area", {}, [&] { areaChip(p); });
    appetiteChip(p);
  });
}

void frame::columnChip(const Page& p) {
  if (p.Column == plan::Column::Launched) {
    fw::Node& n = ui.Row("plan-page-column", chipStyle(), [&] {
      ui.Text("value", "Launched", theme::OneLineText(12, 500, k.Text)).a11y_hidden = true;
    });
    n.label = "Column: Launched";
    n.tooltip = std::string(plan::Help(plan::Column::Launched));
    return;
  }
  const std::string title(plan::Title(p.Column));
  fw::Node& c = chip("plan-page-column", "", title);
  c.label = "Column: " + title;
  const Actions* ap = &act;
  const std::string id = p.ID, area = p.Area;
  const plan::Column now = p.Column;
  theme::MenuButton(ui, c, &ui.Value<bool>(c, "open"), [ap, id, area, now](fw::Menu& m) {
    for (int i = 0; i < 3; ++i) {
      const plan::Column to = kColumnsInOrder[i];
      fw::MenuItem& item = m.Item("Move to " + std::string(plan::Title(to)));
      if (to == now) item.Disable();
      item.OnChoose([ap, id, area, to] {
        if (ap->OnPlaceEpic) ap->OnPlaceEpic(id, area, to);
      });
    }
  });
}

void frame::areaChip(const Page& p) {
  const std::string shown = p.Area.empty() ? std::string("No area") : p.Area;
  fw::Node& c = chip("plan-page-area", "Area", shown);
  c.label = "Area: " + (p.Area.empty() ? std::string("No area") : p.Area);
  const Actions* ap = &act;
  std::vector<std::string> areas;
  for (const plan::Row& r : t.Rows)
    if (!r.Area.empty()) areas.push_back(r.Area);
  const std::string id = p.ID, area = p.Area;
  const plan::Column col = p.Column == plan::Column::Launched ? plan::Column::Later : p.Column;
  theme::MenuButton(ui, c, &ui.Value<bool>(c, "open"), [ap, id, area, col, areas](fw::Menu& m) {
    for (const std::string& a : areas) {
      fw::MenuItem& item = m.Item(a);
      if (a == area) item.Disable();
      item.OnChoose([ap, id, a, col] {
        if (ap->OnPlaceEpic) ap->OnPlaceEpic(id, a, col);
      });
    }
  });
}

void frame::appetiteChip(const Page& p) {
  if (s.typing && s.typing->what == whatAppetite && s.typing->id == p.ID) {
    fw::Style st;
    st.axis = fw::Axis::Row;
    st.height = 24;
    st.width = 140;
    st.align_items = fw::Align::Center;
    std::optional<std::string> got;
    fw::Node& row = ui.Row("plan-page-appetite-typing", st, [&] {
      got = input("plan-page-appetite-field", "Appetite", "2 days", 12);
    });
    theme::FieldFace(ui, row, true);
    row.style.margin = fw::Edges(0);
    if (got && *got != p.Appetite) editEpic(act, p.ID, &store::EpicEdit::Appetite, *got);
    return;
  }
  const bool set = !p.Appetite.empty();
  fw::Node& c = chip("plan-page-appetite", set ? "Appetite" : "", set ? p.Appetite : "Add appetite");
  c.label = set ? "Appetite: " + p.Appetite : std::string("Add appetite");
  c.tooltip = "Target effort (e.g. “2 days”); the agent pauses and asks if it runs over";
  if (ui.Events(c).clicked) {
    s.open(whatAppetite, {}, p.Appetite);
    s.typing->id = p.ID;
  }
}

void frame::tasksHead(const Page& p) {
  const int64_t all = p.Cards.All > 0 ? p.Cards.All : 1;
  section("plan-page-tasks-head", "Tasks", wording::Number(p.Cards.Resolved) + " of " + wording::Number(all) + " resolved",
          {});
}

void frame::cardRow(const Card& c) {
  const statusLook look = statusOf(c.Status);
  fw::Style st;
  st.axis = fw::Axis::Row;
  st.height = 36;
  st.padding = fw::Edges(0, 8);
  st.margin = fw::Edges(0, -8);
  st.Gap(10);
  st.align_items = fw::Align::Center;
  st.radius = 8;
  fw::Node& b = button("plan-page-card-" + c.ID,
                       "Task " + std::to_string(c.Number) + ": " + c.Text + ", " + look.words, st, [&] {
                         fw::Node& i = theme::Icon(ui, look.symbol, 14, k.Tone(look.tone).Mark);
                         i.style.shrink = 0;
                         i.a11y_hidden = true;
                         fw::Style ts;
                         ts.shrink = 1;
                         ts.min_width = 0;
                         ui.Text("text", firstLine(c.Text), theme::OneLineText(13, 400, k.Text), ts)
                             .a11y_hidden = true;
                         if (!c.Screen.empty()) {
                           fw::Node& sc = oneLine(theme::Muted(ui, c.Screen));
                           sc.style.shrink = 0;
                           sc.a11y_hidden = true;
                         }
                         spacer(ui);
                         fw::Node& w = oneLine(theme::Muted(ui, look.words));
                         w.style.shrink = 0;
                         w.a11y_hidden = true;
                       });
  theme::HoverTint(ui, b, false);
  if (ui.Events(b).clicked && act.OnOpenCard) act.OnOpenCard(c.ID);
}

// Evidence.

void frame::evidenceHead(const Page& p) {
  int64_t in = 0;
  for (const plan::Signal& g : p.Evidence) in += g.Included ? 1 : 0;
  const std::string note = p.Evidence.empty() ? std::string()
                                              : wording::Number(in) + " of " +
                                                    wording::Number(static_cast<int64_t>(p.Evidence.size())) +
                                                    " in brief";
  section("plan-page-evidence-head", "Evidence", note, {});
}

void frame::evidenceRow(const plan::Signal& g) {
  const std::string words = g.Text;
  const std::string first = firstLine(words);
  fw::Style st;
  st.axis = fw::Axis::Row;
  st.padding = fw::Edges(7, 12);
  st.Gap(10);
  st.align_items = fw::Align::Start;
  st.radius = 8;
  ui.Row("plan-evidence-" + g.ID, st, [&] {
    fw::Style ts;
    ts.width = ts.height = 16;
    ts.margin.top = 2;
    ts.radius = 4;
    ts.justify = fw::Justify::Center;
    ts.align_items = fw::Align::Center;
    ts.shrink = 0;
    if (g.Included) {
      ts.background = k.Accent;
    } else {
      ts.border_width = 0.5f;
      ts.border_color = k.Border;
    }
    fw::Node& tick = button("plan-evidence-tick-" + g.ID, "Include in brief: " + first, ts, [&] {
      if (g.Included) theme::Icon(ui, "checkmark", 9, k.OnAccent);
    });
    tick.role = fw::Role::Toggle;
    tick.checked = g.Included;
    tick.tooltip = g.Included ? "Exclude from brief" : "Include in brief";
    if (ui.Events(tick).clicked && act.OnIncludeSignal) act.OnIncludeSignal(g.ID, !g.Included);
    fw::Style is;
    is.padding.top = 3;
    is.shrink = 0;
    ui.Box("icon", is, [&] {
      theme::Icon(ui, g.Author.Kind == "agent" ? "sparkles" : "text.alignleft", 13, k.TextMuted);
    }).a11y_hidden = true;
    fw::Style ws;
    ws.grow = 1;
    ws.shrink = 1;
    ws.basis = 0;
    ws.min_width = 0;
    ws.max_width = 660;
    ws.Gap(3);
    ui.Column("words", ws, [&] {
      fw::TextStyle tx = theme::OneLineText(14, 400, g.Included ? k.TextBody : k.TextMuted, 1.6f);
      tx.max_lines = 0;
      tx.wrap = true;
      fw::Selectable(ui, ui.Text("text", words, tx));
      std::string meta = g.From();
      const std::string age = ago(d.Now, g.CreatedAt);
      if (!age.empty()) meta += " · " + age;
      if (!g.On.Name.empty()) meta += " · on " + g.On.Name;
      oneLine(theme::Muted(ui, meta));
    });
    fw::Style ms;
    ms.width = ms.height = 22;
    ms.radius = 5;
    ms.justify = fw::Justify::Center;
    ms.align_items = fw::Align::Center;
    ms.shrink = 0;
    fw::Node& more = button("plan-evidence-more-" + g.ID, "More for: " + first, ms,
                            [&] { theme::Icon(ui, "ellipsis", 12, k.TextMuted); });
    theme::HoverTint(ui, more, false);
    const Actions* ap = &act;
    const std::string id = g.ID;
    theme::MenuButton(ui, more, &ui.Value<bool>(more, "open"), [ap, id](fw::Menu& m) {
      m.Item("Move to Inbox").OnChoose([ap, id] {
        if (ap->OnFileSignal) ap->OnFileSignal(id, "");
      });
      m.Separator();
      m.Item("Delete").Danger().OnChoose([ap, id] {
        if (ap->OnDeleteSignal) ap->OnDeleteSignal(id);
      });
    });
  });
}

// Side cards.

void frame::sideCard(fw::Key key, std::string_view title, const std::function<void()>& body) {
  fw::Style st;
  st.padding = fw::Edges(12, 16, 16, 16);
  st.Gap(8);
  fw::Node& n = ui.Column(std::move(key), st, [&] {
    oneLine(theme::Caption(ui, title));
    body();
  });
  theme::CardFace(ui, n, false);
}

void frame::progressCard(const Page& p) {
  sideCard("plan-side-progress", "Progress", [&] {
    const bool screens = p.Planned.All != 0;
    const int64_t total = screens ? p.Planned.All : p.Cards.All, done = screens ? p.Planned.Captured : p.Cards.Resolved;
    const std::string words = screens ? "planned screens captured" : "tasks resolved";
    const double f = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0;
    fw::Style rs;
    rs.axis = fw::Axis::Row;
    rs.Gap(8);
    rs.align_items = fw::Align::Center;
    ui.Row("plan-side-count", rs, [&] {
      const fw::Color ring = f >= 1 ? k.Tone(3).Mark : p.Cards.Waiting > 0 ? k.Tone(4).Mark : k.Accent;
      theme::ProgressRing(ui, 22, 2.2f, f, k.Hairline, ring);
      fw::Style ns;
      ns.axis = fw::Axis::Row;
      ns.Gap(6);
      ns.align_items = fw::Align::Center;
      ui.Row("numbers", ns, [&] {
        if (total != 0) {
          fw::Style bs;
          bs.axis = fw::Axis::Row;
          bs.shrink = 0;
          ui.Row("of", bs, [&] {
            theme::RollingNumber(ui, done, 600, 24, k.Text).key = "plan-side-done";
            ui.Text("total", " of " + wording::Number(total), theme::OneLineText(24, 600, k.TextMuted));
          });
          fw::Node& w = theme::Muted(ui, words);
          w.style.shrink = 1;
          w.style.min_width = 0;
        } else {
          theme::RollingNumber(ui, int64_t{0}, 600, 24, k.TextMuted).key = "plan-side-done";
          oneLine(theme::Muted(ui, "screens planned"));
        }
      });
    });
    stages(p.Stage);
    if (p.Cards.Waiting > 0)
      waits(p.Cards.Waiting == 1 ? std::string("1 task needs your input")
                                 : wording::Number(p.Cards.Waiting) + " tasks need your input");
  });
}

void frame::stages(plan::Stage stage) {
  static constexpr plan::Stage all[] = {plan::Stage::Idea, plan::Stage::Shaped, plan::Stage::Building,
                                        plan::Stage::Captured};
  fw::Style st;
  st.Gap(5);
  fw::Node& n = ui.Column("plan-side-stages", st, [&] {
    fw::Style rs;
    rs.axis = fw::Axis::Row;
    rs.Gap(3);
    ui.Row("bars", rs, [&] {
      for (plan::Stage x : all) {
        fw::Style bs;
        bs.grow = 1;
        bs.basis = 0;
        bs.height = 3;
        bs.radius = 1.5f;
        bs.background = static_cast<int>(x) <= static_cast<int>(stage) ? k.Accent : k.Hairline;
        ui.Box(static_cast<int>(x), bs);
      }
    }).a11y_hidden = true;
    ui.Row("names", rs, [&] {
      for (plan::Stage x : all) {
        fw::Style ns;
        ns.grow = 1;
        ns.basis = 0;
        ns.min_width = 0;
        const bool is = x == stage;
        ui.Text(static_cast<int>(x), plan::String(x), theme::OneLineText(11, is ? 500 : 400, is ? k.Text : k.TextMuted), ns);
      }
    }).a11y_hidden = true;
  });
  n.role = fw::Role::Group;
  n.label = "Stage: " + std::string(plan::String(stage));
}

void frame::waits(const std::string& words) {
  fw::Style st;
  st.axis = fw::Axis::Row;
  st.Gap(6);
  st.align_items = fw::Align::Center;
  ui.Row("plan-side-waits", st, [&] {
    theme::Dot(ui, 4);
    oneLine(theme::ToneText(ui, 4, words));
  });
}

void frame::objectiveCard(const Page& p) {
  if (p.Objective.empty() && p.Area.empty()) return;
  const std::string title = p.Area.empty() ? std::string("Objective") : "Objective of " + p.Area;
  sideCard("plan-side-objective", title, [&] {
    if (p.Objective.empty()) {
      typedField f;
      f.key = "plan-side-objective-words";
      f.label = "Objective of " + p.Area;
      f.what = whatObjective;
      f.id = p.Area;
      f.placeholder = "One line with a target metric (e.g. 6 → 4 steps)";
      f.size = 12;
      f.color = k.TextBody;
      const Actions* ap = &act;
      const std::string area = p.Area;
      f.commit = [ap, area](const std::string& text) {
        if (!text.empty() && ap->OnObjective) ap->OnObjective(area, text);
      };
      typed(f);
      return;
    }
    const plan::Figured fig = plan::Figure(p.Objective);
    if (!fig.Figure.empty()) {
      fw::Style rs;
      rs.axis = fw::Axis::Row;
      rs.align_items = fw::Align::Baseline;
      rs.wrap = true;
      ui.Row("plan-side-objective-text", rs, [&] {
        ui.Text("figure", fig.Figure, theme::OneLineText(24, 600, k.Text));
        if (!fig.Rest.empty()) {
          wrapped("rest", fig.Rest, theme::OneLineText(12, 400, k.TextMuted, 1.3f));
        }
      });
    } else {
      fw::TextStyle ts = theme::OneLineText(13, 400, k.TextBody, 1.5f);
      ts.max_lines = 0;
      ts.wrap = true;
      ui.Text("plan-side-objective-text", p.Objective, ts);
    }
    countedOn(p);
  });
}

void frame::countedOn(const Page& p) {
  if (!p.Today) return;
  fw::Node& n = theme::Caption(ui, "Measured on " + p.Today->Label() + ": " +
                                       wording::Count(p.Today->Steps, "step"));
  n.key = "plan-side-counted";
  n.text_style.line_height = 1.4f;
}

void frame::notDoingCard(const Page& p) {
  sideCard("plan-side-not-doing", "Not doing", [&] {
    const std::string lines = joined(p.NotDoing, "\n");
    const bool on = s.typing && s.typing->what == whatNotDoing && s.typing->id == p.ID;
    if (on || p.NotDoing.empty()) {
      typedField f;
      f.key = "plan-side-not-doing-words";
      f.label = "Not doing";
      f.what = whatNotDoing;
      f.id = p.ID;
      f.text = lines;
      f.placeholder = "Out-of-scope items, one per line.";
      f.size = 12;
      epicText(f, &store::EpicEdit::NotDoing);
      return;
    }
    fw::Style st;
    st.Gap(3);
    st.align_self = fw::Align::Stretch;
    fw::Node& b = button("plan-side-not-doing-lines", "Not doing: " + joined(p.NotDoing, "; "), st, [&] {
      for (size_t i = 0; i < p.NotDoing.size(); ++i) {
        fw::Style rs;
        rs.axis = fw::Axis::Row;
        rs.Gap(7);
        rs.align_items = fw::Align::Start;
        ui.Row(static_cast<int>(i), rs, [&] {
          fw::Style bs;
          bs.width = bs.height = 4;
          bs.radius = 2;
          bs.background = k.TextMuted;
          bs.margin = fw::Edges(7, 0, 0, 1);
          bs.shrink = 0;
          ui.Box("bullet", bs);
          wrapped("line", p.NotDoing[i], theme::OneLineText(12, 400, k.TextBody, 1.5f));
        }).a11y_hidden = true;
      }
    });
    b.style.axis = fw::Axis::Column;
    b.cursor = fw::Cursor::Text;
    theme::FieldFace(ui, b, false);
    if (ui.Events(b).clicked) {
      s.open(whatNotDoing, {}, lines);
      s.typing->id = p.ID;
    }
  });
}

void frame::decisionsCard(const Page& p) {
  if (p.Decisions.empty()) return;
  sideCard("plan-side-decisions", "Decisions", [&] {
    for (size_t i = 0; i < p.Decisions.size(); ++i) {
      const plan::Decision& dc = p.Decisions[i];
      std::string when = dc.Asker + " asked, " + dc.Answerer + " answered";
      if (const auto at = theme::ParseTime(dc.At)) when = theme::Day(d.Now, *at) + " · " + when;
      fw::Style st;
      st.Gap(2);
      fw::Node& n = ui.Column("plan-side-decision-" + wording::Number(static_cast<int64_t>(i)), st, [&] {
        fw::TextStyle ts = theme::OneLineText(12, 400, k.TextBody, 1.5f);
        ts.max_lines = 4;
        ts.wrap = true;
        ui.Text("answer", dc.Answer, ts).a11y_hidden = true;
        oneLine(theme::Caption(ui, when)).a11y_hidden = true;
      });
      n.role = fw::Role::Group;
      n.label = dc.Answer + ". " + when + ": " + dc.Question;
      n.tooltip = dc.Question;
    }
  });
}

// The hand-off.

void frame::handOff(const Page& p) {
  if (p.Run && p.Run->Alive) return withAgent(p, *p.Run);
  sideCard("plan-handoff", "Run with Agent", [&] {
    if (d.Agents.empty()) return noAgent(p);
    fw::Style st;
    st.Gap(7);
    ui.Column("gets", st, [&] {
      for (const plan::Get& g : p.Gets()) get(p, g);
      giveButton(p);
      if (p.Run) lastRun(*p.Run);
    });
  });
}

void frame::get(const Page& p, const plan::Get& g) {
  const int part = static_cast<int>(g.Part);
  fw::Style st;
  st.axis = fw::Axis::Row;
  st.Gap(8);
  st.align_items = fw::Align::Center;
  fw::Node& row = ui.Row("plan-get-" + wording::Number(part), st, [&] {
    fw::Style ms;
    ms.width = ms.height = 14;
    ms.radius = 7;
    ms.justify = fw::Justify::Center;
    ms.align_items = fw::Align::Center;
    ms.shrink = 0;
    if (g.Has) {
      ms.background = k.Tone(3).Mark;
    } else {
      ms.border_width = 1.5f;
      ms.border_color = k.Tone(4).Mark;
    }
    ui.Box("mark", ms, [&] {
      if (g.Has) theme::Icon(ui, "checkmark", 8, k.OnAccent);
    }).a11y_hidden = true;
    fw::Style ws;
    ws.grow = 1;
    ws.shrink = 1;
    ws.basis = 0;
    ws.min_width = 0;
    fw::TextStyle ts = theme::OneLineText(12, 400, k.Text, 1.4f);
    ts.max_lines = 0;
    ts.wrap = true;
    ui.Text("words", g.Words, ts, ws).a11y_hidden = true;
    if (g.Has || g.Part == plan::BriefPart::Signals) return;
    const bool next = g.Part == plan::BriefPart::Screens &&
                      std::any_of(p.Screens.begin(), p.Screens.end(), [](const plan::Screen& sc) { return lacksSpec(sc); });
    const std::string word = next ? "Next" : "Add";
    fw::Style bs;
    bs.padding = fw::Edges(0, 4);
    bs.margin.right = -4;
    bs.radius = 5;
    bs.shrink = 0;
    fw::Node& b = button("plan-get-fix-" + wording::Number(part), word + ": " + g.Words, bs,
                         [&] { ui.Text("word", word, theme::OneLineText(12, 500, k.Accent)).a11y_hidden = true; });
    theme::HoverTint(ui, b, false);
    if (ui.Events(b).clicked) fix(p, g.Part);
  });
  row.label = g.Words;
}

void frame::fix(const Page& p, plan::BriefPart part) {
  const auto start = [&](planpane::what kind, std::string id, std::string text) {
    s.open(kind, {}, std::move(text));
    s.typing->id = std::move(id);
  };
  switch (part) {
    case plan::BriefPart::Summary:
      return start(whatWhy, p.ID, p.Why);
    case plan::BriefPart::Screens:
      for (const plan::Screen& sc : p.Screens)
        if (lacksSpec(sc)) {
          s.screen = sc.Planned.ID;
          return start(whatScreenOn, sc.Planned.ID, "");
        }
      s.closePicker();
      return start(whatNewScreen, p.ID, "");
    case plan::BriefPart::Exclusions:
      return start(whatNotDoing, p.ID, joined(p.NotDoing, "\n"));
    case plan::BriefPart::Appetite:
      return start(whatAppetite, p.ID, p.Appetite);
    default:
      return;
  }
}

void frame::copyBrief(const Page& p) {
  // The clipboard is no element: the copy carries the marks the page draws.
  if (act.OnCopyBrief) act.OnCopyBrief(fw::Marked(p.Brief()));
}

void frame::giveButton(const Page& p) {
  const Agent& first = d.Agents.front();
  fw::Style st;
  st.axis = fw::Axis::Row;
  st.Gap(1);
  st.margin.top = 12;
  ui.Row("plan-page-give-row", st, [&] {
    fw::Node& give = pill("plan-page-give", "Give to " + first.Name, 1);
    give.style.grow = 1;
    give.style.radius = 999;
    give.tooltip = givesTip(p.Gives, first.Name);
    if (ui.Events(give).clicked && act.OnGive) act.OnGive(p.ID, first.ID);
    const theme::PillColors c = theme::PillOf(k, 1, ui.Active());
    fw::Style ms;
    ms.width = 26;
    ms.height = 24;
    ms.radius = 999;
    ms.justify = fw::Justify::Center;
    ms.align_items = fw::Align::Center;
    ms.shrink = 0;
    ms.border_width = 0.5f;
    ms.border_color = c.Border;
    fw::Node& more = button("plan-page-give-more", "More options", ms,
                            [&] { theme::Icon(ui, "chevron.down", 9, c.Text); });
    const fw::Interaction in = ui.Events(more);
    more.style.background = in.pressed ? c.Pressed : in.hovered ? c.Hover : c.Fill;
    std::vector<Agent> others(d.Agents.begin() + 1, d.Agents.end());
    const Actions* ap = &act;
    const std::string id = p.ID;
    const std::string brief = fw::Marked(p.Brief());
    theme::MenuButton(ui, more, &ui.Value<bool>(more, "open"), [ap, id, others, brief](fw::Menu& m) {
      giveItems(m, *ap, id, others, brief);
    });
  });
}

void frame::noAgent(const Page& p) {
  ui.Text("plan-no-agent", "No coding agents configured", theme::OneLineText(13, 600, k.Text));
  fw::Style st;
  st.axis = fw::Axis::Row;
  st.Gap(8);
  st.margin.top = 8;
  ui.Row("plan-no-agent-acts", st, [&] {
    fw::Node& add = pill("plan-add-agent", "Add Agent…", 1);
    add.style.grow = 1;
    if (ui.Events(add).clicked && act.OnAddAgent) act.OnAddAgent();
    fw::Node& copy = pill("plan-page-brief", "Copy Brief", 0);
    if (ui.Events(copy).clicked) copyBrief(p);
  });
}

void frame::lastRun(const Run& r) {
  const std::string words = lastRunWords(r);
  fw::Style st;
  st.align_self = fw::Align::Start;
  st.padding = fw::Edges(0, 4);
  st.margin = fw::Edges(0, -4);
  st.radius = 5;
  fw::Node& b = button("plan-last-run", words + ". View Run", st, [&] {
    fw::Node& c = theme::Caption(ui, words + " · View Run");
    c.text_style.line_height = 1.4f;
    c.text_style.max_lines = 3;
    c.text_style.wrap = true;
    c.a11y_hidden = true;
  });
  theme::HoverTint(ui, b, false);
  if (ui.Events(b).clicked && act.OnOpenSession) act.OnOpenSession(s.epic);
}

void frame::withAgent(const Page& p, const Run& r) {
  sideCard("plan-with-agent", "With " + r.Agent, [&] {
    fw::Style st;
    st.axis = fw::Axis::Row;
    st.Gap(6);
    st.align_items = fw::Align::Baseline;
    ui.Row("plan-run-steps", st, [&] {
      if (r.Total > 0) {
        ui.Text("done", wording::Number(r.Done), theme::OneLineText(24, 600, k.Text));
        ui.Text("total", " of " + wording::Number(r.Total), theme::OneLineText(24, 600, k.TextMuted));
        oneLine(theme::Muted(ui, "steps done"));
      } else {
        oneLine(theme::Muted(ui, "Reading the epic…"));
      }
    });
    if (!r.Branch.empty()) oneLine(theme::Caption(ui, "Branch " + r.Branch));
    if (r.Waiting) {
      reply(p, r);
    } else if (!r.Line.empty()) {
      fw::Node& c = theme::Caption(ui, r.Line);
      c.text_style.line_height = 1.4f;
      c.text_style.max_lines = 2;
      c.text_style.wrap = true;
    }
    fw::Style bs;
    bs.axis = fw::Axis::Row;
    bs.Gap(8);
    bs.margin.top = 8;
    ui.Row("plan-run-acts", bs, [&] {
      fw::Node& view = pill("plan-open-session", "View Run", 0);
      view.style.grow = 1;
      if (ui.Events(view).clicked && act.OnOpenSession) act.OnOpenSession(p.ID);
      fw::Node& stop = pill("plan-stop-run", "Stop", 0);
      if (ui.Events(stop).clicked && act.OnStopRun) act.OnStopRun(p.ID);
    });
  });
}

void frame::reply(const Page& p, const Run& r) {
  fw::Style st;
  st.padding = fw::Edges(8, 10);
  st.Gap(6);
  st.radius = 7;
  st.background = k.Tone(4).Fill;
  // Ctrl+Enter seen by the input since the last frame.
  bool& sent = ui.Value<bool>(ui.Parent(), "plan-reply-asked");
  bool* sp = &sent;
  ui.Column("plan-reply", st, [&] {
    ui.Text("who", r.Agent + " needs your reply", theme::OneLineText(12, 600, k.Tone(4).Text));
    if (!r.Asks.empty()) {
      fw::TextStyle ts = theme::OneLineText(12, 400, k.TextBody, 1.45f);
      ts.max_lines = 8;
      ts.wrap = true;
      fw::Selectable(ui, ui.Text("asks", r.Asks, ts));
    }
    fw::Style fs;
    fs.axis = fw::Axis::Row;
    fs.align_items = fw::Align::Start;
    fw::Node& field = ui.Row("plan-reply-field", fs, [&] {
      fw::TextInputOptions o;
      o.multi_line = true;
      o.min_lines = 1;
      o.max_lines = 12;
      o.framed = false;
      o.label = "Reply to " + r.Agent;
      o.placeholder = "Your answer";
      o.text_style.size = 12;
      o.text_style.color = k.Text;
      o.style.grow = 1;
      // The input runs no key hook during a composition, so Ctrl+Enter there never sends.
      o.on_key = [sp](const fw::KeyEvent& e, fw::TextEdit&) {
        if (!e.down || e.key != "Enter" || e.mods != fw::kCtrl) return false;
        *sp = true;
        return true;
      };
      fw::TextInput(ui, "plan-reply-words", &s.reply, o);
    });
    // Always shown, it rings only while the keys go to it.
    theme::FieldFace(ui, field, true, ui.FocusWithin(field));
    field.style.margin = fw::Edges(2, 0, 0, 0);
    fw::Style rs;
    rs.axis = fw::Axis::Row;
    ui.Row("plan-reply-foot", rs, [&] {
      spacer(ui);
      const bool blank = text::TrimSpace(s.reply).empty();
      fw::Node& send = pill("plan-reply-send", "Send", 1, blank);
      send.tooltip = "Send (Ctrl+Enter)";
      if (!blank && ui.Events(send).clicked) sent = true;
    });
  });
  if (!std::exchange(sent, false) || text::TrimSpace(s.reply).empty()) return;
  const std::string text = std::exchange(s.reply, {});
  if (act.OnReply) act.OnReply(p.ID, text);
}

// Planned screens.

void frame::screensHead(const Page& p) {
  section("plan-page-screens-head", "Screens", stepsCount(p), [&] {
    if (p.Screens.empty()) return;
    fw::Node& b = theme::GhostButton(ui, "Open as Board", false);
    b.key = "plan-page-board";
    if (ui.Events(b).clicked && act.OnOpenBoard) act.OnOpenBoard(p.ID);
  });
  todayStrip(p);
}

const Picture* frame::shownPicture(const Page& p, const plan::Screen& sc) const {
  if (sc.Shown.empty()) return nullptr;
  for (const Captured& c : p.Map)
    if (c.Key == sc.Shown) return c.Picture.Hash.empty() ? nullptr : &c.Picture;
  return nullptr;
}

void frame::step(const Page& p, size_t i, const plan::Screen& sc) {
  const store::EpicScreen& e = sc.Planned;
  const bool open = s.screen == e.ID;
  const bool kept = e.Kind == store::kScreenKept, changed = e.Kind == store::kScreenChanged;
  const std::string kind = kept ? "unchanged" : changed ? "change to captured screen" : "new screen";
  fw::Style st;
  st.padding = fw::Edges(6, 10);
  st.Gap(8);
  st.radius = 8;
  if (open) st.margin = fw::Edges(4, 0);
  fw::Node& row = ui.Column("plan-step-" + e.ID, st, [&] {
    const auto head = [&] {
      stepMark(p, i, sc);
      fw::Style ts;
      ts.grow = 1;
      ts.shrink = 1;
      ts.basis = 0;
      ts.min_width = 0;
      ts.Gap(1);
      ui.Column("text", ts, [&] {
        if (open) return stepName(sc);
        ui.Text("name", e.Name, theme::OneLineText(13, 500, k.Text, 1.5f)).a11y_hidden = true;
        const std::string line = firstLine(e.Spec.Change.empty() ? e.Spec.On : e.Spec.Change);
        if (!line.empty()) oneLine(theme::Muted(ui, line)).a11y_hidden = true;
      });
      stepKind(sc);
      stepState(sc);
    };
    fw::Style hs;
    hs.axis = fw::Axis::Row;
    hs.Gap(10);
    hs.align_items = fw::Align::Start;
    if (open) {
      ui.Row("plan-step-head-" + e.ID, hs, head);
      stepLines(p, sc);
    } else {
      hs.radius = 5;
      fw::Node& h = button("plan-step-head-" + e.ID, e.Name, hs, head);
      theme::HoverTint(ui, h, false);
      theme::PressSink(ui, h);
      if (ui.Events(h).clicked) s.screen = e.ID;
    }
    // Under the row, so that each row keeps its own menu parts.
    const Actions* ap = &act;
    const std::string id = e.ID;
    const bool first = i == 0, last = i + 1 == p.Screens.size();
    theme::ContextMenu(ui, ui.Parent(), [ap, id, first, last](fw::Menu& m) {
      fw::MenuItem& up = m.Item("Move Up");
      if (first) up.Disable();
      up.OnChoose([ap, id] {
        if (ap->OnMoveScreen) ap->OnMoveScreen(id, -1);
      });
      fw::MenuItem& down = m.Item("Move Down");
      if (last) down.Disable();
      down.OnChoose([ap, id] {
        if (ap->OnMoveScreen) ap->OnMoveScreen(id, 1);
      });
      m.Separator();
      m.Item("Remove Screen").Danger().OnChoose([ap, id] {
        if (ap->OnRemoveScreen) ap->OnRemoveScreen(id);
      });
    });
  });
  row.role = fw::Role::Group;
  row.label = e.Name + ", " + kind + ", " + std::string(plan::Words(sc.State));
  if (open) theme::CardFace(ui, row, false);
}

void frame::stepMark(const Page& p, size_t i, const plan::Screen& sc) {
  if (const Picture* pic = shownPicture(p, sc)) {
    fw::Style st;
    st.width = 22;
    st.height = 40;
    st.radius = 5;
    st.clip = true;
    st.border_width = 0.5f;
    st.border_color = k.Hairline;
    st.background = k.Well;
    st.shrink = 0;
    ui.Box("mark", st, [&] { picture("picture", *pic, 22); }).a11y_hidden = true;
    return;
  }
  fw::Style st;
  st.width = st.height = 20;
  st.radius = 10;
  st.margin = fw::Edges(1, 1, 0, 1);
  st.border_width = 0.5f;
  st.border_color = k.Border;
  st.justify = fw::Justify::Center;
  st.align_items = fw::Align::Center;
  st.shrink = 0;
  ui.Box("mark", st, [&] {
    ui.Text("number", wording::Number(static_cast<int64_t>(i) + 1), theme::OneLineText(11, 400, k.TextMuted));
  }).a11y_hidden = true;
}

void frame::stepName(const plan::Screen& sc) {
  typedField f;
  f.key = "plan-spec-name";
  f.label = "Screen name";
  f.what = whatScreenName;
  f.id = sc.Planned.ID;
  f.text = sc.Planned.Name;
  f.placeholder = "Screen name";
  f.size = 13;
  f.weight = 500;
  f.color = k.Text;
  const Actions* ap = &act;
  const std::string id = sc.Planned.ID;
  f.commit = [ap, id](const std::string& text) {
    if (text.empty() || !ap->OnEditScreen) return;
    store::ScreenEdit e;
    e.Name = text;
    ap->OnEditScreen(id, e);
  };
  typed(f);
}

void frame::stepKind(const plan::Screen& sc) {
  const bool kept = sc.Planned.Kind == store::kScreenKept;
  if (!kept && sc.Planned.Kind != store::kScreenChanged) return;
  fw::Style st;
  st.axis = fw::Axis::Row;
  st.height = 18;
  st.padding = fw::Edges(0, 6);
  st.margin.top = 1;
  st.radius = 5;
  st.border_width = 0.5f;
  st.border_color = kept ? k.Border : k.Tone(4).Mark;
  st.align_items = fw::Align::Center;
  st.shrink = 0;
  ui.Row("kind", st, [&] {
    ui.Text("word", kept ? "Keep" : "Change", theme::OneLineText(11, 500, kept ? k.TextMuted : k.Tone(4).Text));
  }).a11y_hidden = true;
}

void frame::stepState(const plan::Screen& sc) {
  int tone = -1;
  switch (sc.State) {
    case plan::ScreenState::WithAgent: tone = 1; break;
    case plan::ScreenState::WaitsForYou: tone = 4; break;
    case plan::ScreenState::Captured: tone = 3; break;
    default: return;
  }
  fw::Style st;
  st.axis = fw::Axis::Row;
  st.Gap(5);
  st.margin.top = 3;
  st.align_items = fw::Align::Center;
  st.shrink = 0;
  ui.Row("state", st, [&] {
    theme::Dot(ui, tone);
    ui.Text("words", plan::Words(sc.State), theme::OneLineText(11, 400, k.Tone(tone).Text));
  }).a11y_hidden = true;
}

void frame::stepLines(const Page& p, const plan::Screen& sc) {
  const Picture* pic = shownPicture(p, sc);
  const bool kept = sc.Planned.Kind == store::kScreenKept;
  if (kept && !pic) return;
  fw::Style st;
  st.axis = fw::Axis::Row;
  st.Gap(16);
  st.align_items = fw::Align::Start;
  st.padding = fw::Edges(0, 0, 4, 30);
  ui.Row("plan-spec-lines", st, [&] {
    if (pic) {
      fw::Style bs;
      bs.width = 88;
      bs.radius = 6;
      bs.clip = true;
      bs.shrink = 0;
      bs.border_width = 0.5f;
      bs.border_color = k.Hairline;
      ui.Box("picture-box", bs, [&] { picture("picture", *pic, 88); }).a11y_hidden = true;
    }
    if (kept) return;
    const store::ScreenSpec& described = sc.Planned.Spec;
    fw::Style cs;
    cs.grow = 1;
    cs.shrink = 1;
    cs.basis = 0;
    cs.min_width = 0;
    cs.Gap(12);
    ui.Column("left", cs, [&] {
      if (sc.Planned.Kind == store::kScreenChanged)
        specLine("What changes", whatScreenChange, described.Change, "What changes on this screen", sc, true,
                 [](store::ScreenSpec& x, const std::string& t) { x.Change = t; });
      specLine("Elements", whatScreenOn, described.On, "One per line", sc, true,
               [](store::ScreenSpec& x, const std::string& t) { x.On = t; });
    });
    ui.Column("right", cs, [&] {
      specLine("Entry point", whatScreenFrom, described.From, "Screen and trigger", sc, false,
               [](store::ScreenSpec& x, const std::string& t) { x.From = t; });
      specLine("States", whatScreenStates, described.States, "Empty, offline, error", sc, false,
               [](store::ScreenSpec& x, const std::string& t) { x.States = t; });
    });
  });
}

void frame::specLine(const std::string& label, planpane::what kind, const std::string& text,
                     std::string_view placeholder, const plan::Screen& sc, bool multiline,
                     void (*change)(store::ScreenSpec&, const std::string&)) {
  std::string key = "plan-spec-";
  for (const char c : label) key += c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  fw::Style st;
  st.Gap(2);
  ui.Column(key, st, [&] {
    oneLine(theme::Caption(ui, label));
    typedField f;
    f.key = "plan-spec-" + label;
    f.label = label;
    f.what = kind;
    f.id = sc.Planned.ID;
    f.text = text;
    f.placeholder = std::string(placeholder);
    f.size = 12;
    f.color = k.TextBody;
    f.multiline = multiline;
    const Actions* ap = &act;
    const std::string id = sc.Planned.ID;
    const store::ScreenSpec described = sc.Planned.Spec;
    f.commit = [ap, id, described, change](const std::string& t) {
      if (!ap->OnEditScreen) return;
      store::ScreenEdit e;
      e.Spec = described;
      change(*e.Spec, t);
      ap->OnEditScreen(id, e);
    };
    typed(f);
  });
}

void frame::addStep(const Page& p) {
  if (s.typing && s.typing->what == whatNewScreen && s.typing->id == p.ID) {
    fw::Style st;
    st.axis = fw::Axis::Row;
    st.padding = fw::Edges(6, 10);
    st.Gap(10);
    st.align_items = fw::Align::Start;
    ui.Row("plan-step-naming", st, [&] {
      fw::Style ms;
      ms.width = ms.height = 20;
      ms.margin = fw::Edges(3, 1, 0, 1);
      ms.shrink = 0;
      const fw::Color border = k.Border;
      ui.Custom("dash", ms, [border](fw::Painter& pt, const fw::Rect& r) {
        theme::DashedOutline(pt, r.x, r.y, r.w, r.h, 10, 1, border);
      }).a11y_hidden = true;
      fw::Style bs;
      bs.axis = fw::Axis::Row;
      bs.grow = 1;
      bs.shrink = 1;
      bs.basis = 0;
      bs.min_width = 0;
      bs.align_items = fw::Align::Center;
      std::optional<std::string> got;
      bool entered = false;
      fw::Node& box = ui.Row("plan-step-name-box", bs, [&] {
        entered = s.typing && s.typing->submitted;
        got = input("plan-step-name", "New screen name", "Screen name", 13);
      });
      theme::FieldFace(ui, box, true);
      if (!got || got->empty()) return;
      store::EpicScreen e;
      e.Kind = store::ScreenKind(store::kScreenNew);
      e.Name = *got;
      if (act.OnAddScreen) act.OnAddScreen(p.ID, e);
      if (entered) {
        s.open(whatNewScreen, {}, "");
        s.typing->id = p.ID;
      }
    });
    return;
  }
  fw::Style st;
  st.axis = fw::Axis::Row;
  st.padding = fw::Edges(6, 10);
  st.margin = fw::Edges(4, 10, 0, 10);
  st.Gap(10);
  st.align_items = fw::Align::Center;
  st.radius = 8;
  fw::Node& b = button("plan-step-add", "Add Screen", st, [&] {
    const fw::Interaction in = ui.Events(ui.Parent());
    const fw::Color ink = in.hovered || in.pressed ? k.Text : k.TextMuted;
    fw::Style is;
    is.width = is.height = 20;
    is.margin = fw::Edges(0, 1);
    is.justify = fw::Justify::Center;
    is.align_items = fw::Align::Center;
    is.shrink = 0;
    ui.Box("plus", is, [&] { theme::Icon(ui, "plus", 11, ink); }).a11y_hidden = true;
    theme::CenteredText(ui, "words", "Add Screen", 500, 12, ink).a11y_hidden = true;
  });
  // Made on the finished button: its builder runs before the button takes
  // its own click, which would replace the menu's.
  const bool none = p.Map.empty();
  const std::string id = p.ID;
  State* sp = &s;
  theme::MenuButton(ui, b, &ui.Value<bool>(b, "open"), [sp, id, none](fw::Menu& m) {
    m.Item("New Screen").OnChoose([sp, id] {
      sp->closePicker();
      sp->open(whatNewScreen, {}, "");
      sp->typing->id = id;
    });
    for (const auto& [title, kind] : {std::pair{"Change Captured Screen…", pickChanged},
                                      std::pair{"Keep Captured Screen…", pickKept}}) {
      fw::MenuItem& item = m.Item(title);
      if (none) item.Disable("Capture screens first");
      item.OnChoose([sp, kind] {
        sp->picker = kind;
        sp->filter.clear();
        sp->focusFilter = true;
        sp->typing.reset();
      });
    }
  });
  const fw::Interaction in = ui.Events(b);
  const float h = theme::HoverTrail(ui, b, false);
  if (in.pressed) {
    b.style.background = k.Active;
  } else if (h > 0.001f) {
    fw::Color fill = k.Hover;
    fill.a = std::clamp(fill.a * h, 0.0f, 1.0f);
    b.style.background = fill;
  }
  theme::PressSink(ui, b);
  const fw::Color outline = h > 0.001f ? theme::Mix(k.Border, k.Accent, 0.35f * h) : k.Border;
  b.paint = [outline](fw::Painter& pt, const fw::Rect& r) { theme::DashedOutline(pt, r.x, r.y, r.w, r.h, 8, 1, outline); };
}

// The screen picker.

void frame::screenPicker(const Page& p) {
  fw::Style st;
  st.Gap(8);
  ui.Column("plan-pick", st, [&] {
    pickerHead("plan-pick", s.picker == pickKept ? "Keep a captured screen" : "Change a captured screen",
               "Filter screens");
    const pickList list = screensMatching(p.Map, s.filter);
    if (list.rows.empty()) {
      fw::Node& n = theme::Muted(ui, "No screens match “" + s.filter + "”.");
      n.key = "plan-pick-none";
      n.text_style.line_height = 1.5f;
      return;
    }
    for (const Captured* c : list.rows) pickRow(p, *c);
    if (list.more > 0) {
      fw::Node& n = theme::Muted(ui, moreWords(list.more, "screen"));
      n.key = "plan-pick-more";
      n.text_style.line_height = 1.5f;
    }
  });
}

void frame::pickRow(const Page& p, const Captured& c) {
  const std::string journeys = wording::Count(c.Journeys, "journey");
  fw::Style st;
  st.axis = fw::Axis::Row;
  st.padding = fw::Edges(4, 8);
  st.margin = fw::Edges(0, -8);
  st.Gap(10);
  st.align_items = fw::Align::Center;
  st.radius = 8;
  fw::Node& b = button("plan-pick-" + c.Key, c.Name + ", " + journeys, st, [&] {
    fw::Style bs;
    bs.width = 30;
    bs.height = 54;
    bs.radius = 5;
    bs.clip = true;
    bs.shrink = 0;
    bs.background = k.Well;
    ui.Box("picture-box", bs, [&] { picture("picture", c.Picture, 30); }).a11y_hidden = true;
    fw::Style cs;
    cs.shrink = 1;
    cs.min_width = 0;
    cs.Gap(1);
    ui.Column("words", cs, [&] {
      ui.Text("name", c.Name, theme::OneLineText(12, 500, k.Text));
      oneLine(theme::Caption(ui, journeys));
    }).a11y_hidden = true;
  });
  theme::HoverTint(ui, b, false);
  if (!ui.Events(b).clicked) return;
  const pickerKind kind = s.picker;
  s.closePicker();
  store::EpicScreen e;
  e.Kind = store::ScreenKind(kind == pickKept ? store::kScreenKept : store::kScreenChanged);
  e.Name = store::PlannedName(c.Name);
  e.Screen = c.Key;
  if (act.OnAddScreen) act.OnAddScreen(p.ID, e);
}

// The today strip and the journey picker.

void frame::todayStrip(const Page& p) {
  if (!p.Today) return todayOffer(p);
  const plan::Journey& j = *p.Today;
  fw::Style st;
  st.axis = fw::Axis::Row;
  st.Gap(12);
  st.align_items = fw::Align::Start;
  st.margin.bottom = 12;
  ui.Row("plan-today", st, [&] {
    fw::Style ws;
    ws.width = 92;
    ws.shrink = 0;
    ws.Gap(2);
    ws.align_items = fw::Align::Start;
    ws.radius = 5;
    fw::Node& who = button("plan-today-who", "Today: " + j.Label() + ", " + wording::Count(j.Steps, "step"), ws, [&] {
      ui.Text("today", "Today", theme::OneLineText(12, 600, k.Text)).a11y_hidden = true;
      fw::Node& c = theme::Caption(ui, j.Code.empty() ? j.Name : j.Code + ", captured");
      c.text_style.line_height = 1.4f;
      c.text_style.max_lines = 4;
      c.text_style.wrap = true;
      c.style.max_width = 92;
      c.a11y_hidden = true;
    });
    who.style.axis = fw::Axis::Column;
    who.tooltip = j.Name;
    State* sp = &s;
    const Actions* ap = &act;
    const std::string id = p.ID;
    theme::ContextMenu(ui, who, [sp, ap, id](fw::Menu& m) {
      m.Item("Select Another Journey…").OnChoose([sp] {
        sp->picker = pickJourney;
        sp->filter.clear();
        sp->focusFilter = true;
        sp->typing.reset();
      });
      m.Separator();
      m.Item("Remove Comparison").Danger().OnChoose([ap, id] {
        editEpic(*ap, id, &store::EpicEdit::Journey, "");
      });
    });
    fw::Style ss;
    ss.shrink = 1;
    ss.min_width = 0;
    ss.grow = 1;
    fw::ScrollView(ui, "plan-today-strip", nullptr, ss, [&] {
      fw::Style rs;
      rs.axis = fw::Axis::Row;
      rs.Gap(6);
      rs.align_items = fw::Align::Start;
      rs.padding = fw::Edges(2);
      ui.Row("frames", rs, [&] {
        for (size_t i = 0; i < p.TodaySteps.size(); ++i) {
          if (i > 0) {
            fw::Style cs;
            cs.height = 206;
            cs.justify = fw::Justify::Center;
            cs.align_items = fw::Align::Center;
            cs.shrink = 0;
            ui.Box("chevron-" + std::to_string(i), cs, [&] { theme::Icon(ui, "chevron.right", 9, k.TextMuted); });
          }
          todayStep(i, p.TodaySteps[i]);
        }
      });
    }, fw::ScrollAxes{false, true});
  });
}

void frame::todayStep(size_t i, const Captured& c) {
  fw::Style st;
  st.width = 116;
  st.shrink = 0;
  st.Gap(4);
  fw::Node& n = ui.Column("plan-today-step-" + wording::Number(static_cast<int64_t>(i)), st, [&] {
    fw::Style bs;
    bs.width = 116;
    bs.height = 206;
    bs.radius = 8;
    bs.clip = true;
    bs.shrink = 0;
    bs.border_width = 0.5f;
    bs.border_color = k.Hairline;
    bs.background = k.Well;
    ui.Box("picture-box", bs, [&] { picture("picture", c.Picture, 116); }).a11y_hidden = true;
    fw::Style ns;
    ns.max_width = 116;
    ui.Text("name", c.Name, theme::OneLineText(12, 400, k.TextMuted), ns).a11y_hidden = true;
  });
  n.label = c.Name;
}

void frame::todayOffer(const Page& p) {
  if (p.Journeys.empty()) return;
  fw::Style st;
  st.axis = fw::Axis::Row;
  st.align_self = fw::Align::Start;
  st.height = 26;
  st.padding = fw::Edges(0, 6);
  st.margin = fw::Edges(0, -6, 8, -6);
  st.Gap(6);
  st.align_items = fw::Align::Center;
  st.radius = 5;
  fw::Node& b = button("plan-today-choose", "Compare with Current Journey", st, [&] {
    theme::Icon(ui, "plus", 11, k.TextMuted);
    oneLine(theme::Muted(ui, "Compare with Current Journey…")).a11y_hidden = true;
  });
  theme::HoverTint(ui, b, false);
  if (ui.Events(b).clicked) {
    s.picker = pickJourney;
    s.filter.clear();
    s.focusFilter = true;
    s.typing.reset();
  }
}

void frame::journeyPicker(const Page& p) {
  fw::Style st;
  st.Gap(8);
  ui.Column("plan-today-picker", st, [&] {
    pickerHead("plan-today-pick", "Current journey", "Filter journeys");
    const std::vector<const plan::Journey*> all = journeysMatching(p.Journeys, s.filter);
    std::vector<const plan::Journey*> through, rest;
    for (const plan::Journey* j : all) {
      const bool passes = std::any_of(p.Screens.begin(), p.Screens.end(), [&](const plan::Screen& sc) {
        return !sc.Planned.Screen.empty() &&
               std::find(j->Screens.begin(), j->Screens.end(), sc.Planned.Screen) != j->Screens.end();
      });
      (passes ? through : rest).push_back(j);
    }
    if (all.empty()) {
      fw::Node& n = theme::Muted(ui, "No journeys match “" + s.filter + "”.");
      n.key = "plan-today-none";
      n.text_style.line_height = 1.5f;
      return;
    }
    size_t shown = 0;
    const auto group = [&](const std::vector<const plan::Journey*>& js, const char* name, const char* head) {
      if (js.empty() || shown >= kPickRows) return;
      if (!through.empty()) {
        fw::Node& c = oneLine(theme::Caption(ui, head));
        c.key = std::string("plan-today-group-") + name;
        c.style.margin.top = 8;
      }
      const size_t n = std::min(kPickRows - shown, js.size());
      for (size_t i = 0; i < n; ++i) journeyRow(p, *js[i]);
      shown += n;
    };
    group(through, "through", "Through its screens");
    group(rest, "rest", "Other journeys");
    if (shown < all.size()) {
      fw::Node& n = theme::Muted(ui, moreWords(static_cast<int64_t>(all.size() - shown), "journey"));
      n.key = "plan-today-more";
      n.text_style.line_height = 1.5f;
    }
  });
}

void frame::journeyRow(const Page& p, const plan::Journey& j) {
  std::string details = wording::Count(j.Steps, "step");
  if (!j.Code.empty()) details = j.Code + " · " + details;
  fw::Style st;
  st.padding = fw::Edges(5, 8);
  st.margin = fw::Edges(0, -8);
  st.Gap(1);
  st.align_items = fw::Align::Start;
  st.radius = 8;
  fw::Node& b = button("plan-today-pick-" + j.ID, j.Name + ", " + details, st, [&] {
    ui.Text("name", j.Name, theme::OneLineText(12, 500, k.Text)).a11y_hidden = true;
    oneLine(theme::Caption(ui, details)).a11y_hidden = true;
  });
  b.style.axis = fw::Axis::Column;
  b.tooltip = j.Name;
  theme::HoverTint(ui, b, false);
  if (!ui.Events(b).clicked) return;
  s.closePicker();
  editEpic(act, p.ID, &store::EpicEdit::Journey, j.ID);
}

}  // namespace tandrel::ui::planpane
