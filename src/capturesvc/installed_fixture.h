// A test fixture that installs the built capture service program under a
// temporary TANDREL_CAPTURE_ROOT and uninstalls it at the end.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "base/testing/temp_dir.h"

namespace tandrel::capturesvc::testing {

// Runs a shell command; its exit status and what it printed on stdout.
inline std::pair<int, std::string> shell(const std::string& cmd) {
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TANDREL_CAPTURE_ROOT", dir_.Path().c_str(), 1);
    installed_ = dir_ / "opt/tandrel-capture/tandrel-capture";
  }
  void TearDown() override {
    if (!program_.empty()) (void)run("uninstall");
    ::unsetenv("TANDREL_CAPTURE_ROOT");
  }
  // The service started from here shares this test's own network namespace,
  // so its fences never touch the machine's.
  bool needRoot() { return ::geteuid() == 0 && ::unshare(CLONE_NEWNET) == 0; }
  // Copies the built program into the service folder.
  void place() {
    std::filesystem::create_directories(dir_ / "opt/tandrel-capture");
    std::filesystem::copy_file(TANDREL_CAPTURE_PROGRAM, installed_);
    program_ = installed_;
  }
  // Runs the installed program; the exit status and what it printed.
  std::pair<int, std::string> run(const std::string& args) { return shell(program_ + " " + args + " 2>&1"); }
  base::testing::TempDir dir_;
  std::string installed_;
  std::string program_;
};

}  // namespace tandrel::capturesvc::testing
