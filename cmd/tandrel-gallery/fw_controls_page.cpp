// The gallery page of the framework's text inputs and small controls.
#include <memory>
#include <string>

#include "ui/fw/controls/buttons.h"
#include "ui/fw/controls/look.h"
#include "ui/fw/controls/text_input.h"
#include "ui/fw/testing/gallery.h"

namespace fw = tandrel::ui::fw;

namespace tandrel::gallery {
namespace {

struct ControlsModel {
  std::string title, notes;
  bool sync = true, more = false;
  int view = 0;
  // Counts both the Save button's clicks and submits of the title input.
  int saves = 0;
  std::string pasted_types = "nothing pasted";
};

// Every "teh" gets a wavy underline and every "#word" a soft background, as
// a spelling service and a tag colouring would give them.
std::vector<fw::TextAttribute> Marks(const std::string& text) {
  std::vector<fw::TextAttribute> out;
  // Offsets are code points, not bytes, since the text is decoded first: in "é teh" the mark runs
  // from 2 to 5, where bytes would give 3 to 6. The two scans are independent, so "#teh" gets an
  // underline on 1 to 4 and a background on 0 to 4.
  std::u32string cps = fw::DecodeUtf8(text);
  // Written as i + 3 <= size because size - 3 would wrap round for a text shorter than three,
  // size_t being unsigned.
  for (size_t i = 0; i + 3 <= cps.size(); ++i)
    if (cps.compare(i, 3, U"teh") == 0) {
      fw::TextAttribute a;
      a.start = static_cast<int>(i);
      a.end = static_cast<int>(i + 3);
      a.wavy_underline = fw::Color::Rgb(0xe0342c);
      out.push_back(a);
    }
  for (size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] != '#') continue;
    // A word ends at a space, a line break or the end of the text, so punctuation belongs to it
    // and a lone # gives a range of one. i is not moved on to j: "##a" gives 0 to 3 and then 1 to
    // 3.
    size_t j = i + 1;
    while (j < cps.size() && cps[j] != ' ' && cps[j] != '\n') ++j;
    fw::TextAttribute a;
    a.start = static_cast<int>(i);
    a.end = static_cast<int>(j);
    a.background = fw::Color::Rgb(0xdce9fb);
    a.background_radius = 3;
    a.color = fw::Color::Rgb(0x1b5fb8);
    a.weight = 600;
    out.push_back(a);
  }
  return out;
}

// The text gets an empty key, so callers need not name it; the button around it carries the key.
fw::Node& Face(fw::Ui& ui, const std::string& text, fw::Color color) {
  fw::TextStyle t;
  t.color = color;
  t.weight = 600;
  t.wrap = false;
  return ui.Text({}, text, t);
}

fw::Tree::View ControlsPage(fw::testing::GalleryContext&) {
  auto model = std::make_shared<ControlsModel>();
  return [model](fw::Ui& ui) {
    const fw::ControlLook& look = fw::LookOf(ui);
    fw::Style page;
    page.padding = fw::Edges(16);
    page.Gap(12);
    page.grow = 1;
    page.background = fw::Color::Rgb(0xf6f7f9);
    ui.Column("page", page, [&] {
      fw::TextStyle heading;
      heading.size = 18;
      heading.weight = 600;
      ui.Text("heading", "Text inputs and controls", heading);

      fw::TextInputOptions one;
      one.placeholder = "Title";
      one.label = "Title";
      one.style.width = 420;
      one.on_submit = [model] { ++model->saves; };
      // Names the clipboard's types and leaves the paste to the input.
      one.on_paste = [model](const fw::PasteEvent& ev, fw::TextEdit&) {
        // Cleared first, so the line shows the latest paste alone; the types are joined by spaces.
        model->pasted_types.clear();
        for (const std::string& t : ev.types) model->pasted_types += (model->pasted_types.empty() ? "" : " ") + t;
        if (model->pasted_types.empty()) model->pasted_types = "no types";
        return false;
      };
      fw::TextInput(ui, "title", &model->title, one);

      fw::TextInputOptions notes;
      notes.multi_line = true;
      notes.min_lines = 4;
      notes.max_lines = 12;
      notes.placeholder = "Write a note…";
      notes.label = "Notes";
      notes.auto_focus = true;
      notes.style.width = 420;
      notes.text_style.line_height = 1.4f;
      // Worked out again on each build from the current text, as the ranges hold only for the text
      // they were taken from.
      notes.attributes = Marks(model->notes);
      notes.on_text = [](std::string_view typed, fw::TextEdit& e) {
        // Typing ( puts in the pair and sets the caret between: with 2 to 5 selected, those three
        // characters give way to "()" and the caret lands at 3. Returning true tells the input
        // that the text is dealt with; other text returns false and is left to it.
        if (typed != "(") return false;
        const fw::TextRange s = e.Selection();
        e.Replace(s.start, s.end, "()");
        e.Select(s.start + 1, s.start + 1);
        return true;
      };
      fw::TextInput(ui, "notes", &model->notes, notes);

      fw::Style row;
      row.axis = fw::Axis::Row;
      row.Gap(12);
      row.align_items = fw::Align::Center;
      ui.Row("controls", row, [&] {
        fw::Style button;
        button.padding = fw::Edges(5, 12);
        button.radius = 6;
        button.background = look.accent;
        fw::ButtonOptions save;
        save.label = "Save";
        save.on_click = [model] { ++model->saves; };
        fw::BareButton(ui, "save", button, save, [&] { Face(ui, "Save", look.on_accent); });
        fw::ButtonOptions off;
        off.label = "Publish";
        off.disabled = true;
        off.disabled_reason = "Nothing to publish";
        fw::BareButton(ui, "publish", button, off, [&] { Face(ui, "Publish", look.on_accent); });
        fw::SwitchOptions sw;
        sw.label = "Sync";
        fw::Switch(ui, "sync", model->sync, sw);
        fw::Segmented(ui, "view", model->view,
                      {{"List", false, ""}, {"Grid", true, "Needs pictures"}, {"Map", false, ""}});
        fw::Spinner(ui, "busy", 16);
      });
      // The head is built first, as the panel below takes the opening progress it returns.
      fw::Collapsible more = fw::CollapsibleHead(ui, "more", model->more, {}, "More settings");
      fw::Style panel;
      panel.padding = fw::Edges(6, 16);
      fw::CollapsiblePanel(ui, "more-panel", more.progress, panel, [&] {
        fw::TextStyle t;
        t.color = look.muted;
        ui.Text("more-text", "Shown below its head, opened over 200 ms.", t);
      });
      fw::TextStyle muted;
      muted.color = look.muted;
      ui.Text("saves", "saves: " + std::to_string(model->saves), muted);
      ui.Text("paste-types", model->pasted_types, muted);
    });
  };
}

}  // namespace

void RegisterControlsPages() { fw::testing::RegisterGalleryPage({"fw-controls", {900, 600}, ControlsPage}); }

}  // namespace tandrel::gallery
