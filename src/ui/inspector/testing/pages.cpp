/*
 * Supplies fixed records and a computed tree, and draws them together as one page.
 * InspectorPageState starts out filled from these fixtures, and InspectorPage draws either the
 * call card or the fact column, then the element facts and the tree, from that one state. A pick
 * in the tree is written back to the FixtureTree, where the next build reads it. The view tests
 * use the same fixtures and expect exact words and counts, so a changed value here can need
 * changes there and in the pictures.
 */
#include "ui/inspector/testing/pages.h"

#include <memory>

#include "ui/fw/testing/gallery.h"
#include "ui/inspector/inspector.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::inspector::testing {

Facts FailedStep() {
  Facts f;
  f.Screen = "Checkout";
  f.Platform = {"web", "Captured in a desktop browser.", false};
  f.Platforms = 2;
  f.Action = "Tap \"Pay now, and keep the receipt\"";
  f.StoreAction = "cart/pay";
  f.From = "Cart";
  f.To = "Checkout (card)";
  f.Proof = "server-asserted";
  f.ProofWords = "Server asserted";
  f.Data = "Fixture data";
  f.DataHelp = "The run served recorded answers.";
  f.Renderer = "React DOM";
  f.RendererID = "react-dom";
  f.Input = "Typed walk";
  f.Run = {{"Locale", "pt_BR"}, {"Theme", "dark"}, {"Input", "typed"}};
  f.Status = "failed";
  f.Error = "expected the receipt to show\nat checkout.tsx:41";
  // Counted is false, so the line is worded from the symbols: "7 symbols ran · 3 on api · 2 on
  // billing".
  f.Ran = {false, 0, 0, 1234, 7, {{"api", 3}, {"billing", 2}}};
  // Apart from their names the two captures differ in TraceEvents alone.
  f.Repeats = {{"run_1", 120, 40000}, {"run_2", 131, 40000}};
  f.Requests = {{"POST", "/api/pay", "Pay", "200", 1, false}, {"GET", "/api/cart", "", "500", 2, true}};
  f.Assets = 12;
  f.OnCompare = [] {};
  return f;
}

Facts CountedStep() {
  Facts f;
  f.Screen = "Home";
  // Always is true, so the mark shows although Platforms is 1.
  f.Platform = {"android", "Captured on an Android device.", true};
  f.Platforms = 1;
  f.Action = "Open the app";
  f.To = "Home";
  // From equals To, which the step line words as "same screen".
  f.From = "Home";
  f.Proof = "native-tap";
  f.ProofWords = "Native tap";
  f.Core = "Android core";
  f.Status = "passed";
  f.Ran = {true, 42, 310, 0, 0, {}};
  f.OpenIn = {{"Zed", [] {}}, {"VS Code", [] {}}};
  return f;
}

CallFacts ServerCalls() {
  CallFacts c;
  c.Title = "Server calls";
  c.Chip = "Calls made";
  c.ChipHelp = "The step asked the server and it answered.";
  c.Note = "2 requests answered by the billing service.";
  c.Step = "Tap \"Pay now\"";
  c.Screen = "Checkout";
  c.OnStep = [] {};
  c.Code = {{"POST /pay", "Pay · pay.go:40", "Answered the payment", "the route table"},
            {"GET /cart", "Cart · cart.go:12", "Read the cart", ""}};
  c.OnCode = [](int) {};
  c.Wrote = {"payments", "receipts"};
  c.Rows = {{"Service", "billing", "The server repository", false}, {"Endpoint", "/pay", "", true}};
  return c;
}

ElementFacts TappedButton() {
  ElementFacts e;
  e.Name = "PayButton";
  e.Role = "button";
  e.Label = "Pay now";
  e.Path = {"CheckoutForm", "CheckoutPage"};
  e.File = "src/checkout/PayButton.tsx";
  e.Line = 18;
  e.Open = [] {};
  e.Used = "3 places on 2 screens";
  e.OnComponents = [] {};
  e.OnParent = [] {};
  e.OnClose = [] {};
  e.Tap.Tapped = true;
  e.Tap.Action = "Tap \"Pay now\"";
  e.Tap.Where = "Next step";
  // Two more than ElementView lists, so the "+2 more" line appears.
  for (int i = 0; i < 5; ++i)
    e.Tap.Handlers.push_back({"onPay" + std::to_string(i), "src/checkout/pay.ts", 10 + i, [] {}});
  return e;
}

// The callbacks hold this fixture's address, so it must outlive the record and stay in place.
// Chosen and Len are copied, so a pick shows only in a record made afterwards.
TreeFacts FixtureTree::Facts(const std::string& frame) {
  TreeFacts f;
  f.Frame = frame;
  f.Len = len;
  f.Children = [this](int e) {
    std::vector<int> out;
    if (e < 0) {
      if (len > 0) out.push_back(0);
      return out;
    }
    // Children sit next to each other in number: with fanout 3, element 4 has 13, 14 and 15. The
    // bound on len cuts the last group short.
    for (int c = e * fanout + 1; c <= e * fanout + fanout && c < len; ++c) out.push_back(c);
    return out;
  };
  // The inverse of Children: (13 - 1) / 3 is 4. The root gives -1, which ends a climb through the
  // ancestors.
  f.Parent = [this](int e) { return e <= 0 ? -1 : (e - 1) / fanout; };
  f.Name = [](int e) { return "Node " + std::to_string(e); };
  f.Label = [](int e) { return e % 3 == 0 ? "Label of " + std::to_string(e) : std::string(); };
  f.Chosen = chosen;
  f.OnChoose = [this](int e) {
    picks.push_back(e);
    chosen = e;
  };
  f.OnClose = [this] { ++closes; };
  return f;
}

void InspectorPage(fw::Ui& ui, InspectorPageState& s) {
  theme::PushUiTheme(ui, theme::FrameworkTheme(theme::Set(theme::SetName::Light)));
  theme::PaintGround(ui);
  fw::Style col;
  col.width = 420;
  ui.Column("page", col, [&] {
    if (s.show_calls) CallView(ui, s.state, s.calls);
    else View(ui, s.state, s.facts);
    ElementView(ui, s.element);
    // The frame name stays the same, so after the first build the tree keeps its folds.
    TreeView(ui, &s.tree_state, s.tree.Facts("frame-1"));
  });
  theme::PopUiTheme(ui);
}

void RegisterInspectorPages() {
  fw::testing::RegisterGalleryPage({"inspector", {420, 760}, [](fw::testing::GalleryContext&) -> fw::Tree::View {
                                      // The returned view shares ownership of the state, so flags,
                                      // folds and picks last from one build to the next, and the
                                      // address held by the tree's callbacks stays valid.
                                      auto state = std::make_shared<InspectorPageState>();
                                      return [state](fw::Ui& ui) { InspectorPage(ui, *state); };
                                    }});
}

}  // namespace tandrel::ui::inspector::testing
