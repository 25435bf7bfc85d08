// A walk's capture plan as the capture sheet shows it: the one plan line of
// the facts card (at most two lines, with a tooltip that says everything)
// and the detailed sections of "What runs". Derived on every rebuild.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/fw/ui.h"
#include "ui/sheets/records.h"

namespace tandrel::ui::sheets {

// Whether a candidate text (one or two lines) fits.
using FitTest = std::function<bool(std::string_view)>;

struct planLine {
  std::string longLock, shortLock;
  std::string databases;            // may be empty
  std::vector<std::string> places;  // ready for display
  bool hasDatabases = false;

  // The writes phrase naming at most k places.
  std::string writes(std::size_t k) const;
  std::string text(const FitTest& fits) const;
  std::string help(const CapturePlan& plan, std::string_view shown) const;
};

planLine planLineOf(const CapturePlan& plan, std::string_view cache_dir, const std::vector<std::string>& declared_writes);
// The first declared "writes" value that is set, split at ", ".
std::vector<std::string> declaredWrites(const std::vector<std::string>& declared);
// The long and the short lock words.
std::pair<std::string, std::string> lockWords(const CapturePlan& plan);
std::string lockedWords(const CapturePlan& plan);
std::vector<std::string> placesOf(const std::vector<std::string>& places);
bool under(std::string_view path, std::string_view folder);

struct sharedParts {
  std::vector<std::string> env;  // the shared environment words
  std::string heading, placeholder;
  std::vector<std::string> git;  // "-c", setting, "-c", setting …
  // The command's text for its code block, and the names it sets without a value.
  std::pair<std::string, std::vector<std::string>> command(const PlanCommand& c) const;
};
sharedParts sharedOf(const CapturePlan& plan);
std::vector<std::string> gitSettings(const std::vector<std::string>& argv);
std::vector<std::string> sharedStart(const std::vector<std::vector<std::string>>& settings);
std::pair<std::vector<std::string>, std::vector<std::string>> envWords(const std::vector<std::string>& env);
std::string envWord(std::string_view entry);
std::string oneLine(std::string_view text);

// The "What runs" sections of the walk's plan (nothing without commands).
void planSections(fw::Ui& ui, const CaptureWalk* walk);

// The key/value pairs of the declared permissions, in order.
std::vector<std::pair<std::string, std::string>> declaredRows(const std::vector<std::string>& declared);
std::string declaredLabel(std::string_view key);
std::string declaredValue(std::string_view key, std::string_view value);
std::string declaredPlaces(std::string_view value);

}  // namespace tandrel::ui::sheets
