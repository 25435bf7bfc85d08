// The screen pair map: one screen side by side as each platform captured it
// (Android, the iOS presentation, the native iOS app, then the others), one
// variant (seed and role) at a time, with the platforms that lack it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/map/map.h"

namespace tandrel::app {

struct PairSide {
  std::string Frame;  // "pair:" and the store frame id, also the map frame's ID
  std::string Platform;
  std::string Title;
  std::string Match;  // "Same variant" or "Same seed and action"
  std::string Seed;
  std::string Step;  // the step id after its last "/"

  // How the side was matched, in words.
  std::string Pairing() const;
};

struct PairLack {
  std::string Platform;
  std::string Words;
  bool Walked = false;  // the platform has usable runs
};

struct ScreenPair {
  std::string ID, Key, Name, Route;
  std::vector<PairSide> Sides;
  std::map<std::string, int64_t> Frames;  // usable frames per platform
  std::vector<std::string> Seeds;
  std::string Seed;
  std::vector<std::string> Roles;
  std::string Role;
  std::string Missing;
  std::vector<PairLack> Lacks;
};

// The label and help of a seed or a role switch.
std::pair<std::string, std::string> SeedWords(std::string_view seed);
std::pair<std::string, std::string> RoleWords(std::string_view role);

// The pair of the view's screen into the map being built; nothing when no
// screen matches. A pair without a usable side draws nothing (zero bounds).
void buildPair(Map& m, const std::unordered_map<std::string, std::string>& runs, const MapInput& in);

}  // namespace tandrel::app
