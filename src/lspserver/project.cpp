// A workspace project: its store holder and its own chosen step.
#include "lspserver/project.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

#include "base/format.h"
#include "lspserver/links.h"
#include "paths/paths.h"
#include "store/store.h"

namespace tandrel::lspserver {

namespace {

constexpr auto kStoreOpenLimit = std::chrono::seconds(15);

std::string realPath(const std::string& dir) {
  char* r = ::realpath(dir.c_str(), nullptr);
  if (r == nullptr) return dir;
  std::string out(r);
  std::free(r);
  return out;
}

}  // namespace

std::string fileSeen(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  const int64_t ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return base::Sprintf("%d/%d", ns, static_cast<int64_t>(st.st_size));
}

workspaceProject::workspaceProject(std::string dir, tandrel::project::Project proj,
                                   const tandrel::project::StoreOpener& open)
    : dir_(std::move(dir)),
      realDir_(realPath(dir_)),
      proj_(std::move(proj)),
      stores_(tandrel::project::NewStores(proj_, kStoreOpenLimit, open)) {}

bool workspaceProject::pollFocus() {
  const std::string stamp = fileSeen(editorfocus::File(proj_.RootCommit));
  {
    std::lock_guard lock(mu_);
    if (stamp == focusSeen_) return false;
    focusSeen_ = stamp;
  }
  // Whatever keeps the file from being read means nothing is chosen.
  editorfocus::Focus next = editorfocus::Read(proj_.RootCommit).value_or(editorfocus::Focus{});
  std::lock_guard lock(mu_);
  const bool changed = next.StepID != focus_.StepID || next.FrameID != focus_.FrameID;
  focus_ = std::move(next);
  if (changed) hidden_ = false;
  return changed;
}

bool workspaceProject::pollVersion(const base::Context& ctx) {
  auto st = stores_->Get(ctx);
  if (!st) return false;
  auto version = (*st)->DataVersion(ctx);
  if (!version) return false;
  std::lock_guard lock(mu_);
  if (version_ == *version) return false;
  version_ = *version;
  return true;
}

bool workspaceProject::showsStep() {
  std::lock_guard lock(mu_);
  return !hidden_ && !focus_.StepID.empty();
}

void workspaceProject::hide() {
  std::lock_guard lock(mu_);
  hidden_ = true;
}

focusParams workspaceProject::focusNote() {
  focusParams note;
  note.Folder = dir_;
  std::lock_guard lock(mu_);
  if (hidden_ || focus_.StepID.empty()) return note;
  focusStep step;
  step.ID = focus_.StepID;
  step.FrameID = focus_.FrameID;
  if (!focus_.FrameID.empty()) step.Link = frameLink(proj_.RootCommit, focus_.FrameID);
  note.Step = std::move(step);
  return note;
}

void workspaceProject::close(Logger& log) {
  if (base::Status closed = stores_->Close(); !closed) {
    log.Warn("close a store", "err", closed.error());
  }
}

}  // namespace tandrel::lspserver
