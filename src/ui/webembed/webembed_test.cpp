/*
 * Runs the runtime lookup against small fake folder trees, once per case, with the environment
 * variable set, empty or unset. A guard puts the variable back after each case, so cases cannot
 * affect each other or later tests.
 */
#include "ui/webembed/webembed.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/testing/temp_dir.h"

namespace tandrel::ui::webembed {
namespace {

using base::testing::TempDir;

const char* kHost = "cef-host.app/Contents/MacOS/cef-host";
const char* kLibrary = "libtandrel-webembed.dylib";
const char* kFramework =
    "cef-host.app/Contents/Frameworks/Chromium Embedded Framework.framework/Chromium Embedded Framework";

// Sets the variable for one scope, or unsets it when given nullptr, and restores the earlier state
// on leaving, including having been unset.
class EnvGuard {
 public:
  explicit EnvGuard(const char* value) {
    // The old value must be copied before setenv or unsetenv runs, as either may invalidate the
    // pointer.
    if (const char* old = std::getenv("TANDREL_WEBEMBED_DIR")) old_ = old, had_ = true;
    if (value) ::setenv("TANDREL_WEBEMBED_DIR", value, 1);
    else ::unsetenv("TANDREL_WEBEMBED_DIR");
  }
  ~EnvGuard() {
    if (had_) ::setenv("TANDREL_WEBEMBED_DIR", old_.c_str(), 1);
    else ::unsetenv("TANDREL_WEBEMBED_DIR");
  }

 private:
  std::string old_;
  bool had_ = false;
};

TEST(Paths, FindsTheRuntimeOrNamesTheFirstMissingFile) {
  TempDir tmp;
  const std::string full = tmp.Mkdir("full"), ok = tmp.Mkdir("ok"), partial = tmp.Mkdir("partial");
  for (const char* f : {kHost, kLibrary, kFramework}) {
    tmp.Write(std::string("full/") + f, "x");
    tmp.Write(std::string("ok/webembed/") + f, "x");
  }
  // Only the library is left out here, so the error must name it although the host before it is
  // found.
  tmp.Write(std::string("partial/webembed/") + kHost, "x");
  tmp.Write(std::string("partial/webembed/") + kFramework, "x");
  struct Case {
    std::string name;
    // nullptr leaves the variable unset; "" sets it but empty, which must act the same.
    const char* env;
    std::string folder;
    std::string runtime, err;  // runtime: the folder holding the bundle
  } cases[] = {
      {"the variable wins", full.c_str(), partial, full, ""},
      {"empty variable", "", ok, ok + "/webembed", ""},
      {"unset variable", nullptr, ok, ok + "/webembed", ""},
      {"library missing, framework not looked at", nullptr, partial, "",
       "direct web rendering needs the bundled CEF runtime: stat " + partial + "/webembed/" + kLibrary +
           ": No such file or directory"},
      {"nothing there", tmp.Path().c_str(), partial, "",
       "direct web rendering needs the bundled CEF runtime: stat " + tmp.Path() + "/" + kHost +
           ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvGuard env(c.env);
    auto r = Paths(c.folder);
    // An empty err marks a case that should succeed.
    if (c.err.empty()) {
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(r->Host, c.runtime + "/" + kHost);
      EXPECT_EQ(r->Bundle, c.runtime + "/cef-host.app");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.err);
    }
  }
}

}  // namespace
}  // namespace tandrel::ui::webembed
