// The per-frame drawing record every view of the pane is an operation on,
// inside the package: pane.cpp draws the table, inbox.cpp the inbox and
// page.cpp an epic's page.
#pragma once

#include <algorithm>
#include <functional>
#include <any>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/fw/controls/dnd.h"
#include "ui/fw/controls/list.h"
#include "ui/fw/controls/scroll.h"
#include "ui/fw/controls/text_input.h"
#include "ui/planpane/pane.h"
#include "ui/theme/grips.h"
#include "ui/theme/kit.h"
#include "ui/theme/menus.h"
#include "ui/theme/one_line_text.h"
#include "ui/theme/painted.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"
#include "wording/wording.h"

namespace tandrel::ui::planpane {

// Draws the plan table in one pass over plan::Table: table() puts up the column heads and a
// virtual list whose lines come from bandHead(), row() and addArea(), and row() fills its cells
// through area(), objective() and epicCell(). Clicks are read during the draw and either change
// State or call a callback in Actions. Inline editing runs through s.typing: a click calls s.open,
// a later draw finds the matching kind and cell and puts input() where the words stood, and the
// text it returns goes to a callback. The order of this array is also the order of Row::Cells, so
// one index serves both.
inline constexpr plan::Column kColumnsInOrder[] = {plan::Column::Now, plan::Column::Next, plan::Column::Later,
                                                   plan::Column::Launched};

// Sets one field of epic id through OnEditEpic, when the host takes edits.
void editEpic(const Actions& act, const std::string& id, std::optional<std::string> store::EpicEdit::* field,
              const std::string& value);

// Everything typed needs to draw one editable text field of a page.
struct typedField {
  // The commit callback has no default, while size, weight and multiline do, so a caller need set
  // those three only to depart from them.
  std::string key, label;
  planpane::what what = whatWhy;
  std::string id, text, placeholder;
  float size = 13;
  int weight = 0;
  fw::Color color;
  bool multiline = false;
  // Receives the committed text when it differs from text.
  std::function<void(const std::string&)> commit;
};

// Holds references and owns nothing but standing, so the Ui, State, Table, Data and Actions must
// outlive it. Callbacks that outlast a draw capture pointers to these objects and not this, and so
// don't depend on the frame itself.
struct frame {
  fw::Ui& ui;
  const theme::Tokens& k;
  State& s;
  const plan::Table& t;
  const Data& d;
  const Actions& act;

  // The inbox (inbox.cpp).
  fw::Node& pill(fw::Key key, std::string_view label, int kind, bool disabled = false);
  fw::Node& wordButton(fw::Key key, std::string_view words, std::string_view icon);
  void picture(fw::Key key, const Picture& p, float width);
  void pickerHead(const std::string& base, std::string_view title, std::string_view label);
  void inbox();
  void signals(const Signal* chosen, bool inlineDetail);
  void signalRow(bool chosen, const Signal& g);
  void signalDetail(const Signal& g);
  void signalScreen(const Signal& g);
  void whereItGoes(const Signal& g);
  void newEpicFor(const Signal& g, const std::string& area);
  void epicPicker(const std::vector<placed>& list, const Signal& g);
  void noteLine(const std::string& epic);
  void noteAbout(planpane::note& n);

  // The epic page (page.cpp).
  void page(const Page& p);
  void pageHead(const Page& p);
  void columnChip(const Page& p);
  void areaChip(const Page& p);
  void appetiteChip(const Page& p);
  void tasksHead(const Page& p);
  void cardRow(const Card& c);
  void section(fw::Key key, std::string_view title, std::string_view note, const std::function<void()>& trailing);
  // The look of a head chip, clickable or not.
  fw::Style chipStyle() const;
  fw::Node& chip(fw::Key key, std::string_view label, std::string_view value);
  // Words in ts wrapped over as many lines as they need, in a row they may shrink in.
  fw::Node& wrapped(fw::Key key, std::string_view words, fw::TextStyle ts);
  void typed(const typedField& f);
  // A multi-line body field of the epic f.id whose commit sets field.
  void epicText(typedField f, std::optional<std::string> store::EpicEdit::* field);
  void evidenceHead(const Page& p);
  void evidenceRow(const plan::Signal& g);
  void sideCard(fw::Key key, std::string_view title, const std::function<void()>& body);
  void progressCard(const Page& p);
  void stages(plan::Stage stage);
  void waits(const std::string& words);
  void objectiveCard(const Page& p);
  void countedOn(const Page& p);
  void notDoingCard(const Page& p);
  void decisionsCard(const Page& p);
  void handOff(const Page& p);
  void get(const Page& p, const plan::Get& g);
  void fix(const Page& p, plan::BriefPart part);
  void copyBrief(const Page& p);
  void giveButton(const Page& p);
  void noAgent(const Page& p);
  void lastRun(const Run& r);
  void withAgent(const Page& p, const Run& r);
  void reply(const Page& p, const Run& r);
  void screensHead(const Page& p);
  const Picture* shownPicture(const Page& p, const plan::Screen& sc) const;
  void step(const Page& p, size_t i, const plan::Screen& sc);
  void stepMark(const Page& p, size_t i, const plan::Screen& sc);
  void stepName(const plan::Screen& sc);
  void stepKind(const plan::Screen& sc);
  void stepState(const plan::Screen& sc);
  void stepLines(const Page& p, const plan::Screen& sc);
  void specLine(const std::string& label, planpane::what kind, const std::string& text, std::string_view placeholder,
                const plan::Screen& sc, bool multiline, void (*change)(store::ScreenSpec&, const std::string&));
  void addStep(const Page& p);
  void screenPicker(const Page& p);
  void pickRow(const Page& p, const Captured& c);
  void todayStrip(const Page& p);
  void todayStep(size_t i, const Captured& c);
  void todayOffer(const Page& p);
  void journeyPicker(const Page& p);
  void journeyRow(const Page& p, const plan::Journey& j);

  // True when the open field is of this kind and belongs to this name. A field about a whole area
  // or band is opened at plan::Column::Now by convention, so that column is part of the match. The
  // area argument carries a band's name when bandHead() asks.
  bool typed(planpane::what kind, std::string_view area) const {
    return s.typing && s.typing->what == kind && s.typing->at.area == area &&
           s.typing->at.col == plan::Column::Now;
  }

  // Sets the axis, the side padding and the gap over whatever the caller put in st, but leaves top
  // and bottom padding alone. The heads and the rows both pass through here, which keeps their
  // columns on the same left and right edges.
  fw::Node& line(fw::Key key, fw::Style st, const fw::Ui::Children& children) {
    st.axis = fw::Axis::Row;
    st.padding.left = st.padding.right = 20;
    st.Gap(12);
    return ui.Row(key, st, children);
  }

  // A zero basis makes the width depend on the grow share and not on the content, so a cell with
  // long words lines up with its head. Index 0 is the area, 1 the objective, and 2 to 5 the four
  // plan columns, which is why callers pass c + 2.
  fw::Node& column(fw::Key key, int index, const fw::Ui::Children& children) {
    const columnSize c = columnOf(index);
    fw::Style st;
    st.basis = 0;
    st.grow = c.grow;
    st.shrink = 1;
    st.min_width = c.least;
    return ui.Column(key, st, children);
  }

  fw::Node& fieldBox(fw::Key key, const fw::Ui::Children& children, float grow = 0) {
    fw::Style st;
    st.axis = fw::Axis::Row;
    st.align_items = fw::Align::Center;
    st.margin = fw::Edges(-1, -7);
    st.grow = grow;
    fw::Node& n = ui.Row(key, st, children);
    return theme::FieldFace(ui, n, true);
  }

  // One typed input bound to typing's text; the committed text after settle.
  std::optional<std::string> input(fw::Key key, std::string_view label, std::string_view placeholder, float size,
                                   int weight = 400) {
    // s.typing must be set before this is called, as it is read below without a test. The callers
    // in this struct check the kind of field first.
    fw::TextInputOptions o;
    o.framed = false;
    o.label = std::string(label);
    o.placeholder = std::string(placeholder);
    o.auto_focus = true;
    // A rename opens with the old name selected.
    const int kind = s.typing->what;
    // An objective or the aspiration also opens with its old text, but isn't selected, so the
    // first key typed doesn't replace a whole sentence.
    o.select_all = kind == whatAreaName || kind == whatBandName || kind == whatScreenName;
    o.text_style.size = size;
    o.text_style.weight = weight;
    o.text_style.color = k.Text;
    o.style.grow = 1;
    // The three callbacks keep the address of State and test typing again when they run, since the
    // field may have been closed by then. They only set flags on typing and leave the outcome to
    // settle().
    State* st = &s;
    o.on_submit = [st] {
      if (st->typing) st->typing->submitted = true;
    };
    o.on_key = [st](const fw::KeyEvent& e, fw::TextEdit&) {
      // Takes Escape on key down with no modifier held. Ctrl+Escape, for one, has mods other than
      // 0 and returns false, so it leaves typing as it was.
      if (!e.down || e.key != "Escape" || e.mods != 0 || !st->typing) return false;
      st->typing->escaped = true;
      return true;
    };
    o.on_focus_left = [st] {
      if (st->typing) st->typing->left = true;
    };
    // The control edits typing's text in place, so the words typed live in State and last from one
    // draw to the next.
    fw::TextInputHandle h = fw::TextInput(ui, key, &s.typing->text, o);
    // A field opens in view, even in a cell the pane scrolled sideways past.
    if (!s.typing->focused) fw::ScrollIntoView(ui, ui.Parent());
    // Comes after the control is built because settle() needs its focus in this draw. An empty
    // optional means there is nothing to commit; a value, even an empty string, is a commit, and
    // each caller decides what an empty one means.
    return s.settle(h.Focused());
  }

  // Builds a row that acts as a button. The label is what assistive tools read, so callers hide
  // the visible text from them to avoid hearing it twice.
  fw::Node& button(fw::Key key, std::string label, fw::Style st, const fw::Ui::Children& children) {
    fw::Node& b = ui.Row(key, std::move(st), children);
    b.role = fw::Role::Button;
    b.label = std::move(label);
    b.focusable = true;
    // The handler is empty on purpose: callers read ui.Events(b).clicked on the returned node
    // during the draw and react there.
    b.on_click = [] {};
    return b;
  }

  void aspiration() {
    fw::Style st;
    st.shrink = 0;
    st.padding = fw::Edges(14, 20, 10, 20);
    st.Gap(2);
    ui.Column("plan-aspiration", st, [&] {
      // aspiration belongs to no area, so its field is opened at an empty cell and must be matched
      // against one.
      if (s.typing && s.typing->what == whatAspiration && s.typing->at == cell{}) {
        fw::Style rs;
        rs.align_items = fw::Align::Center;
        rs.max_width = 900;
        fw::Node& row = ui.Row("plan-aspiration-typing", rs, [&] {
          // An unchanged text makes no call. An emptied one does, when there was an aspiration
          // before, which is how it is cleared.
          if (auto text = input("plan-aspiration-field", "Aspiration", "What is this app for?", 24, 600))
            if (*text != t.Aspiration && act.OnAspiration) act.OnAspiration(*text);
        });
        theme::FieldFace(ui, row, true);
        return;
      }
      // The prompt is display text only. The click below opens the field with t.Aspiration itself,
      // so the prompt can't end up being saved.
      const bool empty = t.Aspiration.empty();
      const std::string shown = empty ? std::string("What is this app for?") : t.Aspiration;
      fw::Style bs;
      bs.align_self = fw::Align::Start;
      bs.max_width = 900;
      fw::Node& b = button("plan-aspiration-words", "Aspiration: " + shown, bs, [&] {
        fw::TextStyle ts = theme::OneLineText(24, 600, empty ? k.TextMuted : k.Text, 1.5f);
        // Undoes the one-line limit that OneLineText sets, so a long aspiration wraps within the
        // 900 maximum width.
        ts.max_lines = 0;
        ts.wrap = true;
        ui.Text("text", shown, ts).a11y_hidden = true;
      });
      b.cursor = fw::Cursor::Text;
      theme::FieldFace(ui, b, false);
      if (ui.Events(b).clicked) s.open(whatAspiration, {}, t.Aspiration);
    });
  }

  void heads() {
    fw::Style st;
    st.height = 30;
    st.shrink = 0;
    st.align_items = fw::Align::Center;
    line("plan-heads", st, [&] {
      fw::Style rule;
      // The rule is placed absolutely so that it takes no share of the row's width; as an ordinary
      // child it would push the heads out of line with the cells below.
      rule.absolute = true;
      rule.left = 0;
      rule.right = 0;
      rule.bottom = 0;
      rule.height = 0.5f;
      rule.background = k.Hairline;
      ui.Box("rule", rule).a11y_hidden = true;
      column("head-area", 0, [&] { theme::Muted(ui, "Area"); });
      column("head-objective", 1, [&] { theme::Muted(ui, "Objective"); });
      for (int c = 0; c < 4; ++c) {
        const std::string title(plan::Title(kColumnsInOrder[c]));
        fw::Node& n = column("plan-head-" + title, c + 2, [&] { theme::Muted(ui, title); });
        if (kColumnsInOrder[c] == plan::Column::Launched) n.tooltip = std::string(plan::Help(kColumnsInOrder[c]));
      }
    });
  }

  // One field for two jobs. For whatBandName, name is the band being renamed; otherwise name is an
  // area and the typed text is the band it goes into. An empty text or one equal to current ends
  // the edit without a call.
  void bandField(planpane::what kind, const std::string& name, const std::string& current) {
    fieldBox(
        "plan-band-naming",
        [&] {
          if (auto text = input("plan-band-name", "Band name", "Band name (e.g. Onboarding, Admin)", 12)) {
            if (text->empty() || *text == current) return;
            if (kind == whatBandName) {
              if (act.OnRenameBand) act.OnRenameBand(name, *text);
            } else if (act.OnSetBand) {
              act.OnSetBand(name, *text);
            }
          }
        },
        1);
  }

  void bandHead(const std::string& band) {
    const std::string shown = bandShown(band);
    int64_t n = 0;
    // Rows without an area don't count. Three rows in a band, one of them with an empty Area, give
    // 2.
    for (const plan::Row& r : t.Rows) n += (r.Band == band && !r.Area.empty()) ? 1 : 0;
    fw::Style st;
    st.axis = fw::Axis::Row;
    st.height = 28;
    st.margin = fw::Edges(10, 8, 0, 8);
    st.padding = fw::Edges(0, 12);
    st.radius = 8;
    st.background = k.ListHead;
    st.Gap(8);
    st.align_items = fw::Align::Center;
    fw::Node& h = ui.Row("plan-band-" + shown, st, [&] {
      // The band with no name can't be renamed, so it skips this test and, further down, returns
      // before the menu is attached.
      if (!band.empty() && typed(whatBandName, band)) {
        bandField(whatBandName, band, band);
        return;
      }
      fw::TextStyle ts = theme::OneLineText(12, 500, k.TextBody);
      fw::Style ns;
      ns.shrink = 1;
      ns.min_width = 0;
      ui.Text("name", shown, ts, ns).a11y_hidden = true;
      theme::Muted(ui, wording::Number(n)).a11y_hidden = true;
    });
    h.role = fw::Role::Group;
    h.label = bandLabel(t, band);
    if (band.empty()) return;
    // The menu builder takes pointers to State and Actions and its own copy of the band name, so
    // it holds no reference to this call's argument.
    State* sp = &s;
    const Actions* ap = &act;
    theme::ContextMenu(ui, h, [sp, ap, band](fw::Menu& m) { bandMenuItems(m, *sp, *ap, band); });
  }

  // Draws either the field or a button that opens it. firstRow()'s button opens at an empty name
  // in Now, addArea()'s at an empty cell, and the condition accepts both. The same field serves
  // renaming, where area is the old name, and adding, where it is empty.
  void areaField(planpane::what kind, const std::string& area, std::string_view placeholder) {
    if (typed(kind, area) || (kind == whatNewArea && s.typing && s.typing->what == whatNewArea &&
                              s.typing->at == cell{})) {
      fieldBox("plan-area-naming", [&] {
        if (auto text = input("plan-area-name", "Area name", placeholder, 12)) {
          // Leaves the inner lambda only, so the box is still drawn in this frame. It covers a
          // blank name and a rename to the same name.
          if (text->empty() || *text == area) return;
          if (kind == whatAreaName) {
            if (act.OnRenameArea) act.OnRenameArea(area, *text);
          } else if (act.OnAddArea) {
            act.OnAddArea(*text);
          }
        }
      });
      return;
    }
    fw::Style bs;
    fw::Node& b = button("plan-area-first", std::string(placeholder), bs, [&] {
      ui.Text("text", placeholder, theme::OneLineText(13, 400, k.TextMuted, 1.5f)).a11y_hidden = true;
    });
    b.cursor = fw::Cursor::Text;
    theme::FieldFace(ui, b, false);
    if (ui.Events(b).clicked) s.open(kind, cell{area, plan::Column::Now}, "");
  }

  // An area being renamed or given a band shows that field in place of its name. The row that
  // gathers epics without an area has no name to edit, so it skips both tests and gets neither
  // button nor menu.
  void area(const plan::Row& r) {
    if (!r.Area.empty() && typed(whatAreaName, r.Area)) return areaField(whatAreaName, r.Area, "Area name");
    if (!r.Area.empty() && typed(whatAreaBand, r.Area)) return bandField(whatAreaBand, r.Area, "");
    // idle ends up true for a row with no objective and no epic in any column; now means the Now
    // column, Cells[0], holds an epic.
    bool idle = r.Objective.empty(), now = !r.Cells[0].empty();
    for (const auto& c : r.Cells) idle = idle && c.empty();
    // A row with an epic in Now gets the strongest ink and weight 500. One with epics only in Next
    // gets TextBody at 400. An idle row, or the one without an area, is muted at 400.
    const fw::Color ink = (r.Area.empty() || idle) ? k.TextMuted : now ? k.Text : k.TextBody;
    const int weight = (!r.Area.empty() && !idle && now) ? 500 : 400;
    const std::string shown = r.Area.empty() ? std::string("No area") : r.Area;
    fw::Style st;
    st.axis = fw::Axis::Row;
    st.align_self = fw::Align::Start;
    st.max_width = 300;
    const auto words = [&] {
      fw::TextStyle ts = theme::OneLineText(13, weight, ink, 22.0f / 13.0f);
      fw::Style ns;
      ns.shrink = 1;
      ns.min_width = 0;
      ui.Text("text", shown, ts, ns).a11y_hidden = true;
    };
    if (r.Area.empty()) {
      fw::Node& n = ui.Row("plan-area-none", st, words);
      n.label = "No area";
      return;
    }
    // The padding of 6 and the margin of -6 cancel out: the hover tint reaches past the words
    // while the words stay aligned with the column head.
    st.padding = fw::Edges(0, 6);
    st.margin = fw::Edges(0, -6);
    st.radius = 5;
    fw::Node& b = button("plan-area-" + r.Area, shown, st, words);
    b.tooltip = shown;
    theme::HoverTint(ui, b, false);
    State* sp = &s;
    const plan::Table* tp = &t;
    const Actions* ap = &act;
    // ui keeps this flag with the button from draw to draw. A local variable would forget that the
    // menu is open.
    bool& open = ui.Value<bool>(b, "plan-area-menu");
    // The row is copied into the builder, but the table is held by pointer and must still exist
    // when the menu is built.
    theme::MenuButton(ui, b, &open, [sp, tp, ap, r](fw::Menu& m) { areaItems(m, *sp, *tp, *ap, r); });
  }

  // The "Add objective" button, which shows only on a hovered row; else none.
  fw::Node* objective(const plan::Row& r) {
    // A null result tells row() there is nothing to fade. A written objective or an open field
    // stays visible without hover, so both also return null.
    if (r.Area.empty()) return nullptr;
    if (typed(whatObjective, r.Area)) {
      fieldBox("plan-objective-typing-" + r.Area, [&] {
        // Unlike a name, an empty text is passed on when an objective was set, so clearing the
        // field clears the objective.
        if (auto text = input("plan-objective-field-" + r.Area, "Objective of " + r.Area,
                              "6 → 4 steps to report a problem", 12))
          if (*text != r.Objective && act.OnObjective) act.OnObjective(r.Area, *text);
      });
      return nullptr;
    }
    fw::Style st;
    st.axis = fw::Axis::Row;
    st.align_self = fw::Align::Start;
    st.max_width = 600;
    st.margin = fw::Edges(-1, -7);
    if (r.Objective.empty()) {
      fw::Node& b = button("plan-objective-" + r.Area, "Add objective for " + r.Area, st, [&] {
        ui.Text("text", "Add objective", theme::OneLineText(12, 400, k.TextMuted, 1.5f)).a11y_hidden = true;
      });
      b.cursor = fw::Cursor::Text;
      theme::FieldFace(ui, b, false);
      if (ui.Events(b).clicked) s.open(whatObjective, cell{r.Area, plan::Column::Now}, r.Objective);
      return &b;
    }
    // objectiveOf() splits the sentence so that a leading figure can stand in stronger ink.
    // Without one, the muted rest stands alone.
    const objectiveWords w = objectiveOf(r);
    fw::Node& b = button("plan-objective-" + r.Area, w.label, st, [&] {
      if (!w.figure.empty()) ui.Text("figure", w.figure, theme::OneLineText(12, 500, k.Text, 1.5f)).a11y_hidden = true;
      fw::Style rs;
      rs.shrink = 1;
      rs.min_width = 0;
      fw::TextStyle ts = theme::OneLineText(12, 400, k.TextMuted, 1.5f);
      ui.Text("rest", w.rest, ts, rs).a11y_hidden = true;
    });
    b.tooltip = w.tip;
    b.cursor = fw::Cursor::Text;
    theme::FieldFace(ui, b, false);
    if (ui.Events(b).clicked) s.open(whatObjective, cell{r.Area, plan::Column::Now}, r.Objective);
    return nullptr;
  }

  // Where the dragged epics stand, for the landing test that runs between
  // frames; made only while a drag is under way.
  std::shared_ptr<const std::unordered_map<std::string, cell>> standing;

  // Makes the cell a drop target and reports whether it should show itself as the landing place.
  bool dropOn(fw::Node& n, const std::string& area, plan::Column col) {
    // The first cell drawn during a drag builds the map and the others in this frame share it, so
    // the table is walked once and not once per cell. If an ID occurred twice, emplace would keep
    // the first place.
    if (!standing && fw::Dragging(ui)) {
      auto m = std::make_shared<std::unordered_map<std::string, cell>>();
      for (const plan::Row& r : t.Rows)
        for (int c = 0; c < 4; ++c)
          for (const plan::Epic& e : r.Cells[static_cast<size_t>(c)]) m->emplace(e.ID, cell{r.Area, kColumnsInOrder[c]});
      standing = std::move(m);
    }
    State* st = &s;
    const cell to{area, col};
    // The drop is queued and placed by the next View against its own Data.
    return fw::DropTarget(
        ui, n,
        [where = standing, to](const fw::DragPayload& p) {
          // The type is tested before the cast, and the pointer form of any_cast gives null on a
          // mismatch where the reference form would throw.
          const dragged* d = p.type == kDragged ? std::any_cast<dragged>(&p.value) : nullptr;
          // Launched takes no drops. The test below also refuses the epic's own cell: an epic in
          // Next of an area may land in that area's Now or Later, but not in its Next or Launched.
          if (!d || !where || to.col == plan::Column::Launched) return false;
          const auto it = where->find(d->id);
          return it != where->end() && it->second != to;
        },
        [st, to](const fw::DragPayload& p) {
          // Only the epic's ID and the target cell are kept, so nothing here points into the table
          // of this frame.
          if (const dragged* d = p.type == kDragged ? std::any_cast<dragged>(&p.value) : nullptr)
            st->drops.emplace_back(d->id, to);
        });
  }

  // Tints the cell a dragged epic would land in. The negative offsets let it reach 5 past the
  // sides and 4 past the top and bottom, and pass_through keeps it from taking the pointer from
  // the cell.
  void slot() {
    fw::Style st;
    st.absolute = true;
    st.left = -5;
    st.right = -5;
    st.top = -4;
    st.bottom = -4;
    st.radius = 6;
    fw::Color fill = k.Accent;
    // Rounds the opacity to a step of 1/255. An accent with alpha 1 gives 0.18 × 255 = 45.9, so
    // 46/255.
    fill.a = std::round(std::clamp(fill.a * 0.18f, 0.0f, 1.0f) * 255.0f) / 255.0f;
    st.background = fill;
    fw::Node& n = ui.Box("plan-slot", st);
    n.pass_through = true;
    n.a11y_hidden = true;  // first child, so painted beneath the chips
  }

  // Changes the chip after it is built, since whether it is being dragged is known only then. A
  // chip without padding gets 8 on each side and a margin of -8, so its words don't jump sideways
  // when it is lifted.
  void inHand(fw::Node& chip, bool padded) {
    chip.style.background = k.Card;
    chip.style.border_width = 0.5f;
    chip.style.border_color = k.Border;
    chip.style.shadows = {{0, 4, 12, 0, k.Edge.FloatShadow}};
    if (!padded) {
      chip.style.padding = fw::Edges(2, 8);
      chip.style.margin = fw::Edges(0, -8);
    }
  }

  // The column decides the look: filled in Now, outlined in Next, bare words in Later and
  // Launched. A chip can be dragged from any column but Launched.
  void epic(const std::string& area, plan::Column col, const plan::Epic& e) {
    const bool launched = col == plan::Column::Launched;
    const bool padded = col == plan::Column::Now || col == plan::Column::Next;
    const std::string words = e.Words();
    fw::Style st;
    st.axis = fw::Axis::Row;
    st.max_width = 300;
    st.min_height = 22;
    st.shrink = 1;
    st.min_width = 0;
    st.Gap(6);
    st.align_items = fw::Align::Center;
    st.radius = 6;
    if (padded) st.padding = fw::Edges(2, 8);
    fw::Color ink = k.TextMuted, pie = k.TextMuted;
    int weight = 400;
    if (col == plan::Column::Now) {
      ink = pie = k.Tone(1).Text;
      weight = 500;
      st.background = k.Tone(1).Fill;
    } else if (col == plan::Column::Next) {
      ink = k.TextBody;
      weight = 500;
      st.border_width = 0.5f;
      st.border_color = k.Border;
    }
    const std::string shown = e.Name;
    fw::Node& chip = ui.Row("plan-epic-" + e.ID, st, [&] {
      if (launched) {
        theme::Icon(ui, "checkmark", 10, k.TextMuted);
      } else if (col == plan::Column::Now || e.Cards.All > 0 || e.Planned.All > 0) {
        // An epic in Now has a pie even at zero; one in Next or Later needs at least one card or
        // planned card. A waiting card overrides the column's own pie color.
        theme::Pie(ui, pieShare(e), e.Cards.Waiting > 0 ? k.Tone(4).Mark : pie);
      }
      fw::TextStyle ts;
      ts.size = 12;
      ts.weight = weight;
      ts.color = ink;
      ts.line_height = 1.5f;
      fw::Style ns;
      ns.shrink = 1;
      ns.min_width = 0;
      ui.Text("name", shown, ts, ns).a11y_hidden = true;
    });
    chip.role = fw::Role::Button;
    chip.label = shown + ", " + words;
    chip.tooltip = words;
    chip.focusable = true;
    chip.on_click = [] {};
    if (col == plan::Column::Next) theme::HoverTint(ui, chip, false);
    theme::PressSink(ui, chip);
    if (!launched) {
      chip.cursor = fw::Cursor::Grab;
      // The payload carries the ID alone; dropOn() looks up where the epic stands. The call
      // returns true for the chip in hand, which then takes the lifted look.
      if (fw::DragSource(ui, chip, {std::string(kDragged), dragged{e.ID}})) {
        inHand(chip, padded);
        // The name was built with the column's ink, so it has to be recolored here to read on the
        // card background.
        for (fw::Node* c : chip.children)
          if (!c->text.empty()) c->text_style.color = k.Text;
      }
    }
    State* sp = &s;
    const plan::Table* tp = &t;
    const Actions* ap = &act;
    // area and the ID are copied, because the builder must not keep references to this call's
    // arguments.
    theme::ContextMenu(ui, chip, [sp, tp, ap, area, col, id = e.ID](fw::Menu& m) {
      epicItems(m, *sp, *tp, *ap, area, col, id);
    });
    if (ui.Events(chip).clicked) s.Show(e.ID);
  }

  fw::Node& addEpic(const std::string& area, plan::Column col) {
    const std::string title(plan::Title(col));
    fw::Style st;
    st.width = 20;
    st.height = 22;
    st.shrink = 0;
    st.radius = 6;
    st.justify = fw::Justify::Center;
    st.align_items = fw::Align::Center;
    fw::Node& b = button("plan-add-" + area + "-" + title, "New epic in " + title + " of " + area, st,
                         [&] { theme::Icon(ui, "plus", 11, k.TextMuted); });
    b.tooltip = "Add an epic to " + title;
    theme::HoverTint(ui, b, false);
    if (ui.Events(b).clicked) {
      // Marks the cell and opens the field at the same one. epicCell() compares typing's cell with
      // its own, so the field appears in this cell and no other.
      s.at = cell{area, col};
      s.open(whatNewEpic, s.at, "");
    }
    return b;
  }

  void epicField(const std::string& area, plan::Column col) {
    fieldBox("plan-epic-naming", [&] {
      if (auto text = input("plan-epic-name", "New epic name", "Epic name", 12)) {
        // A blank name ends the edit without making an epic or moving s.at.
        if (text->empty()) return;
        s.at = cell{area, col};
        if (act.OnNewEpic) act.OnNewEpic(*text, area, col);
      }
    });
  }

  // The "+" buttons drawn in this row, shown only while it is hovered.
  void epicCell(const plan::Row& r, int c, std::vector<fw::Node*>& quiet) {
    const plan::Column col = kColumnsInOrder[c];
    const std::string title(plan::Title(col));
    const std::vector<plan::Epic>& epics = r.Cells[static_cast<size_t>(c)];
    // Epics can't be added straight into Launched, nor to the row without an area.
    const bool addable = col != plan::Column::Launched && !r.Area.empty();
    const bool adding = addable && s.typing && s.typing->what == whatNewEpic && s.typing->at == cell{r.Area, col};
    fw::Node& n = column("plan-cell-" + (r.Area.empty() ? std::string("none") : r.Area) + "-" + title, c + 2, [&] {
      // Runs before the chips are built so that slot() becomes the first child. ui.Parent() is the
      // cell's own column node, so the whole cell takes the drop, not just the chips.
      const bool land = dropOn(ui.Parent(), r.Area, col);
      if (land) slot();
      fw::Style cs;
      cs.Gap(4);
      cs.align_items = fw::Align::Start;
      cs.padding.right = 12;
      if (land) cs.opacity = 0.35f;
      ui.Column("epics", cs, [&] {
        for (size_t i = 0; i < epics.size(); ++i) {
          // The last chip shares a row with the add button so that the button follows its end.
          // While the naming field is open the button is left out.
          if (i + 1 == epics.size() && addable && !adding) {
            fw::Style ls;
            ls.axis = fw::Axis::Row;
            ls.max_width = 300;
            ui.Row("last", ls, [&] {
              epic(r.Area, col, epics[i]);
              fw::Node& plus = addEpic(r.Area, col);
              // Absolute placement keeps the button from taking width from the chip. It is 20 wide
              // and set 24 past the right edge, which leaves a gap of 4.
              plus.style.absolute = true;
              plus.style.top = 0;
              plus.style.right = -24;
              quiet.push_back(&plus);
            });
          } else {
            epic(r.Area, col, epics[i]);
          }
        }
        if (adding) {
          epicField(r.Area, col);
        } else if (addable && epics.empty()) {
          // With no chip to sit beside, the button stands in the normal flow of the empty cell.
          quiet.push_back(&addEpic(r.Area, col));
        }
      });
    });
    n.style.min_height = 22;
    // Stretching to the row's height lets an empty or short cell take a drop over its whole area.
    n.style.align_self = fw::Align::Stretch;
    n.role = fw::Role::Group;
    n.label = title + " of " + (r.Area.empty() ? std::string("no area") : r.Area);
  }

  void row(const plan::Row& r) {
    fw::Style st;
    st.min_height = 32;
    st.padding.top = st.padding.bottom = 5;
    st.align_items = fw::Align::Start;
    // The cells add their hover-only controls here while they are built. The pointers are used
    // later in this same call and not kept.
    std::vector<fw::Node*> quiet;
    fw::Node& n = line("plan-row-" + (r.Area.empty() ? std::string("none") : r.Area), st, [&] {
      column("area", 0, [&] { area(r); });
      column("objective", 1, [&] {
        if (fw::Node* add = objective(r)) quiet.push_back(add);
      });
      for (int c = 0; c < 4; ++c) epicCell(r, c, quiet);
    });
    // Hover is the framework's from the previous frame, so the quiet
    // controls are settled once the row exists.
    const bool hovered = ui.Events(n).hovered;
    // The controls are made transparent, not left out, so the layout holds still and the keyboard
    // can reach them. One that has focus stays visible without hover.
    for (fw::Node* q : quiet)
      if (!hovered && !ui.Focused(*q)) q->style.opacity = 0;
    const float trail = theme::HoverTrail(ui, n, false);
    if (trail > 0.001f) {
      fw::Color fill = k.Hover;
      // The trail scales the hover color's alpha, rounded to steps of 1/255. An alpha of 0.1 at a
      // trail of 0.5 gives 12.75, so 13/255.
      fill.a = std::round(std::clamp(fill.a * trail, 0.0f, 1.0f) * 255.0f) / 255.0f;
      n.style.background = fill;
    }
  }

  void firstRow() {
    fw::Style st;
    st.min_height = 32;
    st.padding.top = st.padding.bottom = 5;
    st.align_items = fw::Align::Start;
    line("plan-first", st, [&] { column("area", 0, [&] { areaField(whatNewArea, "", "First area name"); }); });
  }

  void addArea() {
    fw::Style st;
    st.min_height = 32;
    st.padding.top = st.padding.bottom = 5;
    st.align_items = fw::Align::Center;
    line("plan-add-area", st, [&] {
      // This test matches the empty cell that the button below opens with, and areaField() accepts
      // the same cell, so it draws its field here and not its own button.
      if (s.typing && s.typing->what == whatNewArea && s.typing->at == cell{}) {
        column("area", 0, [&] { areaField(whatNewArea, "", "Area name"); });
        return;
      }
      fw::Style bs;
      bs.height = 22;
      bs.padding = fw::Edges(0, 6);
      bs.margin = fw::Edges(0, -6);
      bs.radius = 5;
      bs.Gap(6);
      bs.align_items = fw::Align::Center;
      fw::Node& b = button("plan-area-add", "Add Area", bs, [&] {
        theme::Icon(ui, "plus", 11, k.TextMuted);
        theme::Muted(ui, "Add area").a11y_hidden = true;
      });
      theme::HoverTint(ui, b, false);
      if (ui.Events(b).clicked) s.open(whatNewArea, {}, "");
    });
  }

  void table() {
    fw::Style st;
    // With a zero basis and no minimum height the table takes the height it is given, and longer
    // content scrolls inside it. The scroll style below repeats this for the same reason.
    st.grow = 1;
    st.basis = 0;
    st.min_height = 0;
    ui.Column("plan-table", st, [&] {
      heads();
      fw::Style ss;
      ss.grow = 1;
      ss.basis = 0;
      ss.min_height = 0;
      // An empty table has no lines to virtualize, so it gets a plain scroll view holding just the
      // field for the first area.
      if (t.Rows.empty()) {
        fw::ScrollView(ui, "plan-scroll", nullptr, ss, [&] {
          fw::Style cs;
          cs.padding.bottom = 16;
          ui.Column("plan-rows", cs, [&] { firstRow(); });
        });
        return;
      }
      // Only the lines in view are built: a head before each run of a
      // band's rows, the rows, and the add-area line last. Each entry is a
      // row index, a head as its bitwise complement, or the row count.
      std::vector<long> entries;
      // Room for the worst case, a head before every row plus the closing line.
      entries.reserve(t.Rows.size() * 2 + 1);
      for (std::size_t i = 0; i < t.Rows.size(); ++i) {
        // The complement is negative even for row 0, where a minus sign would be lost. Three rows
        // with heads before rows 0 and 2 give -1, 0, 1, -3, 2, 3, and the final 3 is the add line.
        if (headsBand(t, i)) entries.push_back(~static_cast<long>(i));
        entries.push_back(static_cast<long>(i));
      }
      entries.push_back(static_cast<long>(t.Rows.size()));
      fw::ListSpec listing;
      listing.count = static_cast<int>(entries.size());
      listing.estimated_row_height = 37;
      // A row is keyed by its area and not its position, so it keeps its identity when rows above
      // it come or go. The prefixes keep heads, rows and the add line apart.
      listing.key = [&](int i) -> fw::Key {
        const long e = entries[static_cast<std::size_t>(i)];
        if (e < 0) return "head " + std::to_string(~e);
        if (e == static_cast<long>(t.Rows.size())) return "add";
        return "row " + t.Rows[static_cast<std::size_t>(e)].Area;
      };
      // Both lambdas hold entries by reference, and entries ends with this block, so the list must
      // not call them after VirtualList returns.
      listing.row = [&](fw::Ui&, int i) {
        const long e = entries[static_cast<std::size_t>(i)];
        // The negative case must come first, because a head's value can't be used as an index
        // until it is complemented back.
        if (e < 0) return bandHead(t.Rows[static_cast<std::size_t>(~e)].Band);
        if (e == static_cast<long>(t.Rows.size())) return addArea();
        row(t.Rows[static_cast<std::size_t>(e)]);
      };
      ss.padding.bottom = 16;
      // Kept by ui on the parent node, so the list finds its own state again at the next draw.
      fw::ListState& list = ui.Value<fw::ListState>(ui.Parent(), "plan-list");
      fw::VirtualList(ui, "plan-scroll", list, listing, ss);
    });
  }
};

}  // namespace tandrel::ui::planpane
