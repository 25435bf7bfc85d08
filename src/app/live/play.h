// Play mode: tapping through stored frames as if the app ran. The ways out
// of a shown frame come from the presses recorded while that screen was
// shown (grouped by control, each with where it led and its hot box); a
// played frame the map does not show is described as a map frame, and the
// comment pins to draw on it are found. Everything reads the snapshot.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "app/map/map.h"
#include "app/map/once.h"
#include "base/context.h"
#include "base/sync.h"
#include "model/geometry.h"
#include "store/capture/project_view.h"
#include "uiscene/scene.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::app {

struct Snapshot;

// The play state of one card, kept and changed by the map pane.
struct Play {
  std::string base;                  // the frame the card was captured as
  std::string shown;                 // the frame shown now
  std::vector<std::string> history;  // the frames shown before, for going back one tap
};

// Where a way out of a shown frame leads, as views into the texts its
// transition keeps.
struct OutcomeView {
  std::string_view StepID;
  std::string_view FrameID;
  std::string_view Title;
  std::string_view Journey;
  int64_t Match = 0;

  app::Outcome Owned() const;
  bool operator==(const app::Outcome& o) const;
};

// What an outcome shows of a press: its step's id, and its after-frame's
// id, title and journey's name by number in outcomeTexts, read only when an
// answer is read.
struct pressHot {
  std::string_view stepID;
  uint32_t to = 0, title = 0, journey = 0;
};

// The presses an outcome list reads and the texts their numbers name.
struct outcomeTexts {
  const pressHot* presses = nullptr;
  const std::string_view* ids = nullptr;  // by pressHot::to
  const std::string_view* titles = nullptr;
  const std::string_view* journeys = nullptr;
};

// An outcome as a press record's place and how its frame matched.
struct outcomeRef {
  uint32_t press = 0;  // its place in the presses' texts
  uint32_t match = 0;
};

// A transition's outcomes, each made as views on reading from the press
// records its transition keeps.
class OutcomeList {
 public:
  struct iterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = OutcomeView;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = OutcomeView;
    const OutcomeList* list = nullptr;
    size_t at = 0;
    OutcomeView operator*() const { return (*list)[at]; }
    iterator& operator++() {
      ++at;
      return *this;
    }
    iterator operator++(int) {
      iterator was = *this;
      ++at;
      return was;
    }
    bool operator==(const iterator&) const = default;
  };

  OutcomeList() = default;
  OutcomeList(const outcomeTexts* texts, const outcomeRef* refs, size_t n) : texts_(texts), refs_(refs), n_(n) {}
  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  OutcomeView operator[](size_t i) const {
    const pressHot& p = texts_->presses[refs_[i].press];
    return OutcomeView{p.stepID, texts_->ids[p.to], texts_->titles[p.title], texts_->journeys[p.journey],
                       refs_[i].match};
  }
  OutcomeView front() const { return (*this)[0]; }
  iterator begin() const { return iterator{this, 0}; }
  iterator end() const { return iterator{this, n_}; }

 private:
  const outcomeTexts* texts_ = nullptr;
  const outcomeRef* refs_ = nullptr;
  size_t n_ = 0;
};

// One tappable way out of a shown frame. Its texts and outcomes are views
// into what keep holds (the snapshot's index and view, or a made
// transition's own texts), so an answer copies no text and lives as long
// as any copy of it.
struct Transition {
  model::Rect Hot;                       // fractions of the shown picture, clipped to 0..1
  std::string_view Says;                 // the leading press as a sentence
  std::optional<uiscene::Action> In;     // where it lies in its layered scene (LoadTransitions)
  bool Scrolled = false;                 // recorded on a scrolled state of the shown frame
  OutcomeList Outcomes;                  // one per destination, best match first
  std::string_view sceneStep;            // the leading press's step
  std::string_view sceneFrame;           // the frame it was recorded on
  std::shared_ptr<const void> keep;      // what the views read

  // The outcomes as texts of their own.
  std::vector<app::Outcome> OwnedOutcomes() const;
};

// A transition holding its own texts, for ways not read from an index.
Transition OwnTransition(model::Rect hot, std::string says, std::vector<app::Outcome> outcomes,
                         std::string step = "", std::string frame = "", bool scrolled = false);

// The texts of one recorded action the index needs: its signature's number
// (equal numbers, equal signatures) and its sentence. Presses whose actions
// agree in everything the two are made of share one.
struct pressWords {
  const model::Action* action = nullptr;  // the first press's, in the view
  size_t hash = 0;                        // of what the two are made of
  uint32_t sig = 0;
  std::string says;
};

// Whether two texts are equal, made inline for the short ones the index
// compares (ids, pictures, screens, labels).
bool sameText(std::string_view a, std::string_view b);

// Texts copied once into blocks that never move, so the keys the index
// compares lie side by side instead of all over the view.
class textArena {
 public:
  std::string_view put(std::string_view s);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t left_ = 0;
  char* at_ = nullptr;
};

// Numbers for the keys met while building, 0, 1, 2, ... in order of first
// meeting: an open-addressing table of each key's number, grown as keys
// come. Keys are never stored: a caller's same(n) tells whether number n
// has the key, and is asked only when the hashes agree.
class numberTable {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // Room for n keys without growing.
  void reserve(size_t n);
  // The key's number, or kNone.
  template <class Same>
  uint32_t find(size_t hash, Same&& same) const {
    if (slots_.empty()) return kNone;
    const uint32_t h = static_cast<uint32_t>(hash);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      const slot& s = slots_[i];
      if (s.n == kNone) return kNone;
      if (s.hash == h && same(s.n)) return s.n;
    }
  }
  // The key's number; a new key gets the next one and fresh is set.
  template <class Same>
  uint32_t put(size_t hash, Same&& same, bool& fresh) {
    if ((count_ + 1) * 4 > slots_.size() * 3) reserve(count_ + 1);
    const uint32_t h = static_cast<uint32_t>(hash);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      slot& s = slots_[i];
      if (s.n == kNone) {
        s = slot{h, count_++};
        fresh = true;
        return s.n;
      }
      if (s.hash == h && same(s.n)) {
        fresh = false;
        return s.n;
      }
    }
  }
  uint32_t size() const { return count_; }
  // Asks for the slot a key of the hash is looked for first, ahead of a
  // put or find (only a hint: a table grown meanwhile wastes it).
  void prefetch(size_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[static_cast<uint32_t>(hash) & mask_]);
  }

 private:
  struct slot {
    uint32_t hash = 0;
    uint32_t n = kNone;
  };
  std::vector<slot> slots_;
  size_t mask_ = 0;
  uint32_t count_ = 0;
};

// All a query reads of a press to find, group and judge it, in one cache
// line: its box, its action's texts, its place in recording order and its
// frames as the index's numbers (kNone for none).
struct pressKey {
  model::Rect box;    // picture pixels
  uint32_t words = 0;  // its action's texts (with its signature's number), by number
  uint32_t seq = 0;  // recording order
  uint32_t to = 0, toBlob = numberTable::kNone;  // the after-frame's id and picture
  uint32_t chain = numberTable::kNone;           // the id of the frame the before-frame scrolled from
  uint32_t id = 0, blob = numberTable::kNone;    // the before-frame's id and picture
  uint32_t state = numberTable::kNone;           // the before-frame's screen state
};

// A frame's screen state as the index keeps it: screen, content-aware
// fingerprint and picture size, and the title a frame of it shows (by
// number in the index's titles).
struct stateText {
  std::string_view screen, print;
  int64_t w = 0, h = 0;
  uint32_t title = 0;
};

// A press found for a shown frame, with how its frame matched (1 to 3).
struct matched {
  uint32_t press = 0;  // its place in keys
  uint32_t match = 0;
};

// A transition of a shown frame as places in the index: the leading press
// (by place in hot), its box clipped to the picture and its outcomes
// (outs[from, to)).
struct playWay {
  model::Rect hot;  // the hot box
  uint32_t lead = 0;  // its place in keys and hot
  uint32_t from = 0, to = 0;
  bool scrolled = false;  // led by a press on a scrolled state of the shown frame
};
// The ways out of one shown frame as kept: runs in the index's room for
// ways, written once and never changed, so the transitions handed out view
// their outcomes there.
struct frameWays {
  const playWay* ways = nullptr;
  const outcomeRef* outs = nullptr;
  uint32_t count = 0;  // of ways
  bool kept = false;   // found and kept (also when there are none)
};

// Room for the ways found, in blocks that never move and are never freed
// before the index: a frame's ways and outcomes cost no allocation of
// their own.
class wayRoom {
 public:
  // Copies of the n items at from, 8-byte aligned.
  template <class T>
  const T* put(const T* from, size_t n) {
    static_assert(alignof(T) <= 8 && std::is_trivially_copyable_v<T>);
    if (n == 0) return nullptr;
    void* at = take(n * sizeof(T));
    std::memcpy(at, from, n * sizeof(T));
    return static_cast<const T*>(at);
  }

 private:
  void* take(size_t bytes);
  std::vector<std::unique_ptr<uint64_t[]>> blocks_;
  size_t left_ = 0;  // in words
  uint64_t* at_ = nullptr;
};

// Places of the index filed by a key number they share. The index numbers
// its keys 0, 1, 2, ..., so each number's latest place is kept at the
// number itself, with no hashing or probing, and a link per place leads to
// the one filed before it under the same number.
class numberChains {
 public:
  static constexpr uint32_t kEnd = UINT32_MAX;

  // Empty, for key numbers under keys over that many places.
  void reset(size_t keys, size_t places) {
    heads_.assign(keys, kEnd);
    next_.resize(places);
  }
  void file(uint32_t key, uint32_t at) {
    next_[at] = heads_[key];
    heads_[key] = at;
  }
  // The latest place filed under the key, or kEnd; earlier ones by next.
  uint32_t head(uint32_t key) const { return key < heads_.size() ? heads_[key] : kEnd; }
  uint32_t next(uint32_t at) const { return next_[at]; }

 private:
  std::vector<uint32_t> heads_;
  std::vector<uint32_t> next_;
};

// The snapshot's index of recorded presses: built once on first use, its
// tables only read afterwards; memo is the one part written later, each
// frame's entry once and never changed.
struct transIndex {
  base::Once once;
  std::shared_ptr<const store::ProjectView> view;  // what the presses' views read, kept with the index
  // The presses: keys laid out by their before-frames' screen state (else
  // picture, else each alone), in recording order within each, so the
  // presses a shown frame finds lie side by side; hot, their texts, in the
  // same places.
  std::vector<pressKey> keys;
  std::vector<pressHot> hot;
  // The titles and journey names the presses' outcomes show, and what the
  // outcome lists read.
  std::vector<std::string_view> titles, journeys;
  outcomeTexts named;
  // Numbers of the frames' ids, pictures and screen states, with their texts.
  numberTable ids, blobs, states;
  std::vector<std::string_view> idTexts, blobTexts;
  // The frame of each id number, as the walks hold it: an entry of the
  // view's frames.
  std::vector<const store::FrameView*> idFrames;
  // That frame's picture and screen state numbers, so a shown frame the
  // walks hold is judged without reading it again.
  struct framePicture {
    uint32_t blob = numberTable::kNone, state = numberTable::kNone;
  };
  std::vector<framePicture> idPictures;
  std::vector<stateText> stateTexts;
  // The screen state of a frame of each picture by the picture's number
  // (kNone for none): frames of one picture mostly share it, which two
  // compares then tell without hashing the state's texts.
  std::vector<uint32_t> blobState;
  // Places filed by the before-frame's id and picture and by the id of the
  // frame it scrolled from, keyed by those numbers; a state's presses are
  // the places [stateStart[s], stateStart[s + 1]).
  numberChains byFrame, byChain, byBlob;
  std::vector<uint32_t> stateStart;
  // The control of each press of a state among the state's presses alone
  // (as byControl numbers them), by place: a shown frame whose presses are
  // all its state's has these controls.
  std::vector<uint32_t> stateControl;
  // The actions' texts the presses share, made once while building.
  numberTable wordsBy;
  std::vector<pressWords> words;
  uint32_t sigs = 0;  // different signatures
  textArena texts;    // the keys' own texts
  std::mutex mu;
  // Under mu: the ways found for each frame id by its number, and for shown
  // frames the index has no number for by their ids (views of the view's);
  // null until found. The entries and their runs are in room.
  std::vector<const frameWays*> memo;
  std::unordered_map<std::string_view, const frameWays*> memoUnnumbered;
  wayRoom room;

  // A shown frame's id, picture and state as the index's numbers (kNone
  // for one it does not have), looked up once per query.
  struct shownNumbers {
    uint32_t id = numberTable::kNone, blob = numberTable::kNone, state = numberTable::kNone;
    int64_t w = 0, h = 0;  // its picture's size; 0 without one
  };

  void build(const Snapshot& snap);
  // The shown frame's numbers, its id's number given.
  shownNumbers numbersOf(const store::FrameView& shown, uint32_t id) const;
  // The view's frame of the id when the walks hold it, and its id's number
  // (else null and kNone).
  std::pair<const store::FrameView*, uint32_t> frameOf(std::string_view id) const;
  // The presses that can leave the shown frame with their match, in
  // recording order, into list; whether they are exactly its state's.
  bool candidatesOf(const shownNumbers& shown, std::vector<matched>& list) const;
  // The control of each found press (signature and bounds within 1.5 of the
  // first of its control), numbered by first appearance, into control.
  void byControl(const std::vector<matched>& list, std::vector<uint32_t>& control) const;
  // The ways out of the shown frame, found afresh, into ways and outs.
  void waysOf(const shownNumbers& numbers, std::vector<playWay>& ways, std::vector<outcomeRef>& outs) const;
  // The ways kept for the shown frame (of those numbers), found and kept
  // first when they are not; entries are never changed once kept, so one is
  // read unlocked.
  const frameWays& kept(const store::FrameView& shown, const shownNumbers& numbers);
  // Those ways as transitions viewing found, which keep must hold.
  std::vector<Transition> transitions(const frameWays& found, const std::shared_ptr<const void>& keep) const;

 private:
  uint32_t idOf(std::string_view id, size_t hash) const;
  uint32_t blobOf(std::string_view blob) const;
  uint32_t stateOf(const store::FrameView& f) const;
  // Whether the frame has the state of that number (kNone: no).
  bool hasStateOf(const store::FrameView& f, uint32_t state) const;
};

// The step at position i of the walk (whose before-frame is given) was taken
// on a scrolled state of the previous step's after-frame: that frame, or null.
const store::FrameView* scrolledFrom(const store::Walk& walk, size_t i, const store::FrameView* before);
// Whether the step leaves its before-frame by a press on a bounded control.
bool leaving(const store::StepView& step, const store::FrameView* before);
// How the press's frame matches the shown frame: 1, 2, 3, or 0 for none.
int64_t matchOf(const store::FrameView& shown, const store::FrameView& before);

// Where the recorded press of the step lies in the frame's scene, when the
// scene is stored (at most 32 MiB), reads and fits the picture's size.
std::optional<uiscene::Action> sceneAction(const base::Context& ctx, store::Store& store, std::string_view step,
                                           std::string_view frame, int64_t w, int64_t h);
// Fills In for the first 200 transitions and drops the scrolled ones left
// without a place.
void placeInScenes(const base::Context& ctx, store::Store& store, std::vector<Transition>& list, int64_t w,
                   int64_t h);

inline constexpr size_t kScenesLooked = 200;

}  // namespace tandrel::app
