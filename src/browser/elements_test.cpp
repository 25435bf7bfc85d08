// Selectors, element listing and the element wait on fixture pages served
// from loopback, with one Chromium for the whole suite.
#include "browser/elements.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "browser/element_wait.h"
#include "browser/testing/page_fixture.h"

namespace tandrel::browser {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

using testing::deadline;
using testing::PageTest;

TEST_F(PageTest, ResolveTable) {
  Load("selectors.html");
  struct Case {
    std::string_view name;
    Selector sel;
    std::string id;
  };
  auto css = [](std::string c, int64_t nth = 0) {
    Selector s;
    s.CSS = std::move(c);
    s.Index = nth;
    return s;
  };
  Selector text_save;
  text_save.Text = "Save";
  Selector menu;
  menu.Text = "open menu";
  Selector ghost;
  ghost.Text = "Ghost row";
  Selector css_and_role = css("#save-lower");
  css_and_role.Role = "link";
  Selector role_and_label;
  role_and_label.Role = "button";
  role_and_label.Name = "Inside contents";
  role_and_label.Label = "Your E-mail";
  Selector tid;
  tid.TestID = "Save";
  Selector tid_exact = tid;
  tid_exact.Exact = true;
  Selector tid_lower;
  tid_lower.TestID = "save";
  Selector label_loose;
  label_loose.Label = "your e-mail";
  Selector label_exact;
  label_exact.Label = "Your E-mail";
  label_exact.Exact = true;
  Selector label_exact_case = label_exact;
  label_exact_case.Label = "your e-mail";
  Selector label_for;
  label_for.Label = "full name";
  Selector labelledby;
  labelledby.Label = "Street";
  Selector placeholder;
  placeholder.Placeholder = "search";
  Selector submit;
  submit.Text = "send form";
  Selector contents;
  contents.Text = "Inside contents";
  Selector role_next;
  role_next.Role = "link";
  role_next.Name = "Next";
  role_next.Index = -1;
  Selector role_first;
  role_first.Role = "button";
  Selector role_missing = role_first;
  role_missing.Index = 99;
  Selector shadow_css = css("#shadow-btn");
  Selector shadow_role;
  shadow_role.Role = "button";
  shadow_role.Name = "shadow label";
  Selector shadow_label;
  shadow_label.Label = "shadow label";
  Selector shadow_tid;
  shadow_tid.TestID = "shadow-tid";
  Selector shadow_ph;
  shadow_ph.Placeholder = "shadow placeholder";
  Selector shadow_text;
  shadow_text.Text = "Shadow text";
  Selector closed_tid;
  closed_tid.TestID = "closed-tid";
  Selector closed_text;
  closed_text.Text = "Closed text";
  Selector frame_text;
  frame_text.Text = "Frame button";
  Selector frame_css = css("#frame-btn");
  Selector shadow_after = css("button", -1);

  const Case cases[] = {
      {"innermost element with the text", text_save, "save-span"},
      {"drawn copy wins over a hidden first one", menu, "drawn-second"},
      {"no drawn copy: the first", ghost, "hidden-only"},
      {"css with nth", css(".item", 1), "item1"},
      {"css with nth -1", css(".item", -1), "item2"},
      {"css nth out of range", css(".item", 5), ""},
      {"css decides over role", css_and_role, "save-lower"},
      {"role decides over label", role_and_label, "in-contents"},
      {"test id is case-sensitive", tid, ""},
      {"test id is case-sensitive with exact", tid_exact, ""},
      {"test id exact match", tid_lower, "save-lower"},
      {"loose label folds case and spaces", label_loose, "email"},
      // White space is made single on both sides, exact or not.
      {"exact label wants the same words", label_exact, "email"},
      {"exact label is case-sensitive", label_exact_case, ""},
      {"label element", label_for, "name-input"},
      {"aria-labelledby", labelledby, "street"},
      {"placeholder", placeholder, "search"},
      {"submit input by its value", submit, "submit"},
      {"display contents element", contents, "in-contents"},
      {"role, name and nth -1", role_next, "next2"},
      {"role nth 0 is the first in document order", role_first, "save-btn"},
      {"role nth out of range", role_missing, ""},
      {"open shadow root by css", shadow_css, "shadow-btn"},
      {"open shadow root by role", shadow_role, "shadow-btn"},
      {"open shadow root by label", shadow_label, "shadow-btn"},
      {"open shadow root by test id", shadow_tid, "shadow-btn"},
      {"open shadow root by placeholder", shadow_ph, "shadow-input"},
      {"open shadow root by text", shadow_text, "shadow-btn"},
      {"shadow roots come after the document", shadow_after, "shadow-btn"},
      {"closed shadow root by test id", closed_tid, ""},
      {"closed shadow root by text", closed_text, ""},
      {"frame by text", frame_text, ""},
      {"frame by css", frame_css, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(idOf(c.sel), c.id);
  }
}

TEST_F(PageTest, ElementsListInDocumentOrder) {
  Load("selectors.html");
  auto list = Elements(deadline(20s), page());
  ASSERT_TRUE(list.has_value()) << list.error().Message();
  std::vector<Element> next;
  bool closed = false, frame = false, shadow = false;
  for (const Element& e : *list) {
    if (e.Name == "Next" && (e.Role == "link" || e.Role == "button")) next.push_back(e);
    closed = closed || e.Name == "Closed text";
    frame = frame || e.Name == "Frame button";
    shadow = shadow || e.Name == "Shadow label";
  }
  ASSERT_EQ(next.size(), 3u);
  EXPECT_EQ(next[0], (Element{"link", "Next", 0, false, "next.html", ""}));
  EXPECT_EQ(next[1], (Element{"link", "Next", 1, false, "/page2", "_blank"}));
  EXPECT_EQ(next[2], (Element{"button", "Next", 0, false, "", ""}));
  EXPECT_TRUE(shadow);
  EXPECT_FALSE(closed);
  EXPECT_FALSE(frame);
  EXPECT_TRUE(std::any_of(list->begin(), list->end(),
                          [](const Element& e) { return e.Role == "button" && e.Name == "Lots of space"; }));

  // A listed element's role, name and index name it again.
  Selector again;
  again.Role = next[1].Role;
  again.Name = next[1].Name;
  again.Exact = true;
  again.Index = next[1].Index;
  EXPECT_EQ(idOf(again), "next2");
}

TEST_F(PageTest, WaitForElement) {
  Load("selectors.html");
  auto ok = [](const ElementHandle&) { return base::Ok(); };
  struct Case {
    std::string_view name;
    Selector sel;
  };
  Selector name_only;
  name_only.Name = "Save";
  Selector exact_only;
  exact_only.Exact = true;
  Selector nth_only;
  nth_only.Index = 2;
  for (const Case& c : {Case{"name only", name_only}, Case{"exact only", exact_only}, Case{"nth only", nth_only}}) {
    SCOPED_TRACE(c.name);
    auto st = withElement(deadline(5s), page(), c.sel, ok);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().Message(), "find element: no selector");
  }

  // A selector the browser cannot parse fails at once with the page's words.
  Selector bad;
  bad.CSS = "button[";
  auto st = withElement(deadline(30s), page(), bad, ok);
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().Message().starts_with("find element: evaluate selector: SyntaxError")) << st.error().Message();

  // Nothing matches: the wait lasts until the context ends.
  Selector missing;
  missing.CSS = ".item";
  missing.Index = 5;
  st = withElement(deadline(300ms), page(), missing, ok);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "wait for element: context deadline exceeded");

  // Not ready twice, then done: three attempts, each on a fresh handle.
  Selector save;
  save.CSS = "#save-btn";
  int attempts = 0;
  std::set<std::string> handles;
  st = withElement(deadline(10s), page(), save, [&](const ElementHandle& h) -> base::Status {
    handles.insert(h.object_id);
    if (++attempts < 3) return base::Fail(errNotReady);
    return base::Ok();
  });
  EXPECT_TRUE(st.has_value());
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(handles.size(), 3u);

  // Another error ends the wait with it.
  st = withElement(deadline(10s), page(), save, [](const ElementHandle&) { return base::Fail(base::Error("boom")); });
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "boom");

  // The page navigating before the release: the lost context is no error.
  st = withElement(deadline(20s), page(), save, [&](const ElementHandle&) -> base::Status {
    Load("selectors.html");
    return base::Ok();
  });
  EXPECT_TRUE(st.has_value()) << st.error().Message();

  // A script that throws.
  auto h = Resolve(deadline(10s), page(), save);
  ASSERT_TRUE(h.has_value() && h->has_value());
  auto thrown = callElement<bool>(deadline(10s), page(), **h, "throw new Error('nope');");
  ASSERT_FALSE(thrown.has_value());
  EXPECT_EQ(thrown.error().Message(), "evaluate element: Uncaught");
  auto promised = callElement<bool>(deadline(10s), page(), **h, "return Promise.resolve(drawn(this));");
  ASSERT_TRUE(promised.has_value());
  EXPECT_TRUE(*promised);
  EXPECT_TRUE(releaseObject(deadline(10s), page(), (*h)->object_id).has_value());
}

}  // namespace
}  // namespace tandrel::browser
