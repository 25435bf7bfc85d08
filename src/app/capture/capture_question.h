// The capture question: what the person reads before anything is captured
// (which core runs at which commit, the trust it still needs and the exact
// command, what the core declares, the missing tools, and its targets and
// walks with the ones chosen). Built on a worker, then owned by the UI thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/capture/capture_look.h"
#include "app/capture/capture_walks.h"
#include "app/capture/doctor.h"
#include "app/capture/targets.h"
#include "base/context.h"
#include "base/result.h"
#include "coreproc/discovery.h"
#include "coreproc/grant_request.h"
#include "recorder/config.h"

namespace tandrel::app {

struct LiveOrigin;

inline constexpr std::string_view kCaptureNotice =
    "These are what the core says it will do. Tandrel shows them so you can decide and keep a record; "
    "it does not enforce them. The core runs with your rights.";

struct CaptureQuestion {
  std::string Core;
  std::string Commit;
  std::string Subject;
  std::vector<coreproc::Request> Needed;
  std::vector<std::string> Argv;
  std::string Cwd;
  std::string Copy;
  std::string RunDir;
  std::vector<std::string> Declared;
  std::string Notice;
  ProjectDoctor Tools;
  std::vector<CaptureTarget> Targets;
  std::string Target;
  std::string TargetsNote;
  std::vector<CaptureWalk> Walks;
  std::string Walk;
  std::shared_ptr<const recorder::DiscoveredConfig> ProjectCapture;
  std::vector<std::string> UnapprovedHosts;
  const coreproc::Core* core = nullptr;
  std::shared_ptr<const LiveOrigin> live;
  // Set when the question captures one look of the map along a core way; the
  // chosen walk's own grants then do not count.
  bool lookWithWay = false;
  // The look this question captures, or none.
  std::shared_ptr<const LookCapture> look;
  void ForLook(const LookCapture& lc);
  const LookCapture* Look() const { return look.get(); }
  bool WalksWay() const { return look && look->Way; }
  // What the capture builds: the way's commit (no subject) when it differs.
  std::pair<std::string, std::string> Builds() const;

  bool Trusted() const;
  std::vector<coreproc::Request> Grants() const;
  // Targets.
  const CaptureTarget* ChosenTarget() const;
  ProjectDoctor TargetTools(std::string_view id) const;
  base::Status Choose(std::string_view id);
  // Walks.
  const CaptureWalk* ChosenWalk() const;
  bool ShowWalk(std::string_view id);
  bool ChooseDrawing(std::string_view platform);
  ProjectDoctor WalkTools() const;
  std::string CoreID() const;
};

// The commit's subject line; empty when git can't tell.
std::string commitSubject(const base::Context& ctx, std::string_view repo, std::string_view commit);
// "No commit named "C" in this repository.", the commit cut to 80 characters
// with "…": what was asked may be any text, of any length.
std::string noCommitWords(std::string_view commit);
// The core's run command for this platform, its program made absolute when
// it is a relative path holding "/".
std::vector<std::string> absCommand(const coreproc::Core& core);
// The id of the walk chosen by default, or empty when none is ready.
std::string firstWalk(const std::vector<CaptureWalk>& walks);

// %s: the folder's path.
inline constexpr std::string_view kProjectFolderGone =
    "The project's folder %s is gone: it was moved or deleted. Open the project again from where it is now.";
inline constexpr std::string_view kNoCaptureSetup =
    "No capture setup yet. Use Set Up Capture to explore this project and create .tandrel/capture.json.";

}  // namespace tandrel::app
