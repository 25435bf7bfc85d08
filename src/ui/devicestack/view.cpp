// The stage of stacked cards on a 500 ms spring and the rail of device ticks.
#include <fmt/format.h>

#include <algorithm>
#include <numeric>

#include "ui/devicestack/devicestack.h"
#include "ui/devicestack/pictures.h"
#include "ui/fw/controls/buttons.h"
#include "ui/fw/painter.h"
#include "ui/theme/kit.h"
#include "ui/theme/one_line_text.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::devicestack {

namespace {

// Cuts a commit to seven characters when it is longer than that and wholly hex: "a81b99c0d2e3f4a5"
// gives "a81b99c", while a name such as "working-copy" stays whole.
std::string shortCommit(const std::string& c) {
  const bool hex =
      c.size() > 7 && std::all_of(c.begin(), c.end(), [](char ch) {
        return std::string_view("0123456789abcdefABCDEF").find(ch) != std::string_view::npos;
      });
  return hex ? c.substr(0, 7) : c;
}

std::string sizeWords(const DeviceEntry& e) {
  return fmt::format("{} × {}", e.Device.Width, e.Device.Height);
}

void note(fw::Ui& ui, std::string_view text) {
  fw::Style s;
  s.absolute = true;
  s.left = 0;
  s.right = 0;
  s.bottom = 6;
  s.align_items = fw::Align::Center;
  ui.Column("device-note", s,
            [&] { ui.Text("text", text, theme::OneLineText(12, 400, theme::For(ui).TextMutedOnFill)); });
}

// Builds one card at the rectangle layoutStack gave it. Position, opacity, dimming and picture
// width come from r, which follows the spring, while the label and the click handler follow s.cur,
// which may be ahead of the motion.
void cardView(fw::Ui& ui, State& s, int i, const cardRect& r) {
  const theme::Tokens& k = theme::For(ui);
  const DeviceEntry& e = s.entries[i];
  const bool front = i == s.cur;
  const int n = static_cast<int>(s.entries.size());
  fw::Style c;
  c.absolute = true;
  c.left = static_cast<float>(r.X);
  c.top = static_cast<float>(r.Y);
  c.width = static_cast<float>(r.W);
  c.height = static_cast<float>(r.H);
  c.radius = 8;
  c.clip = true;
  c.background = k.Pane;
  c.opacity = static_cast<float>(r.Alpha);
  c.shadows = {{0, 0, 0, 0.5f, k.Border}, {0, 6, 18, 0, fw::Color::Rgb(0x000000, 46.0f / 255)}};
  // The 24 is the height of the name row below; change both together or the picture no longer
  // fills the card.
  const float picH = static_cast<float>(r.H - 24);
  fw::Node& card = ui.Column("device-card-" + e.Device.ID, c, [&] {
    fw::Style name;
    name.axis = fw::Axis::Row;
    name.height = 24;
    name.shrink = 0;
    name.padding = fw::Edges(0, 8);
    name.align_items = fw::Align::Center;
    ui.Row("name", name, [&] {
      fw::Style t;
      t.shrink = 1;
      t.min_width = 0;
      ui.Text("text", e.Device.Name, theme::OneLineText(12, 500, front ? k.Text : k.TextMuted), t);
    });
    fw::Style area;
    area.height = picH;
    area.shrink = 0;
    area.align_items = fw::Align::Center;
    area.justify = fw::Justify::Center;
    area.background = k.Well;
    ui.Column("picture", area, [&] {
      if (!r.Picture) return;
      fw::Style pic;
      pic.width = static_cast<float>(r.PicW);
      pic.height = picH;
      pic.shrink = 0;
      // The tier is picked by the width in device pixels: 200 points at scale 2 ask for 400. Until
      // a bitmap is there, an empty box of the same size holds its place.
      if (auto bmp = s.pics->get(tierFor(r.PicW * s.scale, e), e))
        ui.Image("image", bmp, pic);
      else
        ui.Box("empty", pic);
    });
    // Dimming lays the canvas colour over the card, its alpha multiplied by Dim. The veil is the
    // last child, so it covers name and picture, and it lets the pointer through to the card.
    if (r.Dim > 0.01) {
      fw::Style veil;
      veil.absolute = true;
      veil.left = veil.top = veil.right = veil.bottom = 0;
      veil.background = k.Canvas;
      veil.background.a *= static_cast<float>(r.Dim);
      ui.Box("veil", veil).pass_through = true;
    }
  });
  card.label = Words(e) + (front ? ", in front" : "");
  // The handlers keep a pointer to the state, so it must outlive the nodes; the double click holds
  // its own copy of the entry instead.
  State* st = &s;
  if (!front && n >= 2) card.on_click = [st, i] { st->go(i); };
  if (s.act.OnOpen) card.on_double_click = [open = s.act.OnOpen, e] { open(e); };
}

void stageView(fw::Ui& ui, State& s) {
  fw::Style st;
  st.align_self = fw::Align::Stretch;
  st.grow = 1;
  st.basis = 0;
  st.min_width = 0;
  st.min_height = 0;
  st.clip = true;
  fw::Node* stage_node = nullptr;
  State* sp = &s;
  stage_node = &ui.Box("device-stage", st, [&] {
    fw::Node& stage = ui.Parent();
    stage.focusable = true;
    stage.label = "Devices";
    stage.on_key = [sp](const fw::KeyEvent& e) { return sp->onInput(e); };
    stage.on_wheel = [sp](const fw::WheelEvent& e) { return sp->scroll(e); };
    s.stage = ui.Handle(stage);
    // A request for focus is used up once. A tick sets it, so that after a click in the rail the
    // keys go to the stage again.
    if (s.want) {
      s.want = false;
      ui.Focus(s.stage);
    }
    // On the first build the stage has no bounds yet, so nothing can be placed: it asks for
    // another build and leaves its inside empty.
    const std::optional<fw::Rect> b = ui.Bounds(stage);
    if (!b || b->w <= 0 || b->h <= 0) {
      ui.RebuildAfter(0);
      return;
    }
    fw::Style fill;
    fill.absolute = true;
    fill.left = fill.top = fill.right = fill.bottom = 0;
    // The scale is known when painting, so this node paints nothing and just records it; cards
    // built later choose their pictures' tier by it.
    ui.Custom("scale", fill, [sp](fw::Painter& p, const fw::Rect&) {
        sp->scale = p.scale;
      }).pass_through = true;
    const int n = static_cast<int>(s.entries.size());
    if (n == 0) {
      note(ui, "No picture of this screen");
      return;
    }
    std::vector<double> shapes;
    for (const DeviceEntry& e : s.entries) shapes.push_back(aspectOf(e));
    // A lone card sits at position 0 without a spring, and the stage height goes unrecorded, as
    // View draws no rail for it.
    if (n == 1) {
      cardView(ui, s, 0, layoutStack(shapes, b->w, b->h, 0)[0]);
      return;
    }
    s.stageH = b->h;
    // The spring chases turn, which counts on past the ends and may be negative, so going from the
    // first device to the last is one step back and not a run through the whole stack.
    const double pos = ui.Spring(stage, "pos", static_cast<float>(s.turn), 500);
    const std::vector<cardRect> cards = layoutStack(shapes, b->w, b->h, pos);
    // Sorts indices, not the rectangles, so that cards[i] still belongs to entries[i]. The
    // greatest depth is built first and nearer cards are painted over it; equal depths keep the
    // order of the entries.
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int c) { return cards[a].Depth > cards[c].Depth; });
    // Cards faded to 0.01 or less are left out, so they take no clicks either.
    for (int i : order)
      if (cards[i].Alpha > 0.01) cardView(ui, s, i, cards[i]);
  });
  (void)stage_node;
}

void tickView(fw::Ui& ui, State& s, int i, float height) {
  const theme::Tokens& k = theme::For(ui);
  const DeviceEntry& e = s.entries[i];
  const bool front = i == s.cur;
  fw::Style st;
  st.axis = fw::Axis::Row;
  st.align_self = fw::Align::Stretch;
  st.justify = fw::Justify::Start;
  st.height = height;
  st.shrink = 0;
  st.padding = fw::Edges(0, 6);
  st.Gap(8);
  st.align_items = fw::Align::Center;
  st.radius = 5;
  fw::ButtonOptions o;
  o.label = Words(e);
  State* sp = &s;
  o.on_click = [sp, i] {
    sp->go(i);
    sp->want = true;
  };
  fw::ButtonState b = fw::BareButton(ui, "device-tick-" + e.Device.ID, st, o, [&] {
    fw::Style bar;
    bar.height = 2;
    bar.radius = 1;
    bar.width = front ? 18 : 10;
    bar.shrink = 0;
    bar.background = front ? k.Accent : k.TextFaint;
    ui.Box("bar", bar);
    fw::Style col;
    col.min_width = 0;
    col.shrink = 1;
    ui.Column("words", col, [&] {
      ui.Text("name", e.Device.Name, theme::OneLineText(12, front ? 600 : 400, front ? k.Text : k.TextMuted));
      // railView passes exactly 22 or 34, so comparing floats holds here. A tall tick writes the
      // size out; a short one has room for the name alone and puts the rest in its tooltip.
      if (height == 34 && !e.Unsized) {
        std::string size = sizeWords(e);
        if (s.mixed && !e.Commit.empty()) size += " · " + shortCommit(e.Commit);
        ui.Text("size", size, theme::OneLineText(11, 400, k.TextMuted));
      }
    });
  });
  theme::HoverTint(ui, b.node, false);
  if (front) b.node.description = "In front";
  if (height != 34) b.node.tooltip = tickTip(s, e);
}

void railView(fw::Ui& ui, State& s) {
  const int n = static_cast<int>(s.entries.size());
  fw::Style st;
  st.width = 156;
  st.shrink = 0;
  st.padding = fw::Edges(8, 12, 8, 4);
  st.justify = fw::Justify::Center;
  // Tall ticks need 39 points a device and 20 over: four devices need 176, so a stage of 150 gets
  // ticks of 22 and one of 400 gets 34. A height of 0, before the stage has recorded one, counts
  // as tall.
  const float height = s.stageH > 0 && s.stageH < 39.0f * n + 20 ? 22 : 34;
  ui.Column("device-rail", st, [&] {
      // Runs from the last entry to the first, which ends up at the bottom. A gap follows where
      // the class changes between neighbours, so entries must come grouped by class.
      for (int i = n - 1; i >= 0; --i) {
        tickView(ui, s, i, height);
        if (i > 0 && s.entries[i].Device.Class != s.entries[i - 1].Device.Class) {
          fw::Style gap;
          gap.height = 10;
          gap.shrink = 0;
          ui.Box(fw::Key("device-gap-" + std::to_string(i)), gap);
        }
      }
    }).label = "Devices";
}

}  // namespace

std::string Words(const DeviceEntry& e) {
  if (e.Unsized) return e.Device.Name;
  return e.Device.Name + " · " + sizeWords(e);
}

std::string tickTip(const State& s, const DeviceEntry& e) {
  std::string tip = Words(e);
  if (s.mixed && !e.Commit.empty()) tip += " · captured at " + shortCommit(e.Commit);
  return tip;
}

fw::Node& View(fw::Ui& ui, State& s, const Actions& actions, std::function<void()> redraw) {
  // Set before the stage is built, since the cards read s.act as they are made.
  s.act = actions;
  if (redraw) s.pics->wakeWith(std::move(redraw));
  fw::Style row;
  row.axis = fw::Axis::Row;
  row.align_self = fw::Align::Stretch;
  row.grow = 1;
  row.basis = 0;
  row.min_width = 0;
  row.min_height = 0;
  fw::Node& out = ui.Row("device-stack", row, [&] {
    // The stage comes first because it records the stageH by which railView picks its tick height.
    stageView(ui, s);
    if (s.entries.size() >= 2) railView(ui, s);
  });
  out.label = "Screen on each device";
  // Comes after the stage, when the cards of this build have made their requests to pics.
  s.pics->settle();
  return out;
}

}  // namespace tandrel::ui::devicestack
