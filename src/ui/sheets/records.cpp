// The capture question's derived answers the sheets read.
#include "ui/sheets/records.h"

namespace tandrel::ui::sheets {

// Answers the sheets' questions from the records as they stand, changing nothing. Grants, trust
// and tools all look up the chosen walk first; the first two leave its grants out when the look
// goes through a core's way.
const CaptureWalk* CaptureQuestion::ChosenWalk() const {
  if (Walk.empty()) return nullptr;
  for (const CaptureWalk& w : Walks)
    if (w.ID == Walk) return &w;
  return nullptr;
}

const CaptureTarget* CaptureQuestion::ChosenTarget() const {
  if (Target.empty()) return nullptr;
  for (const CaptureTarget& t : Targets)
    if (t.ID == Target) return &t;
  return nullptr;
}

bool CaptureQuestion::WalksWay() const { return Look && Look->Way; }

std::vector<Request> CaptureQuestion::Grants() const {
  std::vector<Request> out = Needed;
  const CaptureWalk* w = ChosenWalk();
  if (w && !WalksWay()) out.insert(out.end(), w->Grants.begin(), w->Grants.end());
  return out;
}

bool CaptureQuestion::Trusted() const {
  const CaptureWalk* w = ChosenWalk();
  const bool walk_counts = w && !WalksWay() && !w->Grants.empty();
  // True just when Grants() would be empty and no host awaits approval.
  return Needed.empty() && !walk_counts && UnapprovedHosts.empty();
}

const ProjectDoctor& CaptureQuestion::WalkTools() const {
  if (const CaptureWalk* w = ChosenWalk()) {
    if (w->Tools.Ran) return w->Tools;
    // A walk without a report of its own borrows the one of its own target, not of the chosen
    // Target.
    for (const CaptureTarget& t : Targets)
      if (t.ID == w->Target && t.Tools.Ran) return t.Tools;
  }
  return Tools;
}

std::pair<std::string, std::string> CaptureQuestion::Builds() const {
  // WalksWay() comes first because it proves Look is set.
  if (WalksWay() && !Look->Commit.empty() && Look->Commit != Commit) return {Look->Commit, ""};
  return {Commit, Subject};
}

}  // namespace tandrel::ui::sheets
