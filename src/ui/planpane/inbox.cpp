// The inbox of signals: the list with the note line, the chosen signal's
// detail with its screen card, and the ways to file it.
#include <algorithm>

#include "text/unicode.h"
#include "ui/fw/controls/selectable.h"
#include "ui/planpane/frame.h"
#include "ui/prose/area.h"
#include "ui/theme/filter.h"
#include "ui/theme/one_line_text.h"
#include "ui/theme/sheet.h"

namespace tandrel::ui::planpane {

// Draws the inbox and moves each signal on: to an existing epic as evidence, to a new epic, or
// out. inbox() first settles the chosen signal with chosenSignal(), then shows its detail beside
// the list or, in a narrow pane, under its row. The detail ends in whereItGoes(), which offers the
// actions or, while s.picker is pickEpic, the epic list in their place. The choice, the picker,
// the open name field and the note draft live in State, so a click takes full effect at the next
// draw. Changes to the plan leave through the callbacks in Actions, each tested before it is
// called.
const Signal* chosenSignal(State& s, const std::vector<Signal>& inbox) {
  if (inbox.empty()) {
    // With nothing to choose, the remembered choice goes too, so that a later signal isn't matched
    // against an old ID or position.
    s.signal.clear();
    s.signalAt = 0;
    s.closePicker();
    return nullptr;
  }
  size_t at = inbox.size();
  for (size_t i = 0; i < inbox.size(); ++i)
    if (inbox[i].ID == s.signal) {
      at = i;
      break;
    }
  // The chosen signal has gone, for example because it was filed. The picker was open on its
  // behalf, so it closes as well.
  if (at == inbox.size()) {
    s.closePicker();
    // Falls back to the same position, held within the list. If the last of three goes, position 2
    // becomes 1, the new last; if the first goes, position 0 now holds the one that followed it.
    at = static_cast<size_t>(std::clamp<int64_t>(s.signalAt, 0, static_cast<int64_t>(inbox.size()) - 1));
  }
  // Written back on each call, so ID and position agree with the returned signal. The pointer
  // leads into the caller's vector and is good only while that stays unchanged.
  s.signal = inbox[at].ID;
  s.signalAt = static_cast<int64_t>(at);
  return &inbox[at];
}

// A width of 0 counts as wide, and so does one exactly at the limit.
bool inboxWide(float width) { return width == 0 || width >= kInboxWideFrom; }
bool pageWide(float width) { return width == 0 || width >= kPageWideFrom; }

// Keeps the picture's proportions at the given width: 390 by 844 drawn 96 wide is about 208 high.
// A side of 0 or less counts as 1, which avoids dividing by zero.
float thumbHeight(const Picture& p, float width) {
  return width * static_cast<float>(std::max(p.H, 1)) / static_cast<float>(std::max(p.W, 1));
}

// Flattens the table row by row and, within a row, column by column, which is the order the picker
// shows. The epics are copied, so the list doesn't point into the table.
std::vector<placed> placedEpics(const plan::Table& t) {
  std::vector<placed> out;
  for (const plan::Row& r : t.Rows)
    for (size_t c = 0; c < plan::kColumns; ++c)
      for (const plan::Epic& e : r.Cells[c]) out.push_back({e, r.Area, kColumnsInOrder[c]});
  return out;
}

// Gives the area and the column title with a dot between, or the title alone for an epic without
// an area, so no stray separator shows.
std::string placeWords(const placed& p) {
  const std::string title(plan::Title(p.col));
  return p.area.empty() ? title : p.area + " · " + title;
}

// The order of the tests is the priority: an epic with a waiting card gets that color even while
// its stage is Captured.
fw::Color shareColor(const theme::Tokens& k, const plan::Epic& e) {
  if (e.Cards.Waiting > 0) return k.Tone(4).Mark;
  if (e.Stage == plan::Stage::Captured) return k.Tone(3).Mark;
  return k.Accent;
}

// Gives the area of the signal's screen only if the table has a row of that name. Otherwise the
// result is empty, and newEpicFor() offers a new epic without naming an area.
std::string areaFor(const plan::Table& t, const plan::Signal& g) {
  if (g.On.Area.empty()) return {};
  for (const plan::Row& r : t.Rows)
    if (!r.Area.empty() && r.Area == g.On.Area) return r.Area;
  return {};
}

namespace {

std::string_view iconOf(const store::Actor& a) { return a.Kind == "agent" ? "sparkles" : "text.alignleft"; }

fw::Node& authorIcon(fw::Ui& ui, const theme::Tokens& k, const store::Actor& a) {
  fw::Style st;
  st.padding.top = 3;
  st.shrink = 0;
  fw::Node& n = ui.Box("icon", st, [&] { theme::Icon(ui, iconOf(a), 13, k.TextMuted); });
  n.a11y_hidden = true;
  return n;
}

// Serves two shapes: grow 1 with width 0 fills the room left over, and grow 0 with a width gives a
// fixed pane that doesn't shrink. The zero minimums let the pane be smaller than its content,
// which then scrolls.
fw::Style scrollStyle(float grow, float width) {
  fw::Style st;
  st.grow = grow;
  st.basis = grow > 0 ? 0 : st.basis;
  st.min_height = 0;
  st.min_width = 0;
  if (width > 0) {
    st.width = width;
    st.shrink = 0;
  }
  return st;
}

}  // namespace

fw::Node& frame::pill(fw::Key key, std::string_view label, int kind, bool disabled) {
  fw::Node& b = theme::PillButton(ui, label, kind, disabled);
  // PillButton takes no key, so the caller's is set on the finished node. Callers need distinct
  // keys, as several pills can stand side by side.
  b.key = std::move(key);
  // An enabled pill gets an empty handler if it has none, as in button(), and a handler already
  // there is kept. A disabled one is left as it is.
  if (!disabled && !b.on_click) b.on_click = [] {};
  return b;
}

fw::Node& frame::wordButton(fw::Key key, std::string_view words, std::string_view icon) {
  fw::Style st;
  st.height = 22;
  st.padding = fw::Edges(0, 6);
  st.radius = 5;
  st.Gap(5);
  st.align_items = fw::Align::Center;
  st.align_self = fw::Align::Start;
  fw::Node& b = button(std::move(key), std::string(words), st, [&] {
    ui.Text("words", words, theme::OneLineText(12, 500, k.TextMuted)).a11y_hidden = true;
    theme::Icon(ui, icon, 10, k.TextMuted);
  });
  theme::HoverTint(ui, b, false);
  return b;
}

void frame::picture(fw::Key key, const Picture& p, float width) {
  // Draws nothing without a hash or a picture source, or when Thumb() has no bitmap to give. The
  // request is made again at each draw, so a picture that becomes available later shows up then.
  if (p.Hash.empty() || !d.Pictures) return;
  std::shared_ptr<const fw::Bitmap> bm = d.Pictures->Thumb(ui, p.Hash);
  if (!bm) return;
  fw::Style st;
  st.width = width;
  st.height = thumbHeight(p, width);
  st.shrink = 0;
  ui.Image(std::move(key), std::move(bm), st).a11y_hidden = true;
}

// base is the prefix of the keys made here, so each picker needs its own. Cancel and Escape both
// end in closePicker().
void frame::pickerHead(const std::string& base, std::string_view title, std::string_view label) {
  fw::Style hs;
  hs.align_items = fw::Align::Center;
  hs.Gap(8);
  ui.Row(base + "-head", hs, [&] {
    fw::Style ts;
    ts.shrink = 1;
    ts.min_width = 0;
    ts.grow = 1;
    ui.Text("title", title, theme::OneLineText(13, 600, k.Text), ts);
    fw::Node& c = theme::ClearButton(ui, "Cancel");
    c.key = base + "-cancel";
    if (ui.Events(c).clicked) s.closePicker();
  });
  // Reads the wish for focus and clears it in one step, so the filter asks for it once after the
  // picker opens. Left set, it would ask again at each draw.
  const bool focus = std::exchange(s.focusFilter, false);
  fw::Style fs;
  fs.shrink = 0;
  ui.Row(base + "-filter-row", fs, [&] {
    theme::Filter f;
    f.Key = base + "-filter";
    f.Label = std::string(label);
    f.Focus = focus;
    State* st = &s;
    f.Escape = [st] { st->closePicker(); };
    theme::FilterCapsule(ui, &s.filter, f);
  });
}

void frame::inbox() {
  // Must come before any drawing, because it may replace the chosen signal and close the picker,
  // and the list and the detail both have to show the result.
  const Signal* chosen = chosenSignal(s, d.Inbox);
  if (!inboxWide(s.width.Width())) {
    fw::Style st = scrollStyle(1, 0);
    theme::ScrollFade(ui, "plan-inbox", nullptr, st, 18, 20, k.Pane, [&] { signals(chosen, true); });
    return;
  }
  fw::Style rs;
  rs.grow = 1;
  rs.min_height = 0;
  rs.align_items = fw::Align::Stretch;
  ui.Row("plan-inbox", rs, [&] {
    theme::ScrollFade(ui, "plan-inbox-list", nullptr, scrollStyle(0, 380), 16, 18, k.Pane,
                      [&] { signals(chosen, false); });
    fw::Style rule;
    rule.width = 0.5f;
    rule.shrink = 0;
    rule.background = k.Hairline;
    ui.Box("plan-inbox-rule", rule).a11y_hidden = true;
    theme::ScrollFade(ui, "plan-inbox-detail", nullptr, scrollStyle(1, 0), 18, 20, k.Pane, [&] {
      if (chosen) signalDetail(*chosen);
    });
  });
}

void frame::signals(const Signal* chosen, bool inlineDetail) {
  fw::Style st;
  st.padding = fw::Edges(8);
  st.Gap(1);
  ui.Column("plan-signals", st, [&] {
    // The empty ID stands for a note that belongs to no epic.
    noteLine("");
    for (const Signal& g : d.Inbox) {
      const bool is = chosen && chosen->ID == g.ID;
      signalRow(is, g);
      // In the narrow layout the detail follows its own row directly. In the wide one it has its
      // own pane, and drawing it here too would repeat its keys.
      if (is && inlineDetail) signalDetail(g);
    }
    if (d.Inbox.empty()) {
      fw::Node& n = theme::Muted(ui, "Inbox is empty.");
      n.key = "plan-inbox-what";
      n.text_style.line_height = 1.5f;
      n.style.margin = fw::Edges(12, 12, 8, 12);
    }
  });
}

void frame::signalRow(bool chosen, const Signal& g) {
  const std::string title = firstLine(g.Text);
  const std::string from = g.From();
  fw::Style st;
  st.axis = fw::Axis::Row;
  st.padding = fw::Edges(8, 12);
  st.Gap(10);
  st.justify = fw::Justify::Start;
  st.align_items = fw::Align::Start;
  st.radius = 8;
  if (chosen) st.background = k.ChosenRow;
  fw::Node& b = button("plan-signal-" + g.ID, title + ", " + from, st, [&] {
    authorIcon(ui, k, g.Author);
    fw::Style cs;
    cs.grow = 1;
    cs.shrink = 1;
    cs.basis = 0;
    cs.min_width = 0;
    cs.Gap(1);
    ui.Column("words", cs, [&] {
      ui.Text("title", title, theme::OneLineText(13, 500, k.Text));
      fw::Node& m = theme::Muted(ui, from);
      m.text_style.max_lines = 1;
      m.text_style.wrap = false;
    }).a11y_hidden = true;
    fw::Node& age = theme::Caption(ui, ago(d.Now, g.CreatedAt));
    age.text_style.max_lines = 1;
    age.text_style.wrap = false;
    age.style.shrink = 0;
    age.a11y_hidden = true;
  });
  // Replaces the button role set by button(), since the row is an item in a list that can be
  // selected.
  b.role = fw::Role::ListItem;
  b.selected = chosen;
  // The chosen row already has a background of its own, so it gets no hover tint.
  if (!chosen) theme::HoverTint(ui, b, false);
  theme::PressSink(ui, b);
  if (ui.Events(b).clicked) {
    // Only the ID is stored; chosenSignal() works out the position at the next draw. An open name
    // field and the picker belonged to the earlier choice, so both are dropped.
    s.signal = g.ID;
    s.typing.reset();
    s.closePicker();
  }
}

void frame::signalDetail(const Signal& g) {
  fw::Style st;
  st.padding = fw::Edges(24);
  st.Gap(16);
  st.max_width = 708;
  ui.Column("plan-signal-detail", st, [&] {
    fw::Style ws;
    ws.Gap(8);
    ui.Column("words", ws, [&] {
      fw::Style fs;
      fs.Gap(6);
      fs.align_items = fw::Align::Center;
      ui.Row("plan-signal-from", fs, [&] {
        authorIcon(ui, k, g.Author);
        const std::string age = ago(d.Now, g.CreatedAt);
        std::string line = g.From();
        // The separator is added only with an age, so a signal without one doesn't end in a loose
        // dot.
        if (!age.empty()) line += " · " + age;
        fw::Node& m = theme::Muted(ui, line);
        m.text_style.max_lines = 1;
        m.text_style.wrap = false;
        m.style.shrink = 1;
        m.style.min_width = 0;
      });
      fw::TextStyle ts = theme::OneLineText(14, 500, k.Text, 1.6f);
      ts.max_lines = 0;
      ts.wrap = true;
      fw::Selectable(ui, ui.Text("plan-signal-words", g.Text, ts));
      if (!g.Ref.empty()) {
        fw::Node& ref = theme::Muted(ui, g.Ref);
        ref.key = "plan-signal-link";
        fw::Selectable(ui, ref);
      }
    });
    // Three cases: a key means the screen was found and its card is shown; a screen name without a
    // key means it is gone from the capture, and a line says so; with neither, the signal concerns
    // no screen and nothing is drawn.
    if (!g.On.Key.empty()) {
      signalScreen(g);
    } else if (!g.Screen.empty()) {
      fw::Node& n = theme::Muted(ui, "This screen is no longer in the latest capture.");
      n.key = "plan-signal-screen-gone";
      n.text_style.line_height = 1.5f;
    }
    whereItGoes(g);
  });
}

void frame::signalScreen(const Signal& g) {
  fw::Style st;
  st.Gap(12);
  st.align_items = fw::Align::Start;
  ui.Row("plan-signal-screen", st, [&] {
    // The box has its full size and a background before the picture is there, so the names beside
    // it don't move when it appears. The width of 96 is given three times and must stay the same
    // in each, or picture and box no longer match.
    if (!g.Picture.Hash.empty() && d.Pictures) {
      fw::Style bs;
      bs.width = 96;
      bs.height = thumbHeight(g.Picture, 96);
      bs.radius = 6;
      bs.clip = true;
      bs.shrink = 0;
      bs.background = k.Well;
      bs.border_width = 0.5f;
      bs.border_color = k.Hairline;
      ui.Box("plan-signal-thumb", bs, [&] { picture("picture", g.Picture, 96); }).a11y_hidden = true;
    }
    fw::Style cs;
    cs.Gap(2);
    cs.shrink = 1;
    cs.min_width = 0;
    ui.Column("names", cs, [&] {
      fw::Node& n = theme::Strong(ui, g.On.Name);
      n.text_style.max_lines = 1;
      n.text_style.wrap = false;
      if (!g.On.Area.empty()) {
        fw::Node& a = theme::Muted(ui, g.On.Area);
        a.text_style.max_lines = 1;
        a.text_style.wrap = false;
      }
      fw::Node& show = wordButton("plan-signal-show", "Show on Map", "arrow.up.right");
      // The left margin of -6 cancels the button's own side padding, so its words line up with the
      // names above.
      show.style.margin = fw::Edges(8, 0, 0, -6);
      if (ui.Events(show).clicked && act.OnShowScreen) act.OnShowScreen(g.On.Key);
    });
  });
}

void frame::whereItGoes(const Signal& g) {
  const std::vector<placed> list = placedEpics(t);
  // The picker takes the place of the suggestion and the buttons until it is closed.
  if (s.picker == pickEpic) return epicPicker(list, g);
  // Stays null when the signal has no suggested epic or that epic isn't in the table. Otherwise it
  // points into list, which must not change while it is in use.
  const placed* near = nullptr;
  if (!g.Near.empty())
    for (const placed& p : list)
      if (p.epic.ID == g.Near) {
        near = &p;
        break;
      }
  fw::Style st;
  st.Gap(12);
  ui.Column("plan-signal-goes", st, [&] {
    if (near) {
      fw::Style ns;
      ns.axis = fw::Axis::Row;
      ns.padding = fw::Edges(10, 12);
      ns.Gap(10);
      ns.align_items = fw::Align::Center;
      ns.radius = 8;
      fw::Node& card = ui.Row("plan-signal-near", ns, [&] {
        theme::ProgressRing(ui, 18, 2, pieShare(near->epic), k.Hairline, shareColor(k, near->epic));
        fw::Style cs;
        cs.grow = 1;
        cs.shrink = 1;
        cs.basis = 0;
        cs.min_width = 0;
        cs.Gap(1);
        ui.Column("names", cs, [&] {
          fw::Node& n = theme::Strong(ui, near->epic.Name);
          n.text_style.max_lines = 1;
          n.text_style.wrap = false;
          fw::Node& w = theme::Muted(ui, placeWords(*near));
          w.text_style.max_lines = 1;
          w.text_style.wrap = false;
        });
        fw::Node& add = pill("plan-signal-add", "Add as Evidence", 1);
        if (ui.Events(add).clicked && act.OnFileSignal) act.OnFileSignal(g.ID, near->epic.ID);
      });
      theme::CardFace(ui, card, false);
    }
    fw::Style as;
    as.axis = fw::Axis::Row;
    as.Gap(8);
    as.align_items = fw::Align::Center;
    as.wrap = true;
    ui.Row("plan-signal-acts", as, [&] {
      newEpicFor(g, areaFor(t, g));
      const bool none = list.empty();
      fw::Style ts;
      ts.shrink = 0;
      fw::Node& wrap = ui.Row("plan-signal-file-tip", ts, [&] {
        // With no epics the pill is disabled and wrapped with a tip that gives the reason. The
        // click is read from the node TipWrap returns, and only when there is something to link
        // to.
        fw::Node& link = theme::TipWrap(ui.Parent(), none, "No epics yet", [&]() -> fw::Node& {
          return pill("plan-signal-file", near ? "Another Epic…" : "Link to Epic…", 0, none);
        });
        if (!none && ui.Events(link).clicked) {
          // Opens the picker with a clean filter and asks for focus, which pickerHead() uses up at
          // the next draw. The name field closes so that the two don't compete for the keyboard.
          s.picker = pickEpic;
          s.filter.clear();
          s.focusFilter = true;
          s.typing.reset();
        }
      });
      (void)wrap;
      fw::Node& dismiss = pill("plan-signal-dismiss", "Dismiss", 0);
      if (ui.Events(dismiss).clicked && act.OnDeleteSignal) act.OnDeleteSignal(g.ID);
    });
  });
}

void frame::newEpicFor(const Signal& g, const std::string& area) {
  // The signal's ID is part of the match. Without it, a field opened for one signal would also
  // show under another.
  if (!(s.typing && s.typing->what == whatSignalEpic && s.typing->id == g.ID)) {
    fw::Node& b = pill("plan-signal-new-epic", area.empty() ? std::string("New Epic") : "New Epic in " + area, 0);
    if (ui.Events(b).clicked) {
      s.open(whatSignalEpic, {}, "");
      // Has to follow open(), which sets up typing; before that there may be nothing to put the ID
      // on.
      s.typing->id = g.ID;
    }
    return;
  }
  fw::Style st;
  st.axis = fw::Axis::Row;
  st.align_items = fw::Align::Center;
  st.height = 24;
  st.width = 240;
  fw::Node& box = ui.Row("plan-signal-epic-box", st, [&] {
    if (auto name = input("plan-signal-epic-name", "New epic name", "Epic name", 12))
      if (!name->empty() && act.OnNewEpicFor) act.OnNewEpicFor(g.ID, *name, area);
  });
  theme::FieldFace(ui, box, true);
  // Set after FieldFace so that this margin is the one that holds, which keeps the box in line
  // with the pills beside it.
  box.style.margin = fw::Edges(0);
}

void frame::epicPicker(const std::vector<placed>& list, const Signal& g) {
  fw::Style st;
  st.Gap(8);
  ui.Column("plan-signal-epics", st, [&] {
    pickerHead("plan-signal-epics", "Link to an epic", "Filter epics");
    // Tells apart a filter that matches nothing from a list that was drawn, so the message below
    // shows only in the first case.
    bool any = false;
    for (const placed& p : list) {
      // The area is searched along with the name, so typing an area finds its epics. The column
      // title is shown but not searched.
      if (!matchesWords(p.epic.Name + " " + p.area, s.filter)) continue;
      any = true;
      const std::string name = p.epic.Name, where = placeWords(p);
      fw::Style rs;
      rs.axis = fw::Axis::Row;
      rs.height = 36;
      rs.padding = fw::Edges(0, 8);
      rs.margin = fw::Edges(0, -8);
      rs.Gap(10);
      rs.justify = fw::Justify::Start;
      rs.align_items = fw::Align::Center;
      rs.radius = 8;
      fw::Node& b = button("plan-signal-epic-" + p.epic.ID, name + ", " + where, rs, [&] {
        fw::Node& pie = theme::Pie(ui, pieShare(p.epic), shareColor(k, p.epic));
        pie.style.width = pie.style.height = 14;
        pie.style.shrink = 0;
        fw::Style ns;
        ns.shrink = 1;
        ns.min_width = 0;
        ui.Text("name", name, theme::OneLineText(13, 400, k.Text), ns).a11y_hidden = true;
        // An empty box that takes the spare width and so pushes the place words to the right edge.
        fw::Style sp;
        sp.grow = 1;
        ui.Box("spacer", sp);
        fw::Node& w = theme::Muted(ui, where);
        w.text_style.max_lines = 1;
        w.text_style.wrap = false;
        w.style.shrink = 0;
        w.a11y_hidden = true;
      });
      theme::HoverTint(ui, b, false);
      if (ui.Events(b).clicked) {
        s.closePicker();
        if (act.OnFileSignal) act.OnFileSignal(g.ID, p.epic.ID);
      }
    }
    if (!any) {
      fw::Node& n = theme::Muted(ui, "No epic matches “" + s.filter + "”.");
      n.key = "plan-signal-epics-none";
      n.text_style.line_height = 1.5f;
    }
  });
}

void frame::noteLine(const std::string& epic) {
  // State holds one note at a time, tagged with the epic it was opened for. Where the tag differs,
  // only the button shows, and pressing it starts a fresh note that takes the place of the one
  // held.
  if (!s.note || s.note->epic != epic) {
    fw::Style st;
    st.height = 24;
    st.padding = fw::Edges(0, 12);
    st.Gap(8);
    st.justify = fw::Justify::Start;
    st.align_items = fw::Align::Center;
    st.radius = 8;
    st.align_self = fw::Align::Start;
    fw::Node& b = button("plan-note-add", "Add Note", st, [&] {
      theme::Icon(ui, "plus", 11, k.TextMuted);
      theme::Muted(ui, "Add note").a11y_hidden = true;
    });
    theme::HoverTint(ui, b, false);
    if (ui.Events(b).clicked) {
      s.note = planpane::note{};
      s.note->epic = epic;
      s.typing.reset();
    }
    return;
  }
  // Points into s.note, so it must not be used once the note is reset below.
  planpane::note& n = *s.note;
  // What the inputs saw between frames; read after the children are built.
  struct asked {
    bool add = false, cancel = false;
  };
  fw::Style st;
  st.padding = fw::Edges(8, 10);
  st.Gap(8);
  st.radius = 8;
  fw::Node& col = ui.Column("plan-note", st, [&] {
    // Kept by ui on the column node, because the key hooks write to it between draws, when a local
    // variable would be gone.
    asked& ask = ui.Value<asked>(ui.Parent(), "plan-note-asked");
    asked* ap = &ask;
    prose::Options o;
    o.Size = 13;
    o.LineHeight = 1.5f;
    o.MinLines = 3;
    o.MaxLines = 12;
    o.Label = "Note";
    o.Placeholder = "Add a note or paste feedback…";
    o.Spelling = d.Spelling;
    o.AutoFocus = true;
    // Keys reach these hooks only outside an input-method composition.
    o.OnKey = [ap](const fw::KeyEvent& e, fw::TextEdit&) {
      if (!e.down) return false;
      // The assignment is also the return value, so the key is recorded and reported as taken.
      // Enter without Ctrl returns false and is left to the text area.
      if (e.key == "Enter" && e.mods == fw::kCtrl) return ap->add = true;
      if (e.key == "Escape" && e.mods == 0) return ap->cancel = true;
      return false;
    };
    fw::Node& area = prose::Area(ui, "plan-note-words", &n.text, o);
    area.style.min_height = 0;
    area.style.align_self = fw::Align::Stretch;
    theme::Rule(ui);
    if (!n.screen.empty()) noteAbout(n);
    fw::Style fs;
    fs.axis = fw::Axis::Row;
    fs.Gap(8);
    fs.align_items = fw::Align::Center;
    ui.Row("foot", fs, [&] {
      fw::Node& c = theme::Caption(ui, "From");
      c.style.shrink = 0;
      c.text_style.max_lines = 1;
      fw::TextInputOptions io;
      io.framed = false;
      io.label = "Source";
      io.placeholder = "Who said it, or a link";
      io.text_style.size = 12;
      io.text_style.color = k.Text;
      io.style.grow = 1;
      io.style.basis = 0;
      // This field has a single line, so plain Enter adds the note here.
      io.on_submit = [ap] { ap->add = true; };
      io.on_key = [ap](const fw::KeyEvent& e, fw::TextEdit&) {
        if (!e.down || e.key != "Escape" || e.mods != 0) return false;
        return ap->cancel = true;
      };
      fw::TextInput(ui, "plan-note-from", &n.from, io);
      fw::Node& cancel = pill("plan-note-cancel", "Cancel", 0);
      if (ui.Events(cancel).clicked) ask.cancel = true;
      // A note of spaces or line breaks alone counts as blank. The button is disabled then, and
      // the click isn't read.
      const bool blank = text::TrimSpace(n.text).empty();
      fw::Node& add = pill("plan-note-keep", "Add", 1, blank);
      add.tooltip = "Add note (Ctrl+Enter)";
      if (!blank && ui.Events(add).clicked) ask.add = true;
    });
  });
  // Ringed while it has the keys, as it does when it opens.
  theme::FieldFace(ui, col, true, ui.FocusWithin(col) || !ui.Bounds(col));
  col.style.margin = fw::Edges(0);
  // Same node and same name as inside the children, so this is the same record.
  asked& ask = ui.Value<asked>(col, "plan-note-asked");
  // Takes the requests and clears them together, so that one key press is acted on once. Cancel is
  // tested first and wins if both are set.
  const asked got = std::exchange(ask, asked{});
  if (got.cancel) {
    s.note.reset();
    return;
  }
  // Tested again because Ctrl+Enter and Enter in the source field don't pass through the disabled
  // button. A request on a blank note is dropped and the draft stays open.
  if (!got.add || text::TrimSpace(n.text).empty()) return;
  store::Signal sig;
  sig.Text = n.text;
  sig.Source = n.from;
  sig.EpicID = epic;
  sig.Screen = n.screen;
  // The fields were copied into sig first, since this destroys the note that n refers to. The text
  // goes out as typed; trimming served only for the blank test.
  s.note.reset();
  if (act.OnAddSignal) act.OnAddSignal(sig);
}

void frame::noteAbout(planpane::note& n) {
  fw::Style st;
  st.axis = fw::Axis::Row;
  st.Gap(6);
  st.align_items = fw::Align::Center;
  ui.Row("plan-note-about", st, [&] {
    theme::Icon(ui, "mappin", 11, k.TextMuted);
    fw::Node& m = theme::Muted(ui, "About " + n.about);
    m.text_style.max_lines = 1;
    m.text_style.wrap = false;
    m.style.shrink = 1;
    m.style.min_width = 0;
    fw::Node& drop = theme::ClearButton(ui, "Remove screen link");
    drop.key = "plan-note-about-drop";
    if (ui.Events(drop).clicked) {
      // noteLine() decides by the screen whether to draw this row, so clearing it removes the row
      // at the next draw. The name is cleared with it so the two stay in step, and the note's own
      // words are kept.
      n.screen.clear();
      n.about.clear();
    }
  });
}

}  // namespace tandrel::ui::planpane
