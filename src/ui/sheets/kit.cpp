// The sheet kit's builders and its two text functions.
#include "ui/sheets/kit.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/unicode.h"
#include "text/utf8.h"
#include "ui/fw/controls/scroll.h"
#include "ui/fw/controls/selectable.h"
#include "ui/fw/controls/text_input.h"
#include "ui/fw/painter.h"
#include "ui/fw/overlay/popover.h"
#include "ui/fw/text.h"
#include "ui/theme/kit.h"
#include "ui/theme/one_line_text.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"
#include "paths/paths.h"

namespace tandrel::ui::sheets {
namespace {

using theme::Color;

// An empty string becomes a default Key, not a key made of no characters, so builders can pass ""
// for nodes that need no name.
fw::Key keyOf(std::string_view k) { return k.empty() ? fw::Key() : fw::Key(k); }
std::string join(std::string_view a, std::string_view b) { return std::string(a) + std::string(b); }

fw::Style rowStyle(float gap) {
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.Gap(gap);
  s.align_items = fw::Align::Center;
  return s;
}

// Cuts a one-line monospace value in the middle to fit width.
std::string middleCut(std::string_view value, float width, float size) {
  fw::TextStyle ts = theme::OneLineText(size, 0, Color());
  ts.family = fw::Family::Mono;
  // In a monospace face one glyph's advance stands for all, so the value's width is its rune count
  // times this.
  const float cw = fw::TextSystem::ForThread().Layout("M", ts, 0)->Metrics().size.w;
  const std::size_t n = text::RuneCount(value);
  if (cw <= 0 || width <= 0 || n * cw <= width) return std::string(value);
  // One cell is given up for the ellipsis. With cells 7 wide and a width of 70, a 20-rune value
  // keeps 9: five in front and four behind, ten cells with the ellipsis. An odd count favours the
  // front, and the floor of 0 keeps a very narrow width from going negative before the cast.
  const std::size_t keep = static_cast<std::size_t>(std::max(0.0f, width / cw - 1));
  const std::size_t front = (keep + 1) / 2, back = keep / 2;
  // Turns a count of runes into a byte offset, so neither cut lands inside a multi-byte character.
  // Advancing by at least one byte keeps the loop moving whatever size the decoder reports.
  auto at = [&](std::size_t runes) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < runes && pos < value.size(); ++i) pos += std::max<std::size_t>(1, text::DecodeRune(value.substr(pos)).size);
    return pos;
  };
  return std::string(value.substr(0, at(front))) + "…" + std::string(value.substr(at(n - back)));
}

}  // namespace

// Row builders call this before adding their node. It draws a rule above each row but the first,
// so the same card must be passed to every row of a card, or the count and the rules go wrong.
void card::next(fw::Ui& ui, float inset) {
  if (rows > 0) {
    fw::Node& r = theme::Rule(ui);
    r.style.margin.left = inset;
    r.style.margin.right = padX;
  }
  ++rows;
}

// Centres the sheet, but starts it no lower than H - 700 and no higher than 24. For H 900 and h
// 400 the centre would be 250, and the result is 200. For H 1000 and h 800 it is the centred 100.
float openingAt(float H, float h) { return std::max(24.0f, std::min((H - h) / 2, H - 700)); }
// Leaves 24 below the sheet: H 900 opened at 200 gives 676. The floor of 200 takes over in a very
// short window.
float sheetMaxHeight(float H, float at) { return std::max(H - at - 24, 200.0f); }

// --- The frame --------------------------------------------------------------

void panel(fw::Ui& ui, fw::Key key, bool* open, const Body& body, const Body& foot, float width) {
  if (!open || !*open) return;
  fw::ModalOptions o;
  o.open = open;
  fw::Style scrim;
  scrim.background = Color::Rgb(0x000000, 115.0f / 255);
  scrim.align_items = fw::Align::Center;
  scrim.justify = fw::Justify::Start;
  o.scrim = scrim;
  fw::Style ps;
  ps.width = width;
  ps.clip = true;
  ps.shrink = 0;
  o.panel = ps;
  fw::Modal(ui, std::move(key), o, [&] {
    fw::Node& dialog = ui.Parent();
    theme::FloatingSurface(ui, dialog);
    const float H = ui.WindowSize().h;
    // Kept with the dialog node between builds, so the opening position is worked out once. Later
    // changes in content height then don't make the sheet jump.
    sheetTop& top = ui.Value<sheetTop>(dialog, "top");
    if (!top.set) {
      const auto b = ui.Bounds(dialog);
      // The dialog has no measured height until it has been laid out. Until then it is built fully
      // transparent and another build is requested at once, so it isn't seen in the wrong place.
      if (!b || b->h <= 0) {
        dialog.style.opacity = 0;
        ui.RebuildAfter(0);
      } else {
        top.at = openingAt(H, b->h);
        top.set = true;
      }
    }
    // Set on each build, since the style is filled in anew while top persists. The height limit
    // follows the current window, so a resize changes it even though the position stays.
    dialog.style.margin.top = top.at;
    dialog.style.max_height = sheetMaxHeight(H, top.at);
    fw::Style ss;
    ss.grow = 1;
    ss.shrink = 1;
    // Lets the scrolling part become smaller than its content. Together with the footer's shrink
    // of 0, this makes a tall body scroll while the footer keeps its full height.
    ss.min_height = 0;
    ss.padding = fw::Edges(16, 16, 12, 16);
    ss.Gap(16);
    fw::ScrollView(ui, "sheet-scroll", nullptr, ss, [&] {
      if (body) body();
    });
    fw::Style fs = rowStyle(8);
    fs.padding = fw::Edges(10, 16);
    fs.justify = fw::Justify::End;
    fs.shrink = 0;
    fw::Node& footer = ui.Row("sheet-footer", fs, [&] {
      if (foot) foot();
    });
    theme::PaneFoot(ui, footer);
  });
}

void head(fw::Ui& ui, std::string_view title, std::string_view subtitle) {
  fw::Style s;
  s.Gap(3);
  ui.Column("sheet-head", s, [&] {
    theme::SheetTitle(ui, title).key = "sheet-title";
    if (subtitle.empty()) return;
    fw::TextStyle ts = theme::TextOf(13, 400, theme::For(ui).TextMuted);
    ts.max_lines = 2;
    ui.Text("sheet-subtitle", subtitle, ts);
  });
}

// --- Groups and cards ------------------------------------------------------

fw::Node& groupHeading(fw::Ui& ui, std::string_view text) {
  return ui.Text({}, text, theme::OneLineText(12, 500, theme::For(ui).TextMuted), shrinks());
}

void cardBox(fw::Ui& ui, std::string_view key, const CardBody& body) {
  ui.Column(keyOf(key), {}, [&] {
    // A new card for each build restarts the row count, so the first row again gets no rule. The
    // row builders take their spacing from the card, which lets the same builders serve this card
    // and the roomier one in pageCard.
    card c{0, 0, 6, 36};
    if (body) body(c);
  });
}

void group(fw::Ui& ui, std::string_view key, std::string_view heading, const CardBody& body) {
  fw::Style s;
  s.Gap(4);
  ui.Column(keyOf(key), s, [&] {
    if (!heading.empty()) groupHeading(ui, heading);
    cardBox(ui, join(key, "-card"), body);
  });
}

fw::Node& pageHeading(fw::Ui& ui, std::string_view text) {
  return ui.Text({}, text, theme::OneLineText(15, 500, theme::For(ui).Text));
}

void pageCard(fw::Ui& ui, std::string_view key, const CardBody& body) {
  fw::Node& n = ui.Column(keyOf(key), {}, [&] {
    card c{0, 16, 12, 64};
    if (body) body(c);
  });
  theme::PageCard(ui, n);
  // Keeps what the rows draw within the card's box.
  n.style.clip = true;
}

void pageGroup(fw::Ui& ui, std::string_view key, std::string_view heading, const CardBody& body) {
  fw::Style s;
  s.Gap(8);
  ui.Column(keyOf(key), s, [&] {
    if (!heading.empty()) pageHeading(ui, heading);
    pageCard(ui, join(key, "-card"), body);
  });
}

// Like group, but with a note beside the heading. Both texts may shrink, so a long note is
// shortened instead of widening the group. The help appears only as the note's tooltip.
void groupNoted(fw::Ui& ui, std::string_view key, std::string_view heading, std::string_view note_key,
                std::string_view note, std::string_view note_help, const CardBody& body) {
  fw::Style s;
  s.Gap(4);
  ui.Column(keyOf(key), s, [&] {
    fw::Style hs = rowStyle(8);
    hs.shrink = 1;
    hs.min_width = 0;
    ui.Row({}, hs, [&] {
      groupHeading(ui, heading);
      fw::Node& n = ui.Text(keyOf(note_key), note, theme::OneLineText(12, 500, theme::For(ui).Tone(4).Text), shrinks());
      if (!note_help.empty()) n.tooltip = std::string(note_help);
    });
    cardBox(ui, join(key, "-card"), body);
  });
}

std::vector<std::string> errorLines(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    // With no newline left, find returns npos and min turns it into the end of the text. For
    // "a\n\n b" the pieces are "a", an empty one that is dropped, and "b" once trimmed, giving "A"
    // and "B".
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text::TrimSpace(text.substr(0, end));
    // Its first letter upper-cased, as the first error's is.
    if (!line.empty()) out.push_back(theme::Capitalized(line));
    // Steps past the newline too. The clamp matters for a last line without one, where end + 1
    // would be past the end.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return out;
}

void errorGroup(fw::Ui& ui, std::string_view key, std::string_view text) {
  if (text.empty()) return;
  // Each error of several on a row of its own, never run together.
  group(ui, join(key, "-group"), "", [&](card& c) {
    const std::vector<std::string> lines = errorLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
      // The first error keeps the plain key and later ones get "-2", "-3" and so on, so a single
      // error is found under the key the caller gave.
      fw::Node& r = stateRow(ui, c, i ? join(key, "-" + std::to_string(i + 1)) : std::string(key), 3, lines[i], "");
      // stateRow shows two lines of text at most, so the tooltip carries the whole error.
      r.tooltip = lines[i];
    }
  });
}

void codeSection(fw::Ui& ui, std::string_view key, std::string_view heading, std::string_view code_key,
                 std::string_view code) {
  fw::Style s;
  s.Gap(4);
  ui.Column(keyOf(key), s, [&] {
    groupHeading(ui, heading);
    theme::CodeBlock(ui, keyOf(code_key), code);
  });
}

// --- Rows ------------------------------------------------------------------

fw::Node& row(fw::Ui& ui, card& c, std::string_view key, std::string_view icon, int tone, const Body& body,
              const Body& trailing) {
  // With an icon the rule starts 30 further in, past the icon's column: at a padX of 16 that is
  // 46. This has to run before the row is added, since the rule belongs above it.
  c.next(ui, icon.empty() ? c.padX : c.padX + 30);
  fw::Style s = rowStyle(10);
  s.padding = fw::Edges(c.padY, c.padX);
  s.min_height = c.least;
  return ui.Row(keyOf(key), s, [&] {
    if (!icon.empty()) theme::IconTile(ui, icon, tone);
    // The body takes the spare width and gives way first. The trailing part has a shrink of 0, so
    // buttons there keep their size in a narrow sheet.
    fw::Style bs = shrinks(1);
    bs.Gap(2);
    ui.Column({}, bs, [&] {
      if (body) body();
    });
    if (trailing) {
      fw::Style ts = rowStyle(6);
      ts.shrink = 0;
      ui.Row({}, ts, trailing);
    }
  });
}

// Returns the label's node, not the row's, so callers can adjust the label. It is set inside the
// Column body, which has run by the time Column returns.
fw::Node& formRow(fw::Ui& ui, card& c, std::string_view key, std::string_view label, const Body& body) {
  c.next(ui, c.padX);
  fw::Node* label_node = nullptr;
  fw::Style s;
  s.padding = fw::Edges(c.padY, c.padX);
  ui.Column(keyOf(key), s, [&] {
    theme::LabelledParts parts = theme::LabelledRow(
        ui, label, fw::Align::Baseline,
        [&] {
          fw::Style cs = shrinks(1);
          cs.Gap(2);
          ui.Column({}, cs, [&] {
            if (body) body();
          });
        },
        104, 12);
    label_node = parts.label;
    if (label_node) label_node->text_style.size = 12;
  });
  return *label_node;
}

void noteRow(fw::Ui& ui, card& c, std::string_view key, const Body& body) {
  c.next(ui, c.padX);
  fw::Style s;
  s.padding = fw::Edges(c.padY, c.padX);
  s.Gap(4);
  ui.Column(keyOf(key), s, [&] {
    if (body) body();
  });
}

void field(fw::Ui& ui, card& c, std::string_view label, std::string_view value, bool mono) {
  formRow(ui, c, "", label, [&] {
    fw::TextStyle ts = theme::TextOf(12, 400, theme::For(ui).Text);
    if (mono) ts.family = fw::Family::Mono;
    fw::Selectable(ui, ui.Text({}, value, ts, shrinks(1)));
  });
}

// The key names the value's text, and with "-copy" its button. The surrounding row is left
// unnamed.
void pathField(fw::Ui& ui, card& c, std::string_view key, std::string_view label, std::string_view value,
               const CopyFn& copy) {
  formRow(ui, c, "", label, [&] { pathValue(ui, key, value, copy); });
}

// Returns the input's own node, keyed with "-field", so a caller can reach the control and not
// just its row. The row around it is keyed with "-row".
fw::Node& textRow(fw::Ui& ui, card& c, std::string_view key, std::string_view label, std::string* text,
                  std::function<void()> on_submit, std::string_view placeholder, bool focus) {
  fw::Node* input = nullptr;
  formRow(ui, c, join(key, "-row"), label, [&] {
    fw::TextInputOptions o;
    o.label = std::string(label);
    o.placeholder = std::string(placeholder);
    o.auto_focus = focus;
    o.text_style.size = 13;
    o.text_style.color = theme::For(ui).Text;
    o.on_submit = std::move(on_submit);
    input = &fw::TextInput(ui, join(key, "-field"), text, o).node();
  });
  return *input;
}

// Kind 1 is information, 2 and 3 are the two warning levels, and any other value gets the check
// mark. Only 2 and 3 colour and embolden the text. The text has the plain key and the returned row
// has "-row", so a tooltip set on the result covers the whole row.
fw::Node& stateRow(fw::Ui& ui, card& c, std::string_view key, int kind, std::string_view text,
                   std::string_view help, const Body& trailing) {
  const theme::Tokens& t = theme::For(ui);
  std::string_view icon = "checkmark";
  int tone = 3, weight = 400;
  Color ink = t.TextBody;
  if (kind == 1) {
    icon = "info", tone = 1;
  } else if (kind == 2 || kind == 3) {
    // The commas run left to right, so tone already has its new value when ink looks it up.
    icon = "exclamationmark", tone = kind == 2 ? 4 : 5, weight = 600, ink = t.Tone(tone).Text;
  }
  return row(ui, c, join(key, "-row"), icon, tone, [&] {
    fw::Style bs = rowStyle(4);
    bs.min_width = 0;
    ui.Row({}, bs, [&] {
      fw::TextStyle ts = theme::TextOf(13, weight, ink);
      ts.max_lines = 2;
      fw::Node& n = ui.Text(keyOf(key), text, ts, shrinks());
      if (!help.empty()) {
        n.tooltip = std::string(help);
        theme::InfoGlyph(ui);
      }
    });
  }, trailing);
}

// --- Free-standing lines ---------------------------------------------------

fw::Node& statusLine(fw::Ui& ui, std::string_view key, int kind, std::string_view text, std::string_view help,
                     const Body& trailing) {
  const theme::Tokens& t = theme::For(ui);
  std::string_view symbol = kind == 1 ? "info.circle" : "checkmark.circle";
  Color mark = t.TextMuted, ink = t.TextMuted;
  int weight = 400;
  if (kind == 2 || kind == 3) {
    const int tone = kind == 2 ? 4 : 5;
    symbol = "exclamationmark.triangle.fill", mark = t.Tone(tone).Mark, ink = t.Tone(tone).Text, weight = 500;
  }
  fw::Style s = rowStyle(6);
  s.min_height = 18;
  s.min_width = 0;
  // Growing to the full width gives the empty box below some room to fill, which pushes the
  // trailing part to the far edge.
  if (trailing) s.grow = 1;
  return ui.Row(join(key, "-line"), s, [&] {
    theme::Icon(ui, symbol, 12, mark);
    fw::Node& n = ui.Text(keyOf(key), text, theme::OneLineText(12, weight, ink), shrinks());
    if (!help.empty()) {
      n.tooltip = std::string(help);
      // Kind 1 already starts with an info mark, so a second one is left out.
      if (kind != 1) theme::InfoGlyph(ui);
    }
    if (trailing) {
      fw::Style sp;
      sp.grow = 1;
      ui.Box({}, sp);
      trailing();
    }
  });
}

void pathValue(fw::Ui& ui, std::string_view key, std::string_view value, const CopyFn& copy) {
  bool hidden = false;
  // A value with a hidden character in it is shown whole and may wrap. Cutting its middle could
  // take the marked spot out of view.
  for (std::size_t i = 0; i < value.size() && !hidden; ++i) hidden = theme::HiddenAt(value, i);
  fw::Style s = rowStyle(6);
  s.min_width = 0;
  ui.Row({}, s, [&] {
    fw::TextStyle ts = theme::TextOf(12, 400, theme::For(ui).Text);
    ts.family = fw::Family::Mono;
    if (hidden) {
      fw::Selectable(ui, ui.Text(keyOf(key), value, ts, shrinks(1)));
    } else {
      // A command written a word per line keeps its lines; a path is one line.
      ts.max_lines = value.find('\n') == std::string_view::npos ? 1 : 0;
      ts.wrap = false;
      fw::Node& n = ui.Text(keyOf(key), value, ts, shrinks(1));
      // The width comes from an earlier layout, so the first build has none and shows the value
      // uncut. The 12 must match the size in ts, or the cells would be measured for a different
      // font size.
      if (const auto b = ui.Bounds(n)) n.text = middleCut(value, b->w, 12);
      n.tooltip = std::string(value);
      fw::Selectable(ui, n);
    }
    if (copy) {
      fw::Node& b = theme::IconButton(ui, "doc.on.doc", "Copy", false);
      b.key = join(key, "-copy");
      b.tooltip = "Copy full value";
      // The handler runs after this call has returned, so it owns copies of the function and the
      // string. It copies the full value even when the text on screen has been cut.
      b.on_click = [copy, v = std::string(value)] { copy(v); };
    }
  });
}

void codeIn(fw::Ui& ui, std::string_view key, std::string_view code) {
  const theme::Tokens& t = theme::For(ui);
  fw::Style s;
  s.padding = fw::Edges(6, 10);
  s.radius = 5;
  s.background = t.Code.Background;
  s.border_width = 0.5f;
  s.border_color = t.Hairline;
  ui.Box({}, s, [&] {
    fw::TextStyle ts = theme::TextOf(12, 400, t.Text);
    ts.family = fw::Family::Mono;
    fw::Selectable(ui, ui.Text(keyOf(key), code, ts, shrinks(1)));
  });
}

void disclosed(fw::Ui& ui, std::string_view key, std::string_view label, bool& open, const Body& body) {
  theme::Disclosure(ui, std::string(key), label, open);
  // The disclosure line is built in both states; only the panel depends on open.
  if (!open) return;
  fw::Style s;
  s.Gap(16);
  s.padding.top = 4;
  ui.Column(join(key, "-panel"), s, [&] {
    if (body) body();
  });
}

// --- Pills, choice menus, text ---------------------------------------------

fw::Style shrinks(float grow) {
  fw::Style s;
  s.grow = grow;
  s.shrink = 1;
  // In a flex row an item normally won't go below its content's width. Zero lifts that limit, so
  // long text is shortened instead of pushing its neighbours out.
  s.min_width = 0;
  return s;
}

// The parameter hides the function of the same name in here. When it is false the node holds its
// full width and its min_width is left as the caller set it.
fw::Node& oneLine(fw::Node& n, bool shrinks) {
  n.text_style.max_lines = 1;
  n.text_style.wrap = false;
  n.style.shrink = shrinks ? 1 : 0;
  if (shrinks) n.style.min_width = 0;
  return n;
}

fw::Node& progressBar(fw::Ui& ui, fw::Key key, const fw::Style& style, double frac, std::string_view label) {
  const theme::Tokens& t = theme::For(ui);
  const fw::Color track = t.Track, fill = t.Accent;
  // Painting happens after the build, so the colours and the fraction are captured by value.
  fw::Node& bar = ui.Custom(std::move(key), style, [frac, track, fill](fw::Painter& pt, const fw::Rect& r) {
    fw::Path whole, part;
    whole.AddRoundedRect(r, r.h / 2);
    pt.FillPath(whole, track);
    if (frac <= 0) return;
    // The fill is never narrower than it is tall, so its rounded ends keep their shape. On a bar
    // 200 by 6, a fraction of 0.01 would be 2 wide and is drawn 6 wide. Zero draws only the track.
    part.AddRoundedRect({r.x, r.y, std::max(r.h, r.w * static_cast<float>(frac)), r.h}, r.h / 2);
    pt.FillPath(part, fill);
  });
  bar.label = std::string(label);
  // The cast drops the decimals, so 0.999 reads "99%" and "100%" appears only once the fraction
  // reaches 1.
  bar.value = std::to_string(static_cast<int>(frac * 100)) + "%";
  return bar;
}

fw::Node& headError(fw::Ui& ui, std::string_view key, std::string_view text) {
  fw::Node& e = oneLine(theme::ToneText(ui, 4, text), true);
  e.text_style.weight = 500;
  e.tooltip = std::string(text);
  e.key = std::string(key);
  return e;
}

fw::Style centredRow(float gap) {
  fw::Style s = rowStyle(gap);
  s.min_width = 0;
  return s;
}

fw::Node& rowPill(fw::Ui& ui, std::string_view key, std::string_view label) {
  fw::Node& n = theme::PillButton(ui, label, 0, false);
  n.key = std::string(key);
  return n;
}

// A null copied_at is allowed; the pill then still takes clicks but never changes its caption.
// Otherwise the caller's mark holds the time of the last click, and a build within kCopiedMs of it
// shows "Copied".
fw::Node& copyPill(fw::Ui& ui, std::string_view key, std::string_view label, int kind, CopiedAt* copied_at) {
  const double now = ui.FrameTime();
  bool copied = false;
  if (copied_at && *copied_at) {
    const double left = **copied_at + kCopiedMs - now;
    copied = left > 0;
    // Without this request nothing might build again when the time runs out, and "Copied" would
    // stay up.
    if (copied) ui.RebuildAfter(left);
  }
  fw::Node& n = theme::PillButton(ui, copied ? "Copied" : label, kind, false);
  n.key = std::string(key);
  // The node's label stays the same while the visible caption changes, so it can still be found or
  // announced by its usual name.
  n.label = std::string(label);
  // Noted by the build that sees the click (the caller's mark may not
  // outlive the frame that built the pill).
  n.on_click = [] {};
  if (ui.Events(n).clicked) {
    if (copied_at) *copied_at = now;
    ui.RebuildAfter(kCopiedMs);
  }
  return n;
}

// The caller owns open, and items is built inside a scroll view. The zero min_height there lets a
// long list become shorter than its content and scroll.
void popUpList(fw::Ui& ui, fw::Node& select, fw::Key key, bool* open, float list_width, const Body& items,
               std::function<bool(const fw::KeyEvent&)> keys) {
  fw::PopoverOptions po;
  po.open = open;
  po.on_key = std::move(keys);
  po.anchor = ui.Handle(select);
  po.offset = {0, 0};
  fw::Popover(ui, std::move(key), po, [&] {
    fw::Style ls;
    ls.width = list_width;
    fw::Node& list = ui.Column({}, ls, [&] {
      fw::Style sv;
      sv.shrink = 1;
      sv.min_height = 0;
      fw::ScrollView(ui, {}, nullptr, sv, items);
    });
    theme::PopUpSurface(ui, list);
  });
}

fw::Node& choiceMenu(fw::Ui& ui, std::string_view key, std::string_view label, const std::vector<theme::Term>& terms,
                     int* index, float list_width, float label_width) {
  // An index outside the terms, such as -1, means no choice: the button shows an empty name.
  const std::string chosen = *index >= 0 && *index < static_cast<int>(terms.size()) ? terms[*index].Label : "";
  fw::Style s;
  s.shrink = 0;
  fw::Node& select =
      ui.Box(keyOf(key), s, [&] { theme::PopUpButton(ui, ui.Parent(), join(key, "-name"), chosen); });
  select.role = fw::Role::Button;
  select.label = std::string(label);
  select.value = chosen;
  select.focusable = true;
  select.cursor = fw::Cursor::Pointer;
  // The flag lives on the heap and the click handler holds a share of it, so the handler never
  // depends on this build's locals.
  auto& open = ui.Value<std::shared_ptr<bool>>(select, "open");
  if (!open) open = std::make_shared<bool>(false);
  select.on_click = [open] { *open = !*open; };
  popUpList(ui, select, join(key, "-list"), open.get(), list_width, [&] {
    for (std::size_t i = 0; i < terms.size(); ++i) {
      const theme::Term& term = terms[i];
      // Two terms of one label: a pick lands on the first.
      int first = static_cast<int>(i);
      for (std::size_t j = 0; j < i; ++j)
        if (terms[j].Label == term.Label) {
          first = static_cast<int>(j);
          break;
        }
      fw::Node& item = ui.Row(join(key, "-item-" + std::to_string(i)), rowStyle(10), [&] {
        fw::Node& r = ui.Parent();
        const auto [main, secondary] = theme::PopUpItem(ui, r, ui.Events(r).hovered);
        fw::Style lw;
        lw.width = label_width;
        lw.shrink = 0;
        ui.Text({}, term.Label, theme::OneLineText(12, 0, main), lw);
        if (!term.Help.empty()) ui.Text({}, term.Help, theme::OneLineText(12, 0, secondary), shrinks(1));
      });
      item.role = fw::Role::ListItem;
      item.label = term.Label;
      item.description = term.Help;
      // Compared by label, so two terms with the same label are both marked as selected.
      item.selected = term.Label == chosen;
      item.cursor = fw::Cursor::Pointer;
      // Picked in the build that sees the click, never through the
      // caller's index from a handler.
      item.on_click = [] {};
      if (ui.Events(item).clicked) {
        *open = false;
        // Picking the current choice only closes the list. With labels A, B, A and B chosen,
        // clicking the third row writes 0, not 2.
        if (term.Label != chosen) *index = first;
      }
    }
  });
  return select;
}

std::string shortPath(std::string_view path) {
  const char* home = std::getenv("HOME");
  return shortPath(path, home ? home : "");
}

// Shortens a path to its last two parts behind an ellipsis, keeping a leading "~". With home
// "/home/u", "/home/u/a/b/c/" becomes "~/a/b/c" and then "~/…/b/c".
std::string shortPath(std::string_view path, std::string_view home) {
  std::string_view p = path;
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  const std::string t = paths::TildePath(p, home);
  // A path made only of slashes is empty once they are stripped, so the original is returned.
  if (t.empty()) return std::string(path);
  // Gives one part more than there are slashes, so even an empty string yields one part and
  // parts[0] exists. The parts are views into the argument, which has to outlive them.
  auto split = [](std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i)
      if (i == s.size() || s[i] == '/') {
        parts.push_back(s.substr(start, i - start));
        start = i + 1;
      }
    return parts;
  };
  // Needs at least two parts; both uses check for more than that first.
  auto lastTwo = [](const std::vector<std::string_view>& parts) {
    return std::string(parts[parts.size() - 2]) + "/" + std::string(parts.back());
  };
  std::vector<std::string_view> parts = split(t);
  // The "~" counts as a part, so "~/a/b" has three and stays whole.
  if (parts[0] == "~") return parts.size() > 3 ? "~/…/" + lastTwo(parts) : t;
  std::string_view rest = t;
  // The leading slash would otherwise add an empty first part to the count. Without it "/usr/lib"
  // has two parts and is returned as it is, while "/usr/local/lib" has three and becomes
  // "…/local/lib".
  if (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
  parts = split(rest);
  if (parts.size() < 3) return t;
  return "…/" + lastTwo(parts);
}

std::string dotted(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    // Testing out instead of the position keeps separators right around skipped parts: "", "a",
    // "", "b" gives "a · b", with none at the front.
    if (!out.empty()) out += " · ";
    out += p;
  }
  return out;
}

}  // namespace tandrel::ui::sheets
