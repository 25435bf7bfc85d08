// The helper program: the options first, then the environment, the folders
// beside the application and the login PATH.
#include "app/root/helper_path.h"

#include <sys/stat.h>

#include <filesystem>

#include "app/root/app.h"
#include "base/format.h"
#include "paths/paths.h"
#include "toolenv/resolution.h"
#include "toolenv/toolenv.h"

namespace tandrel::app {

bool helperCounts(const std::string& path) {
  struct stat st{};
  // stat follows links, so a dangling link fails here like a missing file, and the mode judged
  // below is the target's.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  return toolenv::ExecutableFile(path, st.st_mode);
}

base::Result<std::string> findHelper(std::string_view exe,
                                     const std::function<std::optional<std::string>(std::string_view)>& getenv,
                                     const std::function<std::string(std::string_view)>& resolve) {
  // 1.
  if (auto v = getenv("TANDREL_HELPER"); v && !v->empty()) {
    if (helperCounts(*v)) return *v;
    return base::Fail(base::Errorf("app: TANDREL_HELPER is %s, which is not an executable file", *v));
  }
  // 2.
  std::vector<std::string> tried;
  if (!exe.empty()) {
    // For /a/MacOS/tandrel-desktop, dir is /a/MacOS and the candidates are /a/MacOS/bin/tandrel,
    // /a/Resources/bin/tandrel and /a/MacOS/tandrel, in that order.
    std::string dir = paths::Clean(std::filesystem::path(std::string(exe)).parent_path().string());
    tried = {paths::Join(dir, "bin", kHelperName), paths::Join(dir, "..", "Resources", "bin", kHelperName),
             paths::Join(dir, kHelperName)};
    for (const std::string& c : tried) {
      if (helperCounts(c)) return c;
    }
  }
  // 3.
  if (resolve) {
    // An empty answer means not found; any other is returned as it stands, without a helperCounts
    // check.
    if (std::string found = resolve(kHelperName); !found.empty()) return found;
  }
  // 4.
  std::string list;
  for (const std::string& c : tried) list += (list.empty() ? "" : ", ") + c;
  return base::Fail(base::Errorf("app: no tandrel helper found, tried %s and the login PATH", list));
}

// Helper is returned unchecked, even when no such file exists, while Resources counts only if its
// bin folder holds an executable. A failed findHelper becomes an empty string, so its message does
// not reach the caller.
std::string App::helperPath() const {
  // 1, 2. The options.
  if (!opts_.Helper.empty()) return opts_.Helper;
  if (!opts_.Resources.empty()) {
    std::string c = paths::Join(opts_.Resources, "bin", kHelperName);
    if (helperCounts(c)) return c;
  }
  // 3. Beside the executable, links resolved.
  std::string exe;
  std::error_code ec;
  // With ec passed, a failed read does not throw: exe stays empty and findHelper skips the
  // candidates beside it.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    exe = self.string();
    // If this fails, the link's target as read is kept.
    std::filesystem::path real = std::filesystem::canonical(self, ec);
    if (!ec) exe = real.string();
  }
  auto found = findHelper(
      exe,
      [](std::string_view name) -> std::optional<std::string> {
        // A string_view need not end in a null, which getenv requires, hence the copy.
        const char* v = ::getenv(std::string(name).c_str());
        if (!v) return std::nullopt;
        return std::string(v);
      },
      [](std::string_view program) { return toolenv::Resolve(program).Path; });
  return found ? *found : "";
}

}  // namespace tandrel::app
