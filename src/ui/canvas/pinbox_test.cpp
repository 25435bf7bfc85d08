// The pin popover in the headless harness: opened by a pin's click, edit and
// reply modes, folded replies, what a press outside or Escape does with the
// text, drafts kept per pin and the sends.
#include <gtest/gtest.h>

#include <map>

#include "ui/canvas/canvas.h"
#include "ui/canvas/internal/state.h"
#include "ui/fw/testing/harness.h"

namespace tandrel::ui::canvas {
namespace {

// Frame a (200 × 400 at screen (100, 100)) with pins p1 and p2 on it; the
// owner's comments are in `boxes`, and a pin's click opens its popover.
struct Thread {
  std::map<std::string, PinBox> boxes;
  std::vector<std::string> sent;
  std::unique_ptr<Canvas> c;
  std::unique_ptr<fw::testing::Harness> h;
  Thread() {
    Options o;
    o.Tuning.DecodeWorkers = 1;
    o.Tuning.NoHeartbeat = true;
    o.OnPinClick = [this](const std::string& id) { c->OpenPinBox(id); };
    c = std::make_unique<Canvas>(std::move(o));
    h = std::make_unique<fw::testing::Harness>([this](fw::Ui& ui) { c->View(ui); }, fw::Size{1000, 700});
    h->frame().reduce_motion = true;
    PinBoxes hooks;
    hooks.Content = [this](const std::string& id) -> std::pair<PinBox, bool> {
      auto it = boxes.find(id);
      if (it == boxes.end()) return {{}, false};
      return {it->second, true};
    };
    hooks.OnEdit = [this](const std::string& id, const std::string& from, const std::string& text) {
      sent.push_back("edit " + id + " " + from + " -> " + text);
    };
    hooks.OnReply = [this](const std::string& id, const std::string& text) {
      sent.push_back("reply " + id + " " + text);
    };
    c->SetPinBoxes(hooks);
    h->Step(2);
    CanvasScene scene;
    Frame a;
    a.ID = "a";
    a.Rect = {0, 0, 200, 400};
    scene.Frames = {a};
    Pin p1, p2;
    p1.ID = "p1";
    p1.Frame = "a";
    p1.X = 0.3;
    p1.Y = 0.3;
    p1.Number = 1;
    p2 = p1;
    p2.ID = "p2";
    p2.Y = 0.8;
    p2.Number = 2;
    scene.Pins = {p1, p2};
    c->SetScene(scene);
    h->Step(2);
    c->SetCamera(400, 250, 1);
    h->Step(2);
    boxes["p1"] = PinBox{"Locked words", "", false, "An agent works on it", true, {}};
    boxes["p2"] = PinBox{"Open words", "", true, "", true, {}};
  }
  State& s() { return c->state(); }
  // Clicks the pin's disc.
  void clickPin(const std::string& id) {
    const pinMark m = s().placePin(s().pins[s().pinIndex(id)]);
    h->ClickAt({static_cast<float>(m.cx), static_cast<float>(m.cy)});
    h->Step(3);
  }
  void pressAt(float x, float y) {
    h->ClickAt({x, y});
    h->Step(2);
  }
};

TEST(PinBox, ReplyKeptByAnOutsidePressDroppedByEscape) {
  Thread t;
  t.clickPin("p1");
  ASSERT_EQ(t.c->PinBoxOpen(), "p1");
  ASSERT_TRUE(t.h->Find("tandrel-pinbox-rule").has_value());
  auto field = t.h->Find("tandrel-pinbox-field-" + std::to_string(t.s().pinBox.session) + "-text");
  ASSERT_TRUE(field.has_value());
  t.h->Type("Agreed");
  t.h->Step(1);
  // A press on empty map keeps the typed reply.
  t.pressAt(900, 650);
  EXPECT_EQ(t.c->PinBoxOpen(), "p1");
  EXPECT_EQ(t.s().pinBox.text, "Agreed");
  // Escape drops it, and it does not come back.
  ASSERT_TRUE(t.h->Key("Escape").has_value());
  t.h->Step(1);
  EXPECT_EQ(t.c->PinBoxOpen(), "");
  EXPECT_TRUE(t.s().pinDrafts.empty());
  t.clickPin("p1");
  EXPECT_EQ(t.s().pinBox.text, "");
  EXPECT_TRUE(t.sent.empty());
  // Nothing typed: an outside press closes it.
  t.pressAt(900, 650);
  EXPECT_EQ(t.c->PinBoxOpen(), "");
}

// The edit field of a comment shows its hidden characters as marks (laid
// out wider than the bare letters) and edits the text as it is.
TEST(PinBox, TheEditFieldShowsHiddenCharactersAsMarks) {
  float width[2] = {0, 0};
  for (int hidden : {0, 1}) {
    Thread t;
    t.boxes["p2"].Text = hidden ? "x\u202ey" : "xy";
    t.clickPin("p2");
    ASSERT_TRUE(t.s().pinBox.editing);
    const fw::Node* input = nullptr;
    t.h->tree().ForEach([&](const fw::Node& n, int) {
      if (!input && n.key.text() == "prose-input") input = &n;
    });
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(input->measure);
    width[hidden] = input->measure(-1).w;
    EXPECT_EQ(t.s().pinBox.text, hidden ? "x\u202ey" : "xy");
  }
  EXPECT_GT(width[1], width[0] + 20);
}

TEST(PinBox, EditModeAndSends) {
  Thread t;
  t.clickPin("p2");
  ASSERT_EQ(t.c->PinBoxOpen(), "p2");
  EXPECT_TRUE(t.s().pinBox.editing);
  EXPECT_EQ(t.s().pinBox.text, "Open words");
  auto save = t.h->Find("tandrel-pinbox-save");
  ASSERT_TRUE(save.has_value());
  EXPECT_FALSE(save->enabled);  // an unchanged edit is not ready
  auto field = t.h->Find("tandrel-pinbox-field-" + std::to_string(t.s().pinBox.session) + "-text");
  ASSERT_TRUE(field.has_value());
  ASSERT_TRUE(t.h->Key("Ctrl+Enter").has_value());
  t.h->Step(1);
  EXPECT_TRUE(t.sent.empty());
  t.h->Type(" and more");
  t.h->Step(1);
  ASSERT_TRUE(t.h->Key("Ctrl+Enter").has_value());
  t.h->Step(1);
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].substr(0, 8), "edit p2 ");
  EXPECT_NE(t.sent[0].find("-> "), std::string::npos);
  EXPECT_EQ(t.c->PinBoxOpen(), "");
  // The reply form of a comment that takes replies.
  ASSERT_TRUE(t.c->OpenPinBoxReply("p1"));
  t.h->Step(2);
  EXPECT_FALSE(t.s().pinBox.editing);
  t.s().pinBox.text = "Thanks";
  t.h->Step(1);
  ASSERT_TRUE(t.h->Click("tandrel-pinbox-reply").has_value());
  t.h->Step(1);
  ASSERT_EQ(t.sent.size(), 2u);
  EXPECT_EQ(t.sent[1], "reply p1 Thanks");
}

TEST(PinBox, DraftsKeptPerPin) {
  Thread t;
  t.clickPin("p1");
  t.s().pinBox.text = "Half a reply";
  t.h->Step(1);
  // Opening another pin keeps the ready reply; coming back restores it.
  ASSERT_TRUE(t.c->OpenPinBox("p2"));
  t.h->Step(1);
  EXPECT_EQ(t.s().pinDrafts.count("p1"), 1u);
  ASSERT_TRUE(t.c->OpenPinBox("p1"));
  t.h->Step(1);
  EXPECT_EQ(t.s().pinBox.text, "Half a reply");
  EXPECT_TRUE(t.s().pinDrafts.empty());
  // Selecting a frame the popover does not belong to leaves it too.
  CanvasScene more;
  more.Frames = {Frame{}, Frame{}};
  more.Frames[0].ID = "a";
  more.Frames[0].Rect = {0, 0, 200, 400};
  more.Frames[1].ID = "b";
  more.Frames[1].Rect = {300, 0, 200, 400};
  more.Pins = t.s().pins;
  t.c->SetScene(more);
  t.c->Select({"b"});
  t.h->Step(2);
  EXPECT_EQ(t.c->PinBoxOpen(), "");
  EXPECT_EQ(t.s().pinDrafts["p1"].text, "Half a reply");
  // A comment gone closes without a draft.
  ASSERT_TRUE(t.c->OpenPinBox("p1"));
  t.boxes.erase("p1");
  t.h->Step(1);
  EXPECT_EQ(t.c->PinBoxOpen(), "");
  EXPECT_TRUE(t.s().pinDrafts.empty());
  EXPECT_FALSE(t.c->OpenPinBox("p1"));
  EXPECT_FALSE(t.c->OpenPinBox("nope"));
}

TEST(PinBox, FoldedReplies) {
  struct Case {
    int replies;
    bool folded;
    int shown;
  };
  for (const Case& k : std::vector<Case>{{3, false, 3}, {4, true, 2}, {9, true, 2}}) {
    SCOPED_TRACE(k.replies);
    Thread t;
    for (int i = 0; i < k.replies; i++)
      t.boxes["p1"].Replies.push_back({"Ann", i % 2 ? "2m" : "", "Reply " + std::to_string(i)});
    t.clickPin("p1");
    auto fold = t.h->Find("tandrel-pinbox-earlier");
    ASSERT_EQ(fold.has_value(), k.folded);
    if (k.folded) {
      EXPECT_EQ(fold->label.empty() ? fold->text : fold->label, std::to_string(k.replies - 2) + " earlier replies");
    }
    int shown = 0;
    for (int i = 0; i < k.replies; i++) shown += t.h->Find("tandrel-pinbox-reply-" + std::to_string(i)).has_value();
    EXPECT_EQ(shown, k.shown);
    EXPECT_TRUE(t.h->FindText(k.replies % 2 == 0 ? "Ann · 2m" : "Ann").has_value());
  }
}

TEST(PinBox, LockedWhileEditing) {
  struct Case {
    std::string_view name;
    std::string typed;
    std::string left;
  };
  for (const Case& k : std::vector<Case>{{"changed edit stays as the reply", "Open words, fixed", "Open words, fixed"},
                                         {"untouched edit clears", "Open words", ""}}) {
    SCOPED_TRACE(k.name);
    Thread t;
    t.clickPin("p2");
    ASSERT_TRUE(t.s().pinBox.editing);
    t.s().pinBox.text = k.typed;
    t.boxes["p2"].Editable = false;
    t.h->Step(1);
    EXPECT_FALSE(t.s().pinBox.editing);
    EXPECT_EQ(t.s().pinBox.text, k.left);
  }
  // An untouched edit follows the comment's change elsewhere.
  Thread t;
  t.clickPin("p2");
  t.boxes["p2"].Text = "New words";
  t.h->Step(1);
  EXPECT_EQ(t.s().pinBox.text, "New words");
}

}  // namespace
}  // namespace tandrel::ui::canvas
