#include "ui/taskpane/pane.h"

#include <algorithm>
#include <cmath>

#include "ui/fw/controls/scroll.h"
#include "ui/theme/heads.h"
#include "ui/theme/helpers.h"
#include "ui/theme/kit.h"
#include "ui/theme/sheet.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"
#include "wording/wording.h"

namespace tandrel::ui::taskpane {

Widths wideWidths(float pane, int unfolded, int folded, bool ghost) {
  const int g = ghost ? 1 : 0;
  Widths w;
  if (unfolded > 0) {
    const float gaps = static_cast<float>(std::max(unfolded + folded - 1, 0)) * 12 + 12.0f * g;
    const float room = pane - 24 - gaps - 156.0f * g - 112.0f * folded;
    w.colW = std::floor(std::clamp(room / static_cast<float>(unfolded), 204.0f, 340.0f));
  }
  w.board = static_cast<float>(unfolded) * w.colW + 112.0f * folded +
            12.0f * static_cast<float>(std::max(unfolded + folded - 1, 0)) + (ghost ? 168.0f : 0.0f);
  return w;
}

bool Wide(float pane, size_t columns) { return pane >= kWideFrom && columns > 0; }

std::string tasksWords(int n) { return n == 1 ? "1 task" : wording::Number(n) + " tasks"; }

std::string needsWords(int n) {
  if (n <= 0) return "";
  if (n == 1) return "1 needs you";
  return wording::Number(n) + " need you";
}

namespace {

fw::TextStyle textOf(float size, int weight, fw::Color color, bool oneLine) {
  fw::TextStyle s;
  s.size = size;
  s.weight = weight;
  s.color = color;
  if (oneLine) {
    s.max_lines = 1;
    s.wrap = false;
  }
  return s;
}

struct frame {
  State& s;
  const Data& d;
  const Actions& act;
  board b;
  Time now;
  bool wide = false;
  Ids reading;
  Widths widths;
};

int modsOf(int pointerMods) {
  int m = kPlainClick;
  if (pointerMods & fw::kShift) m |= kRange;
  if (pointerMods & fw::kCtrl) m |= kToggle;
  return m;
}

std::string firstLine(std::string_view text) {
  const std::string plain = theme::PlainParagraphs(text);
  const std::string first = plain.substr(0, plain.find('\n'));
  return first.empty() ? "No text" : first;
}

// One card; a click goes to the State's click rule in the frame after it.
void cardView(fw::Ui& ui, frame& f, const Card& c, bool row) {
  const theme::Tokens& t = theme::For(ui);
  fw::Style s;
  s.padding = row ? fw::Edges(4, 8) : fw::Edges(8, 10);
  s.radius = row ? 6 : 8;
  s.Gap(4);
  s.align_self = fw::Align::Stretch;
  if (row) {
    s.axis = fw::Axis::Row;
    s.align_items = fw::Align::Center;
  }
  const bool picked = f.s.picks.has(c.ID);
  s.background = picked ? t.Tone(1).Fill : (row ? fw::Color{} : t.Control);
  if (!row) {
    s.border_width = 0.5f;
    s.border_color = picked ? t.Accent : t.Border;
  }
  fw::Node& n = ui.Box("task-card-" + c.ID, s, [&] {
    ui.Text("number", std::to_string(c.Number), textOf(12, 500, t.TextMuted, true));
    fw::Style w;
    w.shrink = 1;
    w.min_width = 0;
    ui.Text("words", firstLine(c.Text), textOf(12, 400, t.Text, row), w);
    if (!c.Ask.empty()) ui.Text("ask", c.Ask, textOf(11, 400, t.Tone(4).Text, true), w);
  });
  n.role = fw::Role::Button;
  n.label = "#" + std::to_string(c.Number) + " " + firstLine(c.Text);
  n.selected = picked;
  n.on_click = [] {};
  State* st = &f.s;
  n.watch_pointer = [st](const fw::PointerEvent& e) {
    if (e.kind == fw::PointerEvent::Down && e.button == 1) st->pressMods = e.mods;
  };
  if (ui.Events(n).clicked) f.s.click(c.ID, modsOf(f.s.pressMods), f.reading, f.d.Selected, f.act);
}

void columnHead(fw::Ui& ui, frame& f, size_t i, bool band) {
  const Column& col = f.d.Columns[i];
  theme::HeadSpec h;
  h.Key = "task-col-" + col.ID;
  h.Title = col.Title;
  h.Count = wording::Number(f.b.counts[i]);
  h.Icon = "circle";
  h.Tone = col.Tone;
  h.Label = col.Title + ", " + tasksWords(f.b.counts[i]);
  h.Tip = col.Help;
  h.Foldable = f.s.Query.empty();
  h.Open = !f.s.columnFolded(col);
  h.LeadSlot = true;
  h.CountWarn = col.Tone == 2 && f.b.counts[i] > 0;
  h.Needs = needsWords(f.b.needs[i]);
  h.Band = band;
  fw::Node& n = theme::GroupHead(ui, h);
  n.key = h.Key;
  if (!n.on_click) n.on_click = [] {};
  State* st = &f.s;
  n.watch_pointer = [st](const fw::PointerEvent& e) {
    if (e.kind == fw::PointerEvent::Down && e.button == 1) st->pressMods = e.mods;
  };
  if (!ui.Events(n).clicked) return;
  if (f.s.pressMods & fw::kCtrl) {
    Ids all;
    for (const lane& l : f.b.lanes)
      for (const Card* c : l.cells[i]) all.push_back(c->ID);
    f.s.pickUnder(all);
  } else if (h.Foldable) {
    f.s.folded["col:" + col.ID] = !f.s.columnFolded(col);
  }
}

void wideBoard(fw::Ui& ui, frame& f) {
  const theme::Tokens& t = theme::For(ui);
  fw::Style rs;
  rs.axis = fw::Axis::Row;
  rs.Gap(12);
  rs.padding = fw::Edges(12, 12, 0, 12);
  rs.grow = 1;
  rs.align_items = fw::Align::Stretch;
  auto boardRow = [&] {
    ui.Row("task-board", rs, [&] {
      for (size_t i = 0; i < f.d.Columns.size(); ++i) {
        const Column& col = f.d.Columns[i];
        fw::Style cs;
        cs.shrink = 0;
        cs.background = t.Well;
        cs.radius = 8;
        if (f.s.columnFolded(col)) {
          cs.width = 112;
          cs.padding = fw::Edges(8, 10);
          cs.Gap(6);
          fw::Node& strip = ui.Column("task-col-" + col.ID, cs, [&] {
            ui.Text("title", col.Title, textOf(12, 500, t.TextMuted, true));
            ui.Text("task-strip-count-" + col.ID, std::to_string(f.b.counts[i]), textOf(12, 400, t.TextMuted, true));
          });
          strip.role = fw::Role::Button;
          strip.label = col.Title + ", " + tasksWords(f.b.counts[i]);
          strip.on_click = [] {};
          if (ui.Events(strip).clicked) f.s.folded["col:" + col.ID] = false;
          continue;
        }
        cs.width = f.widths.colW;
        ui.Column("task-column-" + col.ID, cs, [&] {
          ui.Box("task-colhead-" + col.ID, {}, [&] { columnHead(ui, f, i, false); });
          fw::Style ss;
          ss.grow = 1;
          ss.basis = 0;
          fw::ScrollView(ui, "task-cards-" + col.ID, nullptr, ss, [&] {
            fw::Style list;
            list.Gap(6);
            list.padding = fw::Edges(2, 12, 12, 12);
            ui.Column("cards", list, [&] {
              for (const lane& l : f.b.lanes) {
                if (l.folded) continue;
                for (const Card* c : l.cells[i]) cardView(ui, f, *c, false);
              }
            });
          });
        });
      }
    });
  };
  fw::Style body;
  body.grow = 1;
  body.basis = 0;
  if (f.s.width.Width() >= f.widths.board + 24) {
    boardRow();
    return;
  }
  fw::Node& across = fw::ScrollView(ui, "task-across", nullptr, body, [&] {
    fw::Style inner;
    inner.width = f.widths.board + 24;
    inner.grow = 1;
    ui.Column("task-across-board", inner, boardRow);
  }, fw::ScrollAxes{false, true});
  (void)across;
}

void narrowBoard(fw::Ui& ui, frame& f) {
  fw::Style ss;
  ss.grow = 1;
  ss.basis = 0;
  fw::ScrollView(ui, "task-list", nullptr, ss, [&] {
    fw::Style col;
    col.padding = fw::Edges(0, 8, 12, 8);
    ui.Column("sections", col, [&] {
      for (size_t i = 0; i < f.d.Columns.size(); ++i) {
        const Column& c = f.d.Columns[i];
        fw::Style sec;
        if (i > 0) sec.margin.top = 4;
        ui.Column("task-section-" + c.ID, sec, [&] {
          columnHead(ui, f, i, true);
          if (f.s.columnFolded(c)) return;
          for (const lane& l : f.b.lanes) {
            if (l.cells[i].empty()) continue;
            fw::Style cell;
            cell.Gap(2);
            ui.Column("task-cell-" + (l.none ? std::string("none") : l.id) + "-" + c.ID, cell, [&] {
              for (const Card* card : l.cells[i]) cardView(ui, f, *card, true);
            });
          }
        });
      }
    });
  });
}

void line(fw::Ui& ui, const std::string& key, const std::string& text, float inset,
          const std::function<void()>& clear, std::string_view clearLabel) {
  const theme::Tokens& t = theme::For(ui);
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.align_items = fw::Align::Center;
  s.padding = fw::Edges(8, inset + 7, 8, inset + 10);
  s.Gap(4);
  s.shadows.push_back({0, 0.5f, 0, 0, t.Hairline});
  fw::Node& n = ui.Row(key, s, [&] {
    fw::Style w;
    w.shrink = 1;
    w.min_width = 0;
    w.grow = 1;
    ui.Text("text", text, textOf(11, 400, t.TextMuted, true), w);
    if (clear) {
      fw::Node& b = theme::ClearButton(ui, clearLabel);
      b.key = key + "-clear";
      if (!b.on_click) b.on_click = [] {};
      if (ui.Events(b).clicked) clear();
    }
  });
  n.label = text;
}

}  // namespace

fw::Node& View(fw::Ui& ui, State& s, const Data& d, const Actions& act) {
  frame f{s, d, act, {}, Time(std::chrono::duration_cast<Time::duration>(
                              std::chrono::duration<double, std::milli>(ui.FrameTime()))),
          false, {}, {}};
  s.trackArrivals(f.now, d);
  f.b = s.boardOf(d);
  s.prunePicks(d);
  f.wide = Wide(s.width.Width(), d.Columns.size());
  const bool ghost = act.OnNewColumn && std::any_of(d.Columns.begin(), d.Columns.end(),
                                                   [](const Column& c) { return c.Adds; });
  if (f.wide) {
    int folded = 0;
    for (const Column& c : d.Columns) folded += s.columnFolded(c) ? 1 : 0;
    f.widths = wideWidths(s.width.Width(), static_cast<int>(d.Columns.size()) - folded, folded, ghost);
  }
  f.reading = readingOrder(s, d, f.b, f.wide);
  if (!ghost) s.naming = false;
  if (d.Selected != s.seen) {
    s.seen = d.Selected;
    s.cursor = d.Selected;
  }
  if (!s.notice.empty() && f.now >= s.noticeEnd) s.notice.clear();
  const float inset = f.wide ? 12 : 8;
  const theme::Tokens& t = theme::For(ui);
  fw::Style rs;
  rs.grow = 1;
  rs.align_self = fw::Align::Stretch;
  fw::Node& root = ui.Column("taskpane", rs, [&] {
    fw::Node& self = ui.Parent();
    s.width.Follow(ui, self);
    if (!s.notice.empty()) {
      fw::Style ns;
      ns.axis = fw::Axis::Row;
      ns.align_items = fw::Align::Center;
      ns.padding = fw::Edges(8, inset + 10);
      ns.Gap(5);
      ns.shadows.push_back({0, 0.5f, 0, 0, t.Hairline});
      fw::Node& n = ui.Row("task-notice", ns, [&] {
        theme::Icon(ui, "exclamationmark.circle.fill", 11, t.Tone(5).Text);
        ui.Text("text", s.notice, textOf(11, 400, t.Tone(5).Text, false));
      });
      n.label = s.notice;
    }
    if (!d.Scope.empty()) {
      std::function<void()> clear;
      if (act.OnScopeClear) clear = act.OnScopeClear;
      line(ui, "task-scope", d.Scope, inset, clear, "Clear scope");
    }
    const std::string search = searchOf(s.Query);
    if (!search.empty())
      line(ui, "task-found",
           f.b.found > 0 ? wording::Number(f.b.found) + " found" : "No tasks match “" + s.Query + "”", inset, {},
           "");
    fw::Style body;
    body.grow = 1;
    body.basis = 0;
    ui.Column("task-body", body, [&] {
      if (d.Cards.empty()) {
        fw::Style es;
        es.grow = 1;
        es.align_items = fw::Align::Center;
        es.justify = fw::Justify::Center;
        es.padding = fw::Edges(8, inset + 10);
        es.Gap(4);
        ui.Column("task-empty", es, [&] {
          theme::Strong(ui, "No comments yet");
          if (act.OnAddComment) {
            fw::Node& b = theme::FooterPill(ui, "Add Comment", 1, false);
            b.key = "task-empty-add";
            b.style.margin.top = 8;
            if (!b.on_click) b.on_click = [] {};
            if (ui.Events(b).clicked) act.OnAddComment();
          }
        });
      } else if (f.b.found == 0) {
        fw::Style g;
        g.grow = 1;
        ui.Box("task-none", g);
      } else if (f.wide) {
        wideBoard(ui, f);
      } else {
        narrowBoard(ui, f);
      }
    });
  });
  root.label = "Tasks";
  root.focusable = true;
  if (!s.notice.empty())
    ui.RebuildAfter(std::chrono::duration<double, std::milli>(s.noticeEnd - f.now).count());
  return root;
}

}  // namespace tandrel::ui::taskpane
