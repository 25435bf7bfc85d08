// The add-agent sheet: the registry's offers with a filter, then the consent
// page of the chosen offer's install plan with its download progress. The
// shell fills the record and is handed choose, install and cancel.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/fw/ui.h"
#include "ui/sheets/kit.h"

namespace tandrel::ui::sheets {

struct AddOffer {
  std::string ID, Name, Version, Description, How;
  std::string Reason;  // why it can't be installed here; empty: it can
};
// The trimmed, lower-cased filter is empty or found in the lower-cased
// name, id and description.
bool matches(const AddOffer& o, std::string_view filter);

struct AddConsent {
  std::string Name, Version, Authors, Repository, License;
  std::string Runs;                        // package-runner plans: the command, one word a line
  std::string Downloads, Checksum, KeptIn;  // binary plans
  std::string Note;
};

struct AddAgentFuncs {
  std::function<void(const std::string& id)> choose;
  std::function<void()> install;
  std::function<void()> cancel;
};

struct AddAgentSheet {
  bool Open = false;
  bool Loading = false;
  std::string ListError;
  std::vector<AddOffer> Offers;
  std::string Filter;
  std::string Choosing;
  std::optional<AddConsent> Consent;
  bool Installing = false;
  int64_t Done = 0, Total = 0;
  std::string Error;
  // The configured agents left out of the list (the editor settings' and
  // Tandrel's own), and why: "name: reason" a line.
  int LeftOut = 0;
  std::string LeftOutHelp;

  void View(fw::Ui& ui, const AddAgentFuncs& f);

 private:
  bool filterShown = false;
  void listView(fw::Ui& ui, const AddAgentFuncs& f);
  void offerRow(fw::Ui& ui, card& c, const AddOffer& o, const AddAgentFuncs& f);
  void consentView(fw::Ui& ui);
};

// "1 configured agent was left out", "2 configured agents were left out".
std::string leftOutWords(int n);

// "Downloading 1.2 MB of 3 MB", or only the bytes so far when the size is
// unknown (total ≤ 0).
std::string downloadWords(int64_t done, int64_t total);
// done / total within 0 to 1; 0 when the size is unknown.
double downloadFraction(int64_t done, int64_t total);

}  // namespace tandrel::ui::sheets
