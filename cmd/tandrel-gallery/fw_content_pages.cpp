// The framework's content pages: the Markdown view, the symbol icons and
// spelling marks from the hunspell service.
#include <memory>
#include <string>

#include "ui/fw/icons.h"
#include "ui/fw/markdown.h"
#include "ui/fw/spelling.h"
#include "ui/fw/testing/gallery.h"

namespace fw = tandrel::ui::fw;

namespace tandrel::gallery {
namespace {

// The link target #usage has to keep matching the heading Usage further down, or a click on it
// would have nothing to scroll to.
constexpr const char* kMarkdown = R"(# Reading notes

A paragraph with *emphasis*, **strong text**, `inline code`, ~~struck~~ words,
a [link to usage](#usage) and [an outside link](https://example.test/docs).

> A quote holds a paragraph.
>
> > And a nested quote.

- tight item one
- tight item two
  - nested item

1. First step
2. Second step

- [ ] an open task
- [x] a done task

```cpp
int main() {
  return 0;
}
```

| Name | Kind | Size |
|:-----|:----:|-----:|
| alpha | file | 12 |
| beta | folder | 3 |

---

## Usage

Clicking "link to usage" scrolls here; the outside link only says where it goes.
)";

struct MarkdownModel {
  fw::MarkdownSettings settings;
  std::string status = "No link clicked";
};

fw::Tree::View MarkdownPage(fw::testing::GalleryContext&) {
  auto model = std::make_shared<MarkdownModel>();
  model->settings.font_size = 14;
  model->settings.line_height = 1.6f;
  return [model](fw::Ui& ui) {
    fw::Style page;
    page.grow = 1;
    page.background = fw::Color::Rgb(0xffffff);
    ui.Column("page", page, [&] {
      fw::Style view;
      view.grow = 1;
      view.padding = fw::Edges(16, 20);
      fw::MarkdownView(ui, "markdown", kMarkdown, model->settings, view, [model](std::string_view target) {
        // In-page anchors scroll the view; nothing else is ever opened.
        if (target.starts_with("#")) {
          model->settings.anchor = std::string(target);
          // The version goes up by one on every in-page click, so a second click on the same link
          // still differs from the first, although the anchor is "#usage" both times.
          ++model->settings.anchor_version;
          model->status = "Anchor " + std::string(target);
        } else {
          model->status = "Link goes to " + std::string(target);
        }
      });
      fw::Style bar;
      bar.padding = fw::Edges(6, 20);
      bar.background = fw::Color::Rgb(0xf0f1f4);
      fw::TextStyle ts;
      ts.size = 12;
      ts.color = fw::Color::Rgb(0x5c616b);
      ui.Box("status-bar", bar, [&] { ui.Text("status", model->status, ts); });
    });
  };
}

// Has no model, as nothing on the page changes: each build walks the icon names again and lays
// them out in wrapping rows.
fw::Tree::View IconsPage(fw::testing::GalleryContext&) {
  return [](fw::Ui& ui) {
    fw::Style page;
    page.grow = 1;
    page.padding = fw::Edges(16);
    page.background = fw::Color::Rgb(0xffffff);
    page.axis = fw::Axis::Row;
    page.wrap = true;
    page.Gap(6);
    ui.Box("icons", page, [&] {
      for (const std::string& name : fw::IconNames()) {
        fw::Style cell;
        cell.width = 160;
        cell.axis = fw::Axis::Row;
        cell.align_items = fw::Align::Center;
        cell.column_gap = 6;
        // The icon's name is the cell's key, which tells the cells apart although each holds
        // children under the same two keys, icon and name.
        ui.Row(name, cell, [&] {
          fw::IconStyle st;
          st.color = fw::Color::Rgb(0x1f5fbf);
          st.weight = 3;
          fw::Icon(ui, "icon", name, 18, st);
          fw::TextStyle ts;
          ts.size = 9;
          ts.wrap = false;
          ts.color = fw::Color::Rgb(0x5c616b);
          fw::Style label;
          label.shrink = 1;
          label.min_width = 0;
          ui.Text("name", name, ts, label);
        });
      }
    });
  };
}

// Misspelled words stand beside correct ones with accents, such as Naïve and cafés. The curly
// apostrophe and the accented letters take more than one byte in UTF-8, so byte offsets and
// character counts part ways after the first of them.
constexpr const char* kProse =
    "Thiss paragraph has a fiew mispelled words, and it’s writen with care. "
    "Naïve cafés recieve visitors; the colour of the sky is blue.";

struct SpellingModel {
  std::unique_ptr<fw::SpellingService> service;
  std::vector<fw::SpellFinding> findings;
  // Tells a check that found nothing from one still under way, as findings is empty in both cases.
  bool checked = false;
};

fw::Tree::View SpellingPage(fw::testing::GalleryContext& ctx) {
  auto model = std::make_shared<SpellingModel>();
  fw::Host* host = ctx.host;
  fw::HunspellOptions o;
  if (host) o.post = [host](std::function<void()> f) { host->Post(std::move(f)); };
  model->service = fw::NewHunspellService(std::move(o));
  if (host) {
    // The answer is posted to the UI thread, after the request has returned.
    std::weak_ptr<SpellingModel> weak = model;
    // The model owns the service, so a callback holding a shared pointer could keep both alive in
    // a ring. With the weak one, an answer that comes after the page is gone is dropped.
    model->service->RequestCheck(kProse, [weak](std::vector<fw::SpellFinding> f) {
      if (auto m = weak.lock()) {
        m->findings = std::move(f);
        m->checked = true;
      }
    });
  } else {
    // Without a host there is no UI thread to post to, so the check runs here and the first build
    // already shows its findings.
    model->findings = model->service->Check(kProse);
    model->checked = true;
  }
  return [model](fw::Ui& ui) {
    fw::Style page;
    page.grow = 1;
    page.padding = fw::Edges(20);
    page.row_gap = 14;
    page.background = fw::Color::Rgb(0xffffff);
    ui.Column("page", page, [&] {
      fw::TextStyle ts;
      ts.size = 15;
      fw::Style prose;
      prose.max_width = 520;
      fw::SpellMarkedText(ui, "prose", kProse, ts, model->findings, fw::Color::Rgb(0xd0312d), prose);
      std::string flagged;
      for (const fw::SpellFinding& f : model->findings) {
        if (!flagged.empty()) flagged += " ";
        // start and end are used as byte offsets, with end left out: 0 and 5 give "Thiss".
        flagged += std::string(kProse).substr(f.start, f.end - f.start);
      }
      fw::TextStyle small;
      small.size = 12;
      small.color = fw::Color::Rgb(0x5c616b);
      ui.Text("flagged", model->checked ? flagged : "checking", small);
    });
  };
}

}  // namespace

// Each factory makes its own model or none, so a page built twice shares no state between the two.
void RegisterFrameworkContentPages() {
  fw::testing::RegisterGalleryPage({"fw-markdown", {720, 640}, MarkdownPage});
  fw::testing::RegisterGalleryPage({"fw-icons", {900, 600}, IconsPage});
  fw::testing::RegisterGalleryPage({"fw-spelling", {600, 200}, SpellingPage});
}

}  // namespace tandrel::gallery
