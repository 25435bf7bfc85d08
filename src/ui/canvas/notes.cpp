// The note editor: a glass popover over a board note's rectangle that edits
// its text and reports it to Done exactly once, kept (the button, Ctrl+Enter,
// a press outside) or not (Escape, or another editor taking its place).
#include <algorithm>

#include "ui/canvas/internal/state.h"
#include "ui/fw/overlay/popover.h"
#include "ui/prose/area.h"
#include "ui/theme/sheet.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::canvas {

// An editor already open ends first, as not kept, so its Done has run before the new note takes
// the slot. The text is then copied into the field the area edits.
void State::editNote(NoteEdit note) {
  if (noteEdit) endNoteEdit(false);
  noteEditState next;
  static_cast<NoteEdit&>(next) = std::move(note);
  next.text = next.Text;
  next.open = true;
  noteEdit = std::move(next);
  // Requests to end are cleared so that one meant for an earlier editor cannot close this one on
  // its first build.
  noteSend = false;
  noteDismissed.reset();
  redraw();
}

// The state is moved out and the slot emptied before Done runs. A second call therefore returns at
// the guard, and a Done that opens another editor finds none in its way. Done gets the edited text
// even when keep is false.
void State::endNoteEdit(bool keep) {
  if (!noteEdit) return;
  noteEditState done = std::move(*noteEdit);
  noteEdit.reset();
  noteSend = false;
  noteDismissed.reset();
  wantFocus = true;
  redraw();
  if (done.Done) done.Done(done.text, keep);
}

// Handlers only record a request to end; the next build acts on it here, before anything is laid
// out. The popover and the area hold pointers into noteEdit, so ending inside a handler would
// destroy what they point at.
void State::buildNoteEdit(fw::Ui& ui) {
  if (!noteEdit) return;
  // A dismissal with the last input: a press outside keeps, Escape does not.
  if (const auto why = std::exchange(noteDismissed, std::nullopt); why && !noteEdit->open) {
    endNoteEdit(*why == fw::DismissReason::OutsidePress);
    return;
  }
  if (std::exchange(noteSend, false)) {
    endNoteEdit(true);
    return;
  }
  // Recomputed on each build, so the editor follows the camera. The anchor's sides are at least 1,
  // however far the board is zoomed out.
  const Rect at = screen(noteEdit->At);
  fw::Node& anchor =
      popoverAnchor(ui, "tandrel-note-anchor", at.X, at.Y, std::max(1.0, at.W), std::max(1.0, at.H));
  fw::PopoverOptions po;
  po.open = &noteEdit->open;
  po.anchor = ui.Handle(anchor);
  po.anchor_point = fw::Attach::TopLeft;
  po.popover_point = fw::Attach::TopLeft;
  po.offset = {0, 0};
  po.on_dismiss = [this](fw::DismissReason r) { noteDismissed = r; };
  po.on_shortcut = [this] { noteSend = true; };
  fw::Style look = composerLook(ui);
  // As wide as the note on screen but at least 220: a note 100 wide at zoom 1 gets 220, one 400
  // wide gets 400.
  look.width = static_cast<float>(std::max(220.0, at.W));
  po.panel = look;
  const float sp = theme::CurrentTheme(ui).spacing > 0 ? theme::CurrentTheme(ui).spacing : 4;
  fw::Popover(ui, "tandrel-note-popover", po, [&] {
    fw::Style glass;
    glass.align_self = fw::Align::Stretch;
    theme::OnGlass(ui, "tandrel-note-glass", glass, [&] {
      fw::Style box;
      box.align_self = fw::Align::Stretch;
      ui.Box("board-note-box", box, [&] {
        prose::Options o;
        o.Size = 13;
        o.LineHeight = 1.5f;
        o.MinLines = 2;
        o.MaxLines = 12;
        o.Label = "Note";
        o.Placeholder = "Title, then note…";
        o.Spelling = opts.Spelling;
        o.AutoFocus = true;
        o.Framed = true;
        o.ScaleHeadings = true;
        // The area runs no key hook during a composition, so Ctrl+Enter there never ends it.
        o.OnKey = [this](const fw::KeyEvent& e, fw::TextEdit&) {
          // The modifiers must equal Ctrl exactly, so Ctrl+Shift+Enter is left to the area.
          if (e.down && e.key == "Enter" && e.mods == fw::kCtrl) {
            noteSend = true;
            return true;
          }
          return false;
        };
        fw::Node& area = prose::Area(ui, "board-note-field", &noteEdit->text, o);
        area.style.align_self = fw::Align::Stretch;
        area.style.min_height = 0;
        area.style.background = fw::Color{};
        area.style.border_width = 0;
        // The extra 27 on one side is the disc's 22 plus its inset of 5.
        area.style.padding = {1.5f * sp + 1, 1.5f * sp + 27, 1.5f * sp + 1, 2.5f * sp + 1};
        // Text of whitespace alone turns off only the button; Ctrl+Enter and a press outside still
        // keep it.
        const bool ready = noteEdit->text.find_first_not_of(" \t\r\n\f\v") != std::string::npos;
        fw::Style why;
        why.absolute = true;
        why.right = 5;
        why.bottom = 5;
        fw::Node& corner = ui.Box("board-note-keep-why", why, [&] {
          fw::Node& b = theme::AccentDisc(ui, "checkmark", "Save note", ready, 22);
          b.key = "board-note-keep";
          if (ready) b.on_click = [this] { noteSend = true; };
          else b.tooltip = "Save note (Ctrl+Enter)";
        });
        if (!ready) corner.tooltip = "Save note (Ctrl+Enter)";
      });
    });
  });
}

}  // namespace tandrel::ui::canvas
