// The editor focus of the chosen step: language servers of this project poll
// the focus file, so it is rewritten (renamed into place) only when its bytes
// change, on the calling thread.
#include <optional>

#include "app/code/code_views.h"
#include "app/root/project.h"
#include "app/root/repos.h"
#include "base/log.h"
#include "editorfocus/focus.h"
#include "paths/files.h"

namespace tandrel::app {

void CodeViews::ChooseStep(std::string_view step_id, std::string_view frame_id) {
  if (p_.Demo || isGuest(p_)) return;
  editorfocus::Focus focus;
  if (!step_id.empty()) {
    focus.StepID = std::string(step_id);
    focus.FrameID = std::string(frame_id);
    if (auto repos = loadRepoFolders(p_.RootCommit)) focus.Repos = std::move(*repos);
  }
  auto bytes = editorfocus::Encode(focus);
  if (!bytes) {
    base::Log("app", "tell the editors the chosen step: encode: %v", bytes.error());
    return;
  }
  if (*bytes == chosen) return;  // empty at open, so the first call writes
  if (auto st = paths::WriteFileAtomic(editorfocus::File(p_.RootCommit), *bytes, 0600); !st) {
    // chosen stays as it was, so the next call writes again.
    base::Log("app", "tell the editors the chosen step: write: %v", st.error());
    return;
  }
  chosen = std::move(*bytes);
}

}  // namespace tandrel::app
