// The each-screen-once overview: every screen shown once, claimed breadth
// first across all journeys, each journey contributing the ways to the
// screens it reached first; and the cards and the ways that leave them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/map/map.h"
#include "base/sync.h"

namespace tandrel::app {

// Where a recorded interaction led. Match: 1 the same frame, 2 the same
// picture, 3 the same screen state, 0 no match kind.
struct Outcome {
  std::string StepID;
  std::string FrameID;
  std::string Title;
  std::string Journey;
  int64_t Match = 0;
  bool operator==(const Outcome&) const = default;
};

// One distinct interaction leaving a card.
struct Way {
  std::string Says;
  app::Outcome Outcome;
  std::string To;
  std::vector<std::string> Platforms;
  bool operator==(const Way&) const = default;
};

// Looked up by views of texts without making strings.
struct textHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class V>
using textMap = std::unordered_map<std::string, V, textHash, std::equal_to<>>;

// Screen key to the map frame ID of its card, made once a build: one flat
// table (the texts side by side in one buffer, the slots open addressing
// over numbered cards), not a node and two strings a card. Compared as a map.
class onceCardTable {
 public:
  // Room for n cards without growing.
  void reserve(size_t n);
  // The key's card is now the frame id (a later frame of a key replaces the earlier).
  void set(std::string_view key, std::string_view id);
  // The card's number, or -1.
  int64_t at(std::string_view key) const;
  // The card's map frame ID; nothing for a key without one.
  std::optional<std::string_view> find(std::string_view key) const;
  size_t size() const { return cards_.size(); }
  std::string_view key(size_t card) const { return text(cards_[card].key); }
  std::string_view id(size_t card) const { return text(cards_[card].id); }
  bool operator==(const onceCardTable& o) const;

 private:
  struct span {
    uint32_t at = 0, size = 0;
  };
  struct card {
    span key, id;
    size_t hash = 0;
  };
  std::string_view text(span s) const { return std::string_view(texts_).substr(s.at, s.size); }
  span keep(std::string_view s);
  void grow(size_t n);

  std::string texts_;             // read by place: views would not survive its growth
  std::vector<card> cards_;
  std::vector<uint32_t> slots_;   // card number + 1; 0 is empty
};

struct onceCards {
  onceCardTable cards;              // screen key to map frame ID
  textMap<std::vector<Way>> ways;   // map frame ID to ways leaving it
};

// The key a frame stands for its screen by: the base screen of an overlay,
// else its screen, else NUL and the frame id.
std::string screenKey(const MapIndex& index, const store::FrameView& frame);

// Every journey's ways, for those that reached a screen first, in the order
// of the first screen each reached.
// steps: the records of the journeys' walks, when the caller holds them (the
// ways then point at them); else the choice makes its own.
std::vector<picked> once(const MapIndex& index, const std::vector<const IndexJourney*>& journeys,
                         const mapSteps* steps = nullptr);
// The rows of a journey with ways: one layout journey per way.
void addWays(mapRows& rows, const IndexJourney& journey, const std::vector<way>& ways);
// The cards of the filled map and the ways leaving them, over every journey.
onceCards onceCardsOf(const Map& m, const store::ProjectView& view,
                      const std::vector<const IndexJourney*>& journeys);
// The two halves of it: the cards (screen key to map frame ID) and the ways.
onceCardTable onceCardKeys(const Map& m, const store::ProjectView& view);
// The cards with each map frame's frame among the view's given (as fill finds them).
onceCardTable onceCardKeys(const Map& m, const MapIndex* index,
                           const std::vector<const store::FrameView*>& stored);
textMap<std::vector<Way>> onceWaysOf(const onceCardTable& cards, const MapIndex& index,
                                     const store::ProjectView& view,
                                     const std::vector<const IndexJourney*>& journeys);

// The each-screen-once map's cards, found with the map, and the ways leaving
// them, read from every step of every journey only when first asked for.
struct onceSource {
  std::shared_ptr<const MapIndex> index;
  std::shared_ptr<const store::ProjectView> view;
  std::vector<IndexJourney> runOnly;          // the walks in no journey, as journeys
  std::shared_ptr<const mapChosen> chosen;    // or the build's choice holding them
  std::vector<const IndexJourney*> journeys;  // every journey the ways are read from, in order
  onceCardTable cards;

  const textMap<std::vector<Way>>& ways() const;

 private:
  mutable base::Once made_;
  mutable textMap<std::vector<Way>> ways_;
};

// The card standing for the store frame's screen.
std::pair<MapFrame, bool> OnceCard(const Map& m, std::string_view frame_id);
std::vector<Way> WaysOn(const Map& m, std::string_view card);
// The card of the screen the journey's first own step reached.
std::pair<MapFrame, bool> OnceEnd(const Map& m, std::string_view journey_id);

}  // namespace tandrel::app
