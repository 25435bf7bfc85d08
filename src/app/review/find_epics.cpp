// A component finding turned into work: one task comment per component
// captured in full, saved one at a time, then an epic holding them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/code/component_findings.h"
#include "app/code/components_page.h"
#include "app/review/comments.h"
#include "app/review/comments_ops.h"
#include "app/review/plan_ops.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "components/index.h"

namespace tandrel::app {

namespace {

// One finding turned into comments, one component at a time.
struct findWalk {
  std::shared_ptr<const Components> c;
  components::Find f;
  // Position in f.Components of the component to try next; it moves past skipped and saved
  // components alike.
  size_t next = 0;
  std::vector<std::string> made;
  std::function<void(std::string, int64_t, base::Status)> done;
};

// Saves at most one task per call and continues from AddComment's callback, so w carries the
// position between calls. The project is held weakly and locked again at each step: if it closed
// midway, the walk ends with an error.
void epicStep(std::weak_ptr<Project> weak, std::shared_ptr<findWalk> w) {
  auto p = weak.lock();
  auto finish = [&](std::string id, base::Status s) {
    if (w->done) w->done(std::move(id), static_cast<int64_t>(w->made.size()), std::move(s));
  };
  if (!p) return finish("", base::Fail(base::Error("the project was closed")));
  const components::Index& index = *w->c->Index;
  while (w->next < w->f.Components.size()) {
    // Advanced before the save, so the callback resumes at the following component: with
    // components {4, 9}, next is already 1 while the task for 4 is being saved.
    const int64_t k = w->f.Components[w->next++];
    if (k < 0 || k >= static_cast<int64_t>(index.Components.size())) continue;
    const components::Component& comp = index.Components[static_cast<size_t>(k)];
    if (comp.States.empty()) continue;
    const components::State& st = comp.States[0];
    auto size = w->c->sizes.find(st.FrameID);
    // Without a positive frame size the bounds can't be scaled, so the component is passed over.
    if (size == w->c->sizes.end() || !(size->second.w > 0) || !(size->second.h > 0)) continue;
    CommentDraft d;
    d.FrameID = st.FrameID;
    // Areas are fractions of the frame: a left edge at 270 on a frame 1080 wide becomes 0.25.
    d.Areas.push_back(model::Rect{st.Bounds.X / size->second.w, st.Bounds.Y / size->second.h,
                                  st.Bounds.W / size->second.w, st.Bounds.H / size->second.h});
    d.Text = findComment(index, w->f, k);
    d.Type = "task";
    p->comments().AddComment(d, [weak, w](base::Status s, model::Comment saved) {
      // One failed save ends the walk without an epic. Tasks saved earlier aren't undone here;
      // done gets their count.
      if (!s) {
        if (w->done) w->done("", static_cast<int64_t>(w->made.size()), s);
        return;
      }
      w->made.push_back(saved.ID);
      epicStep(weak, w);
    });
    return;
  }
  if (w->made.empty()) {
    return finish("", base::Fail(base::Error(
                          "None of these components was captured in full, so there is nothing to comment on.")));
  }
  p->planEdits().NewEpic(findEpicName(w->f), w->made, [w](std::string epic, base::Status s) {
    if (w->done) w->done(std::move(epic), static_cast<int64_t>(w->made.size()), std::move(s));
  });
}

}  // namespace

void Comments::EpicFromFind(std::shared_ptr<const Components> c, int64_t find,
                            std::function<void(std::string, int64_t, base::Status)> done) {
  p_.app_->assertUI();
  if (!c || !c->Index || find < 0 || find >= static_cast<int64_t>(c->Index->Finds.size())) {
    if (done) done("", 0, base::Fail(base::Error("This finding is no longer available.")));
    return;
  }
  auto w = std::make_shared<findWalk>();
  // The finding is copied while c still holds the index; the next line moves c away.
  w->f = c->Index->Finds[static_cast<size_t>(find)];
  w->c = std::move(c);
  w->done = std::move(done);
  epicStep(p_.weak_from_this(), std::move(w));
}

}  // namespace tandrel::app
