/*
 * Draws the run pane for one frame, from top to bottom: header, feed, the question if there is
 * one, and the reply box. View first has State build its rows; the virtual list then calls
 * drawRow, which picks a drawing function by the row's kind. Clicked links and sent replies are
 * parked in State, and tell passes them on once drawing is done, while Stop, answers and end
 * actions call their callbacks straight from the click. Click handlers hold a pointer to State or
 * copies of ids and callbacks, not the frame.
 */
#include <cmath>
#include <string>
#include <utility>

#include "text/unicode.h"
#include "ui/fw/controls/list.h"
#include "ui/fw/markdown.h"
#include "ui/prose/area.h"
#include "ui/runpane/feed.h"
#include "ui/runpane/runpane.h"
#include "ui/theme/kit.h"
#include "ui/theme/looks.h"
#include "ui/theme/one_line_text.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"
#include "wording/wording.h"

namespace tandrel::ui::runpane {
namespace {

using theme::For;

// What the drawing functions of one View call share. It holds references and lives on View's
// stack, so a handler that may run later must not capture it.
struct frame {
  const theme::Tokens& k;
  State& s;
  const Data& d;
  const Actions& act;
};

fw::Style rowStyle(float gap) {
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.Gap(gap);
  s.align_items = fw::Align::Center;
  return s;
}

// An empty box that takes the free room of its row and so pushes what follows to the far end, as
// it does with Stop in the header.
fw::Node& spacer(fw::Ui& ui) {
  fw::Style s;
  s.grow = 1;
  return ui.Box({}, s);
}

// Keeps a text on one line. With shrink it may become narrower than its words, which is why the
// minimum width goes to zero as well; without it the text keeps its width and its neighbours have
// to give way.
void oneLineOf(fw::Node& n, bool shrink) {
  n.text_style.max_lines = 1;
  n.text_style.wrap = false;
  n.style.shrink = shrink ? 1 : 0;
  if (shrink) n.style.min_width = 0;
}

// The feed's length as View and body compare it to decide on "New entries". The end report counts
// as one, so a run that ends while the person is scrolled up also shows as new: 60 entries and a
// report make 61.
int items(const Data& d) { return static_cast<int>(d.Entries.size()) + (d.End ? 1 : 0); }

void header(fw::Ui& ui, frame& f) {
  fw::Style s = rowStyle(8);
  s.height = 36;
  s.shrink = 0;
  s.padding = fw::Edges(0, 8, 0, 14);
  s.shadows.push_back({0, 0.5f, 0, 0, f.k.Hairline});
  std::string name = oneLine(f.d.Agent, 60);
  if (name.empty()) name = "Agent";
  fw::Node& h = ui.Row("run-header", s, [&] {
    fw::Node& n = theme::Strong(ui, name);
    oneLineOf(n, true);
    const std::string chip = oneLine(f.d.Chip, 60);
    if (!chip.empty()) theme::Tag(ui, chip, "");
    theme::Pill(ui, phaseWord(f.d.Phase), theme::Chip(ui, phaseTone(f.d.Phase))).key = "run-phase";
    const std::string pass = oneLine(f.d.Pass, 60);
    if (!pass.empty()) oneLineOf(theme::Muted(ui, pass), false);
    spacer(ui);
    // Needs a live phase and a callback; without a callback the button would do nothing.
    if (Live(f.d.Phase) && f.act.OnStop) {
      fw::Node& b = theme::GhostButton(ui, "Stop", false);
      b.key = "run-stop";
      b.on_click = f.act.OnStop;
    }
  });
  h.label = name + ", " + std::string(phaseWord(f.d.Phase));
}

fw::Style entryStyle(float top, float bottom, float left) {
  fw::Style s;
  s.padding = fw::Edges(top, 14, bottom, left);
  return s;
}

// Draws an entry's content in a column keyed by its ID, with its time as the tooltip. The row is
// not const because the time is stored in it. An empty time gives no tooltip but still counts as
// made, so it is not asked for again.
void entryBox(fw::Ui& ui, row& r, fw::Style s, const fw::Ui::Children& body) {
  fw::Node& box = ui.Column("run-entry-" + r.e.ID, s, body);
  // The local time is worked out once per kept row, not every frame.
  if (!r.at) r.at = clock(r.e.At);
  if (!r.at->empty()) box.tooltip = *r.at;
}

// Long texts fold: past 1200 bytes, or more than three lines at the pane's width.
bool longText(const frame& f, const std::string& text) {
  if (text.size() > 1200) return true;
  // 88 is what stands beside the text in a prompt's bubble: 14 + 14 of entry padding, 36 of left
  // margin and 12 + 12 of bubble padding. A pane 480 wide leaves 392. It has to change together
  // with those values in sent.
  float width = f.s.width.Width() - 88;
  // View measures the pane after drawing it, so the first frame has no width yet and counts with
  // 340.
  if (f.s.width.Width() <= 0) width = 340;
  // A pane of 88 or less has no room for text. Folding here also keeps the division below away
  // from zero and negative widths.
  if (width <= 0) return true;
  int lines = 0;
  size_t at = 0;
  // The bound includes size(), so an empty text or one that ends in a line break still counts its
  // last, empty line. "a\n\nb\n" gives four lines and folds. The loop ends because at moves to
  // size() + 1 after the last line.
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const float w = theme::TextWidth(std::string_view(text).substr(at, end - at), 13);
    lines += std::max(1, static_cast<int>(std::ceil(w / width)));
    if (lines > 3) return true;
    at = end + 1;
  }
  return false;
}

// Draws a prompt as a bubble at the right edge. A short one is shown whole; a long one becomes a
// toggle that starts folded, with the choice kept in State under the entry's ID so that it
// outlasts rebuilt rows.
void sent(fw::Ui& ui, frame& f, row& r) {
  const Entry& e = r.e;
  // Used just to judge the length; what is drawn comes from sentMarkdown.
  const std::string text = sentWords(e.Text);
  fw::Style s = entryStyle(5, 5, 14);
  s.align_items = fw::Align::End;
  entryBox(ui, r, s, [&] {
    fw::Style b;
    b.padding = fw::Edges(8, 12);
    b.radius = 12;
    b.background = f.k.Active;
    b.Gap(4);
    b.shrink = 1;
    b.min_width = 0;
    b.margin.left = 36;
    fw::TextStyle ts;
    ts.size = 13;
    ts.color = f.k.Text;
    // A prompt is Markdown (a task, a brief, a fix prompt): drawn as the
    // agent's words are.
    State* st = &f.s;
    const std::string markdown = sentMarkdown(e.Text);
    auto drawn = [&] {
      fw::MarkdownContent(ui, "md", markdown, f.s.md, {}, [st](std::string_view target) {
        st->link = std::string(target);
      });
    };
    if (!longText(f, text)) {
      ui.Column({}, b, drawn);
      return;
    }
    const bool open = f.s.choice(e.ID).value_or(false);
    fw::Node& bubble = ui.Column("run-more-" + e.ID, b, [&] {
      if (open) {
        drawn();
      } else {
        // One paragraph of its words: a line limit holds for each paragraph
        // of a text, so a prompt of many would show more lines than asked
        // for, cut short of the room its measure left.
        fw::TextStyle cut = ts;
        cut.max_lines = 3;
        ui.Text("run-folded", markdownWords(markdown), cut);
      }
      ui.Text({}, open ? "Less" : "More", theme::OneLineText(11, 400, f.k.TextMutedOnFill));
    });
    bubble.role = fw::Role::Toggle;
    bubble.label = "Prompt";
    bubble.checked = open;
    bubble.focusable = true;
    bubble.cursor = fw::Cursor::Pointer;
    // Files the opposite of what was drawn. The id is copied because the row it comes from may be
    // rebuilt before the click.
    bubble.on_click = [st, id = e.ID, open] { st->set(id, !open); };
  });
}

// Draws the agent's words as Markdown, at most 688 wide. Unlike prompts they are not folded,
// whatever their length.
void said(fw::Ui& ui, frame& f, row& r) {
  const Entry& e = r.e;
  fw::Style s = entryStyle(8, 8, 14);
  s.max_width = 688;
  entryBox(ui, r, s, [&] {
    State* st = &f.s;
    fw::MarkdownContent(ui, "md", words(e.Text), f.s.md, {}, [st](std::string_view target) {
      st->link = std::string(target);
    });
  });
}

// Draws the toggle that heads a run of consecutive tool calls; the calls are rows of their own,
// drawn by call. r.run must be set, which drawRow checks. The row's entry lends nothing but its
// ID, for the key and the fold choice.
void worked(fw::Ui& ui, frame& f, const row& r) {
  const runpane::run& w = *r.run;
  // "Working" needs both the last flag and a live phase, so the label turns to "Worked" when the
  // run ends, even if no entry follows.
  std::string head = w.last && Live(f.d.Phase) ? "Working" : "Worked";
  const std::string time = took(w.took);
  // Without a duration the label goes straight to the count, as in "Working · 3 steps".
  if (!time.empty()) head += " for " + time;
  const std::string count = w.steps == 1 ? "1 step" : wording::Number(w.steps) + " steps";
  const std::string label = head + " · " + count;
  fw::Style col;
  col.padding = fw::Edges(2, 8);
  col.align_items = fw::Align::Start;
  ui.Column({}, col, [&] {
    fw::Style b = rowStyle(5);
    b.padding = fw::Edges(4, 6);
    b.radius = 5;
    State* st = &f.s;
    fw::Node& button = ui.Row("run-worked-" + r.e.ID, b, [&] {
      fw::Node& l = theme::Muted(ui, label);
      oneLineOf(l, true);
      // The button's label already says these words, so a screen reader would otherwise meet them
      // twice.
      l.a11y_hidden = true;
      if (w.failed > 0) {
        fw::Node& n = theme::ToneText(
            ui, 5, "· " + (w.failed == 1 ? std::string("1 failure") : wording::Number(w.failed) + " failures"));
        n.key = "run-failures";
        n.text_style.weight = 500;
        oneLineOf(n, false);
        n.a11y_hidden = true;
      }
      theme::Icon(ui, w.open ? "chevron.down" : "chevron.right", 9, f.k.TextMuted);
    });
    button.role = fw::Role::Toggle;
    button.checked = w.open;
    button.label = label;
    button.focusable = true;
    button.cursor = fw::Cursor::Pointer;
    button.on_click = [st, id = r.e.ID, open = w.open] { st->set(id, !open); };
    theme::HoverTint(ui, button, ui.Events(button).hovered || ui.Events(button).pressed);
  });
}

// Draws one tool call, indented by 32 where other entries have 14, so that it sits under its run's
// toggle. The tooltip holds the title instead of the time, because the line may be too narrow to
// show all of it.
void call(fw::Ui& ui, frame& f, const Entry& e) {
  std::string title = oneLine(e.Text, 240);
  if (title.empty()) title = "Tool call";
  fw::Node& box = ui.Column("run-entry-" + e.ID, entryStyle(2, 2, 32), [&] {
    ui.Row({}, rowStyle(6), [&] {
      theme::Icon(ui, toolSymbol(e.Tool), 12, f.k.TextMuted).style.shrink = 0;
      fw::Node& t = e.Status == CallFailed ? theme::ToneText(ui, 5, title) : theme::Muted(ui, title);
      oneLineOf(t, true);
      // Pending and Done get no mark; just a call in progress or a failed one has an icon after
      // its title.
      if (e.Status == InProgress) theme::Icon(ui, "circle.lefthalf.filled", 11, f.k.Tone(1).Mark);
      if (e.Status == CallFailed) theme::Icon(ui, "exclamationmark.triangle.fill", 11, f.k.Tone(5).Mark).key = "run-call-failed";
    });
  });
  box.label = title;
  box.tooltip = title;
}

// Draws the start of a pass as a label between two rules. Both rules grow alike, which keeps the
// label in the middle; a long label shrinks.
void pass(fw::Ui& ui, row& r) {
  const Entry& e = r.e;
  entryBox(ui, r, entryStyle(12, 8, 14), [&] {
    ui.Row({}, rowStyle(8), [&] {
      theme::Rule(ui).style.grow = 1;
      fw::Node& l = theme::Label(ui, oneLine(e.Text, 60));
      l.style.shrink = 1;
      l.style.min_width = 0;
      theme::Rule(ui).style.grow = 1;
    });
  });
}

void note(fw::Ui& ui, row& r) {
  fw::Style s = entryStyle(4, 4, 14);
  s.align_items = fw::Align::Center;
  // Made once per kept row, since a note can be very large and would otherwise be worked through
  // again in every frame that draws it.
  if (!r.shown) r.shown = words(r.e.Text);
  entryBox(ui, r, s, [&] { theme::Muted(ui, *r.shown); });
}

void endRow(fw::Ui& ui, frame& f) {
  const End& end = *f.d.End;
  fw::Style s;
  s.padding = fw::Edges(6, 14, 10, 14);
  s.Gap(8);
  ui.Column({}, s, [&] {
    const std::string why = oneLine(end.Why, 240);
    if (!why.empty()) {
      // A stopped run shows its reason muted; any other phase, Completed included, shows it as a
      // warning.
      const bool stopped = f.d.Phase == Stopped;
      fw::Style rs = rowStyle(6);
      if (!stopped) rs.align_items = fw::Align::Start;
      fw::Node& r = ui.Row("run-why", rs, [&] {
        if (stopped) {
          theme::Icon(ui, "stop.circle", 12, f.k.TextMuted).key = "run-why-icon";
          theme::Muted(ui, why);
        } else {
          fw::Node& i = theme::Icon(ui, "exclamationmark.triangle.fill", 12, f.k.Tone(5).Mark);
          i.key = "run-why-icon";
          i.label = "warning";
          // With the row aligned to its start, this keeps the icon beside the first line of a
          // reason that wraps.
          i.style.margin.top = 2;
          fw::Node& t = theme::ToneText(ui, 5, why);
          t.style.shrink = 1;
          t.style.min_width = 0;
        }
      });
      r.label = why;
    }
    const std::vector<Action> acts = actions(f.d);
    const std::string br = branch(end);
    const std::string folder = oneLine(end.Folder, 240);
    // Leaves the inner function before the card is made, so a reason alone, or a report with
    // nothing to show, draws no empty card.
    if (acts.empty() && end.Files <= 0 && br.empty() && folder.empty()) return;
    fw::Style cs;
    cs.Gap(5);
    cs.padding = fw::Edges(9, 12);
    fw::Node& card = ui.Column("run-end", cs, [&] {
      if (end.Files > 0) {
        ui.Row("run-changed", rowStyle(7), [&] {
          ui.Text({}, "Changed " + wording::Count(end.Files, "file"), theme::OneLineText(12, 600, f.k.Text));
          if (end.Added > 0) {
            fw::Node& a = theme::ToneText(ui, 3, "+" + wording::Number(end.Added));
            a.text_style.tabular = true;
            oneLineOf(a, false);
          }
          if (end.Removed > 0) {
            fw::Node& r = theme::ToneText(ui, 5, "−" + wording::Number(end.Removed));
            r.text_style.tabular = true;
            oneLineOf(r, false);
          }
        });
      }
      if (!br.empty()) {
        fw::Node& b = ui.Row("run-branch", rowStyle(6), [&] {
          theme::Icon(ui, "arrow.triangle.branch", 11, f.k.TextMuted);
          fw::TextStyle ts = theme::OneLineText(11, 400, f.k.TextBody);
          ts.family = fw::Family::Mono;
          fw::Style ss;
          ss.shrink = 1;
          ss.min_width = 0;
          ui.Text({}, br, ts, ss);
        });
        b.label = "Branch " + br;
        b.tooltip = br;
      }
      if (!folder.empty()) {
        // The room for the path: the pane's width less 14 + 14 of row padding and 12 + 12 of card
        // padding, so 428 in a pane of 480. max keeps it from going negative in a pane that is
        // very narrow or not yet measured. The tooltip keeps the path as it was before this cut.
        fw::Node& c = theme::Caption(ui, theme::CutHead(ui, folder, 11, std::max(0.f, f.s.width.Width() - 52)));
        c.key = "run-folder";
        oneLineOf(c, true);
        c.tooltip = folder;
      }
      if (!acts.empty()) {
        fw::Style ws = rowStyle(6);
        ws.wrap = true;
        ws.margin.top = 3;
        ui.Row({}, ws, [&] {
          for (const Action& a : acts) {
            fw::Node& p = theme::PillButton(ui, oneLine(a.Name, 60), 0, false);
            p.key = "run-end-" + a.ID;
            // acts is gone once the report is drawn, so the handler owns its copies. Calling an
            // empty std::function would throw, hence the check.
            p.on_click = [on = f.act.OnEnd, id = a.ID] {
              if (on) on(id);
            };
          }
        });
      }
    });
    theme::PageCard(ui, card);
  });
}

// Draws row i of the kept rows; i must be below the count that body gives the list. End and run
// are tested before the kind, because in those rows the entry is not one to draw by itself. An
// unknown kind is drawn as a note.
void drawRow(fw::Ui& ui, frame& f, int i) {
  row& r = f.s.rows[i];
  if (r.end) return endRow(ui, f);
  if (r.run) return worked(ui, f, r);
  switch (r.e.Kind) {
    case Sent: return sent(ui, f, r);
    case Said: return said(ui, f, r);
    case ToolCall: return call(ui, f, r.e);
    case PassStart: return pass(ui, r);
    default: return note(ui, r);
  }
}

// Draws the feed, or an empty box that grows the same way, so the reply box stays at the bottom
// when there are no rows.
void body(fw::Ui& ui, frame& f) {
  fw::Style s;
  s.grow = 1;
  s.shrink = 1;
  s.min_height = 0;
  if (f.s.rows.empty()) {
    ui.Box("run-empty", s);
    return;
  }
  ui.Column("run-body", s, [&] {
    fw::ListSpec listing;
    listing.count = static_cast<int>(f.s.rows.size());
    State* st = &f.s;
    // keys runs parallel to rows, with the same index for both, so the two must be rebuilt
    // together.
    listing.key = [st](int i) { return st->keys[i]; };
    listing.row = [&f](fw::Ui& ui, int i) { drawRow(ui, f, i); };
    listing.follow_end = true;
    fw::Style ls;
    ls.grow = 1;
    ls.padding = fw::Edges(6, 0);
    fw::VirtualList(ui, "run-list", f.s.list, listing, ls);
    // The button needs a list that is laid out, is away from its end and has unseen items. With 60
    // seen, scrolling up shows nothing as 60 < 60 is false; three more entries make 60 < 63 true.
    if (f.s.list.LaidOut() && !f.s.list.AtEnd() && f.s.seen < items(f.d)) {
      fw::Style ps = rowStyle(0);
      // Floats over the list, 8 above its bottom edge, so that the rows don't move when the button
      // comes or goes.
      ps.absolute = true;
      ps.left = 0;
      ps.right = 0;
      ps.bottom = 8;
      ps.justify = fw::Justify::Center;
      ui.Row({}, ps, [&] {
        fw::Style bs = rowStyle(0);
        bs.padding = fw::Edges(4, 11);
        bs.radius = 999;
        bs.background = f.k.Inverse;
        fw::Node& b = ui.Row("run-new", bs, [&] { ui.Text({}, "New ↓", theme::OneLineText(12, 500, f.k.OnInverse)); });
        b.role = fw::Role::Button;
        b.label = "New entries";
        b.focusable = true;
        b.cursor = fw::Cursor::Pointer;
        // Just scrolls. View raises seen once the list is at its end, and that removes the button.
        b.on_click = [st] { st->list.ScrollToEnd(); };
      });
    }
  });
}

// Draws the question and its buttons. d.Ask must be set, which View checks; a question without
// usable options shows its title alone.
void ask(fw::Ui& ui, frame& f) {
  const std::string title = oneLine(f.d.Ask->Title, 240);
  fw::Node& n = theme::Notice(ui, 5, [&] {
    ui.Row({}, rowStyle(6), [&] {
      theme::Icon(ui, "questionmark.circle.fill", 13, f.k.Tone(5).Mark).style.shrink = 0;
      fw::Node& t = ui.Text("run-ask-title", title, theme::OneLineText(12, 500, f.k.Text));
      t.style.shrink = 1;
      t.style.min_width = 0;
      t.tooltip = title;
    });
    const std::vector<Option> opts = options(f.d);
    if (opts.empty()) return;
    const int primary = primaryOption(opts);
    fw::Style ws = rowStyle(6);
    ws.wrap = true;
    ui.Row({}, ws, [&] {
      for (size_t i = 0; i < opts.size(); ++i) {
        // At most one button gets style 1, the one at the index primaryOption returned.
        fw::Node& p = theme::PillButton(ui, oneLine(opts[i].Name, 60), static_cast<int>(i) == primary ? 1 : 0, false);
        p.key = "run-ask-" + opts[i].ID;
        p.on_click = [on = f.act.OnAnswer, id = opts[i].ID] {
          if (on) on(id);
        };
      }
    });
  });
  n.key = "run-ask";
  n.style.shrink = 0;
  n.style.margin = fw::Edges(0, 10, 8, 10);
  n.style.border_width = 0.5f;
  n.style.border_color = f.k.Tone(5).Mark;
  n.label = "Needs input: " + title;
}

// The text input inside the prose area, whose focus Send gives back.
const fw::Node* inputOf(const fw::Node* n) {
  // Searches depth first, so the first input in tree order wins. The result is null for a null
  // node and for a subtree without an input; reply then goes without a focus handle.
  if (!n) return nullptr;
  if (n->text_input) return n;
  for (const fw::Node* c : n->children)
    if (const fw::Node* found = inputOf(c)) return found;
  return nullptr;
}

// Draws the reply field and Send. A NoReply reason disables both and becomes the placeholder. A
// reply leaves by Enter or by Send; both ways trim the text, park it in State's send and clear the
// field.
void reply(fw::Ui& ui, frame& f) {
  const std::string reason = oneLine(f.d.NoReply, 240);
  fw::Style s = rowStyle(6);
  s.align_items = fw::Align::End;
  s.shrink = 0;
  s.margin = fw::Edges(0, 10, 10, 10);
  s.padding = fw::Edges(3, 4, 3, 12);
  s.radius = 16;
  s.background = f.k.Card;
  s.border_width = 0.5f;
  s.border_color = f.k.Border;
  ui.Row("run-reply-box", s, [&] {
    prose::Options o;
    o.Size = 13;
    o.LineHeight = 1.5f;
    o.MinLines = 1;
    o.MaxLines = 5;
    o.Label = reason.empty() ? "Reply" : "Reply: " + reason;
    o.Placeholder = reason.empty() ? "Reply…" : reason;
    o.Disabled = !reason.empty();
    o.Spelling = f.d.Spelling;
    State* st = &f.s;
    o.OnKey = [st](const fw::KeyEvent& e, fw::TextEdit& edit) {
      // Takes plain Enter alone. Shift+Enter carries a modifier, so it is left to the text area
      // and makes a new line. Plain Enter returns true even for a blank text, so that it adds no
      // line either.
      if (!e.down || e.key != "Enter" || e.mods != 0) return false;
      const std::string text(text::TrimSpace(edit.text()));
      if (!text.empty()) {
        st->send = text;
        edit.Replace(0, edit.size(), "");
      }
      return true;
    };
    fw::Style as;
    as.grow = 1;
    as.shrink = 1;
    as.min_width = 0;
    fw::Node* area = nullptr;
    ui.Column({}, as, [&] {
      fw::Style pad;
      pad.padding = fw::Edges(5, 0);
      ui.Column({}, pad, [&] { area = &prose::Area(ui, "run-reply", &f.s.draft, o); });
    });
    // Taken after the area is drawn, since the area holds the draft's address and may have changed
    // it. A draft of nothing but spaces trims to empty and leaves Send disabled.
    const std::string trimmed(text::TrimSpace(f.s.draft));
    const bool enabled = reason.empty() && !trimmed.empty();
    fw::Node& send = theme::AccentDisc(ui, "arrow.up", "Send", enabled, 26);
    send.key = "run-send";
    const fw::Node* input = inputOf(area);
    const fw::FocusHandle handle = input ? ui.Handle(*input) : fw::FocusHandle{};
    if (enabled) {
      send.on_click = [st] {
        // Trimmed again instead of using the text from above, because the draft may have changed
        // since this handler was made.
        const std::string t(text::TrimSpace(st->draft));
        if (t.empty()) return;
        st->send = t;
        st->draft.clear();
      };
    } else {
      send.on_click = nullptr;
    }
    // Puts the focus back into the field after a click on Send, so the person can go on typing.
    if (ui.Events(send).clicked && handle) ui.Focus(handle);
  });
}

// Passes on the parked link and reply. Each is emptied before its callback runs, so it is reported
// once, even if the callback leads to another frame. With no callback set, it is dropped.
void tell(State& s, const Actions& act) {
  if (!s.link.empty()) {
    const std::string link = std::exchange(s.link, {});
    if (act.OnLink) act.OnLink(link);
  }
  if (!s.send.empty()) {
    const std::string send = std::exchange(s.send, {});
    if (act.OnReply) act.OnReply(send);
  }
}

}  // namespace

void View(fw::Ui& ui, State& s, const Data& d, const Actions& act) {
  frame f{For(ui), s, d, act};
  // Must come before any drawing, as the list reads its count, rows and keys from what this
  // builds.
  s.build(d);
  fw::MarkdownSettings fresh;
  // Made anew each frame from the current tokens, starting from default settings, so a change of
  // theme reaches the Markdown and nothing of the last frame's settings stays.
  s.md = theme::ProseMarkdown(f.k, fresh);
  // Whoever was at the end has seen the whole feed. The first frame counts as seen too, since the
  // list has no position yet. This has to run before body, which compares seen with the feed's
  // length.
  if (!s.started || s.list.AtEnd()) {
    s.seen = items(d);
    s.started = true;
  }
  fw::Style rs;
  rs.grow = 1;
  fw::Node& root = ui.Column("run", rs, [&] {
    header(ui, f);
    body(ui, f);
    if (d.Ask) ask(ui, f);
    reply(ui, f);
  });
  root.role = fw::Role::Group;
  root.label = "Agent run";
  // Needs the finished root, so the prompt folding and the folder cut above work with the width
  // known before this frame.
  s.width.Follow(ui, root);
  // Comes last, so that a link or reply callback cannot change the run's data while it is being
  // drawn.
  tell(s, act);
}

}  // namespace tandrel::ui::runpane
