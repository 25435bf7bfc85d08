// The demo: finding its bundle, copying it into the data folder once per
// version, and opening the copy on the open worker.
#include "app/root/demo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

// One file's bytes through read and write: std::filesystem's copy reports a
// full disk as an I/O error, which would tell the person the wrong thing.
std::error_code copyFile(const fs::path& from, const fs::path& to, fs::perms perms) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return {errno, std::generic_category()};
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(perms));
  if (out < 0) {
    std::error_code ec{errno, std::generic_category()};
    ::close(in);
    return ec;
  }
  std::error_code ec;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ec = {errno, std::generic_category()};
    if (n <= 0) break;
    for (ssize_t done = 0; done < n && !ec;) {
      const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) ec = {errno, std::generic_category()};
      else done += w;
    }
    if (ec) break;
  }
  ::close(in);
  if (::close(out) != 0 && !ec) ec = {errno, std::generic_category()};
  return ec;
}

// The bundle's tree into a new folder: folders, links as links, and files.
std::error_code copyTree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directory(to, ec);
  if (ec) return ec;
  for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Lexically: a link is copied as itself, never resolved to where it points.
    const fs::path dest = to / it->path().lexically_relative(from);
    const fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_symlink(st)) {
      fs::copy_symlink(it->path(), dest, ec);
    } else if (fs::is_directory(st)) {
      fs::create_directory(dest, ec);
    } else if (fs::is_regular_file(st)) {
      ec = copyFile(it->path(), dest, st.permissions());
    }
    if (ec) break;
  }
  return ec;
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
  if (!ec) ec = copyTree(bundle.Data, target);
  if (ec && !failed) {
    // A bundle that can be read did not fail: the folder written to did.
    if (ec.value() == ENOSPC) {
      failed = base::Errorf("copy the demo into %s: the disk is full (%w)", target, base::ErrnoError(ec.value()));
    } else {
      failed = ::access(bundle.Data.c_str(), R_OK) == 0
                   ? base::Errorf("copy the demo into %s: %w", target, base::ErrnoError(ec.value()))
                   : fsError("copy", bundle.Data, ec);
    }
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
  ErrStays = false;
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
