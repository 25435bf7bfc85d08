// The gallery page of the framework's scroll view, virtual list, outline and
// drag and drop ("fw-lists").
#include <memory>
#include <string>
#include <vector>

#include "base/format.h"
#include "ui/fw/controls/dnd.h"
#include "ui/fw/controls/list.h"
#include "ui/fw/controls/outline.h"
#include "ui/fw/controls/scroll.h"
#include "ui/fw/testing/gallery.h"
#include "page_button.h"

namespace fw = tandrel::ui::fw;

namespace tandrel::gallery {
namespace {

struct ListsModel {
  std::vector<int> feed;
  fw::ListState feed_list;
  fw::ScrollState scroll;
  // Index of the line to scroll to in the next build, or -1 for none.
  int reveal = -1;
  fw::OutlineState outline;
  // A position in outline.Rows(), not an item number; -1 when nothing is selected.
  int selected = -1;
  std::vector<std::string> cards{"Fix the login", "Write the notes", "Ship it"}, taken;
  std::string note = "A note", files = "No files dropped";
};

const fw::Color kMuted = fw::Color::Rgb(0x5b6473);
const fw::Color kAccent = fw::Color::Rgb(0x2a7ae2);

fw::Node& ListButton(fw::Ui& ui, fw::Key key, const std::string& label, std::function<void()> on_click) {
  return PageButton(ui, std::move(key), label, std::move(on_click), fw::Edges(4, 10));
}

fw::Style Panel(float width) {
  fw::Style s;
  s.width = width;
  s.Gap(8);
  s.align_items = fw::Align::Stretch;
  return s;
}

fw::Style Framed(float height) {
  fw::Style s;
  s.height = height;
  s.border_width = 1;
  s.border_color = fw::Color::Rgb(0xc9ced6);
  s.radius = 6;
  s.background = fw::Color::Rgb(0xffffff);
  return s;
}

void Feed(fw::Ui& ui, ListsModel& m) {
  ui.Column("feed-panel", Panel(250), [&] {
    ui.Text("feed-title", "Feed (follows its end)", {});
    fw::ListSpec spec;
    spec.count = static_cast<int>(m.feed.size());
    // Keyed by the entry's value, which the page never gives twice, so a key stays with its entry
    // as the list grows.
    spec.key = [&m](int i) { return fw::Key("entry-" + std::to_string(m.feed[i])); };
    spec.follow_end = true;
    spec.estimated_row_height = 40;
    spec.row = [&m](fw::Ui& ui, int i) {
      fw::Style row;
      row.padding = fw::Edges(4, 8);
      ui.Column("entry", row, [&] {
        ui.Text("title", base::Sprintf("Entry %d", m.feed[i]), {});
        fw::TextStyle small;
        small.size = 11;
        small.color = kMuted;
        // Every fourth entry has the longer text, so row heights can differ from each other and
        // from the estimate of 40.
        ui.Text("detail", m.feed[i] % 4 == 0 ? "A longer entry whose second line wraps to a third in this column"
                                             : "Its second line",
                small);
      });
    };
    fw::Style list = Framed(380);
    list.padding = fw::Edges(6, 0);
    fw::VirtualList(ui, "feed", m.feed_list, spec, list);
    ListButton(ui, "feed-add", "Add 5 entries", [&m] {
      // size() is read afresh on each turn, so the numbering goes on: 100 entries, 0 to 99, are
      // followed by 100 to 104.
      for (int i = 0; i < 5; ++i) m.feed.push_back(static_cast<int>(m.feed.size()));
    });
    ui.Text("feed-state", m.feed_list.AtEnd() ? "At the end" : "Scrolled up", {});
  });
}

void Outline(fw::Ui& ui, ListsModel& m) {
  ui.Column("outline-panel", Panel(200), [&] {
    ui.Text("outline-title", "Outline (type to find)", {});
    // Items: n < 1000 is a group of ten children 1000 * (n + 1) + k.
    fw::OutlineSource spec;
    // The root is -1 and has the 30 groups 0 to 29. Group 2 has the children 3000 to 3009; these
    // are 1000 or more, get an empty list and so are leaves.
    spec.children = [](fw::OutlineItem i) {
      std::vector<fw::OutlineItem> out;
      if (i == -1) for (int k = 0; k < 30; ++k) out.push_back(k);
      else if (i < 1000) for (int k = 0; k < 10; ++k) out.push_back(1000 * (i + 1) + k);
      return out;
    };
    auto name = [](fw::OutlineItem i) {
      static const char* kWords[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"};
      // Item 7 reads "bravo 7", as 7 % 6 is 1, and 3004 reads "item 4". Children of different
      // groups share such names, which is why the key is the item number and not the label.
      return i < 1000 ? base::Sprintf("%s %d", kWords[i % 6], i) : base::Sprintf("item %d", i % 1000);
    };
    spec.key = [](fw::OutlineItem i) { return fw::Key(i); };
    spec.label = name;
    spec.access_label = "Elements";
    spec.row = [name](fw::Ui& ui, const fw::OutlineRow& r, bool selected, bool focused) {
      fw::TextStyle t;
      t.wrap = false;
      if (selected && focused) t.color = fw::Color::Rgb(0xffffff);
      fw::Style s;
      s.padding = fw::Edges(3, 4);
      ui.Text("name", name(r.item), t, s);
    };
    fw::Style box = Framed(380);
    box.padding = fw::Edges(0, 6, 6, 6);
    fw::Outline(ui, "outline", m.outline, m.selected, spec, box);
    // The bounds check covers -1 and a position past the rows there are now, so Rows() is never
    // indexed outside its range.
    ui.Text("outline-selected",
            m.selected >= 0 && m.selected < static_cast<int>(m.outline.Rows().size())
                ? "Selected: " + name(m.outline.Rows()[m.selected].item)
                : "Nothing selected",
            {});
  });
}

void Scroll(fw::Ui& ui, ListsModel& m) {
  ui.Column("scroll-panel", Panel(160), [&] {
    ui.Text("scroll-title", "Scroll view", {});
    fw::Style box = Framed(300);
    box.padding = fw::Edges(6);
    box.Gap(4);
    fw::ScrollView(ui, "scroll", &m.scroll, box, [&] {
      for (int i = 0; i < 30; ++i) {
        fw::Style row;
        row.padding = fw::Edges(4);
        row.radius = 4;
        if (i == 24) row.background = fw::Color::Rgb(0xfff2c6);
        fw::Node& n = ui.Box("line-" + std::to_string(i), row, [&] { ui.Text({}, base::Sprintf("Line %d", i + 1), {}); });
        if (i == m.reveal) fw::ScrollIntoView(ui, n);
      }
    });
    m.reveal = -1;
    ListButton(ui, "scroll-reveal", "Show line 25", [&m] { m.reveal = 24; });
  });
}

void Drops(fw::Ui& ui, ListsModel& m) {
  ui.Column("drop-panel", Panel(200), [&] {
    ui.Text("drop-title", "Drag and drop", {});
    auto card = [&](fw::Key key, const std::string& text, const std::string& type) {
      fw::Style s;
      s.padding = fw::Edges(6, 8);
      s.radius = 6;
      s.background = type == "card" ? fw::Color::Rgb(0xe8f0fd) : fw::Color::Rgb(0xfdf3e1);
      fw::Node& n = ui.Box(std::move(key), s, [&] { ui.Text({}, text, {}); });
      n.cursor = fw::Cursor::Grab;
      // The payload holds the text as a std::string, the exact type the drop side's any_cast asks
      // for; another type would throw there. A node being dragged is faded.
      if (fw::DragSource(ui, n, {type, text})) n.style.opacity = 0.4f;
    };
    for (size_t i = 0; i < m.cards.size(); ++i) card("card-" + m.cards[i], m.cards[i], "card");
    card("note", m.note, "note");
    auto target = [&](fw::Key key, const std::string& title, const std::string& type,
                      std::function<void(const std::string&)> take, const fw::Ui::Children& kids) {
      fw::Style s = Framed(0);
      // Framed sets a fixed height; dropping it lets the box grow with its content from 70 up.
      s.height.reset();
      s.min_height = 70;
      s.padding = fw::Edges(8);
      s.Gap(4);
      fw::Node& n = ui.Column(std::move(key), s, [&] {
        fw::TextStyle t;
        t.color = kMuted;
        ui.Text("title", title, t);
        kids();
      });
      // type and take are captured by copy, as the drop comes after this call has returned. The
      // type test keeps notes out of the card box and cards out of the note box.
      const bool ring = fw::DropTarget(
          ui, n, [type](const fw::DragPayload& p) { return p.type == type; },
          [take](const fw::DragPayload& p) { take(std::any_cast<std::string>(p.value)); });
      if (ring) {
        n.style.border_width = 2;
        n.style.border_color = kAccent;
      }
    };
    target("drop-cards", "Takes cards", "card", [&m](const std::string& c) {
      // c refers to the copy made by any_cast, not to an element of m.cards, so it is still valid
      // for the push after the erase.
      std::erase(m.cards, c);
      m.taken.push_back(c);
    }, [&] {
      for (const std::string& c : m.taken) ui.Text("taken-" + c, c, {});
    });
    // The note stays draggable and gains the suffix with each drop: two drops give "A note
    // (dropped) (dropped)".
    target("drop-notes", "Takes notes", "note", [&m](const std::string& n) { m.note = n + " (dropped)"; }, [] {});
    fw::Style files = Framed(0);
    files.height.reset();
    files.padding = fw::Edges(8);
    fw::Node& f = ui.Box("drop-files", files, [&] {
      fw::TextStyle t;
      t.color = kMuted;
      ui.Text("files", m.files, t);
    });
    fw::FileDropTarget(f, [&m](const std::vector<std::string>& paths) {
      m.files = base::Sprintf("%d dropped: %s", static_cast<int>(paths.size()), paths.front());
    });
  });
}

fw::Tree::View ListsPage(fw::testing::GalleryContext&) {
  auto model = std::make_shared<ListsModel>();
  for (int i = 0; i < 100; ++i) model->feed.push_back(i);
  // The panels and their callbacks use plain references to the model; the shared pointer held by
  // this view is what keeps it alive for them.
  return [model](fw::Ui& ui) {
    fw::Style page;
    page.axis = fw::Axis::Row;
    page.padding = fw::Edges(16);
    page.Gap(16);
    page.align_items = fw::Align::Start;
    page.background = fw::Color::Rgb(0xf6f7f9);
    page.grow = 1;
    ui.Row("page", page, [&] {
      Feed(ui, *model);
      Outline(ui, *model);
      Scroll(ui, *model);
      Drops(ui, *model);
    });
  };
}

}  // namespace

void RegisterListPages() { fw::testing::RegisterGalleryPage({"fw-lists", {900, 520}, ListsPage}); }

}  // namespace tandrel::gallery
