// The gallery page of the prose area: Markdown coloured in place, list keys,
// the format bar, and spelling from hunspell on the program's spelling worker.
#include <memory>
#include <string>

#include "ui/fw/sdl/host.h"
#include "ui/fw/spelling.h"
#include "ui/fw/testing/gallery.h"
#include "ui/prose/area.h"
#include "ui/theme/tokens.h"

namespace fw = tandrel::ui::fw;
namespace prose = tandrel::ui::prose;
namespace theme = tandrel::ui::theme;

namespace tandrel::gallery {
namespace {

struct ProseModel {
  std::string text;
  std::unique_ptr<fw::SpellingService> service;
  // Joined before the service goes (members are destroyed in reverse order).
  std::unique_ptr<prose::SpellWorker> worker;
  prose::SpellingEnv env;
};

fw::Tree::View ProsePage(fw::testing::GalleryContext& ctx) {
  auto model = std::make_shared<ProseModel>();
  fw::Host* host = ctx.host;
  fw::HunspellOptions o;
  if (host) o.post = [host](std::function<void()> f) { host->Post(std::move(f)); };
  model->service = fw::NewHunspellService(std::move(o));
  model->worker = std::make_unique<prose::SpellWorker>();
  model->env = {model->service.get(), model->worker.get(), [host] {
                  if (host) host->Invalidate();
                }};
  return [model](fw::Ui& ui) {
    theme::PaintGround(ui);
    const theme::Tokens& t = theme::For(ui);
    fw::Style page;
    page.grow = 1;
    page.padding = fw::Edges(60, 24);
    page.background = t.Panel;
    ui.Column("page", page, [&] {
      prose::Options o;
      o.Label = "Comment";
      o.Placeholder = "Write a comment";
      o.AutoFocus = true;
      o.MinLines = 6;
      o.ScaleHeadings = true;
      o.Spelling = &model->env;
      prose::Area(ui, "comment", &model->text, o);
    });
  };
}

}  // namespace

void RegisterProsePages() { fw::testing::RegisterGalleryPage({"prose", {700, 420}, ProsePage}); }

}  // namespace tandrel::gallery
