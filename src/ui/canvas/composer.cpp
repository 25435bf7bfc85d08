// The comment composer: a glass popover beside a frame with the comment's
// text, its type chips, attached photos and the send button. Opening,
// placing, the dismiss rules and the one PinDrop a send hands on.
#include <algorithm>
#include <array>
#include <cmath>

#include "text/ascii.h"
#include "ui/canvas/internal/state.h"
#include "ui/fw/clipboard_reads.h"
#include "ui/fw/overlay/popover.h"
#include "ui/prose/area.h"
#include "ui/theme/kit.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::canvas {

namespace {

// The 268 is the 256-point column plus 6 points of panel padding on each side.
constexpr double kComposerRoom = 284;  // the popover's 268 points and its gap

struct commentType {
  std::string_view type, label;
  int tone;
};
// The comment types in the order their chips show.
constexpr std::array<commentType, 3> kCommentTypes{{{"task", "Task", 1}, {"bug", "Bug", 5}, {"feature", "Feature", 2}}};

// A theme spacing of zero or less falls back to 4, so the paddings derived from it never collapse.
float spacingOf(fw::Ui& ui) {
  const float s = theme::CurrentTheme(ui).spacing;
  return s > 0 ? s : 4;
}

}  // namespace

// Takes a canvas screen point and returns true only when a composer was opened. A draft with words
// in it is left alone, and text cards take no comments.
bool State::commentAt(double x, double y) {
  if (noComments) return false;
  if (composer.open && !text::TrimASCIISpace(composer.text).empty()) return false;
  if (frames.empty() || !vp.Valid() || !(cam.Zoom > 0)) return false;
  const double px = wx(x), py = wy(y);
  const int f = frameAt(px, py);
  if (f < 0 || frames[f].Card) return false;
  const Rect pic = picRect(frames[f]);
  // The spot is kept as a fraction of the picture, so it holds at any zoom: 50 into a 200-wide
  // picture is 0.25. A picture without width gives 0 instead of a division by zero.
  const double fx = pic.W > 0 ? std::clamp((px - pic.X) / pic.W, 0.0, 1.0) : 0;
  const double fy = pic.H > 0 ? std::clamp((py - pic.Y) / pic.H, 0.0, 1.0) : 0;
  leavePinBox();
  comment = false;
  openComposer(f, {}, fx, fy);
  return true;
}

// Uses the fractions the drag already carries instead of working them out again. Unlike commentAt
// it checks neither noComments nor a draft in progress; openComposer replaces whatever draft there
// is.
bool State::clickToComment(const dragState& d) {
  if (d.frame < 0 || frames[d.frame].Card) return false;
  comment = false;
  openComposer(d.frame, {}, d.fx, d.fy);
  return true;
}

// Starts from a fresh state, so the text, type and photos of an earlier draft are gone. The areas
// go in last because a non-empty list overrides x and y.
void State::openComposer(int frame, std::vector<Rect> areas, double x, double y) {
  composer = composerState{};
  composer.open = true;
  composer.frame = frame;
  composer.x = x;
  composer.y = y;
  // Spot and areas are kept in the scroll state they were made in.
  composer.scroll = dropScroll(frame);
  cancelLive();
  setDraftAreas(std::move(areas));
}

// With areas, the spot moves to the centre of the first: {0.2, 0.4, 0.2, 0.2} puts it at (0.3,
// 0.5). With an empty list the spot stays where it was.
void State::setDraftAreas(std::vector<Rect> areas) {
  composer.areas = std::move(areas);
  if (!composer.areas.empty()) {
    const auto [cx, cy] = composer.areas.front().Center();
    composer.x = cx;
    composer.y = cy;
  }
  hoverArea = -1;
  hoverClose = false;
  redraw();
}

// Also drops a recorded dismissal, so the next build does not apply it to a later draft, and ends
// a drag that was shaping this draft's areas.
void State::discardComposer() {
  composer = composerState{};
  composerDismissed.reset();
  hoverArea = -1;
  hoverClose = false;
  if (drag.kind == kArea || drag.forDraft) drag = dragState{};
  redraw();
}

// Takes the frame's ID because the draft stores only an index, which can point elsewhere once the
// frames change. An empty or unknown ID, or a frame that is now a text card, ends the draft.
void State::followComposer(const std::string& id) {
  const auto it = id.empty() ? index.end() : index.find(id);
  if (it == index.end() || frames[it->second].Card) {
    // Read before discardComposer, which resets composer.focused with the rest of the state.
    if (composer.focused) wantFocus = true;
    discardComposer();
    return;
  }
  composer.frame = it->second;
}

// Returns how many photos were left out: with Most 10, 8 held and 5 offered, 2 are taken and 3
// returned. Most of 0 or less means no limit. A closed composer takes none and returns 0.
int State::attachPhotos(const std::vector<Photo>& more) {
  if (!composer.open || more.empty()) return 0;
  size_t take = more.size();
  if (photos.Most > 0) {
    const size_t held = composer.photos.size(), most = static_cast<size_t>(photos.Most);
    // The sizes are unsigned, so held >= most is tested first; most - held would otherwise wrap to
    // a huge number.
    take = held >= most ? 0 : std::min(take, most - held);
  }
  composer.photos.insert(composer.photos.end(), more.begin(), more.begin() + static_cast<std::ptrdiff_t>(take));
  composer.focusText = true;
  redraw();
  return static_cast<int>(more.size() - take);
}

// Works on a copy and clears the draft before calling the owner, so whatever OnPinDrop does to the
// composer is not wiped afterwards. The draft is gone even when nothing is sent.
void State::sendComposer() {
  const composerState c = composer;
  discardComposer();
  if (!opts.OnPinDrop || c.frame < 0 || c.frame >= static_cast<int>(frames.size())) return;
  PinDrop d;
  d.Frame = frames[c.frame].ID;
  d.X = c.x;
  d.Y = c.y;
  d.Text = std::string(text::TrimASCIISpace(c.text));
  if (d.Text.empty()) return;
  d.Photos = c.photos;
  d.Type = c.kind;
  d.Areas = c.areas;
  d.Scroll = c.scroll;
  opts.OnPinDrop(d);
}

// Returns 0 for right, 1 for left and 2 for below, with all arguments in window coordinates. Room
// inside the canvas is tried first. The window's own room counts only when the canvas is narrower
// than 284: a frame from 10 to 100 in a 200-wide canvas still gets 0 if the window is 1000 wide.
int State::composerSide(double L, double R, double CL, double CR, double W) const {
  if (CR - R >= kComposerRoom) return 0;
  if (L - CL >= kComposerRoom) return 1;
  if (CR - CL >= kComposerRoom) return 2;
  if (W - R >= kComposerRoom) return 0;
  if (L >= kComposerRoom) return 1;
  return 2;
}

// True means the paste was used up here; false leaves it to the text field. Both hooks must be
// set, even though a paste calls only one of them.
bool State::takePastedPhotos(const fw::PasteEvent& e, fw::Clipboard* clip) {
  if (!photos.Files || !photos.Pasted) return false;
  fw::ClipboardReads* reads = fw::ReadsOf(clip);
  if (!reads) return false;
  auto offers = [&](std::string_view type) { return std::find(e.types.begin(), e.types.end(), type) != e.types.end(); };
  if (offers("text/uri-list")) {
    auto files = reads->Files();
    // Once a file list is offered it decides alone: if it is empty or cannot be read, a picture
    // beside it is not tried.
    if (!files || files->empty()) return false;
    photos.Files(*files);
    return true;
  }
  // Text pastes as text, even beside a picture.
  if (!e.text.empty() || !offers("image/png")) return false;
  auto png = reads->Png();
  if (!png || png->empty()) return false;
  photos.Pasted(*png);
  return true;
}

// Runs on every build, in a fixed order: settle the last dismissal, check the frame, place the
// anchor, build the popover, then focus and send. Handlers only set flags or change the draft, and
// a later build acts on them.
void State::buildComposer(fw::Ui& ui) {
  // A dismissal came with the last input: some presses keep the draft.
  if (const auto why = std::exchange(composerDismissed, std::nullopt); why && !composer.open) {
    const bool press = *why == fw::DismissReason::OutsidePress;
    const bool pressForDraft = std::exchange(composer.draftPress, false);
    if (press && pressForDraft) {
      composer.open = true;
    } else if (press && (!text::TrimASCIISpace(composer.text).empty() || !composer.photos.empty())) {
      composer.open = true;
      composer.focusText = focusedLast;
    } else {
      discardComposer();
      if (!press) wantFocus = true;
    }
  }
  if (!composer.open) return;
  // The index is checked before use, since frames may have changed after the composer opened.
  if (composer.frame < 0 || composer.frame >= static_cast<int>(frames.size()) || frames[composer.frame].Card) {
    composer.open = false;
    return;
  }
  const frameState& f = frames[composer.frame];
  const Rect fs = screen(f.Rect);
  // The frame's rectangle is relative to the canvas, so vpAt is added to compare it with the
  // window's width.
  const int side = composerSide(fs.X + vpAt.x, fs.Right() + vpAt.x, vpAt.x, vpAt.x + vp.W, ui.WindowSize().w);

  // The anchor spans the frame's width, centred on the draft's footprint.
  Pin draft;
  draft.X = composer.x;
  draft.Y = composer.y;
  draft.Areas = composer.areas;
  const Rect span = pinAbout(composer.frame, draft);
  // Below the frame, the extra 52 puts 26 points under the footprint's centre. With the 8-point
  // offset, the popover starts 34 below a spot that has no height of its own.
  const double h = std::max(1.0, span.H + (side == 2 ? 52 : 0));
  fw::Style as;
  as.absolute = true;
  as.left = static_cast<float>(fs.X);
  as.top = static_cast<float>(span.Y + span.H / 2 - h / 2);
  as.width = static_cast<float>(fs.W);
  as.height = static_cast<float>(h);
  fw::Node& anchor = ui.Box("tandrel-composer-anchor", as);
  anchor.pass_through = true;
  anchor.a11y_hidden = true;

  fw::PopoverOptions po;
  po.open = &composer.open;
  po.anchor = ui.Handle(anchor);
  if (side == 0) {
    po.anchor_point = fw::Attach::Right;
    po.popover_point = fw::Attach::Left;
    po.offset = {8, 0};
  } else if (side == 1) {
    po.anchor_point = fw::Attach::Left;
    po.popover_point = fw::Attach::Right;
    po.offset = {-8, 0};
  } else {
    po.anchor_point = fw::Attach::Bottom;
    po.popover_point = fw::Attach::Top;
    po.offset = {0, 8};
  }
  // Only recorded here; the next build decides whether the draft survives.
  po.on_dismiss = [this](fw::DismissReason r) { composerDismissed = r; };
  // Ctrl+Enter anywhere inside; the field itself takes it first outside a composition.
  po.on_shortcut = [this] { composerSend = true; };
  // This node is never placed in the tree. It only lets GlassSurface fill in a style, which the
  // popover's panel then copies.
  fw::Node look;
  theme::GlassSurface(ui, look, 6 + theme::CurrentTheme(ui).radius);
  look.style.padding = {6, 6, 6, 6};
  po.panel = look.style;

  const float s = spacingOf(ui);
  // Taken once, before the popover is built, so a request made by a handler is served by the next
  // build and not repeated.
  bool send = std::exchange(composerSend, false);
  fw::FocusHandle field;
  fw::Popover(ui, "tandrel-composer-popover", po, [&] {
    fw::Style glass;
    fw::Node& body = theme::OnGlass(ui, "tandrel-composer-body", glass, [&] {
      // The text and its send button over the field's corner.
      fw::Style fieldBox;
      fieldBox.width = 256;
      ui.Box("tandrel-composer", fieldBox, [&] {
        prose::Options o;
        o.Size = 13;
        o.LineHeight = 1.5f;
        o.MinLines = 2;
        o.MaxLines = 6;
        o.Label = "Comment";
        o.Placeholder = "Add a comment…";
        o.Spelling = opts.Spelling;
        o.AutoFocus = true;
        o.Framed = true;
        o.OnKey = [this](const fw::KeyEvent& e, fw::TextEdit&) {
          if (e.down && e.key == "Enter" && e.mods == fw::kCtrl) {
            // A held key sends only once, but its repeats are still consumed so that they do not
            // reach the field.
            if (!e.repeat) composerSend = true;
            return true;
          }
          return false;
        };
        o.OnPaste = [this, clip = ui.SystemClipboard()](const fw::PasteEvent& e, fw::TextEdit&) {
          return takePastedPhotos(e, clip);
        };
        fw::Node& area = prose::Area(ui, "tandrel-composer-text", &composer.text, o);
        area.style.align_self = fw::Align::Stretch;
        area.style.min_height = 0;
        area.style.background = fw::Color{};
        area.style.border_width = 0;
        // The 27 on the right keeps text clear of the send button: 22 for the disc and 5 for its
        // inset.
        area.style.padding = {1.5f * s + 1, 1.5f * s + 27, 1.5f * s + 1, 2.5f * s + 1};
        field = ui.Handle(inputOf(area));
        // Kept in the draft so that followComposer knows whether the field had the keys when its
        // frame went away.
        composer.focused = prose::HoldsKeys(ui, area);
        const bool ready = !text::TrimASCIISpace(composer.text).empty();
        fw::Style why;
        why.absolute = true;
        why.right = 5;
        why.bottom = 5;
        fw::Node& corner = ui.Box("tandrel-composer-add-why", why, [&] {
          fw::Node& add = theme::AccentDisc(ui, "arrow.up", "Add comment", ready, 22);
          add.key = "tandrel-composer-add";
          if (ready) add.on_click = [this] { composerSend = true; };
          if (!ready) add.tooltip = "Add comment (Ctrl+Enter)";
        });
        if (!ready) corner.tooltip = "Add comment (Ctrl+Enter)";
      });
      // The attached photos, each with its remove button.
      if (!composer.photos.empty()) {
        fw::Style row;
        row.axis = fw::Axis::Row;
        row.wrap = true;
        row.Gap(6);
        row.padding = {2, 0, 2, 2.5f * s + 1};
        row.width = 256;
        // The clicked tile is only noted inside the loop and erased after the row is built, so the
        // list does not shift under the loop.
        int remove = -1;
        ui.Box("tandrel-composer-photos", row, [&] {
          const theme::Tokens& t = theme::For(ui);
          for (size_t i = 0; i < composer.photos.size(); i++) {
            const Photo& ph = composer.photos[i];
            // The index makes the key unique even when the same blob is attached twice.
            const std::string key = "tandrel-composer-photo-" + std::to_string(i) + "-" + ph.Blob;
            fw::Style tile;
            tile.width = tile.height = 44;
            tile.shrink = 0;
            ui.Box(key, tile, [&] {
              if (photos.Thumbs) theme::PhotoThumb(ui, key + "-pic", *photos.Thumbs, 44, ph);
              fw::Style b;
              b.absolute = true;
              b.top = 3;
              b.right = 3;
              b.width = b.height = 16;
              b.radius = 8;
              b.align_items = fw::Align::Center;
              b.justify = fw::Justify::Center;
              b.border_width = 0.5f;
              b.border_color = t.Border;
              fw::Node& x = ui.Box(key + "-remove", b, [&] {
                fw::Node& icon = theme::Icon(ui, "xmark", 7, t.Text);
                icon.a11y_hidden = true;
              });
              x.style.background = ui.Events(x).hovered ? t.Hover : t.Control;
              x.role = fw::Role::Button;
              x.label = "Remove " + ph.Name;
              x.tooltip = "Remove Photo";
              x.cursor = fw::Cursor::Pointer;
              // Empty because the click is read from the node's events just below, where the index
              // is at hand.
              x.on_click = [] {};
              if (ui.Events(x).clicked) remove = static_cast<int>(i);
            });
          }
        });
        if (remove >= 0) {
          composer.photos.erase(composer.photos.begin() + remove);
          composer.focusText = true;
          redraw();
        }
      }
      // The type chips and the attach button.
      fw::Style foot;
      foot.axis = fw::Axis::Row;
      foot.align_items = fw::Align::Center;
      ui.Box("tandrel-composer-foot", foot, [&] {
        fw::Style types;
        types.axis = fw::Axis::Row;
        types.Gap(2);
        types.padding = {2, 0, 1, 1.5f * s};
        ui.Box("tandrel-composer-types", types, [&] {
          const theme::Tokens& t = theme::For(ui);
          for (const commentType& ct : kCommentTypes) {
            const bool chosen = composer.kind == ct.type;
            fw::Style chip;
            chip.axis = fw::Axis::Row;
            chip.height = 20;
            chip.padding = {0, 8, 0, 7};
            chip.Gap(5);
            chip.radius = 10;
            chip.align_items = fw::Align::Center;
            chip.justify = fw::Justify::Center;
            fw::Node& n = ui.Box("tandrel-composer-type-" + std::string(ct.type), chip, [&] {
              theme::Dot(ui, ct.tone);
              fw::TextStyle ts;
              ts.size = 11;
              ts.weight = 500;
              ts.color = chosen ? t.Text : t.TextMuted;
              ts.max_lines = 1;
              ui.Text({}, ct.label, ts).a11y_hidden = true;
            });
            n.role = fw::Role::Button;
            n.label = std::string(ct.label);
            n.checked = chosen;
            n.cursor = fw::Cursor::Pointer;
            n.on_click = [] {};
            n.style.background = chosen ? t.Active : ui.Events(n).hovered ? t.Hover : fw::Color{};
            if (ui.Events(n).clicked) {
              // At most one type is chosen; a click on the chosen chip returns to none, the empty
              // string.
              composer.kind = chosen ? std::string() : std::string(ct.type);
              composer.focusText = true;
              redraw();
            }
          }
        });
        fw::Style grow;
        grow.grow = 1;
        ui.Box("tandrel-composer-gap", grow);
        if (photos.Choose) {
          fw::Node& attach = theme::IconButton(ui, "photo.badge.plus", "Attach Photos…", false);
          attach.key = "tandrel-composer-attach";
          attach.tooltip = "Attach Photos…";
          attach.on_click = [this] {
            composer.focusText = true;
            // Checked again at click time, since the hooks may have been replaced after this
            // build.
            if (photos.Choose) photos.Choose();
          };
        }
      });
    });
    // Files dropped on the popover go to the owner as paths.
    if (photos.Files)
      body.on_files = [this](const std::vector<std::string>& paths) {
        if (photos.Files && !paths.empty()) photos.Files(paths);
      };
  });

  // After the chips and photos, whose clicks ask for the field's focus too.
  if (field && std::exchange(composer.focusText, false)) ui.Focus(field);
  // Photos alone are not sent: with blank text the request is dropped and the draft stays open.
  if (send && composer.open && !text::TrimASCIISpace(composer.text).empty()) {
    composer.open = false;
    sendComposer();
    wantFocus = true;
  }
}

}  // namespace tandrel::ui::canvas
