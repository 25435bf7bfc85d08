// The pin popover: one comment's text, its edited mark and replies under
// its pin, with a field that edits the comment or replies to it; unsent
// text is kept as the pin's draft. Also the popover parts the composer uses.
#include <algorithm>

#include "ui/canvas/internal/state.h"
#include "ui/fw/overlay/popover.h"
#include "ui/prose/area.h"
#include "ui/theme/heads.h"
#include "ui/theme/kit.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"

namespace tandrel::ui::canvas {

namespace {

// Strips ASCII whitespace from both ends and leaves inner whitespace alone, so " a b \n" gives "a
// b" and a blank text gives "". pinDraftReady and followPinBox compare texts through it, so a
// stray space or newline at an end does not count as a change.
std::string trimmedText(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// A theme spacing of zero or less falls back to 4, which keeps the field's padding from collapsing
// under its corner button.
float spacing(fw::Ui& ui) {
  const float s = theme::CurrentTheme(ui).spacing;
  return s > 0 ? s : 4;
}

}  // namespace

// An empty box that carries nothing but geometry for the popover to attach to; it is passed
// through by the pointer and hidden from accessibility.
fw::Node& popoverAnchor(fw::Ui& ui, fw::Key key, double x, double y, double w, double h) {
  fw::Style as;
  as.absolute = true;
  as.left = static_cast<float>(x);
  as.top = static_cast<float>(y);
  as.width = static_cast<float>(w);
  as.height = static_cast<float>(h);
  fw::Node& n = ui.Box(std::move(key), as);
  n.pass_through = true;
  n.a11y_hidden = true;
  return n;
}

// Searches depth first for the node that takes the keys. A recursive call that finds nothing
// returns the node it was given, so a child counts as a hit if something deeper came back or the
// child itself takes input. With no hit at all the area itself is returned, so the caller has a
// node to focus either way.
fw::Node& inputOf(fw::Node& area) {
  if (area.text_input || area.focusable) return area;
  for (fw::Node* c : area.children)
    if (fw::Node& in = inputOf(*c); &in != c || c->text_input || c->focusable) return in;
  return area;
}

// The surface is applied to a scratch node and its style alone is kept, because PopoverOptions
// takes a style and not a node. The corner radius is the theme's plus the 6 points of padding, so
// the outer curve runs parallel to an inner one of the theme's radius.
fw::Style composerLook(fw::Ui& ui) {
  fw::Node look;
  theme::GlassSurface(ui, look, 6 + theme::CurrentTheme(ui).radius);
  look.style.padding = {6, 6, 6, 6};
  return look.style;
}

// Builds the text area and its corner button. Neither sends by itself: both raise *send, which the
// caller takes up later. The handlers keep the raw pointer, so send must outlive the nodes built
// here; the popover passes a member of State.
fw::Node& commentField(fw::Ui& ui, const std::string& key, std::string* text, std::string_view placeholder,
                       std::string_view label, bool* focusRequest, const fieldButton& button, bool* send,
                       const prose::SpellingEnv* spelling) {
  const float s = spacing(ui);
  fw::Node* field = nullptr;
  fw::Style box;
  box.width = 256;
  ui.Box(key, box, [&] {
    prose::Options o;
    o.Size = 13;
    o.LineHeight = 1.5f;
    o.MinLines = 2;
    o.MaxLines = 6;
    o.Label = std::string(label);
    o.Placeholder = std::string(placeholder);
    o.AutoFocus = true;
    o.Framed = true;
    o.Spelling = spelling;
    // The area runs no key hook during a composition, so Ctrl+Enter there never sends.
    o.OnKey = [send](const fw::KeyEvent& e, fw::TextEdit&) {
      // The modifiers must be exactly Ctrl, so Ctrl+Shift+Enter goes on to the area. A repeat from
      // a held key is consumed without sending again. The hook ignores button.enabled, so whoever
      // reads *send has to check that the text is ready.
      if (e.down && e.key == "Enter" && e.mods == fw::kCtrl) {
        if (!e.repeat) *send = true;
        return true;
      }
      return false;
    };
    fw::Node& area = prose::Area(ui, key + "-text", text, o);
    area.style.align_self = fw::Align::Stretch;
    area.style.min_height = 0;
    area.style.background = fw::Color{};
    area.style.border_width = 0;
    // With a spacing of 4 this is 7 above and below, 33 at the right and 11 at the left. The right
    // side leaves room for the 22 point button and its inset of 5, plus 6 to spare; the left lines
    // up with the 11 used for the words and replies.
    area.style.padding = {1.5f * s + 1, 1.5f * s + 27, 1.5f * s + 1, 2.5f * s + 1};
    field = &area;
    // The request is cleared as it is read, so one request moves the focus once and later builds
    // leave it where the user put it.
    if (focusRequest && std::exchange(*focusRequest, false)) ui.Focus(ui.Handle(inputOf(area)));
    // The corner button, with its shortcut in the tip while it is off.
    const std::string tip = button.label + " (" + button.shortcut + ")";
    fw::Style why;
    why.absolute = true;
    why.right = 5;
    why.bottom = 5;
    fw::Node& corner = ui.Box(button.key + "-why", why, [&] {
      fw::Node& b = theme::AccentDisc(ui, button.symbol, button.label, button.enabled, 22);
      b.key = button.key;
      if (button.enabled) b.on_click = [send] { *send = true; };
      else b.tooltip = tip;
    });
    if (!button.enabled) corner.tooltip = tip;
  });
  return *field;
}

// The one gate for sending, for keeping a draft and for surviving an outside press. A reply needs
// some text; an edit must also differ from the comment's current words, so "Open words " against
// "Open words" is not ready. An edit cleared to nothing is not ready either, so a comment can't be
// emptied here.
bool State::pinDraftReady() const {
  const std::string t = trimmedText(pinBox.text);
  if (t.empty()) return false;
  return !pinBox.editing || t != trimmedText(pinBox.words);
}

// Returns false for an unknown pin or one without content, and checks this before leaving the
// current popover, so a failed call leaves that one and its text as they were.
bool State::openPinBox(const std::string& id) {
  if (pinBox.open && pinBox.pin == id) {
    pinBox.focusText = true;
    return true;
  }
  if (!pinBox.hooks.Content || pinIndex(id) < 0) return false;
  const auto [content, ok] = pinBox.hooks.Content(id);
  if (!ok) return false;
  leavePinBox();
  pinBoxState next;
  next.hooks = pinBox.hooks;
  next.open = true;
  next.pin = id;
  next.words = next.from = content.Text;
  // A new session number changes the field's key, so the new pin gets a field of its own and not
  // the previous pin's.
  next.session = pinBox.session + 1;
  next.chosen = selection();
  if (content.Editable) {
    next.editing = true;
    next.text = content.Text;
  }
  pinBox = std::move(next);
  // The draft moves out of the map, so it lives either there or in the open popover. The comment
  // may have changed or been locked since, hence the pass through followPinBox.
  if (const auto kept = pinDrafts.find(id); kept != pinDrafts.end()) {
    static_cast<pinDraft&>(pinBox) = kept->second;
    pinDrafts.erase(kept);
    followPinBox(content);
  }
  redraw();
  return true;
}

// Opens the pin for replying even if its comment is editable. A ready edit, perhaps one just
// restored from the drafts, is not thrown away for this: the popover then stays in edit mode and
// the call still returns true.
bool State::openPinBoxReply(const std::string& id) {
  if (pinBox.open && pinBox.pin == id && !pinBox.editing) {
    pinBox.focusText = true;
    return true;
  }
  if (!openPinBox(id)) return false;
  const auto [content, ok] = pinBox.hooks.Content(id);
  if (ok && content.CanReply && pinBox.editing && !pinDraftReady()) {
    pinBox.editing = false;
    // Without this mark followPinBox would see an empty reply on an editable comment and switch
    // straight back to editing.
    pinBox.replying = true;
    pinBox.text.clear();
    pinBox.session++;
  }
  pinBox.focusText = true;
  return true;
}

// Drops the text without keeping a draft; leavePinBox is the way out that keeps it. The hooks
// survive because they belong to the owner, and the session number because a restart would reuse
// the keys of earlier fields.
void State::closePinBox() {
  pinBoxState next;
  next.hooks = std::move(pinBox.hooks);
  next.session = pinBox.session;
  pinBox = std::move(next);
  pinBoxDismissed.reset();
}

// The draft must be stored before closePinBox wipes the text and the pin's id. Text that is not
// ready is dropped.
void State::leavePinBox() {
  if (!pinBox.open) return;
  if (pinDraftReady()) pinDrafts[pinBox.pin] = static_cast<const pinDraft&>(pinBox);
  closePinBox();
  redraw();
}

// Fits the open text to the comment as it is now, on every build that reaches it and when a draft
// is restored.
void State::followPinBox(const PinBox& c) {
  pinBoxState& b = pinBox;
  if (b.editing && !c.Editable) {
    b.editing = false;
    // Compared with the old words, so this must run before they are replaced below. An edit typed
    // as "Open words, fixed" stays as the start of a reply, while an untouched "Open words" is
    // cleared.
    if (trimmedText(b.text) == trimmedText(b.words)) b.text.clear();
    b.session++;
    b.words = c.Text;
    return;
  }
  if (!b.editing && c.Editable && trimmedText(b.text).empty() && !b.replying) {
    b.editing = true;
    b.text = b.from = c.Text;
    b.session++;
  } else if (b.editing && b.text == b.from) {
    // Text equal to from has not been touched, so it follows a change made elsewhere. Once the
    // user types, from stays at the text the edit began with, and OnEdit gets it next to the new
    // text.
    b.text = b.from = c.Text;
  }
  b.words = c.Text;
}

// Clearing the selection or narrowing it to the pin's own frame keeps the popover and becomes the
// new baseline. If it opened with frame b selected and the selection was then cleared, choosing b
// again counts as a different choice and ends it.
bool State::followsChoice(const std::string& frame) {
  const std::vector<std::string> now = selection();
  if (now == pinBox.chosen) return true;
  if (now.empty() || (now.size() == 1 && now[0] == frame)) {
    pinBox.chosen = now;
    return true;
  }
  return false;
}

void State::buildPinBox(fw::Ui& ui) {
  // A dismissal came with the last input: an outside press keeps a ready draft.
  if (const auto why = std::exchange(pinBoxDismissed, std::nullopt); why && !pinBox.open && !pinBox.pin.empty()) {
    if (*why == fw::DismissReason::OutsidePress && pinDraftReady()) {
      pinBox.open = true;
      pinBox.focusText = focusedLast;
    } else {
      // Escape drops even a ready draft, so this closes and does not leave.
      closePinBox();
      if (*why == fw::DismissReason::DismissKey) wantFocus = true;
    }
  }
  if (!pinBox.open) return;
  // 1. The pin and its content.
  const int pi = pinIndex(pinBox.pin);
  std::pair<PinBox, bool> got;
  if (pi >= 0 && pinBox.hooks.Content) got = pinBox.hooks.Content(pinBox.pin);
  const auto fit = pi >= 0 ? index.find(pins[pi].Frame) : index.end();
  if (pi < 0 || !got.second || fit == index.end()) {
    // With the pin, its content or its frame gone there is nothing to come back to, so no draft is
    // kept.
    closePinBox();
    return;
  }
  const Pin& pin = pins[pi];
  // 2. The composer or another selection takes over.
  if (composer.open || !followsChoice(pin.Frame)) {
    leavePinBox();
    return;
  }
  // 3. Not laid out yet.
  if (!vp.Valid()) return;
  // 4.
  followPinBox(got.first);
  // 5. The pin must be in view.
  const pinMark m = placePin(pin);
  if (!pinShown(pin) || m.cx < 0 || m.cx > vp.W || m.cy < 0 || m.cy > vp.H) {
    if (fly) {
      // The popover is not built while fly is set, so its focus is noted here and asked for again
      // once the pin is in view.
      if (pinBox.focused) pinBox.focusText = true;
      return;
    }
    const bool hadFocus = pinBox.focused;
    leavePinBox();
    if (hadFocus) wantFocus = true;
    return;
  }
  // 6. The anchor spans the pin with 26 points to spare on both sides.
  const Rect F = pinAbout(fit->second, pin);
  const double q = m.full ? 12 : 5.5;
  // 268 is the field's 256 plus 6 of padding on both sides, and 134 is half of it. The clamp keeps
  // 12 points to the view's edges and needs its bounds in order: at a width of 292 both are 12,
  // and a narrower view centres the anchor instead.
  const double left = vp.W >= 292 ? std::clamp(F.X + F.W / 2 - 134, 12.0, vp.W - 280) : (vp.W - 268) / 2;
  const double top = std::min(F.Y - 26, m.cy - q), bottom = std::max(F.Bottom() + 26, m.cy + q);
  fw::Node& anchor = popoverAnchor(ui, "tandrel-pinbox-anchor", left, top, 268, std::max(1.0, bottom - top));
  // 7. The popover.
  fw::PopoverOptions po;
  po.open = &pinBox.open;
  po.anchor = ui.Handle(anchor);
  po.anchor_point = fw::Attach::Bottom;
  po.popover_point = fw::Attach::Top;
  po.offset = {0, 8};
  po.on_dismiss = [this](fw::DismissReason r) { pinBoxDismissed = r; };
  po.on_shortcut = [this] { pinBoxSend = true; };
  po.panel = composerLook(ui);
  // Taken on every build, ready or not, so Ctrl+Enter on an unchanged edit does not linger and
  // send the first letters typed afterwards.
  const bool send = std::exchange(pinBoxSend, false);
  const std::string id = pinBox.pin;
  fw::Popover(ui, "tandrel-pinbox-popover", po, [&] {
    ui.Parent().parent->label = "Comment " + std::to_string(pin.Number);
    pinBoxBody(ui, got.first);
  });
  // 8. Send a ready draft.
  if (send && pinBox.open && pinDraftReady()) {
    const std::string text = trimmedText(pinBox.text), from = pinBox.from;
    const bool editing = pinBox.editing;
    // Closed before the hook runs, so a hook that opens another popover does not have it wiped;
    // the values it needs are copied first.
    closePinBox();
    wantFocus = true;
    if (editing && pinBox.hooks.OnEdit) pinBox.hooks.OnEdit(id, from, text);
    else if (!editing && pinBox.hooks.OnReply) pinBox.hooks.OnReply(id, text);
  }
}

// Builds the content and records whether its field holds the keys. buildPinBox reads that on the
// next build, and it stays false when there is no field.
void State::pinBoxBody(fw::Ui& ui, const PinBox& c) {
  pinBox.focused = false;
  const std::string fieldKey = "tandrel-pinbox-field-" + std::to_string(pinBox.session);
  const theme::Tokens& t = theme::For(ui);
  const auto editedMark = [&] {
    if (c.Edited.empty()) return;
    fw::Node& n = theme::Caption(ui, "edited");
    n.key = "tandrel-pinbox-edited";
    n.text_style.max_lines = 1;
    n.style.align_self = fw::Align::Start;
    n.style.padding.left = n.style.padding.right = 10;
    n.tooltip = c.Edited;
  };
  // Keyed by the index in the whole list, so a reply has the same key folded or unfolded.
  const auto reply = [&](size_t i) {
    const PinReply& r = c.Replies[i];
    fw::Style col;
    col.Gap(1);
    ui.Column("tandrel-pinbox-reply-" + std::to_string(i), col, [&] {
      std::string head = r.Author;
      if (!r.When.empty()) head += " · " + r.When;
      theme::Caption(ui, head).text_style.max_lines = 1;
      fw::TextStyle ts;
      ts.size = 12;
      ts.color = t.TextBody;
      ts.max_lines = 4;
      ui.Text({}, r.Text, ts);
    });
  };
  fw::Style col;
  col.width = 256;
  col.Gap(8);
  fw::Node* field = nullptr;
  theme::OnGlass(ui, "tandrel-pinbox", col, [&] {
    const bool ready = pinDraftReady();
    if (pinBox.editing) {
      field = &commentField(ui, fieldKey, &pinBox.text, "Edit comment…", "Comment", &pinBox.focusText,
                            {"tandrel-pinbox-save", "checkmark", "Save edit", "Ctrl+Enter", ready}, &pinBoxSend,
                            opts.Spelling);
      editedMark();
    } else {
      fw::Style words;
      words.Gap(2);
      words.padding = {4, 11, 0, 11};
      fw::Node& w = ui.Column("tandrel-pinbox-words", words, [&] {
        fw::TextStyle ts;
        ts.size = 13;
        ts.color = t.TextBody;
        ts.max_lines = 8;
        ui.Text({}, c.Text, ts);
        editedMark();
      });
      if (!c.Held.empty()) w.tooltip = c.Held;
    }
    // The replies, the older ones folded past three.
    if (!c.Replies.empty()) {
      fw::Style rs;
      rs.Gap(8);
      rs.padding.left = rs.padding.right = 11;
      ui.Column("tandrel-pinbox-replies", rs, [&] {
        const size_t n = c.Replies.size();
        size_t from = 0;
        // Four replies fold into "2 earlier replies" and the last two, nine into 7 and two.
        // Folding starts past three, so the label stands for at least two replies.
        if (n > 3) {
          fw::Node& d =
              theme::Disclosure(ui, "tandrel-pinbox-earlier", std::to_string(n - 2) + " earlier replies", pinBox.earlier);
          d.style.align_self = fw::Align::Start;
          d.style.margin.left = -3;
          if (pinBox.earlier) {
            fw::Style panel;
            panel.Gap(8);
            ui.Column("tandrel-pinbox-earlier-panel", panel, [&] {
              for (size_t i = 0; i + 2 < n; i++) reply(i);
            });
          }
          from = n - 2;
        }
        for (size_t i = from; i < n; i++) reply(i);
      });
    }
    // Not reached in edit mode, so at most one field is built and the shared key and text are not
    // used twice.
    if (!pinBox.editing && c.CanReply) {
      fw::Node& rule = theme::Rule(ui);
      rule.key = "tandrel-pinbox-rule";
      rule.style.margin.left = rule.style.margin.right = 11;
      field = &commentField(ui, fieldKey, &pinBox.text, "Reply…", "Reply", &pinBox.focusText,
                            {"tandrel-pinbox-reply", "arrow.up", "Reply", "Ctrl+Enter", ready}, &pinBoxSend,
                            opts.Spelling);
    }
  });
  if (field) pinBox.focused = prose::HoldsKeys(ui, *field);
}

}  // namespace tandrel::ui::canvas
