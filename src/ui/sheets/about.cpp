// The icon and name mark, and the about, help and ask sheets.
#include "ui/sheets/about.h"

#include <cmath>
#include <numbers>

#include "ui/fw/controls/text_input.h"
#include "ui/sheets/app_icon_png.h"
#include "ui/sheets/kit.h"
#include "ui/theme/helpers.h"
#include "ui/theme/kit.h"
#include "ui/theme/sheet.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"
#include "paths/paths.h"

namespace tandrel::ui::sheets {
namespace {

using fw::Color;

// --- The letters, built from bars and elliptic bands --------------------------

contour bar(float x0, float y0, float x1, float y1) {
  // Each op is kind, control point, end point; lines leave the control at zero. The fourth side is
  // not listed, because lettered() closes the contour.
  return {{'M', 0, 0, x0, y0}, {'L', 0, 0, x1, y0}, {'L', 0, 0, x1, y1}, {'L', 0, 0, x0, y1}};
}

// The band between two ellipses about (cx, cy) from angle a0 to a1 (degrees,
// counter-clockwise with y up), t thick: the outer edge forward, the inner
// edge back, in quadratic pieces of at most 45°.
contour band(float cx, float cy, float rx, float ry, float t, float a0, float a1) {
  // A 320° sweep gives ceil(7.1) = 8 pieces of 40° each. The minimum of 1 keeps an empty sweep
  // from dividing by zero below.
  const int n = std::max(1, static_cast<int>(std::ceil((a1 - a0) / 45)));
  const double step = (a1 - a0) / n * std::numbers::pi / 180;
  const double start = a0 * std::numbers::pi / 180;
  contour c;
  auto edge = [&](float ex, float ey, bool forward) {
    for (int i = 0; i <= n; ++i) {
      const int k = forward ? i : n - i;
      const double a = start + k * step;
      const float x = cx + ex * static_cast<float>(std::cos(a)), y = cy + ey * static_cast<float>(std::sin(a));
      if (i == 0) {
        // The inner edge starts with a line, not a move, so both edges form one contour. On a full
        // 360° sweep that line and the closing one share the same seam, and the opposite
        // directions of the edges leave the middle as a hole.
        c.push_back({forward ? 'M' : 'L', 0, 0, x, y});
        continue;
      }
      // The point at a ends its piece, so the middle lies half a step behind it in the direction
      // of travel: minus going forward, plus coming back.
      const double mid = a + (forward ? -step : step) / 2;
      // The control point belongs where the tangents at both ends cross, 1/cos(step/2) out from
      // the centre: about 1.08 radii for a 45° piece. Scaling x and y by their own radii carries
      // this over to ellipses.
      const double reach = 1 / std::cos(step / 2);
      c.push_back({'Q', cx + ex * static_cast<float>(reach * std::cos(mid)),
                   cy + ey * static_cast<float>(reach * std::sin(mid)), x, y});
    }
  };
  edge(rx, ry, true);
  edge(rx - t, ry - t, false);
  return c;
}

// Letter units are thousandths of the type size, with y = 0 on the baseline and y growing upwards.
constexpr float kStem = 100, kX = 480, kAscender = 720;

std::vector<letter> makeLetters() {
  // The widths add up to 2845 and the six gaps between seven letters to 306, which makes 3151.
  // Changing a width or the gap changes this total, and AppName sizes its node from kNameWidth.
  const float gap = 51;  // makes the word 3151 wide
  std::vector<letter> out;
  float x = 0;
  // Places a letter at the running x and moves on by its width plus the gap. The width is stated
  // by hand and must match how far the contours reach, or the spacing goes uneven.
  auto add = [&](float width, std::vector<contour> contours) {
    out.push_back({x, std::move(contours)});
    x += width + gap;
  };
  add(560, {bar(0, kNameCap - kStem, 560, kNameCap), bar(230, 0, 330, kNameCap - kStem)});         // T
  add(460, {band(230, 240, 230, 240, kStem, 0, 360), bar(360, 0, 460, kX)});                        // a
  // The arch is centred at y = 250 with a radius of 230, so its top meets the x-height of 480 and
  // its ends sit exactly on the right-hand leg.
  add(460, {bar(0, 0, kStem, kX), band(230, 250, 230, 230, kStem, 0, 180), bar(360, 0, 460, 250)});  // n
  add(460, {band(230, 240, 230, 240, kStem, 0, 360), bar(360, 0, 460, kAscender)});                 // d
  // The arch stops at 60°, where its outer edge is at 230 + 230 · cos 60° = 345, hence the width.
  add(345, {bar(0, 0, kStem, kX), band(230, 250, 230, 230, kStem, 60, 180)});                       // r
  // Ending the sweep at 320° leaves a 40° opening at the lower right, beneath the crossbar.
  add(460, {band(230, 240, 230, 240, kStem, 0, 320), bar(50, 200, 460, 290)});                      // e
  add(kStem, {bar(0, 0, kStem, kAscender)});                                                        // l
  return out;
}

}  // namespace

// --- Icon ----------------------------------------------------------------------

void PaintAppIcon(fw::Painter& p) {
  fw::Path tile;
  tile.AddRoundedRect({4, 4, 120, 120}, 27);
  p.FillPath(tile, Color::Rgb(0x1F2547));
  // The gradient's rectangle repeats the paw's position and size, so change the two together.
  p.FillPath(theme::PawPath(22, 20, 84), fw::Fill::Of(theme::MarkGradient(), {22, 20, 84, 84}));
}

std::shared_ptr<const fw::Bitmap> AppIconBitmap() {
  // Decoded once, on first use. A failed decode is kept as null as well and is not tried again, so
  // callers have to check for null.
  static const std::shared_ptr<const fw::Bitmap> icon = [] {
    auto r = fw::Bitmap::FromPng(AppIconPng());
    return r ? std::shared_ptr<const fw::Bitmap>(*r) : nullptr;
  }();
  return icon;
}

fw::Node& AppIcon(fw::Ui& ui, float size) {
  std::shared_ptr<const fw::Bitmap> icon = AppIconBitmap();
  fw::Style s;
  // Without a bitmap the caller still gets a valid node under the same key, but an empty one with
  // no size, role or label.
  if (!icon) return ui.Column("app-icon", s);
  s.width = s.height = size;
  s.shrink = 0;
  fw::Node& n = ui.Image("app-icon", icon, s);
  n.role = fw::Role::Image;
  n.label = "Tandrel's icon";
  return n;
}

// --- Name mark -------------------------------------------------------------------

const std::vector<letter>& NameLetters() {
  // Built once and kept until the program ends, so spans into it, such as those AppName takes
  // while painting, stay valid.
  static const std::vector<letter> letters = makeLetters();
  return letters;
}

// Turns letter units into a path at the given place. At a scale of 0.022 the second letter, at x =
// 611, starts about 13.4 to the right of x.
fw::Path lettered(std::span<const letter> letters, float x, float baseline, float scale) {
  fw::Path p;
  for (const letter& l : letters) {
    // The letter's own offset is added before scaling, and y is subtracted because letters grow
    // upwards while painter coordinates grow downwards.
    auto at = [&](float px, float py) { return fw::Point{x + (px + l.x) * scale, baseline - py * scale}; };
    for (const contour& c : l.contours) {
      bool any = false;
      for (const outlineOp& op : c) {
        if (op.kind == 'M') {
          p.MoveTo(at(op.x, op.y));
        } else if (op.kind == 'L') {
          p.LineTo(at(op.x, op.y));
        } else if (op.kind == 'Q') {
          p.QuadTo(at(op.cx, op.cy), at(op.x, op.y));
        } else {
          // Ops of an unknown kind are passed over without marking the contour as drawn, so a
          // contour with nothing usable in it is not closed.
          continue;
        }
        any = true;
      }
      if (any) p.Close();
    }
  }
  return p;
}

// On a light theme this is the same colour as the icon's tile; on a dark one it follows the
// theme's text.
Color nameSolid(const theme::Tokens& t) { return t.Dark ? t.Text : Color::Rgb(0x1F2547); }

const fw::Gradient& nameGradient() {
  static const fw::Gradient g{90, {{0, Color::Rgb(0xA558F6)}, {1, Color::Rgb(0x5766FF)}}};
  return g;
}

fw::Node& AppName(fw::Ui& ui, const theme::Tokens& t, float size) {
  fw::Style s;
  s.width = size * kNameWidth / 1000;
  s.height = 1.2f * size;
  s.shrink = 0;
  const Color solid = nameSolid(t);
  // Captures the colour and size by value, so painting does not depend on the caller's tokens
  // still being there.
  fw::Node& n = ui.Custom("app-name", s, [solid, size](fw::Painter& p, const fw::Rect& r) {
    const float k = size / 1000;
    // Centres the capitals in the box: half the spare height lies above the cap line and half
    // below the baseline.
    const float baseline = r.y + 0.5f * (r.h + kNameCap * k);
    std::span<const letter> all = NameLetters();
    // The first four letters are solid and the rest take the gradient, so the word must have at
    // least five for rest.front() to exist.
    p.FillPath(lettered(all.first(4), r.x, baseline, k), solid);
    std::span<const letter> rest = all.subspan(4);
    // Starts the gradient at the fifth letter, 2144 units in, or about 47 at size 22. Starting it
    // at r.x would spend most of the colour range under the solid letters.
    const float from = r.x + rest.front().x * k;
    p.FillPath(lettered(rest, r.x, baseline, k),
               fw::Fill::Of(nameGradient(), {from, r.y, r.x + r.w - from, r.h}));
  });
  n.role = fw::Role::Text;
  n.label = "Tandrel";
  return n;
}

// --- About -----------------------------------------------------------------------

void AboutSheet::View(fw::Ui& ui) {
  panel(
      ui, "about-sheet", &Open,
      [&] {
        fw::Style hs;
        hs.Gap(6);
        hs.align_items = fw::Align::Center;
        ui.Column("about-head", hs, [&] {
          AppIcon(ui, 64);
          AppName(ui, theme::For(ui), 22);
          if (!Version.empty()) theme::Muted(ui, "Version " + Version).key = "about-version";
        });
        // Leaves only the body callback, so the heading and the footer still appear. The row needs
        // both a folder to name and a way to show it.
        if (DataDir.empty() || !ShowFolder) return;
        group(ui, "about-facts", "", [&](card& c) {
          row(
              ui, c, "about-data", "folder.fill", 1,
              [&] {
                theme::Strong(ui, "Data folder").key = "about-data-title";
                fw::Node& path = theme::Muted(ui, Home.empty() ? shortPath(DataDir) : shortPath(DataDir, Home));
                path.key = "about-data-path";
                path.text_style.max_lines = 1;
                path.text_style.wrap = false;
              },
              [&] {
                // Linux has no Finder: the shell reveals the folder in the desktop's file browser.
                fw::Node& b = rowPill(ui, "about-data-folder", "Show in Folder");
                b.label = "Show data folder";
                const char* env = std::getenv("HOME");
                // An empty Home falls back to the HOME variable, and to an empty string when that
                // is unset, since a null pointer must not become a string.
                b.tooltip = paths::TildePath(DataDir, Home.empty() ? (env ? env : "") : Home);
                // The handler holds its own copies of the callback and path, so a click uses the
                // values this build was made with.
                b.on_click = [fn = ShowFolder, dir = DataDir] { fn(dir); };
              });
        });
      },
      [&] {
        fw::Node& done = theme::FooterPill(ui, "Done", 1, false);
        done.key = "about-done";
        done.auto_focus = true;
        done.on_click = [this] { Open = false; };
      },
      440);
}

// --- Help ------------------------------------------------------------------------

const std::vector<helpStep>& HelpSteps() {
  static const std::vector<helpStep> steps = {
      {"Open a project", "Choose a repository with File › Open Project…", "folder.fill"},
      {"Capture", "Run a capture to map your app's screens and journeys.", "viewfinder"},
      {"Inspect code", "Click a screen to see what ran. Alt+click any spot to jump to its code.",
       "chevron.left.forwardslash.chevron.right"},
      {"Comment", "Press C, then click or drag on a screen to leave a comment linked to code.", "text.bubble.fill"},
      {"Hand off to an agent",
       std::string("Use Give To to run an agent directly, or ") + "Write Task" + " to export a Markdown task file.",
       "doc.text.fill"},
  };
  return steps;
}

fw::Node& shortcutRow(fw::Ui& ui, const theme::Tokens& t, const theme::Shortcut& s) {
  fw::Style rs;
  rs.axis = fw::Axis::Row;
  rs.Gap(6);
  rs.align_items = fw::Align::Center;
  rs.min_height = 20;
  // The key is built from the words in Does, so these must differ between rows of the same column.
  return ui.Row("help-key-" + s.Does, rs, [&] {
    fw::TextStyle ts;
    ts.size = 12;
    ts.color = t.TextBody;
    fw::Style ds;
    ds.grow = 1;
    ds.shrink = 1;
    // Lets the description shrink while the keycaps, with shrink at 0, keep their full width.
    ds.min_width = 0;
    ui.Text({}, s.Does, ts, ds);
    for (const std::string& k : s.Keys) theme::Keycap(ui, k).style.shrink = 0;
  });
}

void HelpSheet::View(fw::Ui& ui) {
  panel(
      ui, "help-sheet", &Open,
      [&] {
        head(ui, "Tandrel Help", "");
        group(ui, "help-steps", "", [&](card& c) {
          const std::vector<helpStep>& steps = HelpSteps();
          for (std::size_t i = 0; i < steps.size(); ++i) {
            // Steps are keyed by position, which stays unique even if two titles match.
            const std::string n = std::to_string(i);
            fw::Node& r = row(ui, c, "help-step-row-" + n, steps[i].symbol, 1, [&] {
              theme::Strong(ui, steps[i].title);
              fw::Node& text = theme::Muted(ui, steps[i].text);
              text.key = "help-step-" + n;
              text.text_style.max_lines = 2;
            });
            r.style.padding.top = r.style.padding.bottom = 5;
          }
        });
        group(ui, "help-keys", "Keyboard shortcuts", [&](card& c) {
          c.next(ui, c.padX);
          fw::Style gs;
          gs.axis = fw::Axis::Row;
          gs.Gap(24);
          gs.align_items = fw::Align::Start;
          gs.padding = fw::Edges(8, c.padX);
          const theme::Tokens& t = theme::For(ui);
          ui.Row("help-keys-groups", gs, [&] {
            auto column = [&](std::string_view title, std::string_view key, std::span<const theme::Shortcut> rows) {
              fw::Style cs;
              cs.Gap(1);
              cs.grow = 1;
              cs.shrink = 1;
              // A zero basis with equal growth shares the width evenly between the columns,
              // however long their texts are.
              cs.basis = 0;
              cs.min_width = 0;
              ui.Column("help-keys-" + std::string(key), cs, [&] {
                theme::Label(ui, title).style.margin.bottom = 2;
                for (const theme::Shortcut& s : rows) shortcutRow(ui, t, s);
              });
            };
            column("Map", "map", theme::MapKeys());
            column("Window", "window", theme::WindowKeys());
          });
        });
      },
      [&] {
        fw::Node& done = theme::FooterPill(ui, "Done", 1, false);
        done.key = "help-done";
        done.on_click = [this] { Open = false; };
      },
      564);
}

// --- Ask -------------------------------------------------------------------------

void AskSheet::View(fw::Ui& ui, const std::shared_ptr<const AskQuestion>& q,
                    const std::function<void(const std::string&)>& answer, const std::function<void()>& stop) {
  // Compares the record's identity, not its text, so a new question with the same prompt still
  // clears the old answer. The stored pointer is weak and does not keep a finished question alive.
  if (question.lock() != q) {
    question = q;
    Value.clear();
    open = true;
  }
  // Comes after the reset, so an answer half typed for the previous question is dropped even when
  // no new one follows.
  if (!q) return;
  // A dismissal from an earlier frame is handled here. Setting open back before calling stop makes
  // each dismissal stop once, and the sheet is drawn again for as long as the question is still
  // passed in.
  if (!open) {
    // Dismissed: a capture never waits on a question nobody can see.
    open = true;
    Value.clear();
    if (stop) stop();
  }
  // Clicks run between frames: they read the record, never this build's locals.
  auto submit = [this, answer] {
    // Ignores Enter on an empty field, and also a second submit, because the first one cleared
    // Value.
    if (Value.empty()) return;
    std::string v = std::move(Value);
    // A moved-from string has no guaranteed content, so it is cleared explicitly, and before
    // answer runs, so the callback finds the field already empty.
    Value.clear();
    if (answer) answer(v);
  };
  panel(
      ui, "ask-sheet", &open,
      [&] {
        head(ui, "Capture needs your input", "What you type goes only to the app under test and isn't saved.");
        fw::Style fs;
        fs.Gap(6);
        ui.Column("ask-field", fs, [&] {
          // The prompt comes from a core: hidden characters are shown, not obeyed.
          const std::string prompt = q->Prompt;
          theme::Strong(ui, prompt).key = "ask-prompt";
          fw::TextInputOptions o;
          o.label = prompt;
          o.text_style.size = 13;
          o.text_style.color = theme::For(ui).Text;
          o.auto_focus = true;
          o.on_submit = submit;
          fw::TextInput(ui, "ask-value", &Value, o);
        });
      },
      [&] {
        fw::Node& decline = theme::FooterPill(ui, "Stop Capture", 0, false);
        decline.key = "ask-decline";
        // Leaves open and Value alone; the reset at the top clears them once the question changes.
        decline.on_click = [stop] {
          if (stop) stop();
        };
        fw::Node& go = theme::FooterPill(ui, "Continue", 1, Value.empty());
        go.key = "ask-answer";
        // Attached only when there is text. submit checks again, because Value can change between
        // this build and the click.
        if (!Value.empty()) go.on_click = submit;
      },
      480);
}

}  // namespace tandrel::ui::sheets
