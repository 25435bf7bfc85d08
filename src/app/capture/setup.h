// Getting a project ready to capture: where the capture files go, the brief
// a coding agent follows and its test command, the prompt after a failed
// test, the set-up agent run's question and its task.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agentcatalog/catalog.h"
#include "app/root/project_settings.h"
#include "base/context.h"
#include "coreproc/grant_request.h"

namespace tandrel::app {

inline constexpr std::string_view kSetupTaskFile = "set-up-capture.md";
inline constexpr std::string_view kSetupBranch = "tandrel/set-up-capture";
inline constexpr std::string_view kSetupLabel = "Set up capture";
inline constexpr std::string_view kSetupBusy = "An agent is already setting this project up.";
inline constexpr std::string_view kSetupCommandChanged =
    "The agent's command changed since you were asked. Give the brief again.";
inline constexpr std::string_view kNothingRecorded =
    "The capture script exited 0 but recorded no steps or traces into Tandrel.";
inline constexpr std::string_view kSetupFailedLine = "Capture test failed. Reply or test again.";
// The page test keeps this many of the script's most recent lines.
inline constexpr size_t kSetupLiveLines = 1000;

// A row of a capture test as the set-up page and a run's feed list it.
struct RunCheck {
  std::string Status, Name, Detail;
};

// A form field's list: each line trimmed, empty lines dropped.
std::vector<std::string> ItemsOf(std::string_view text);

// Where the capture files of an agent working in folder go: folder/.tandrel
// for an empty writtenTo, the project's sidecar folder for "app", else
// writtenTo itself.
std::string captureDirIn(std::string_view root_commit, std::string_view written_to, std::string_view folder);
// Whether folder holds an entry named capture.json.
bool hasCaptureConfig(std::string_view folder);

// Where a set-up whose last test passed stands while the project captures
// with no configuration of its own, whatever page the set-up shows: the words that say so (empty when there is
// nothing to tell) and the folder that holds its files, to show, when the
// agent's folder still holds them (committed on its branch or not).
struct SetupPlace {
  std::string Words;
  std::string Folder;
  bool operator==(const SetupPlace&) const = default;
};
// Works it out from the record, the repository and the project's own
// configuration: whether it reads (captures) and, when it is there but does
// not read, why (unreadable, in plain words). Runs git; any thread.
SetupPlace setupPlaceOf(const base::Context& ctx, const Setup& s, std::string_view root, std::string_view root_commit,
                        bool captures, std::string_view unreadable);
// The same, looking for the project's own configuration first. Reads the
// disk and runs git; any thread.
SetupPlace readSetupPlace(const base::Context& ctx, const Setup& s, std::string_view root,
                          std::string_view root_commit);

// What the brief is written from.
struct BriefInputs {
  std::string Name;
  std::string Stack;   // the folder reading's, " · " between parts
  std::string Commit;  // the folder reading's
  SetupForm Form;
  std::string Helper;
  std::vector<std::pair<std::string, std::string>> Guides;  // (title, path)
};
std::string writeAgenticBrief(std::string_view capture_dir, const std::vector<std::string>& hosts,
                              const BriefInputs& in);
// The shell line that tests the capture files with the helper.
std::string agenticCheckCommand(std::string_view helper, std::string_view capture_dir);
// What the agent is told after a failed test.
std::string checkPrompt(const SetupCheck& check, std::string_view command);
// A failed check of these lines, made now.
SetupCheck failedCheck(std::vector<std::string> lines);
// A line of the script's output as a check row or failure shows it.
std::string shownLine(std::string_view line);

// The person's question before a set-up agent starts.
struct SetupQuestion {
  agentcatalog::Agent Agent;
  std::vector<std::string> Argv;
  std::vector<std::string> EnvNames;
  std::string WorkIn;  // "folder", or empty for the agent's own worktree
  std::string Where;
  std::string Branch;
  bool Trusted = false;
  coreproc::Request Request;
  std::string brief;
};

}  // namespace tandrel::app
