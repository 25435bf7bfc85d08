// Inspector elements: picking by click, Ctrl+click and double click, keys
// that walk the tree, clicks kept until their frame's tree arrives, and the
// eight trees kept.
#include <gtest/gtest.h>

#include "ui/canvas/canvas.h"
#include "ui/canvas/internal/state.h"
#include "ui/fw/testing/harness.h"

namespace tandrel::ui::canvas {
namespace {

// A tree of boxes: At gives every element whose box holds the point, in
// index order, which is outermost first for a tree listed parents first.
struct boxTree : Elements {
  std::vector<canvas::Element> nodes;
  std::vector<int> At(double fx, double fy) const override {
    std::vector<int> out;
    for (int i = 0; i < Len(); ++i) {
      if (nodes[i].Box.Contains(fx, fy)) out.push_back(i);
    }
    return out;
  }
  std::vector<int> Children(int index) const override {
    std::vector<int> out;
    for (int i = 0; i < Len(); ++i) {
      if (nodes[i].Parent == index) out.push_back(i);
    }
    return out;
  }
  canvas::Element Element(int index) const override { return nodes[index]; }
  int Len() const override { return static_cast<int>(nodes.size()); }
};

// 0 Screen ⊃ 1 Card ⊃ 2 Button ⊃ 3 Label; 4 Bar beside the card; 5 Title in
// the bar; 6 Sheet, a second top-level element over the bottom corner.
std::shared_ptr<boxTree> screenTree() {
  auto t = std::make_shared<boxTree>();
  t->nodes = {{"Screen", {0, 0, 1, 1}, -1},        {"Card", {0.1, 0.3, 0.8, 0.5}, 0},
              {"Button", {0.2, 0.6, 0.6, 0.15}, 1}, {"Label", {0.3, 0.62, 0.4, 0.1}, 2},
              {"Bar", {0, 0, 1, 0.1}, 0},           {"Title", {0.3, 0.02, 0.4, 0.06}, 4},
              {"Sheet", {0.8, 0.9, 0.2, 0.1}, -1}};
  return t;
}

struct Picking {
  std::vector<std::string> said;  // "element a 3", "deep a 3", "open a"
  std::unique_ptr<Canvas> c;
  std::unique_ptr<fw::testing::Harness> h;
  Picking() {
    Options o;
    o.Tuning.DecodeWorkers = 1;
    o.Tuning.NoHeartbeat = true;
    o.OnElement = [this](const std::string& id, int n) { said.push_back("element " + id + " " + std::to_string(n)); };
    o.OnDeep = [this](const std::string& id, int n) { said.push_back("deep " + id + " " + std::to_string(n)); };
    o.OnOpen = [this](const std::string& id) { said.push_back("open " + id); };
    c = std::make_unique<Canvas>(std::move(o));
    h = std::make_unique<fw::testing::Harness>([this](fw::Ui& ui) { c->View(ui); }, fw::Size{1000, 700});
    h->Step(2);
    CanvasScene scene;
    for (int i = 0; i < 10; ++i) {
      Frame f;
      f.ID = std::string(1, static_cast<char>('a' + i));
      f.Rect = {i * 300.0, 0, 200, 400};
      scene.Frames.push_back(f);
    }
    c->SetScene(scene);
    h->Step(2);
    c->SetCamera(400, 250, 1);
    h->Step(1);
  }
  State& s() { return c->state(); }
  // A click at picture fractions of frame a.
  void click(double fx, double fy, int mods = 0, int clicks = 1) {
    const Rect pic = s().screen(s().picRect(s().frames[0]));
    fw::PointerEvent e;
    e.at = {static_cast<float>(pic.X + fx * pic.W), static_cast<float>(pic.Y + fy * pic.H)};
    e.mods = mods;
    e.clicks = clicks;
    for (auto kind : {fw::PointerEvent::Move, fw::PointerEvent::Down, fw::PointerEvent::Up}) {
      e.kind = kind;
      h->Pointer(e);
    }
    h->Step(1);
  }
  void key(std::string_view chord) {
    ASSERT_TRUE(h->Key(chord));
    h->Step(1);
  }
  int selected() const { return c->SelectedElement().second; }
};

TEST(Elements, ClicksPickAlongTheHitPath) {
  Picking p;
  p.click(0.5, 0.65);  // selects frame a; its tree is not there yet
  p.c->SetElements("a", screenTree());
  p.said.clear();
  // A single click with nothing selected selects nothing.
  p.click(0.5, 0.65);
  EXPECT_EQ(p.selected(), -1);
  // Ctrl+click: the innermost, reported, then deep.
  p.click(0.5, 0.65, fw::kCtrl);
  EXPECT_EQ(p.selected(), 3);
  EXPECT_EQ(p.said, (std::vector<std::string>{"element a 3", "deep a 3"}));
  // Escape twice goes up to the card; double clicks walk back down one level each.
  p.key("Escape");
  p.key("Escape");
  EXPECT_EQ(p.selected(), 1);
  for (int want : {2, 3, 3}) {
    p.click(0.5, 0.65, 0, 2);
    EXPECT_EQ(p.selected(), want);
  }
  // A click off the path selects the element just inside the nearest
  // ancestor both share (the screen), else the outermost under the point.
  p.click(0.5, 0.05);
  EXPECT_EQ(p.selected(), 4);
  ASSERT_TRUE(p.c->SelectElement("a", 5));
  p.click(0.5, 0.65);
  EXPECT_EQ(p.selected(), 1);
  ASSERT_TRUE(p.c->SelectElement("a", 6));
  p.click(0.5, 0.65);
  EXPECT_EQ(p.selected(), 0);
  // On the path: nothing changes.
  p.click(0.5, 0.35);
  EXPECT_EQ(p.selected(), 0);
}

TEST(Elements, KeysWalkTheTree) {
  Picking p;
  p.click(0.5, 0.65);
  p.c->SetElements("a", screenTree());
  ASSERT_TRUE(p.c->SelectElement("a", 1));
  p.said.clear();
  struct Case {
    std::string chord;
    int want;
  } cases[] = {
      {"Right", 4},  // the bar, the card's next sibling
      {"Right", 4},  // the last: stays
      {"Tab", 1},    // wraps to the first
      {"Shift+Tab", 4},
      {"Left", 1},
      {"Enter", 2},  // the first child
      {"Shift+Enter", 1},
      {"Escape", 0},
      {"Escape", -1},  // a top-level element clears the selection
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.chord);
    p.key(k.chord);
    EXPECT_EQ(p.selected(), k.want);
  }
  EXPECT_EQ(p.said.back(), "element a -1");
  // Enter on a leaf opens the frame.
  ASSERT_TRUE(p.c->SelectElement("a", 3));
  p.said.clear();
  p.key("Enter");
  EXPECT_EQ(p.said, std::vector<std::string>{"open a"});
}

TEST(Elements, AClickBeforeItsTreeRunsWhenTheTreeArrives) {
  struct Case {
    std::string what;
    std::shared_ptr<boxTree> tree;
    bool moveAway;
    std::vector<std::string> said;
    int selected;
  } cases[] = {
      {"a double click picks the innermost", screenTree(), false, {"element a 3"}, 3},
      {"a frame without a tree opens", nullptr, false, {"open a"}, -1},
      {"no element under the click: opens", std::make_shared<boxTree>(), false, {"open a"}, -1},
      {"the selection moved: dropped", screenTree(), true, {}, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Picking p;
    p.click(0.5, 0.65, 0, 2);
    ASSERT_TRUE(p.s().el.pending);
    if (k.moveAway) {
      p.c->Select({"b"});
      p.c->Select({"a"});
    }
    p.said.clear();
    p.c->SetElements("a", k.tree);
    EXPECT_EQ(p.said, k.said);
    EXPECT_EQ(p.selected(), k.selected);
    EXPECT_FALSE(p.s().el.pending);
  }
}

TEST(Elements, ANinthTreeKeepsOnlyTheSelectedFramesAndOtherSelectionsDropThePick) {
  Picking p;
  p.click(0.5, 0.65);
  for (char f = 'a'; f < 'i'; ++f) p.c->SetElements(std::string(1, f), screenTree());
  EXPECT_EQ(p.s().els.size(), 8u);
  p.c->SetElements("i", screenTree());
  EXPECT_EQ(p.s().els.size(), 2u);
  EXPECT_TRUE(p.c->HasElements("a"));
  EXPECT_TRUE(p.c->HasElements("i"));
  // Only on the single selected frame with a tree.
  EXPECT_FALSE(p.c->SelectElement("i", 1));
  EXPECT_FALSE(p.c->SelectElement("a", 7));
  ASSERT_TRUE(p.c->SelectElement("a", 2));
  p.said.clear();
  p.c->Select({"b"});  // the owner's choice: cleared without a report
  EXPECT_EQ(p.c->SelectedElement(), (std::pair<std::string, int>{"", -1}));
  EXPECT_TRUE(p.said.empty());
}

}  // namespace
}  // namespace tandrel::ui::canvas
