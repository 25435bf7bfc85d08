// Capture walks: one way of capturing the question offers (a flow of the
// core's, the whole app, a budgeted crawl, kept flows, or a walk by hand on a
// mirror target), with the option maps a core is told for it and the words
// the capture sheet shows.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/capture/doctor.h"
#include "app/capture/targets.h"
#include "coreproc/grant_request.h"
#include "coreproto/messages.h"
#include "devices/devices.h"

namespace tandrel::app {

using OptionMap = std::map<std::string, std::string>;

// A core's need, with the folder stored for it (kind "folder" only).
struct WalkNeed : coreproto::WalkNeed {
  std::string Value;
};

struct CaptureWalk {
  std::string ID;       // the core walk's id "@" the target's; a walk by hand: the target's
  std::string Journey;  // the core walk's id; empty by hand
  std::string Target;
  std::string Name;
  std::string On;
  std::string Intent;
  std::string Covers;
  std::vector<std::string> Draws;
  bool Whole = false;
  std::string Data;
  bool Kept = false;
  bool Budgeted = false;
  std::string Takes;
  std::string TakesHelp;
  std::string Proof;
  std::string Badge;
  std::string ProofWords;
  std::string Taps;
  bool Mirror = false;
  bool Default = false;
  std::vector<WalkNeed> Needs;
  bool Ready = false;
  std::string Missing;
  std::string MissingHelp;
  bool AwaitsTrust = false;
  ProjectDoctor Tools;
  std::optional<coreproto::CapturePlan> Plan;
  bool planBeforeTrust = false;
  std::vector<coreproc::Request> Grants;
  std::vector<coreproto::PlanProject> Granted;
  std::vector<devices::Device> Devices;
  bool OwnDevice = false;
  std::optional<OptionMap> settings;  // the person's capture settings for this walk

  std::vector<WalkNeed> Folders() const;
  bool AsksFolder(std::string_view option) const;
  // Lacks a folder, and its missing words are the folder's.
  bool missingFolder() const;
  bool WholeMap() const { return Whole && !Budgeted; }
  // The question's settings fitted to this walk.
  std::optional<OptionMap> own(const std::optional<OptionMap>& settings_map) const;
  // settings with the needs' values: for the tool check and the plan.
  std::optional<OptionMap> options() const;
  // options, with every plan project's option "Trusted": for the capture job.
  std::optional<OptionMap> captureOptions() const;
};

CaptureWalk walkByHand(const CaptureTarget& t);

// Words.
std::string walkOn(std::string_view target_words, const std::vector<std::string>& platforms);
std::string walkBadge(const coreproto::Walk& w, const CaptureTarget& t);
std::string TakesHelp(int64_t typical, int64_t first);
// The crawl part of an estimate replaced by the person's crawl budget.
int64_t budgeted(int64_t seconds, const std::optional<OptionMap>& options, const coreproto::Walk& w);

}  // namespace tandrel::app
