/*
 * Builds a Markdown text area anew in every frame around the framework's text input. Area first
 * prepares the text ranges and the key, text, pointer and paint hooks, then builds the input, and
 * uses the returned handle for what depends on caret and selection: the prediction, the
 * suggestions menu and the format bar. Hooks and clicks run outside that build, so what they share
 * with it lives in the element's storage or behind shared pointers. Changes to the text are worked
 * out as Edit values from text and selection, then applied through the two apply functions; a
 * chosen suggestion is replaced directly.
 */
#include "ui/prose/area.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/fw/controls/text_buffer.h"
#include "ui/fw/overlay/menu.h"
#include "ui/fw/overlay/popover.h"
#include "ui/fw/painter.h"
#include "ui/prose/ranges.h"
#include "ui/theme/kit.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"

namespace tandrel::ui::prose {
namespace {

// Bits of a key event's mods, compared as a whole set: Ctrl+Shift is 3, so a shortcut for Ctrl
// alone does not answer it.
constexpr int kShift = 1, kCtrl = 2, kAlt = 4, kSuper = 8;

// What the prediction painter reads, filled after the input is built.
struct Ghost {
  // Either an empty text or a missing caret means that nothing is painted.
  std::string text;
  float size = 13;
  std::optional<fw::Rect> caret;
  // Not owned: the tokens must still exist when the painter runs after the build.
  const theme::Tokens* tokens = nullptr;
};

}  // namespace

void paintPrediction(fw::Painter& p, const fw::Rect& r, const fw::Rect& caret, std::string_view text, float size,
                     const theme::Tokens& t) {
  struct G {
    std::string_view text;
    float size;
    std::optional<fw::Rect> caret;
    fw::Color faint, hover, border, muted;
  } g{text, size, caret, t.TextFaint, t.Hover, t.Border, t.TextMuted};
  if (g.text.empty()) return;
  float start = r.x + g.caret->x + 2;
  // The 34 points held back are the cap's 6 point gap, its 26 point width and 2 to spare. In an
  // element 300 wide at x 0 with the caret at 100, the text starts at 102 and has 164 points; a
  // text 80 wide puts the cap at 188. With the caret at 260 just 4 points are left, and nothing is
  // drawn.
  float room = (r.x + r.w) - start - 34;
  if (room < 12) return;
  fw::TextStyle ts;
  ts.size = g.size;
  ts.color = g.faint;
  ts.max_lines = 1;
  ts.wrap = false;
  float top = r.y + g.caret->y;
  p.Label(g.text, ts, {start, top}, room);
  float width = room;
  // The cap follows the measured text; without a label store to measure with, the text counts as
  // filling its room.
  if (p.labels()) width = std::min(room, p.labels()->Get(g.text, ts, room).metrics.size.w);
  float cap_x = start + width + 6;
  if (cap_x + 26 > r.x + r.w) return;
  // Centres the 15 point cap on a taller caret, 3 points down for a caret of 21, and otherwise
  // aligns their tops.
  float cap_y = top + (g.caret->h > 15 ? (g.caret->h - 15) / 2 : 0);
  fw::Rect cap{cap_x, cap_y, 26, 15};
  p.FillRect(cap, g.hover, 3);
  fw::Path edge;
  edge.AddRoundedRect(cap, 3);
  fw::StrokeStyle s;
  s.width = 0.5f;
  p.StrokePath(edge, g.border, s);
  fw::TextStyle tab;
  tab.size = 11;
  tab.color = g.muted;
  tab.wrap = false;
  tab.max_lines = 1;
  p.Label("Tab", tab, {cap_x + 4, cap_y + 1.5f}, 20);
}

namespace {

struct FormatButton {
  std::string_view id, label, tip, letter, symbol, marker;
  int weight = 400;
  bool italic = false, strike = false;
};

// Empty fields choose the behaviour: no letter means the symbol is drawn as an icon, and no marker
// means the click toggles bullets instead of wrapping the selection. The id "list" also gets the
// divider in front of it.
constexpr FormatButton kButtons[] = {
    {"bold", "Bold", "Bold (Ctrl+B)", "B", "", "**", 600},
    {"italic", "Italic", "Italic (Ctrl+I)", "I", "", "*", 500, true},
    {"code", "Code", "Inline code (Ctrl+E)", "", "chevron.left.forwardslash.chevron.right", "`"},
    {"strike", "Strikethrough", "Strikethrough (Ctrl+Shift+X)", "S", "", "~~", 500, false, true},
    {"list", "Bulleted list", "Toggle bullet list", "", "list.bullet", ""},
};

// Shown (`show`) in every frame the area asks for it, rising in from 6
// points lower over 180 ms; a dismissal lasts one frame. Asked no more, it
// fades out over 120 ms, not answering the pointer. Returns whether it is
// still on screen.
bool FormatBar(fw::Ui& ui, fw::TextInputHandle& input, const std::string& text, const theme::Tokens& t,
               std::shared_ptr<bool> refocus, bool show) {
  bool& open = ui.Value<bool>(input.node(), "prose-format-open", true);
  open = show;
  fw::PopoverOptions po;
  po.open = &open;
  po.anchor = ui.Handle(input.node());
  po.anchor_point = fw::Attach::TopLeft;
  po.popover_point = fw::Attach::BottomLeft;
  po.offset = {0, -6};
  // The bar is shown only while the input has the focus, so taking it would make the bar dismiss
  // itself. The buttons keep the focus on a press for the same reason.
  po.take_focus = false;
  // The bar's own look is the panel's: a surface set from inside the content
  // would style the box the popover keeps around it.
  fw::Node surface;
  theme::MenuSurface(ui, surface);
  fw::Style panel = surface.style;
  panel.axis = fw::Axis::Row;
  panel.padding = fw::Edges(3, 4);
  panel.Gap(2);
  panel.align_items = fw::Align::Center;
  po.panel = panel;
  fw::TextRange sel = input.Selection();
  return fw::Popover(ui, "prose-format-bar", po, [&] {
    for (const FormatButton& b : kButtons) {
      if (b.id == "list") {
        fw::Style div;
        div.width = 0.5f;
        div.height = 14;
        div.background = t.Hairline;
        div.margin = fw::Edges(0, 2);
        ui.Box("prose-fmt-divider", div).a11y_hidden = true;
      }
      fw::Style bs;
      bs.width = 24;
      bs.height = 22;
      bs.radius = 5;
      bs.align_items = fw::Align::Center;
      bs.justify = fw::Justify::Center;
      fw::Node& n = ui.Box(fw::Key(std::string("prose-fmt-") + std::string(b.id)), bs, [&] {
        if (!b.letter.empty()) {
          fw::TextStyle ts;
          ts.size = 12;
          ts.weight = b.weight;
          ts.italic = b.italic;
          ts.color = t.TextBody;
          ts.wrap = false;
          ts.max_lines = 1;
          fw::Node& face = ui.Text("face", b.letter, ts);
          face.a11y_hidden = true;
          theme::Lift(face, 12);
        } else {
          theme::Icon(ui, b.symbol, 11, t.TextBody);
        }
      });
      n.As(fw::Role::Button).Label(std::string(b.label)).Tooltip(std::string(b.tip));
      n.description = std::string(b.tip);
      n.keep_focus_on_press = true;
      theme::HoverTint(ui, n, false);
      // Text and selection are copied from the same build, so the offsets fit the text they are
      // applied to even though the click comes later.
      n.OnClick([input, b, text, sel, refocus]() mutable {
        Edit e = b.marker.empty() ? ToggleBullet(text, sel.start, sel.end)
                                  : ToggleWrap(text, sel.start, sel.end, b.marker);
        applyToolbarEdit(input, e, refocus.get());
      });
    }
  });
}

}  // namespace

namespace {

// The rows of a finding's menu: its grammar note, up to four suggestions and
// Learn; choose makes a suggestion's action and learn is Learn's (none: the
// rows choose nothing).
void suggestionRows(fw::Menu& m, const menuRows& r,
                    const std::function<std::function<void()>(const std::string&)>& choose,
                    const std::function<void()>& learn) {
  if (r.grammar && !r.description.empty()) {
    m.Item(r.description).Disable();
    m.Separator();
  }
  for (const std::string& word : r.words) {
    fw::MenuItem& item = m.Item(word);
    // choose is called while the rows are built and returns the action that runs on a click.
    // Without it the row stays, but does nothing.
    if (choose) item.OnChoose(choose(word));
  }
  if (!r.grammar && !r.flagged.empty()) {
    if (!r.words.empty()) m.Separator();
    fw::MenuItem& item = m.Item("Learn \u201C" + r.flagged + "\u201D");
    if (learn) item.OnChoose(learn);
  }
}

}  // namespace

void applyKeyEdit(fw::TextEdit& edit, const Edit& e) {
  if (!(e.from == e.to && e.text.empty())) edit.Replace(e.from, e.to, e.text);
  // Comes after the replacement because start and end are positions in the changed text: accepting
  // "word" at caret 5 replaces the range 5 to 5 and then selects 9 to 9.
  edit.Select(e.start, e.end);
}

void applyToolbarEdit(fw::TextInputHandle& input, const Edit& e, bool* refocus) {
  input.Replace(e.from, e.to, e.text);
  input.Select(e.start, e.end);
  // Only a request: Area gives the focus back and clears the flag in its next build. A null
  // pointer skips it.
  if (refocus) *refocus = true;
}

bool HoldsKeys(fw::Ui& ui, const fw::Node& area) {
  // The last check covers a menu opened from within the area, where the focus has left the input
  // but the user is still working on its text.
  if (ui.FocusWithin(area) || ui.Focused(area) || fw::overlay_detail::FocusInPopoverWithin(ui, area)) return true;
  // A suggestion was chosen: the keys come back in the next build.
  const auto& back = ui.Value<std::shared_ptr<bool>>(area, "prose-refocus");
  // The stored pointer is null until Area has built its input once.
  return back && *back;
}

fw::Node& Area(fw::Ui& ui, fw::Key key, std::string* text, const Options& o) {
  const theme::Tokens& t = theme::For(ui);
  float size = o.Size > 0 ? o.Size : 13;
  float line_height = o.LineHeight > 0 ? o.LineHeight : 1.5f;
  bool spelling = !o.DisableSpellcheck;
  // Turning spellcheck off also drops the assistant below, and with it the prediction. The service
  // itself is asked for only by the suggestions menu.
  const SpellingEnv* env = spelling ? o.Spelling : nullptr;
  bool service = env && env->service && env->service->Present();

  // The area's element holds the per-area records in its storage; the text
  // input inside it fills it.
  fw::Style outer;
  outer.grow = 1;
  outer.shrink = 1;
  outer.min_width = 0;
  fw::Node& area = ui.Box(key, outer, [&] {
    fw::Node& self = ui.Parent();
    std::shared_ptr<assistant> a = spelling ? AssistantOf(ui, self) : nullptr;
    menuSpot& ms = ui.Value<menuSpot>(self, "prose-menu-spot");
    // The area's place in the window, left at 0, 0 while it has no bounds yet. It is shared
    // because the pointer hook reads it after this function has returned.
    auto origin = std::make_shared<fw::Point>();
    if (auto b = ui.Bounds(self)) *origin = {b->x, b->y};

    fw::TextInputOptions in;
    in.multi_line = true;
    in.framed = o.Framed;
    in.min_lines = o.MinLines > 0 ? o.MinLines : 1;
    in.max_lines = o.MaxLines > 0 ? o.MaxLines : 12;
    in.text_style.size = size;
    in.text_style.line_height = line_height;
    in.text_style.color = t.Text;
    in.style.grow = 1;
    in.style.shrink = 1;
    in.style.min_width = 0;
    in.disabled = o.Disabled;
    in.label = o.Label;
    in.placeholder = o.Placeholder;
    in.auto_focus = o.AutoFocus;
    in.on_paste = o.OnPaste;
    // Kept across frames, so that the Markdown ranges can be reused while the text, tokens,
    // heading option and size stay the same.
    auto& memo = ui.Value<std::shared_ptr<RangesMemo>>(self, "prose-ranges");
    if (!memo) memo = std::make_shared<RangesMemo>();
    in.attributes = memo->Get(*text, &t, o.ScaleHeadings, size);
    if (a) {
      auto marks = a->spellRanges(*text, t);
      in.attributes.insert(in.attributes.end(), marks.begin(), marks.end());
    }

    // The paint hook has to be handed over before the caret is known, so it holds this record,
    // which is filled after the input is built. A new one in each build means an old prediction
    // cannot linger.
    auto ghost = std::make_shared<Ghost>();
    ghost->size = size;
    ghost->tokens = &t;
    in.paint_over = [ghost](fw::Painter& p, const fw::Rect& r) {
      if (!ghost->text.empty() && ghost->caret) paintPrediction(p, r, *ghost->caret, ghost->text, ghost->size, *ghost->tokens);
    };
    in.watch_pointer = [&ms, origin](const fw::PointerEvent& e) {
      if (e.kind == fw::PointerEvent::Down && e.button == 3) {
        // Kept both ways: a press at 140, 90 in an area at 100, 60 is stored as 40, 30 for finding
        // the word, and as 140, 90 for placing the menu. The reference to ms is good after the
        // build because it lives in the element's storage.
        ms.pt = {e.at.x - origin->x, e.at.y - origin->y};
        ms.at = e.at;
        ms.fresh = true;
        ms.pressed = true;
      }
    };
    in.on_key = [a, on_key = o.OnKey](const fw::KeyEvent& k, fw::TextEdit& edit) {
      auto clear = [&] {
        if (a) a->clearPrediction();
      };
      // The caller goes first. A key it takes may have changed the text, so the prediction is
      // dropped.
      if (on_key && on_key(k, edit)) {
        clear();
        return true;
      }
      fw::TextRange sel = edit.Selection();
      const std::string& s = edit.text();  // read before any edit below changes it
      int mods = k.mods & (kShift | kCtrl | kAlt | kSuper);
      // No edit returns false, which leaves the key to the input's own handling.
      auto apply = [&](const std::optional<Edit>& e) {
        if (!e) return false;
        applyKeyEdit(edit, *e);
        return true;
      };
      std::string predicted = a && sel.empty() ? a->activePrediction(s, edit.Caret()) : "";
      if (k.key == "Tab" && mods == 0) {
        if (!predicted.empty()) {
          a->clearPrediction();
          int caret = edit.Caret();
          // Positions count code points, not bytes: "café" is 5 bytes but moves a caret at 10 to
          // 14.
          int len = static_cast<int>(fw::DecodeUtf8(predicted).size());
          applyKeyEdit(edit, Edit{caret, caret, predicted, caret + len, caret + len});
          return true;
        }
        return apply(SmartIndent(s, sel.start, sel.end, false));
      }
      if (k.key == "Tab" && mods == kShift) return apply(SmartIndent(s, sel.start, sel.end, true));
      if (k.key == "Enter" && mods == 0) {
        // Cleared even if no smart edit follows, since the input's plain Enter changes the text as
        // well.
        clear();
        return apply(SmartEnter(s, sel.start, sel.end));
      }
      if (k.key == "Backspace" && mods == 0) {
        clear();
        return apply(SmartBackspace(s, sel.start, sel.end));
      }
      if (k.key == "Escape" && mods == 0) {
        // Escape is taken only to dismiss a prediction; otherwise it passes on, for example to
        // whatever encloses the area.
        if (predicted.empty()) return false;
        a->clearPrediction();
        return true;
      }
      std::string_view marker;
      if (mods == kCtrl && (k.key == "b" || k.key == "B")) marker = "**";
      if (mods == kCtrl && (k.key == "i" || k.key == "I")) marker = "*";
      if (mods == kCtrl && (k.key == "e" || k.key == "E")) marker = "`";
      if (mods == (kCtrl | kShift) && (k.key == "x" || k.key == "X")) marker = "~~";
      if (marker.empty()) return false;
      applyKeyEdit(edit, ToggleWrap(s, sel.start, sel.end, marker));
      return true;
    };
    in.on_text = [a](std::string_view typed, fw::TextEdit& edit) {
      // Typed text makes the prediction out of date. When SmartInsert has nothing to offer, the
      // input inserts the text itself.
      if (a) a->clearPrediction();
      fw::TextRange sel = edit.Selection();
      auto e = SmartInsert(edit.text(), sel.start, sel.end, typed);
      if (!e) return false;
      applyKeyEdit(edit, *e);
      return true;
    };

    fw::TextInputHandle input = fw::TextInput(ui, "prose-input", text, std::move(in));
    // A format button's click runs between builds; the focus comes back here.
    auto& refocus = ui.Value<std::shared_ptr<bool>>(self, "prose-refocus");
    if (!refocus) refocus = std::make_shared<bool>(false);
    // Handled before the focus is read below, and cleared first so that one click or choice asks
    // for the focus once.
    if (*refocus) {
      *refocus = false;
      input.Focus();
    }
    if (!a) return;
    fw::TextRange sel = input.Selection();
    bool focused = input.Focused(), composing = input.Composing();
    // Runs before the prediction is asked for, so that the assistant has seen this frame's text
    // and caret.
    if (env) a->sync(ui, *env, *text, input.Caret(), sel.end, focused, composing, true);
    if (focused && !composing && sel.empty()) {
      ghost->text = a->activePrediction(*text, input.Caret());
      if (!ghost->text.empty()) ghost->caret = input.CaretRect();
    }
    bool menu = false;
    // Each area's menu is its own popover: one area's menu leaving never
    // stands for another's opening.
    const fw::Key menuKey("prose-suggestions-" + std::to_string(self.id));
    auto& shown = ui.Value<std::optional<menuRows>>(self, "prose-menu-rows");
    fw::MenuOptions mo;
    mo.popover.open = &ms.open;
    mo.popover.at = ms.at;
    mo.popover.from = ui.Handle(input.node());
    mo.popover.offset = {0, 0};
    // pressed stays set after the first press, so the word under the remembered point is looked up
    // again in each build and the menu's rows stay current while it is open.
    if (service && ms.pressed) {
      auto local = ms.pt;
      // From area to input coordinates: with the area at 100, 60 and the input at 104, 62, a press
      // stored as 40, 30 becomes 36, 28.
      if (auto b = input.Bounds()) local = {ms.pt.x + origin->x - b->x, ms.pt.y + origin->y - b->y};
      if (auto at = input.IndexAt(local)) {
        if (auto finding = a->issueAt(*text, *at)) {
          menu = true;
          // Only a new press opens the menu; without this test a dismissed menu would open again
          // in the next build, as the finding is still there.
          if (ms.fresh) ms.open = true;
          menuRows rows;
          rows.words = env->service->Suggestions(*text, finding->start, finding->end);
          if (rows.words.size() > 4) rows.words.resize(4);
          rows.flagged = text->substr(finding->start, finding->end - finding->start);
          if (finding->grammar) rows.description = finding->description;
          rows.grammar = finding->grammar;
          // Findings are in bytes, as the substr above uses them, while the input replaces by code
          // points. In "né teh" the word "teh" is bytes 4 to 7 but positions 3 to 6.
          int from = byteToRuneIndex(*text, finding->start), to = byteToRuneIndex(*text, finding->end);
          fw::SpellingService* svc = env->service;
          // A choice runs as the menu closes; the keys come back to the
          // area in the next build, wherever the menu's focus went.
          std::shared_ptr<bool> back = refocus;
          fw::PopoverMenu(ui, menuKey, mo, [&](fw::Menu& m) {
            suggestionRows(m, rows, [&](const std::string& word) {
              // Captures by value, because the choice runs after this build's locals are gone. The
              // spelling results are dropped after the replacement, as their offsets belong to the
              // old text.
              return [input, from, to, word, a, back]() mutable {
                input.Replace(from, to, word);
                a->invalidateSpell();
                *back = true;
              };
            }, [svc, flagged = rows.flagged, a, back] {
              (void)svc->Learn(flagged);
              a->invalidateSpell();
              *back = true;
            });
          });
          // Moved only after the menu has been built from the rows; kept for the fade below.
          shown = std::move(rows);
        }
      }
    }
    // Cleared whether or not the press hit a finding, so a press on a correct word does not open a
    // menu later when a finding appears there.
    ms.fresh = false;
    if (!menu) ms.open = false;
    // A choice took the word away: the menu still fades out with its rows
    // (which choose nothing now) and gives the keys back as it goes.
    if (!menu && shown) {
      fw::PopoverMenu(ui, menuKey, mo, [&](fw::Menu& m) { suggestionRows(m, *shown, nullptr, nullptr); });
      // The rows are let go once the popover has finished leaving, which ends these extra builds
      // of the menu.
      if (!fw::overlay_detail::PopoverAlive(ui, menuKey)) shown.reset();
    }
    // The bar leaves with its own fade when the selection or the focus goes;
    // a composition or DisableToolbar takes it away at once.
    bool& bar = ui.Value<bool>(self, "prose-format-shown", false);
    const bool show = focused && !sel.empty();
    if (o.DisableToolbar || composing) bar = false;
    else if (show || bar) bar = FormatBar(ui, input, *text, t, refocus, show);
  });
  return area;
}

}  // namespace tandrel::ui::prose
