// The demo: finding its bundle, copying it into the data folder once per
// version, and opening the copy on the open worker.
#include "app/root/demo.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/root/app.h"
#include "app/root/project_settings.h"
#include "base/format.h"
#include "base/json.h"
#include "base/json_codec.h"
#include "base/log.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "platform/confined/remove_tree.h"
#include "text/unicode.h"

namespace tandrel::app {

// demo.json; its codec is declared here only.
struct demoManifest {
  std::string ID;
  std::string Version;
};
TANDREL_JSON_DEFINE(demoManifest, (ID, "id"), (Version, "version"));

namespace {

namespace fs = std::filesystem;

constexpr int64_t kMaxManifest = 1 << 20;

base::Error fsError(std::string_view op, const std::string& path, const std::error_code& ec) {
  return base::PathErrno(op, path, ec.value());
}

}  // namespace

std::optional<DemoBundle> findDemo(std::string_view resources) {
  // 1.
  if (resources.empty()) return std::nullopt;
  const std::string folder = paths::Join(resources, "demo");
  auto bytes = paths::ReadRegularFile(paths::Join(folder, "demo.json"), kMaxManifest);
  if (!bytes) return std::nullopt;
  // 2. The id names a folder that unpacking empties: only a plain folder
  // name will do.
  demoManifest m;
  std::string why;
  if (auto st = base::FromJson(*bytes, m); !st) {
    why = st.error().Message();
  } else if (!m.ID.empty() && !validProjectKey(m.ID)) {
    why = base::Sprintf("the id %q is not a plain folder name", m.ID);
  }
  if (!why.empty() || m.ID.empty() || m.Version.empty()) {
    base::Log("app", "the bundled demo's manifest can't be used: %v", why);
    return std::nullopt;
  }
  // 3.
  return DemoBundle{m.ID, m.Version, paths::Join(folder, "data")};
}

base::Status unpack(const DemoBundle& bundle) {
  // 1.
  const std::string target = paths::ProjectDir(bundle.ID);
  if (auto had = paths::ReadRegularFile(paths::Join(target, "demo.version"), kMaxManifest)) {
    if (text::TrimSpace(*had) == bundle.Version) return base::Ok();
  }
  // 2.
  // Never through a link: a planted one can't steer the removal outside.
  TRY_STATUS(platform::RemoveTree(base::Background(), target));
  std::error_code ec;
  // 3. The whole tree as it is; a failed copy leaves nothing behind.
  // A failure names the data folder written to: a full or read-only disk is
  // the target's, never the bundle's.
  std::optional<base::Error> failed;
  fs::create_directories(paths::ProjectsDir(), ec);
  if (ec) failed = fsError("mkdir", paths::ProjectsDir(), ec);
  if (!ec) fs::copy(bundle.Data, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec && !failed) {
    // A bundle that can be read did not fail: the folder written to did.
    failed = ::access(bundle.Data.c_str(), R_OK) == 0
                 ? base::Errorf("copy the demo into %s: %w", target, base::ErrnoError(ec.value()))
                 : fsError("copy", bundle.Data, ec);
  }
  if (failed) {
    std::vector<base::Error> errs{*failed};
    if (auto removed = platform::RemoveTree(base::Background(), target); !removed) errs.push_back(removed.error());
    return base::Fail(base::Join(std::move(errs)));
  }
  // 4.
  return paths::WriteFileAtomic(paths::Join(target, "demo.version"), bundle.Version + "\n", 0644);
}

void App::OpenDemo() {
  assertUI();
  // 1, 2.
  if (!demo_ || !Opening.empty() || (project_ && project_->Demo)) return;
  Opening = "the Tandrel demo";
  Err.clear();
  ErrDetail.clear();
  ErrFix.clear();
  if (opener_.joinable()) opener_.join();
  opener_ = std::jthread([this] {
    auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::seconds(120));
    auto got = openers_.demo(ctx, this);
    cancel();
    std::shared_ptr<app::Project> p = got ? *got : nullptr;
    std::optional<base::Error> err;
    if (!got) err = got.error();
    postUI([this, p, err]() mutable {
      // 3.
      Opening.clear();
      if (err) {
        Err = "Couldn't open the demo: " + err->Message();
        base::Log("app", "open the demo: %v", *err);
        return;
      }
      // The person's project waits behind the demo while its set-up agent works.
      if (project_ && setupRunActive(*project_)) {
        if (parked_) parked_->close();
        parked_ = std::move(project_);
      } else {
        CloseProject();
      }
      project_ = std::move(p);
      project_->start();
    });
  });
}

}  // namespace tandrel::app
