// tandrel-smoke: proves that the SQLite this build links has what the store
// needs, on a scratch file in the cache folder, and prints the report as JSON.
// Exit status 0 when every probe passed, 1 otherwise.
#include <cstdio>
#include <string>

#include "base/context.h"
#include "base/json.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "store/engine/smoke.h"

using namespace tandrel;

int main() {
  const std::string folder = paths::CacheDir();
  if (auto made = paths::EnsurePrivateDir(folder); !made) {
    std::fprintf(stderr, "tandrel-smoke: %s\n", made.error().Message().c_str());
    return 1;
  }
  auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::seconds(30));
  store::SmokeReport report;
  base::Status ran = store::SmokeInTemp(ctx, folder, report);
  cancel();

  auto json = base::ToJsonIndent(report, "", "  ");
  if (!json) {
    std::fprintf(stderr, "tandrel-smoke: %s\n", json.error().Message().c_str());
    return 1;
  }
  std::printf("%s\n", json->c_str());
  if (!ran) std::fprintf(stderr, "tandrel-smoke: %s\n", ran.error().Message().c_str());
  return ran && report.OK() ? 0 : 1;
}
