// View with its page dispatch, the layout pieces all pages share and the
// found page.
#include <algorithm>
#include <string>
#include <utility>

#include "text/unicode.h"
#include "ui/fw/controls/scroll.h"
#include "ui/setup/parts.h"
#include "ui/theme/kit.h"
#include "ui/theme/one_line_text.h"
#include "ui/theme/painted.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/words.h"

namespace tandrel::ui::setup {

// Gives a node the role, label, focus and cursor of a button. The click handler is empty because
// callers read the click themselves through clicked() in the same frame.
fw::Node& pressable(fw::Node& n, std::string label) {
  n.role = fw::Role::Button;
  n.label = std::move(label);
  n.focusable = true;
  n.cursor = fw::Cursor::Pointer;
  n.on_click = [] {};
  return n;
}

// Wraps what build makes in a slot keyed key + "-slot" that does not shrink, and gives the inner
// node the key itself. Box runs its body before returning, so inner is set by the time it is used.
fw::Node& steady(fw::Ui& ui, const std::string& key, const std::function<fw::Node&()>& build) {
  fw::Style s;
  s.shrink = 0;
  fw::Node* inner = nullptr;
  ui.Box(key + "-slot", s, [&] { inner = &build(); });
  inner->key = key;
  return *inner;
}

// A disabled control reports no click here, whatever events reached its node.
bool clicked(fw::Ui& ui, const fw::Node& n) { return !n.disabled && ui.Events(n).clicked; }

// keysFor is set before the callback so that the brief page's main button takes the focus when
// that page is next drawn. Until the caller switches, the found page does not match and leaves the
// focus alone.
void backToBrief(frame& f) {
  f.s.keysFor = PageBrief;
  fire(f.act.OnBrief);
}

// Focuses n once. kAnyPage lets the first page that asks have it, and a page value reserves it for
// that page. Setting -1 afterwards stops later frames from pulling the focus back from wherever
// the user has moved it.
void takeKeys(fw::Ui& ui, frame& f, const fw::Node& n) {
  if (f.s.keysFor != State::kAnyPage && f.s.keysFor != f.d.Page) return;
  f.s.keysFor = -1;
  ui.Focus(ui.Handle(n));
}


void page(fw::Ui& ui, frame& f, const std::string& key, const Draw& body) {
  fw::Style s;
  s.grow = 1;
  s.basis = 0;
  s.min_height = 0;
  s.align_items = fw::Align::Center;
  s.padding = fw::Edges(28, 16);
  theme::ScrollFade(ui, key, nullptr, s, 18, 20, f.k.Pane, [&] {
    fw::Style c;
    // 580 wide, but at most the room inside the padding.
    const float room = f.s.width.Width() - 32;
    c.width = f.s.width.Width() > 0 ? std::clamp(room, 0.f, 580.f) : 580.f;
    c.Gap(18);
    ui.Column(key + "-column", c, body);
  });
}

void title(fw::Ui& ui, frame& f, std::string_view text, std::string_view line) {
  fw::Style s;
  s.Gap(4);
  ui.Column("setup-head", s, [&] {
    ui.Text("setup-title", text, theme::TextOf(24, 600, f.k.Text));
    if (!line.empty()) ui.Text("setup-line", line, theme::TextOf(13, 400, f.k.TextMuted));
  });
}

fw::Node& card(fw::Ui& ui, frame& /*f*/, const std::string& key, const Draw& body) {
  fw::Style s;
  s.clip = true;
  fw::Node& n = ui.Column(key, s, body);
  return theme::PageCard(ui, n);
}

fw::Node& link(fw::Ui& ui, frame& f, const std::string& key, std::string_view text) {
  fw::Style s;
  s.padding = fw::Edges(2, 0);
  s.shrink = 0;
  fw::Node& b = ui.Box(key, s, [&] {
    // Inside the body the parent is the link's own box, so hovering its padding colours the text
    // too.
    const fw::Interaction in = ui.Events(ui.Parent());
    fw::Node& t = ui.Text({}, text, theme::TextOf(12, 400, in.hovered ? f.k.AccentHover : f.k.Accent, true));
    t.a11y_hidden = true;
  });
  return pressable(b, std::string(text));
}

fw::Node& pill(fw::Ui& ui, const std::string& key, std::string_view label, int kind, bool disabled) {
  fw::Node& b = theme::PillButton(ui, label, kind, disabled);
  // The key is set after the button is built, replacing whatever PillButton gave it, so the page
  // can find it by its own name.
  b.key = key;
  return b;
}

// Draws two columns side by side, or one above the other in a narrow pane. Side by side, each body
// scrolls alone under a head that stays put; stacked, heads and bodies scroll together.
void columns(fw::Ui& ui, frame& f, const std::string& key, const column& first, const column& second) {
  const float w = f.s.width.Width();
  // A width of 0 means nothing has been measured yet and counts as wide. So 759 stacks, while 760
  // and the very first frame go side by side.
  if (w > 0 && w < 760) {
    fw::Style s;
    s.grow = 1;
    s.basis = 0;
    s.min_height = 0;
    s.padding = fw::Edges(6, 16, 16, 16);
    s.Gap(22);
    theme::ScrollFade(ui, key + "-stack", nullptr, s, 18, 20, f.k.Pane, [&] {
      for (const column* c : {&first, &second}) {
        fw::Style cs;
        cs.Gap(c->gap);
        ui.Column(c->key, cs, [&] {
          if (c->head) c->head();
          if (c->body) c->body();
        });
      }
    });
    return;
  }
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.grow = 1;
  s.basis = 0;
  s.min_height = 0;
  s.padding = fw::Edges(6, 16, 0, 16);
  s.Gap(24);
  s.align_items = fw::Align::Stretch;
  ui.Row(key + "-columns", s, [&] {
    for (const column* c : {&first, &second}) {
      fw::Style cs;
      // Growing from a basis of 0 with no minimum width gives both columns equal halves; otherwise
      // long content would widen its own side.
      cs.grow = 1;
      cs.basis = 0;
      cs.min_width = 0;
      cs.min_height = 0;
      cs.Gap(8);
      ui.Column(c->key, cs, [&] {
        if (c->head) c->head();
        fw::Style ss;
        ss.grow = 1;
        ss.basis = 0;
        // Without a minimum height of 0 the scroll area could not become shorter than its content,
        // and would have nothing to scroll.
        ss.min_height = 0;
        ss.Gap(c->gap);
        ss.padding.bottom = 16;
        theme::ScrollFade(ui, c->key + "-scroll", nullptr, ss, 16, 20, f.k.Pane, [&] {
          if (c->body) c->body();
        });
      });
    }
  });
}

void head(fw::Ui& ui, frame& f, const std::string& key, std::string_view title_text, std::string_view line,
          const Draw& trailing) {
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.Gap(8);
  s.align_items = fw::Align::Center;
  s.shrink = 0;
  s.min_height = 24;
  ui.Row(key + "-headline", s, [&] {
    fw::Style ts;
    ts.shrink = 0;
    ui.Text(key + "-head", title_text, theme::TextOf(14, 600, f.k.Text, true), ts);
    if (!line.empty()) {
      fw::Node& l = theme::Muted(ui, line);
      l.key = key + "-line";
      l.text_style.max_lines = 1;
      l.text_style.wrap = false;
      l.style.grow = 1;
      l.style.shrink = 1;
      l.style.min_width = 0;
    } else if (trailing) {
      fw::Style sp;
      // With no line to fill the middle, an empty growing box pushes the trailing controls to the
      // right edge. When there is a line, its own growth does that.
      sp.grow = 1;
      ui.Box({}, sp);
    }
    if (trailing) trailing();
  });
}

namespace {

// The text cut in its middle with "…" until it fits width at the size.
std::string middleCut(std::string_view text, float size, float width) {
  if (width <= 0 || theme::TextWidth(text, size) <= width) return std::string(text);
  // Code point boundaries, so a cut never splits a character.
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  size_t keep = starts.size();
  while (keep > 1) {
    // Integer division takes off at least one character each round, so the loop ends. A path of 47
    // characters tries 42, as 21 and 21, then 37, as 19 and 18; an odd count favours the head.
    keep = keep * 9 / 10;
    const size_t head_n = (keep + 1) / 2, tail_n = keep / 2;
    // With one character kept there is no tail: starts[size] is past the end.
    const std::string cut = std::string(text.substr(0, starts[head_n])) + "…" +
                            std::string(tail_n == 0 ? "" : text.substr(starts[starts.size() - tail_n]));
    // With one character kept the cut is returned even if it is still too wide, since nothing
    // shorter with text in it remains.
    if (theme::TextWidth(cut, size) <= width || keep <= 1) return cut;
  }
  // Reached only when the text has at most one character to begin with, because the loop returns
  // in every other case.
  return "…";
}

// Draws one fact as label, value and optional source. A path stays on a single line and is cut to
// fit; other values may wrap.
void factRow(fw::Ui& ui, frame& f, const Fact& fact) {
  theme::LabelledParts parts = theme::LabelledRow(
      ui, fact.Name, fw::Align::Start,
      [&] {
        fw::Style vs;
        vs.grow = 1;
        vs.shrink = 1;
        vs.min_width = 0;
        const std::string value = fact.Value;
        fw::TextStyle ts = fact.Warn ? theme::TextOf(12, 500, f.k.Tone(4).Text) : theme::TextOf(12, 400, f.k.Text);
        std::string drawn = value;
        if (fact.Path) {
          ts.max_lines = 1;
          ts.wrap = false;
          // The card's width less its padding, label, gap and source.
          float room = (f.s.width.Width() > 0 ? std::min(580.f, f.s.width.Width() - 32) : 580.f) - 24 - 92 - 12;
          // Without a source, a card of 580 leaves 580 - 24 - 92 - 12 = 452 for the path. A source
          // takes its own width and one more gap of 12 from that.
          if (!fact.From.empty()) room -= theme::TextWidth(fact.From, 11) + 12;
          drawn = middleCut(value, 12, room);
        }
        fw::Node& v = ui.Text("setup-fact-" + fact.Name + "-value", drawn, ts, vs);
        // The drawn path may be cut, so the tooltip carries the whole one.
        if (fact.Path) v.tooltip = value;
        if (!fact.From.empty()) {
          fw::TextStyle fs = theme::TextOf(11, 400, f.k.TextFaint, true);
          fs.family = fw::Family::Mono;
          fw::Style ss;
          ss.shrink = 0;
          ui.Text({}, fact.From, fs, ss);
        }
      },
      92, 12);
  parts.row->key = "setup-fact-" + fact.Name;
  parts.row->style.padding = fw::Edges(7, 12);
}

void agentRow(fw::Ui& ui, frame& f) {
  // Until the agents are known the row is left out, so that an empty list is not mistaken for
  // having none.
  if (!f.d.AgentsKnown) return;
  theme::Rule(ui);
  const bool none = f.d.Agents.empty();
  std::vector<std::string> names;
  for (const auto& a : f.d.Agents) names.push_back(a);
  theme::LabelledParts parts = theme::LabelledRow(
      ui, "Agent", fw::Align::Center,
      [&] {
        fw::Style vs;
        vs.grow = 1;
        vs.shrink = 1;
        vs.min_width = 0;
        fw::Node& words = ui.Text("setup-fact-Agent-value", agentWords(names, f.d.LeftOut),
                                  none ? theme::TextOf(12, 500, f.k.Tone(4).Text) : theme::TextOf(12, 400, f.k.Text), vs);
        // Why each was left out, as the settings' Agents page tells it.
        if (f.d.LeftOut > 0) words.tooltip = f.d.LeftOutHelp;
        // The order of the && matters: the button is built only when there are no agents, and
        // clicked() then reads it.
        if (none && clicked(ui, pill(ui, "setup-add-agent", "Add Agent…", 0))) fire(f.act.OnAddAgent);
      },
      92, 12);
  parts.row->key = "setup-fact-Agent";
  parts.row->style.padding = fw::Edges(4, 12);
  parts.row->style.min_height = 30;
}

}  // namespace

void found(fw::Ui& ui, frame& f) {
  title(ui, f, "Set up " + f.d.Name, "");
  card(ui, f, "setup-facts", [&] {
    for (size_t i = 0; i < f.d.Facts.size(); ++i) {
      if (i > 0) theme::Rule(ui);
      factRow(ui, f, f.d.Facts[i]);
    }
    agentRow(ui, f);
  });
  elsewhere(ui, f);
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.Gap(10);
  s.align_items = fw::Align::Center;
  s.wrap = true;
  ui.Row("setup-found-actions", s, [&] {
    fw::Node& brief = pill(ui, "setup-write-brief", "Prepare Brief", 1);
    takeKeys(ui, f, brief);
    if (clicked(ui, brief)) backToBrief(f);
    // As with the agent button, the link is drawn only when its condition holds, because building
    // it is part of the test.
    if (f.d.Guide && clicked(ui, link(ui, f, "setup-guide", "Read “Capturing a project”"))) fire(f.act.OnGuide);
    fw::Node& skip = link(ui, f, "setup-skip", "Skip for Now");
    skip.tooltip = "Reopen anytime from the Capture menu.";
    if (clicked(ui, skip)) fire(f.act.OnSkip);
  });
}

// Draws one frame. State belongs to the caller and lasts between frames; a change of root throws
// it away, so text, focus and open editors of one project never carry over to another.
void View(fw::Ui& ui, State& s, const Data& d, const Actions& act) {
  if (!s.started || s.root != d.Root) {
    s = State{};
    s.started = true;
    s.root = d.Root;
    // The typed text starts from the saved form and is not refreshed here while the root stays the
    // same. The order must match kNoteFields.
    s.text = {d.Form.Services, d.Form.SignIn, d.Form.Hard, d.Form.Journeys};
  }
  // Only the found and brief pages give their main button the keys.
  if (s.keysFor == State::kAnyPage && (d.Page == PageWorking || d.Page == PageFailed || d.Page == PageReady))
    s.keysFor = -1;
  // The frame refers to the caller's state, so what the page pieces change through it lasts into
  // the next frame.
  frame f{theme::For(ui), s, d, act};
  fw::Style st;
  st.grow = 1;
  st.basis = 0;
  st.min_width = 0;
  st.min_height = 0;
  fw::Node& root = ui.Column("setup", st, [&] {
    switch (d.Page) {
      // The brief page does its own layout; the others share the centred scrolling column of
      // page(). An unknown page value falls to the found page.
      case PageBrief: brief(ui, f); break;
      case PageWorking: page(ui, f, "setup-working", [&] { working(ui, f); }); break;
      case PageFailed: page(ui, f, "setup-failed", [&] { failed(ui, f); }); break;
      case PageReady: page(ui, f, "setup-ready", [&] { ready(ui, f); }); break;
      default: page(ui, f, "setup-found", [&] { found(ui, f); }); break;
    }
  });
  root.role = fw::Role::Group;
  root.label = "Set up capture";
  // The width is followed after the body is built, so the pieces above work with an earlier
  // measurement, and with 0 in the first frame.
  s.width.Follow(ui, root);
}

}  // namespace tandrel::ui::setup
