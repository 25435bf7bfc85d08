// The fixture app's project for the Components pane's tests: rendered by
// Chromium and ingested by the built command-line tool.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/testing/programs.h"
#include "ui/shell/testing/harness.h"

namespace tandrel::ui::shell::testing {

class ComponentsProjectTest : public ShellTest {
 protected:
  // Makes the project under tmp_ and opens it.
  app::Project& Opened(ShellHarness& h) {
    auto q = base::testing::ShellQuote;
    auto made = base::testing::Run("bash " + q(std::string(TANDREL_COMPONENTS_APP) + "/make_project.sh") + " " +
                                   q(TANDREL_PROGRAM) + " " + q(tmp_.Path()) + " 2>&1 && echo made");
    EXPECT_TRUE(made.Stdout.ends_with("made\n")) << made.Stdout;
    EXPECT_TRUE(h.Open(tmp_ / "repo"));
    return *h.app().ctl().Project();
  }
};

}  // namespace tandrel::ui::shell::testing
