// The framework's own gallery pages.
#include <memory>
#include <string>

#include "base/format.h"
#include "ui/fw/painter.h"
#include "ui/fw/testing/gallery.h"
#include "page_button.h"

namespace fw = tandrel::ui::fw;

namespace tandrel::gallery {
namespace {

// Builds the gallery page for typed text, composition and the clipboard, and registers it under a
// name. The page function makes one shared model and returns a view that holds it, so typed text,
// the last picture and the last message survive each rebuild of the tree. Handlers of the field
// and the buttons only write to the model or the host; the text and picture nodes read the model
// the next time the view runs. The buttons need a host, so each tests for one and does nothing
// without it.
struct InputModel {
  std::string typed, composing, pasted = "nothing pasted";
  std::shared_ptr<fw::Bitmap> image;
};

fw::Node& ClipboardButton(fw::Ui& ui, fw::Key key, const std::string& label, std::function<void()> on_click) {
  return PageButton(ui, std::move(key), label, std::move(on_click), fw::Edges(6, 12));
}

fw::Tree::View InputPage(fw::testing::GalleryContext& ctx) {
  auto model = std::make_shared<InputModel>();
  // Only the pointer is taken out of ctx, so the view and its handlers do not depend on ctx itself
  // once this function has returned.
  fw::Host* host = ctx.host;
  return [model, host](fw::Ui& ui) {
    fw::Style page;
    page.padding = fw::Edges(16);
    page.Gap(10);
    page.align_items = fw::Align::Start;
    page.background = fw::Color::Rgb(0xf6f7f9);
    page.grow = 1;
    ui.Column("page", page, [&] {
      fw::TextStyle title;
      title.size = 18;
      title.weight = 600;
      ui.Text("title", "Framework input", title);
      fw::Style field;
      field.width = 360;
      field.min_height = 28;
      field.padding = fw::Edges(4, 8);
      field.border_width = 1;
      field.border_color = fw::Color::Rgb(0x8a94a6);
      field.radius = 4;
      field.background = fw::Color::Rgb(0xffffff);
      fw::Node& f = ui.Box("field", field, [&] { ui.Text("typed", model->typed, {}); });
      f.Focusable();
      f.auto_focus = true;
      f.text_input = true;
      f.cursor = fw::Cursor::Text;
      f.OnText([model](std::string_view t) {
        model->typed += t;
        // Committed text takes the place of the composition, so the composing string is emptied
        // here; otherwise it would stay on show beside the text it became.
        model->composing.clear();
      });
      // Each call replaces the whole composing string instead of adding to it, and copies the view
      // into a string the model owns.
      f.on_compose = [model](std::string_view t, int) { model->composing = std::string(t); };
      f.OnKey([model](const fw::KeyEvent& k) {
        if (k.down && k.key == "Backspace" && !model->typed.empty()) {
          do model->typed.pop_back();
          while (!model->typed.empty() && (static_cast<unsigned char>(model->typed.back()) & 0xC0) == 0x80);
          return true;
        }
        return false;
      });
      fw::TextStyle muted;
      muted.color = fw::Color::Rgb(0x5b6473);
      ui.Text("composing", model->composing, muted);
      fw::Style row;
      row.Gap(8);
      ui.Row("actions", row, [&] {
        ClipboardButton(ui, "copy", "Copy", [host] {
          if (host) host->SetClipboardText("Copied from the gallery");
        });
        ClipboardButton(ui, "copy-image", "Copy picture", [model, host] {
          if (!host) return;
          // A 4x2 picture of one colour, encoded by the painter.
          fw::Painter p;
          // The rectangle covers the full 4 by 2 area rendered below, so no pixel is left
          // unpainted.
          p.FillRect({0, 0, 4, 2}, fw::Color::Rgb(0x2a7ae2));
          fw::Renderer r(1);
          auto bytes = r.Render(p.list(), 4, 2).Png();
          if (!bytes) {
            model->pasted = bytes.error().Message();
            return;
          }
          // The message line changes only on failure; after a successful copy it still shows
          // whatever was there before.
          if (auto st = host->SetClipboardPng(std::move(*bytes)); !st) model->pasted = st.error().Message();
        });
        ClipboardButton(ui, "copy-files", "Copy files", [model, host] {
          if (!host) return;
          if (auto st = host->SetClipboardFiles({"/tmp/a file.txt", "/tmp/b.png"}); !st)
            model->pasted = st.error().Message();
        });
        ClipboardButton(ui, "paste-image", "Paste picture", [model, host] {
          if (!host) return;
          // Two steps can fail, reading the clipboard and decoding its bytes. Either one changes
          // only the message, so a picture pasted earlier stays on show under the error text.
          auto png = host->ClipboardPng();
          if (!png) {
            model->pasted = png.error().Message();
            return;
          }
          auto b = fw::Bitmap::FromPng(*png);
          if (!b) {
            model->pasted = b.error().Message();
            return;
          }
          model->image = *b;
          // Picture and message are set together once both steps succeeded. Pasting the picture
          // that "Copy picture" makes gives "image 4x2".
          model->pasted = base::Sprintf("image %dx%d", (*b)->width(), (*b)->height());
        });
      });
      ui.Text("pasted", model->pasted, muted);
      // The node exists only after a first successful paste. Its size is taken from the bitmap,
      // one layout unit to a pixel, so a 4x2 picture is laid out 4 wide and 2 high.
      if (model->image) {
        fw::Style pic;
        pic.width = static_cast<float>(model->image->width());
        pic.height = static_cast<float>(model->image->height());
        ui.Image("pasted-image", model->image, pic);
      }
    });
  };
}

}  // namespace

void RegisterFrameworkPages() {
  // The name is what --page looks up, and the size applies when no --size is given.
  fw::testing::RegisterGalleryPage({"fw-input", {900, 600}, InputPage});
}

}  // namespace tandrel::gallery
