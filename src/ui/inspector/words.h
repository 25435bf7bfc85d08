// The words of the screen inspector: pure functions from the shell's records
// to the texts the views show, kept apart so tables can test them. Texts
// hold outside words as stored; the elements that draw them mark them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/inspector/records.h"

namespace tandrel::ui::inspector {

// The action with its quoted target cut at a comma or after 40 characters;
// second: whether it was shortened.
std::pair<std::string, bool> ShortAction(std::string_view action);
// A route's name: what comes before its first "(", trimmed.
std::string RouteName(std::string_view route);
// From and To as the "Route" row shows them; empty when the route says
// nothing beyond its name or the store action already names it.
std::string WholeRoute(const Facts& f);
std::string StepWords(const Facts& f);
std::string ActionHelp(const Facts& f);
// The tone of the proof chip's dot.
int ProofTone(std::string_view proof);
std::string RanWords(const Ran& r);
// The first line of an error, trimmed and cut after 80 characters.
std::string FirstLine(std::string_view error);
std::vector<Problem> Problems(const Facts& f);
bool RepeatsDiffer(const std::vector<Repeat>& repeats);

Ran RanOf(const std::map<std::string, int64_t>& counters, const std::vector<Attribution>& attributions,
          const std::function<std::string(const std::string&)>& name);

// The Details grid.
std::string LanguageName(std::string_view value);
std::string DeviceWords(std::string_view value);
std::string DriverWords(std::string_view value);
std::string FactWords(const Fact& fact);
// The facts the conditions row shows: neither empty nor the input.
std::vector<Fact> RunFacts(const std::vector<Fact>& run);
std::string RunLabel(const std::vector<Fact>& shown);
std::string RunLines(const std::vector<Fact>& shown);
std::string RepeatWords(const std::vector<Repeat>& repeats);
std::string RepeatHelp(const std::vector<Repeat>& repeats);
// The renderer's name and the identifier shown after it (may be empty).
std::pair<std::string, std::string> RendererParts(const Facts& f);
std::string RequestText(const Request& r);
std::string AssetWords(int assets);
// Whether the step line shows the platform mark.
bool PlatformMark(const Facts& f);
// "inspector-detail-" and the label in lower case, spaces made "-".
std::string DetailKey(std::string_view label);

}  // namespace tandrel::ui::inspector
