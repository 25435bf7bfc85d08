// How many code sites lie under a comment's marked areas, loaded per comment.
#include <map>
#include <memory>
#include <string>

#include "app/review/comment_ties.h"
#include "app/review/comments_ops.h"
#include "app/root/project.h"
#include "base/result.h"
#include "ui/shell/review/review_panes.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

// The answer may come after the project has closed, so the callback holds it weakly and keeps its
// own copy of the id.
void ReviewPanes::loadAreaLinks(app::Project& p, const std::string& id) {
  std::weak_ptr<app::Project> weak = p.weak_from_this();
  p.comments().AreaLinks(id, [this, weak, id](app::AreaLinks got, base::Status err) {
    auto p = weak.lock();
    // A base::Status is true on success, so this is the failure branch.
    if (!err) {
      a.logf("shell: the area links of %s: %v", id, err.error());
      return;
    }
    if (p) tookAreaLinks(*p, id, got);
  });
}

void ReviewPanes::tookAreaLinks(app::Project& p, const std::string& id, const app::AreaLinks& got) {
  // An answer for a project the window has since left is dropped.
  if (&p != ws.project().get()) return;
  if (got.Found == 0 && got.Cut == 0) return;
  areaLinks[id] = got;
  refreshThreads();
}

}  // namespace tandrel::ui::shell
