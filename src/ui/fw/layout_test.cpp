// The flex layout against headless Chromium's: each case is built once as an
// element tree and once as the same HTML, and every rectangle must agree
// within half a point.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "ui/fw/testing/harness.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::fw {
namespace {

// Takes a table of style trees down two paths and compares the flattened rectangles. Cases builds
// the trees; Html and CssOf turn all of them into one page of nested divs that the browser
// measures in a single run, while Build feeds the same trees to a Ui, one Harness per case. The
// script in the page and Collect both visit a parent before its children, in order, and subtract
// the root's position. Results are therefore paired purely by case index and visiting index, so
// the two walks have to stay in step.
struct Box {
  Style s;
  std::vector<Box> kids = {};
};

// An empty optional leaves that dimension unset, which CssOf writes as auto, so flexing or
// stretching decides it.
Style Sized(std::optional<float> w, std::optional<float> h) {
  Style s;
  s.width = w;
  s.height = h;
  return s;
}

// One enum serves align-items, align-self and align-content, but CSS takes auto only for
// align-self among these; a browser ignores a declaration it cannot parse.
const char* Css(Align a) {
  switch (a) {
    case Align::Auto: return "auto";
    case Align::Start: return "flex-start";
    case Align::Center: return "center";
    case Align::End: return "flex-end";
    case Align::Stretch: return "stretch";
    case Align::Baseline: return "baseline";
    case Align::SpaceBetween: return "space-between";
    case Align::SpaceAround: return "space-around";
  }
  return "";
}

const char* Css(Justify j) {
  switch (j) {
    case Justify::Start: return "flex-start";
    case Justify::Center: return "center";
    case Justify::End: return "flex-end";
    case Justify::SpaceBetween: return "space-between";
    case Justify::SpaceAround: return "space-around";
    case Justify::SpaceEvenly: return "space-evenly";
  }
  return "";
}

std::string Px(float v) {
  std::ostringstream o;
  o << v << "px";
  return o.str();
}

// Spells out each property even where the style was left alone, so the browser's own initial
// values, such as a flex-shrink of 1, cannot slip into the comparison.
std::string CssOf(const Style& s) {
  std::ostringstream o;
  // border-box makes width and height include the padding. A relative position makes each in-flow
  // box the containing block for its absolute children, so their offsets count from the direct
  // parent.
  o << "display:flex;box-sizing:border-box;position:" << (s.absolute ? "absolute" : "relative") << ";";
  o << "flex-direction:" << (s.axis == Axis::Row ? "row" : "column") << ";";
  o << "flex-wrap:" << (s.wrap ? "wrap" : "nowrap") << ";";
  o << "row-gap:" << Px(s.row_gap) << ";column-gap:" << Px(s.column_gap) << ";";
  o << "padding:" << Px(s.padding.top) << " " << Px(s.padding.right) << " " << Px(s.padding.bottom) << " "
    << Px(s.padding.left) << ";";
  o << "margin:" << Px(s.margin.top) << " " << Px(s.margin.right) << " " << Px(s.margin.bottom) << " "
    << Px(s.margin.left) << ";";
  // The default stream format turns a shrink of 1000000 into 1e+06, which CSS reads as the same
  // number.
  o << "flex-grow:" << s.grow << ";flex-shrink:" << s.shrink << ";";
  o << "flex-basis:" << (s.basis ? Px(*s.basis) : "auto") << ";";
  auto opt = [&](const char* name, const std::optional<float>& v, const char* none) {
    o << name << ":" << (v ? Px(*v) : none) << ";";
  };
  opt("width", s.width, "auto");
  opt("height", s.height, "auto");
  // The CSS initial minimum for a flex item is auto, which can stop it shrinking below its
  // content; an unset minimum is written as 0 to rule that out.
  opt("min-width", s.min_width, "0");
  opt("min-height", s.min_height, "0");
  opt("max-width", s.max_width, "none");
  opt("max-height", s.max_height, "none");
  opt("left", s.left, "auto");
  opt("top", s.top, "auto");
  opt("right", s.right, "auto");
  opt("bottom", s.bottom, "auto");
  o << "align-items:" << Css(s.align_items) << ";align-self:" << Css(s.align_self)
    << ";align-content:" << Css(s.align_content) << ";justify-content:" << Css(s.justify) << ";";
  return o.str();
}

void Html(const Box& b, std::ostringstream& o) {
  o << "<div style=\"" << CssOf(b.s) << "\">";
  for (const Box& k : b.kids) Html(k, o);
  o << "</div>";
}

// Keys spell the path from the root, such as case.2.0 for the first child of the third child, so
// no two boxes in a tree share one.
void Build(Ui& ui, const Box& b, const std::string& key) {
  ui.Box(key, b.s, [&] {
    for (size_t i = 0; i < b.kids.size(); ++i) Build(ui, b.kids[i], key + "." + std::to_string(i));
  });
}

// Rectangles of a tree in order (the root first), relative to the root.
void Collect(const Node& n, Point origin, std::vector<Rect>& out) {
  // The root's origin is handed down unchanged, so bounds are read as sharing one coordinate
  // space, not as relative to each parent.
  out.push_back({n.bounds.x - origin.x, n.bounds.y - origin.y, n.bounds.w, n.bounds.h});
  for (const Node* c : n.children) Collect(*c, origin, out);
}

struct Case {
  std::string name;
  Box root;
};

// Each root has a fixed width and height, so neither the page nor the harness window decides its
// size.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  auto row = [](float w, float h) {
    Style s = Sized(w, h);
    s.axis = Axis::Row;
    return s;
  };
  {  // grow from a zero basis
    Box r{row(300, 40)};
    for (float g : {1, 2, 3}) {
      Style c = Sized(std::nullopt, 20);
      // With nothing taken by the bases, all 300 is shared 1:2:3, giving widths of 50, 100 and
      // 150.
      c.basis = 0;
      c.grow = g;
      r.kids.push_back({c});
    }
    cases.push_back({"grow", r});
  }
  {  // a subtitle that gives way first
    Box r{row(200, 30)};
    // The row overflows by 100, split in proportion to shrink times basis: the third child gives
    // up nearly all of it and ends near 0, while the others stay near 100.
    for (float sh : {1.0f, 1.0f, 1000000.0f}) {
      Style c = Sized(100, 20);
      c.shrink = sh;
      r.kids.push_back({c});
    }
    cases.push_back({"shrink", r});
  }
  {  // basis plus grow, and a greatest width
    Box r{row(400, 30)};
    Style a = Sized(std::nullopt, 20);
    a.basis = 50;
    a.grow = 1;
    Style b = a;
    b.basis = 100;
    // The free 250 would first give 175 and 225; the second is capped at 120, and what it cannot
    // use goes back to the first, which ends at 280.
    b.max_width = 120;
    r.kids = {{a}, {b}};
    cases.push_back({"basis-max", r});
  }
  {  // a least width among shrinking siblings
    Box r{row(200, 30)};
    Style a = Sized(150, 20);
    Style b = Sized(150, 20);
    b.min_width = 120;
    Style c = Sized(30, 20);
    c.shrink = 0;
    // The third child is held at 40 by its minimum. Shrinking the others equally would leave 80
    // each, so the second is fixed at 120 and the first absorbs the rest, ending at 40.
    c.min_width = 40;
    r.kids = {{a}, {b}, {c}};
    cases.push_back({"shrink-min", r});
  }
  {  // wrapping with both gaps
    Style s = row(250, 120);
    s.wrap = true;
    s.column_gap = 10;
    s.row_gap = 5;
    Box r{s};
    // Three children and two gaps take 200 of the 250; a fourth would need 270, so the lines hold
    // three and two.
    for (int i = 0; i < 5; ++i) r.kids.push_back({Sized(60, 30)});
    cases.push_back({"wrap-gaps", r});
  }
  {  // padding and margins of two and four values, one negative
    Style s = Sized(200, 200);
    s.padding = Edges(10, 20);
    Box r{s};
    Style a = Sized(std::nullopt, 30);
    a.margin = Edges(5, -6, 7, 8);
    Style b = Sized(50, 30);
    b.margin = Edges(-7, 0);
    b.align_self = Align::End;
    Style c = Sized(std::nullopt, 20);
    c.margin = Edges(4);
    c.align_self = Align::Center;
    c.width = 40;
    r.kids = {{a}, {b}, {c}};
    cases.push_back({"padding-margins", r});
  }
  {  // absolute placement by each edge, and all four
    Style s = row(300, 200);
    s.padding = Edges(10);
    Box r{s};
    Style tl = Sized(50, 50);
    tl.absolute = true;
    // Offsets count from the padding box, so the root's padding of 10 does not shift this child:
    // it lands at 10, 20. The next one lands at 265, 165, and the last covers the full 300 by 200.
    tl.left = 10;
    tl.top = 20;
    Style br = Sized(30, 30);
    br.absolute = true;
    br.right = 5;
    br.bottom = 5;
    Style all;
    all.absolute = true;
    all.left = all.top = all.right = all.bottom = 0;
    r.kids = {{Sized(40, 40)}, {tl}, {br}, {all}};
    cases.push_back({"absolute", r});
  }
  {  // first-baseline alignment, also through a nested first child
    Style s = row(300, 100);
    s.align_items = Align::Baseline;
    Box r{s};
    Style a = Sized(30, 20);
    a.margin = Edges(10, 0, 0, 0);
    Style b = Sized(30, 40);
    Style nest = Sized(40, 60);
    nest.padding = Edges(6, 0);
    // An empty box has its baseline at its bottom edge, but this one takes its baseline from its
    // first child, 15 high, below the top padding.
    Box n{nest, {{Sized(20, 15)}, {Sized(20, 10)}}};
    r.kids = {{a}, {b}, n};
    cases.push_back({"baseline", r});
  }
  {  // justify and cross alignment
    Style s = row(300, 100);
    // The free 150 makes two gaps of 75, so the children start at 0, 125 and 250.
    s.justify = Justify::SpaceBetween;
    s.align_items = Align::Center;
    Box r{s, {{Sized(50, 20)}, {Sized(50, 40)}, {Sized(50, 10)}}};
    cases.push_back({"justify-center", r});
    Style e = s;
    e.justify = Justify::SpaceEvenly;
    e.align_items = Align::End;
    cases.push_back({"justify-evenly", Box{e, {{Sized(50, 20)}, {Sized(50, 40)}}}});
  }
  {  // stretch across a column, nested rows that grow
    Style s = Sized(220, 160);
    s.row_gap = 6;
    Box r{s};
    Style inner = Sized(std::nullopt, std::nullopt);
    inner.axis = Axis::Row;
    inner.grow = 1;
    inner.column_gap = 4;
    Style leaf;
    leaf.grow = 1;
    Style fixed = Sized(30, std::nullopt);
    r.kids = {Box{inner, {{leaf}, {fixed}}}, {Sized(std::nullopt, 25)}};
    cases.push_back({"stretch-nested", r});
  }
  {  // wrapped lines spread by align-content
    Style s = row(200, 150);
    s.wrap = true;
    s.align_content = Align::SpaceBetween;
    Box r{s};
    // Two children fit in 200, so there are three lines. The 75 left over in height makes two gaps
    // of 37.5, putting the lines at 0, 62.5 and 125.
    for (int i = 0; i < 5; ++i) r.kids.push_back({Sized(70, 25)});
    cases.push_back({"align-content", r});
  }
  return cases;
}

TEST(Layout, FlexMatchesChromium) {
  if (!base::testing::HaveProgram("chromium")) GTEST_SKIP() << "no chromium";
  const std::vector<Case> cases = Cases();
  base::testing::TempDir tmp;
  std::ostringstream html;
  html << "<!doctype html><html><body style=\"margin:0\">";
  for (size_t i = 0; i < cases.size(); ++i) {
    html << "<div class=\"case\" style=\"margin-bottom:20px\">";
    Html(cases[i].root, html);
    html << "</div>";
  }
  // The pre element must come before the script: the script's own source also contains both
  // markers, and the search below takes the first match in the dumped page.
  html << R"(<pre id="out"></pre><script>
const out = [];
for (const c of document.querySelectorAll('.case')) {
  const root = c.firstElementChild, o = root.getBoundingClientRect(), rects = [];
  const walk = (e) => {
    const r = e.getBoundingClientRect();
    rects.push([r.left - o.left, r.top - o.top, r.width, r.height]);
    for (const k of e.children) walk(k);
  };
  walk(root);
  out.push(rects);
}
document.getElementById('out').textContent = 'RECTS' + JSON.stringify(out) + 'END';
</script></body></html>)";
  const std::string page = tmp.Path() + "/flex.html";
  // The temporary stream closes at the end of this statement, so the page is fully written before
  // the browser opens it.
  std::ofstream(page) << html.str();
  auto dom = base::testing::Output("chromium --headless --no-sandbox --disable-gpu --user-data-dir=" +
                                   base::testing::ShellQuote(tmp.Path() + "/profile") +
                                   " --dump-dom " + base::testing::ShellQuote("file://" + page) +
                                   " 2>/dev/null");
  ASSERT_TRUE(dom.has_value());
  // When the first marker is missing, searching from npos simply finds nothing, so the check can
  // wait until the next line.
  const size_t a = dom->find("RECTS"), b = dom->find("END", a);
  ASSERT_NE(a, std::string::npos) << *dom;
  const auto want = nlohmann::json::parse(dom->substr(a + 5, b - a - 5));
  ASSERT_EQ(want.size(), cases.size());

  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    testing::Harness h([&](Ui& ui) { Build(ui, cases[i].root, "case"); }, {1000, 800});
    const Node* root = h.tree().Find("case");
    ASSERT_NE(root, nullptr);
    std::vector<Rect> got;
    Collect(*root, {root->bounds.x, root->bounds.y}, got);
    // This has to stop the test, because the loop below indexes both lists by the same k.
    ASSERT_EQ(got.size(), want[i].size());
    for (size_t k = 0; k < got.size(); ++k) {
      SCOPED_TRACE("element " + std::to_string(k));
      const auto& w = want[i][k];
      EXPECT_NEAR(got[k].x, w[0].get<float>(), 0.5);
      EXPECT_NEAR(got[k].y, w[1].get<float>(), 0.5);
      EXPECT_NEAR(got[k].w, w[2].get<float>(), 0.5);
      EXPECT_NEAR(got[k].h, w[3].get<float>(), 0.5);
    }
  }
}

}  // namespace
}  // namespace tandrel::ui::fw
