// Starting the recording's headless Chromium: a throw-away profile, the
// automation switch set plus the caller's, an isolated browser context with
// one blank page, and the page's emulation (viewport, locale, zone, scheme, touch).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "browser/cdp/conn.h"
#include "browser/cdp/process.h"
#include "procgroup/command.h"

namespace tandrel::browser {

struct LaunchOptions {
  std::string ExecPath;
  std::string ProfileRoot;       // empty: no profile switch; a throw-away folder is used
  std::vector<std::string> Env;  // NAME=value; PATH, HOME and LANG are added when missing
  int64_t Width = 0;             // 0 or less: 1280
  int64_t Height = 0;            // 0 or less: 720
  double Scale = 0;              // 0 or less: 1.0
  std::string Locale;
  std::string Timezone;
  std::string ColorScheme;  // empty: "light"
  bool Mobile = false;
  bool Touch = false;
  std::string Fold;               // any text: the "continuous" posture
  std::vector<std::string> Args;  // --name or --name=value
  std::function<void(procgroup::Cmd&)> ModifyCmd;
};

// The capture page: its session on the browser's connection, through which
// every later command goes, and the browser session beside it.
struct Page {
  std::shared_ptr<cdp::Browser> browser;
  std::string session;
  std::string target_id;
  std::string browser_context_id;

  cdp::Conn& Conn() const { return browser->Connection(); }
};

// Ends the page, its context, the connection and the browser, and removes
// the profile folder; its work runs once however often it is called.
using CloseFunc = std::function<void()>;

struct Opened {
  Page page;
  CloseFunc close;
};

// Starts the browser (living no longer than ctx) and prepares the capture page.
base::Result<Opened> Open(const base::Context& ctx, LaunchOptions opts);

// Applies the emulation to an open page, stopping at the first failure.
base::Status Configure(const base::Context& ctx, const Page& page, LaunchOptions opts);

}  // namespace tandrel::browser
