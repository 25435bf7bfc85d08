// Building the behavioural index: one pass over the stored steps, then the
// finishing passes for operations, journeys, screens and areas.
#include "behavior/index.h"

#include <algorithm>
#include <array>
#include <deque>
#include <limits>
#include <set>
#include <tuple>
#include <utility>

#include "base/json_codec.h"
#include "store/blobs.h"
#include "store/capture/routes.h"
#include "store/capture/runs.h"
#include "text/unicode.h"

namespace tandrel::behavior {

// Outside the anonymous namespace: the codec defines the writers too.
namespace railswindow {
// The window's shape as a web server's request log writes it.
struct windowRequest {
  // The two members that decide whether a request is an admin action; params then supplies the
  // hint's details.
  std::string path;
  std::string controller;
  std::map<std::string, std::string> params;
};
struct windowDoc {
  std::vector<windowRequest> requests;
};
TANDREL_JSON_DEFINE(windowRequest, (path, "path"), (controller, "controller"), (params, "params"))
TANDREL_JSON_DEFINE(windowDoc, (requests, "requests"))

std::string param(const windowRequest& r, const std::string& name) {
  auto it = r.params.find(name);
  return it == r.params.end() ? "" : it->second;
}

}  // namespace railswindow

namespace {

using railswindow::windowDoc;
using railswindow::windowRequest;

using Pair = std::pair<std::string, std::string>;

// Every step names the same few thousand screens, journeys, runs, operations,
// sections and slots again. The builder counts and collects them by a small
// number standing for the text and sorts by the texts once at the end: keyed
// by the strings themselves, the tree and hash lookups took most of its time.
using Id = uint32_t;
// Means "no text". It equals the free-slot mark of a flatMap keyed by Id, so it must not be used
// as a key there.
constexpr Id kNone = std::numeric_limits<Id>::max();
// Means "not worked out yet" in the memo tables, as opposed to kNone, "worked out and empty". Ids
// are handed out from 0 upwards, far from both values.
constexpr Id kUnset = kNone - 1;

// Open addressing over a power-of-two table, keyed by numbers that are never
// the largest of their type: the standard hash containers' division by a prime
// was the largest single cost of the lookups once keys were numbers.
template <class K, class V>
class flatMap {
 public:
  // Marks a free slot, which is why no key may have this value.
  static constexpr K kFree = std::numeric_limits<K>::max();

  // Adds a default value for a key not present yet. The reference holds only until the next call
  // that may grow the table.
  V& operator[](K key) { return slot(key).second; }
  // Whether the key was added. The key added last is answered without a
  // probe: a set mostly meets the same key again, and the table's memory is
  // the cost.
  bool insert(K key) {
    // last_ starts as the free mark, which no valid key equals, so the first insert goes on to the
    // table.
    if (key == last_) return false;
    std::size_t before = used_;
    slot(key);
    last_ = key;
    return used_ != before;
  }
  const V* find(K key) const {
    // An empty table has no slots to probe, and mask() would wrap around to the largest number.
    if (keys_.empty()) return nullptr;
    // Walks from the key's home slot, wrapping at the end, until it meets the key or a free slot.
    // Nothing is removed from a table, so a free slot proves the key absent.
    for (std::size_t i = spread(key) & mask(), n = 0; n < keys_.size(); i = (i + 1) & mask(), ++n) {
      if (keys_[i] == key) return &values_[i];
      if (keys_[i] == kFree) return nullptr;
    }
    return nullptr;
  }
  std::size_t size() const { return used_; }
  // Visits entries in slot order, which depends on the keys and the table size. Code that produces
  // output from it has to sort.
  template <class F>
  void each(F&& f) const {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (keys_[i] != kFree) f(keys_[i], values_[i]);
    }
  }

 private:
  std::size_t mask() const { return keys_.size() - 1; }
  // The product wraps at 64 bits. The shift drops its lowest 20 bits, which depend on just the
  // lowest bits of the key, before mask() picks the slot.
  static std::size_t spread(K key) {
    return static_cast<std::size_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> 20);
  }
  std::pair<K, V&> slot(K key) {
    // Keeps at most three quarters of the slots in use, so a probe always ends at a free one:
    // eight slots hold six keys, and the next call doubles the table. The test comes before the
    // lookup, so even a call for a known key may move the values.
    if ((used_ + 1) * 4 > keys_.size() * 3) grow();
    std::size_t i = spread(key) & mask();
    while (keys_[i] != key && keys_[i] != kFree) i = (i + 1) & mask();
    if (keys_[i] == kFree) {
      keys_[i] = key;
      ++used_;
    }
    return {key, values_[i]};
  }
  void grow() {
    // Sizes go 8, 16, 32 and so on; mask() works only with powers of two.
    std::vector<K> keys(keys_.empty() ? 8 : keys_.size() * 2, kFree);
    std::vector<V> values(keys.size());
    std::swap(keys, keys_);
    std::swap(values, values_);
    // slot() counts the keys again as they are put back. The doubled table has room for them, so
    // this cannot start another growth.
    used_ = 0;
    // A key's slot depends on the table size, so the entries are placed anew instead of copied
    // across.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] != kFree) slot(keys[i]).second = std::move(values[i]);
    }
  }

  std::vector<K> keys_;
  std::vector<V> values_;
  std::size_t used_ = 0;
  K last_ = kFree;  // present in the table unless kFree
};

// Gives each distinct text a number, counted from 0 in the order met and kept for the interner's
// life. The numbers are dense, which lets byID use them as array positions. The empty text gets a
// number like any other, so callers test for emptiness themselves.
class interner {
 public:
  Id of(std::string_view text) {
    if (auto it = ids_.find(text); it != ids_.end()) return it->second;
    Id id = static_cast<Id>(texts_.size());
    // The map's key must view the stored copy; the caller's text may be gone after the call.
    const std::string& kept = texts_.emplace_back(text);
    ids_.emplace(kept, id);
    return id;
  }
  // The id of a text met before, or kNone.
  Id find(std::string_view text) const {
    auto it = ids_.find(text);
    return it == ids_.end() ? kNone : it->second;
  }
  const std::string& text(Id id) const { return texts_[id]; }

  // For a value that mostly repeats the previous step's (its run, journey,
  // platform, status): one comparison instead of a hash lookup.
  struct last {
    std::string text;
    Id id = kNone;
  };
  Id of(last& l, const std::string& text) {
    // The id is tested as well as the text: a fresh record has an empty text, and an empty first
    // value would otherwise match it and return kNone.
    if (l.id == kNone || l.text != text) {
      l.text = text;
      l.id = of(text);
    }
    return l.id;
  }

 private:
  std::deque<std::string> texts_;  // a deque never moves its elements, so the views stay valid
  std::unordered_map<std::string_view, Id> ids_;
};

// A value for each id, grown on demand.
template <class T>
class byID {
 public:
  // The value given for ids not set yet: -1 for positions, null for runs, kUnset for memos.
  explicit byID(T missing) : missing_(missing) {}
  // May resize, so a reference taken here must not be held across a call with a larger id.
  T& operator[](Id id) {
    if (id >= values_.size()) values_.resize(static_cast<std::size_t>(id) + 1, missing_);
    return values_[id];
  }
  // Never grows the table; an id beyond its end, kNone included, gives the missing value.
  T get(Id id) const { return id < values_.size() ? values_[id] : missing_; }

 private:
  T missing_;
  std::vector<T> values_;
};

using idSet = flatMap<Id, uint8_t>;
using idCounts = flatMap<Id, int64_t>;

// What is gathered about one operation while steps are folded in. The sets and counts hold ids,
// turned into sorted texts by finalizeOperations().
struct opAcc {
  Operation op;
  idSet from, to, journeys, platforms;
  idCounts sections, slots, labels;
  std::vector<Outcome> outcomes;  // first met first
  // From screen, to screen and status, leading to the outcome's place in outcomes.
  std::map<std::array<Id, 3>, std::size_t> outcome_at;
};

struct journeyAcc {
  JourneySummary summary;
  // Points into the list passed to the constructor, which must therefore outlive the builder's use
  // of it.
  const model::Journey* record = nullptr;  // the first journey record of this id
  idSet runs, platforms, screens, ops;
  // Below the lowest rank, so the first step's run is taken even when its proof level is unknown.
  int best_rank = -1;
};

struct screenAcc {
  idCounts sections;
  idSet journeys;
  // By operation (its place in the builder) and the other screen.
  flatMap<uint64_t, ScreenEdge> edges_in, edges_out;
};

struct areaLinkAcc {
  int64_t steps = 0;
  idCounts keys;
};

struct areaAcc {
  Id name = kNone;
  idSet journeys;
  idCounts screens, ops;
  int64_t steps = 0;
  // Keyed by the name id of the area led to.
  flatMap<Id, areaLinkAcc> links;
};

// An admin action's key reads the server's hint of the step.
bool isAdminAction(const model::Action* action) {
  // A null action is no admin action. The marker may stand anywhere in the typed action.
  return action && action->Semantic.TypedAction.find("avo/actions#") != std::string::npos;
}

// Packs two numbers into one key: 2 and 5 give 0x200000005. The high part must fit in 32 bits, or
// two pairs could share a key.
uint64_t pairKey(uint64_t high, Id low) { return (high << 32) | low; }

// Higher is stronger proof; an empty or unknown level ranks 0, below the named ones.
int proofRank(std::string_view level) {
  if (level == "server-asserted") return 4;
  if (level == "native-tap") return 3;
  if (level == "rendered-fixture") return 2;
  if (level == "typed-only") return 1;
  return 0;
}

std::vector<ScreenEdge> sortEdgeList(std::vector<ScreenEdge> out) {
  // Edges arrive in table order, so ties are settled by key and then by screen to give a stable
  // listing.
  std::sort(out.begin(), out.end(), [](const ScreenEdge& a, const ScreenEdge& b) {
    if (a.Steps != b.Steps) return a.Steps > b.Steps;
    if (a.OperationKey != b.OperationKey) return a.OperationKey < b.OperationKey;
    return a.ScreenID < b.ScreenID;
  });
  return out;
}

}  // namespace

// Numbers the combinations of screens, status and platform from 0 in the order met, one number per
// step: steps in buckets A, A, B, A give 0, 0, 1, 0.
std::vector<std::uint32_t> numberStepBuckets(std::span<const StepRef> steps) {
  // Views into steps, which outlive the map.
  using Bucket = std::tuple<std::string_view, std::string_view, std::string_view, std::string_view>;
  struct bucketHash {
    std::size_t operator()(const Bucket& b) const {
      std::hash<std::string_view> h;
      return ((h(std::get<0>(b)) * 31 + h(std::get<1>(b))) * 31 + h(std::get<2>(b))) * 31 +
             h(std::get<3>(b));
    }
  };
  std::unordered_map<Bucket, std::uint32_t, bucketHash> number_of;
  std::vector<std::uint32_t> out;
  out.reserve(steps.size());
  // Steps of one operation mostly come in runs of one bucket: comparing with
  // the previous step's bucket spares hashing four texts per step.
  Bucket last;
  for (const StepRef& s : steps) {
    Bucket b{s.BeforeScreenID, s.AfterScreenID, s.Status, s.Platform};
    // The test for an empty result is needed because a fresh Bucket equals that of a step whose
    // four texts are empty; such a first step would otherwise read out.back() of an empty list.
    if (out.empty() || b != last) {
      last = b;
      // The map's size before the insert is the next unused number; a bucket met before keeps its
      // own.
      out.push_back(number_of.try_emplace(b, static_cast<std::uint32_t>(number_of.size())).first->second);
    } else {
      out.push_back(out.back());
    }
  }
  return out;
}

namespace {
// Declared here because LoadIndex needs it before its definition further down.
base::Result<ServerHints> serverHintsOf(const base::Context& ctx, store::Store& store,
                                        const std::vector<std::string>& ids);
}  // namespace

// Gathers the index in a fixed order of calls: the constructor with runs, journeys and screens,
// stage() for each step, recordStaged() once, then finish() once. Admin step ids have to be asked
// for between staging and recording, since recording empties the staged list. Within a run and
// journey, steps must be staged in walking order, as a step may take its starting screen from the
// one before.
class indexBuilder {
 public:
  indexBuilder(std::vector<model::Run> runs, const std::vector<model::Journey>& journeys,
               std::vector<store::ScreenSummary> screens, std::vector<std::string> unreached) {
    // Moved into the index before anything points at them: run_of_ keeps pointers into idx_.Runs,
    // which must not be resized afterwards.
    idx_.Runs = std::move(runs);
    idx_.UnreachedRoutes = std::move(unreached);
    idx_.Screens.reserve(screens.size());
    for (auto& s : screens) {
      ScreenNode node;
      // Fills the summary part of the node; sections, journey count and edges are set by
      // finalizeScreens().
      static_cast<store::ScreenSummary&>(node) = std::move(s);
      idx_.Screens.push_back(std::move(node));
    }
    // Runs parallel to idx_.Screens: the same position means the same screen in both.
    screens_.resize(idx_.Screens.size());
    for (const auto& run : idx_.Runs) {
      if (!run.ProofLevel.empty()) ++idx_.ProofCounts[run.ProofLevel];
      if (!run.DataSource.empty()) ++idx_.DataSourceCounts[run.DataSource];
      const auto& platform = run.Facets.Platform;
      if (!platform.empty() && std::find(idx_.Platforms.begin(), idx_.Platforms.end(), platform) ==
                                   idx_.Platforms.end()) {
        idx_.Platforms.push_back(platform);
      }
      const model::Run*& slot = run_of_[names_.of(run.ID)];
      // With repeated run ids the first one is kept. Screens and journeys below follow the same
      // rule.
      if (!slot) slot = &run;
    }
    std::sort(idx_.Platforms.begin(), idx_.Platforms.end());
    for (std::size_t i = 0; i < idx_.Screens.size(); ++i) {
      const auto& screen = idx_.Screens[i].Screen;
      idx_.screenByID_.emplace(screen.ID, i);
      int64_t& slot = screen_at_[names_.of(screen.ID)];
      if (slot < 0) slot = static_cast<int64_t>(i);
    }
    journeys_.reserve(journeys.size());
    for (const auto& j : journeys) {
      int64_t& slot = journey_at_[names_.of(j.ID)];
      // The check comes before the entry is made, so a repeated record leaves no empty journey
      // behind.
      if (slot >= 0) continue;
      slot = static_cast<int64_t>(journeys_.size());
      journeyAcc& acc = journeys_.emplace_back();
      acc.record = &j;
      acc.summary.ID = j.ID;
      acc.summary.Name = j.Name;
      acc.summary.Section = j.Section;
      acc.summary.Status = j.Status;
      acc.summary.Intent = j.Intent;
      acc.summary.ExpectedOutcome = j.ExpectedOutcome;
    }
  }

  // A step read from the store becomes its record at once, its texts moved
  // out, so the decoded steps never pile up; the operations wait for every
  // step, since an admin action's key reads a hint loaded after the steps.
  void stage(store::StepAction& sa) {
    model::Step& step = sa.Step;
    // The reference stays good for this call, as nothing else is appended to staged_ before it
    // returns.
    staged& at = staged_.emplace_back();
    StepRef& ref = at.ref;
    if (!step.ID.empty()) idx_.AllStepIDs.push_back(step.ID);
    // The ids are taken while the texts are still in the step; they are moved out further down.
    at.run = names_.of(last_run_, step.RunID);
    at.journey = names_.of(last_journey_, step.JourneyID);
    const uint64_t walk = pairKey(at.run, at.journey);
    ref.BeforeFrameID = std::move(step.FrameBeforeID);
    ref.BeforeScreenID = std::move(sa.BeforeScreenID);
    // A step without a starting frame begins where the previous step of the same run and journey
    // ended. If that one ended at frame f1 on screen A, this step starts from f1, and from A
    // unless it names a screen itself.
    if (ref.BeforeFrameID.empty()) {
      // Places are stored, not pointers, because staged_ may move its elements as it grows.
      if (const std::size_t* prev = prev_.find(walk)) {
        const StepRef& before = staged_[*prev].ref;
        ref.BeforeFrameID = before.AfterFrameID;
        if (ref.BeforeScreenID.empty()) ref.BeforeScreenID = before.AfterScreenID;
      }
    }
    // Must run before the after-frame is moved out below. A step without one leaves the entry
    // alone, so the next step looks past it to the last known frame.
    if (!step.FrameAfterID.empty()) prev_[walk] = staged_.size() - 1;

    const model::Run& run = runOf(at.run);
    const int64_t journey_slot = journey_at_.get(at.journey);
    // During staging journeys_ holds the stored records alone; journeys known just from steps are
    // added later, so a step of such a journey has no section.
    const model::Journey* journey = journey_slot < 0 ? nullptr : journeys_[journey_slot].record;

    ref.StepID = std::move(step.ID);
    ref.RunID = std::move(step.RunID);
    ref.JourneyID = std::move(step.JourneyID);
    if (journey) ref.Section = journey->Section;
    ref.Seq = step.Seq;
    ref.Status = std::move(step.Status);
    ref.Platform = run.Facets.Platform;
    ref.ProofLevel = run.ProofLevel;
    ref.AfterFrameID = std::move(step.FrameAfterID);
    ref.AfterScreenID = std::move(sa.AfterScreenID);
    // Shared and constant, so copies of a step reference point to one action instead of copying
    // it.
    if (sa.Action) ref.Action = std::make_shared<const model::Action>(std::move(*sa.Action));
    ref.NavBefore = std::move(step.NavBefore);
    ref.NavAfter = std::move(step.NavAfter);
  }

  void expect(std::size_t steps) {
    // Saves regrowth and nothing more; a wrong count does no harm to the result.
    staged_.reserve(steps);
    idx_.AllStepIDs.reserve(steps);
  }

  // The ids of the staged steps whose action is an admin action, in order.
  std::vector<std::string> adminStepIDs() const {
    // Works on staged steps, so it gives an empty list once recordStaged() has run.
    std::vector<std::string> ids;
    for (const staged& at : staged_) {
      if (isAdmin(at.ref)) ids.push_back(at.ref.StepID);
    }
    return ids;
  }

  // Folds the staged steps into the index in store order.
  void recordStaged(const ServerHints* hints) {
    idx_.TotalSteps = static_cast<int64_t>(staged_.size());
    // Every step's operation first, so each operation's list is made the
    // size it ends at instead of growing through copies of its steps.
    std::vector<int64_t> per_op;
    for (staged& at : staged_) {
      const ServerHint* hint = nullptr;
      // Only an admin action's key reads a hint: other steps skip the lookup.
      if (hints && !hints->empty() && isAdmin(at.ref)) {
        if (auto it = hints->find(at.ref.StepID); it != hints->end()) hint = &it->second;
      }
      // The step's own key and category; the operation keeps those of its first step.
      CanonicalOp op = canonicalWithoutID(at.ref.Action.get(), at.ref.NavAfter, hint);
      at.key = names_.of(op.Key);
      at.category = names_.of(last_category_, op.Category);
      at.op = opFor(at.key, op);
      // opFor() may just have made a new operation, whose place lies past the end of the counts.
      if (at.op >= per_op.size()) per_op.resize(at.op + 1, 0);
      ++per_op[at.op];
    }
    for (std::size_t i = 0; i < per_op.size(); ++i) ops_[i].op.StepRefs.reserve(per_op[i]);
    // A second pass, as recording moves each reference into its operation's list, which has its
    // final size by now.
    for (staged& at : staged_) recordStep(at);
    staged_.clear();
    // Gives the memory back before the finishing passes build their own lists.
    staged_.shrink_to_fit();
  }

  Index finish() {
    // Comes before the areas, which read the sorted operations and look them up through opByID_.
    finalizeOperations();
    finalizeJourneys();
    finalizeScreens();
    finalizeAreas();
    return std::move(idx_);
  }

 private:
  // The ids of one step's texts, worked out once and passed to the record functions so that none
  // of them hashes the texts again.
  struct stepIDs {
    std::size_t op = 0;  // the operation's place in ops_
    Id op_name = kNone;  // its id text
    Id run = kNone, journey = kNone, before = kNone, after = kNone;
    Id platform = kNone, section = kNone, status = kNone;
    Id key = kNone, category = kNone;  // the step's own
    bool system = false;               // its category is "system"
  };

  // A step with a record of its own once its operation is known.
  struct staged {
    StepRef ref;
    Id run = kNone, journey = kNone;
    Id key = kNone, category = kNone;  // the step's own key and category
    std::size_t op = 0;
  };

  static bool isAdmin(const StepRef& ref) { return isAdminAction(ref.Action.get()); }

  const model::Run& runOf(Id run_id) const {
    // One shared empty run for steps whose run isn't stored, so callers read empty fields instead
    // of testing for null.
    static const model::Run kNoRun;
    const model::Run* run = run_of_.get(run_id);
    return run ? *run : kNoRun;
  }

  void recordStep(staged& at) {
    StepRef& ref = at.ref;
    stepIDs ids;
    ids.op = at.op;
    ids.op_name = op_names_[ids.op];
    ids.key = at.key;
    ids.category = at.category;
    ids.system = names_.text(at.category) == "system";
    ids.run = at.run;
    ids.journey = at.journey;
    // An empty screen id gets a number too, so the record functions test the text itself before
    // treating it as a screen.
    ids.before = names_.of(ref.BeforeScreenID);
    ids.after = names_.of(ref.AfterScreenID);
    ids.platform = names_.of(last_platform_, ref.Platform);
    ids.section = names_.of(last_section_, ref.Section);
    ids.status = names_.of(last_status_, ref.Status);

    recordJourney(ref, ids, runOf(at.run));
    recordScreenEdges(ref, ids);
    recordArea(ref, ids);
    // Last, because it moves the reference away; the three calls before it still read its texts.
    recordOp(std::move(ref), ids);
  }

  std::string screenName(Id id) const {
    // A screen that isn't among the stored ones has no name to show.
    int64_t i = screen_at_.get(id);
    return i < 0 ? "" : idx_.Screens[i].Screen.Name;
  }

  // The operation of a step's key: one id is hashed per key, not per step.
  std::size_t opFor(Id key, const CanonicalOp& op) {
    if (int64_t at = op_by_key_.get(key); at >= 0) return static_cast<std::size_t>(at);
    std::string id = OperationID(op.Key);
    const Id id_name = names_.of(id);
    // Keys whose operation ids are equal share one operation, which keeps the key and category of
    // the first.
    int64_t& by_id = op_by_id_[id_name];
    if (by_id < 0) {
      by_id = static_cast<int64_t>(ops_.size());
      opAcc& acc = ops_.emplace_back();
      acc.op.ID = std::move(id);
      acc.op.Key = op.Key;
      acc.op.Category = op.Category;
      // Kept in step with ops_, one entry for each operation made.
      op_names_.push_back(id_name);
    }
    op_by_key_[key] = by_id;
    return static_cast<std::size_t>(by_id);
  }

  Id memoised(byID<Id>& memo, const std::string& raw, std::string (*transform)(std::string_view)) {
    // The slot stays valid while the result is interned, since that touches names_ and not the
    // memo table.
    Id& slot = memo[names_.of(raw)];
    if (slot == kUnset) {
      std::string out = transform(raw);
      // An empty result is remembered as kNone, so the transform isn't run again for that text.
      slot = out.empty() ? kNone : names_.of(out);
    }
    return slot;
  }

  void recordOp(StepRef&& ref, const stepIDs& ids) {
    opAcc& acc = ops_[ids.op];
    Operation& o = acc.op;
    // Counts every step; a status other than the four below shows up in this total alone.
    ++o.Steps;
    if (ref.Status == "passed") ++o.Passed;
    if (ref.Status == "failed") ++o.Failed;
    if (ref.Status == "ineffective") ++o.Ineffective;
    if (ref.Status == "skipped") ++o.Skipped;
    if (!ref.BeforeScreenID.empty()) acc.from.insert(ids.before);
    if (!ref.AfterScreenID.empty()) acc.to.insert(ids.after);
    if (!ref.JourneyID.empty()) acc.journeys.insert(ids.journey);
    if (!ref.Platform.empty()) acc.platforms.insert(ids.platform);
    if (!ref.Section.empty()) ++acc.sections[ids.section];
    if (ref.Action) {
      if (const auto& target = ref.Action->Target) {
        // The reference and the label are normalised before counting, so variants that normalise
        // alike add to one entry. Empty results are left out.
        if (Id slot = memoised(slot_of_, target->Ref, NormalizeSlot); slot != kNone) {
          ++acc.slots[slot];
        }
        if (Id label = memoised(label_of_, target->Label, compactLabel); label != kNone) {
          ++acc.labels[label];
        }
      }
      // At most three texts to compare with: no text is made for a step
      // whose typed action is already a sample.
      if (std::vector<std::string>& samples = o.SampleTypedActions; samples.size() < 4) {
        std::string_view typed = text::TrimSpace(ref.Action->Semantic.TypedAction);
        if (!typed.empty() && std::find(samples.begin(), samples.end(), typed) == samples.end()) {
          samples.emplace_back(typed);
        }
      }
    }
    // One outcome for each combination of start, end and status: passing and failing between the
    // same two screens are two outcomes.
    auto [oit, new_outcome] =
        acc.outcome_at.try_emplace({ids.before, ids.after, ids.status}, acc.outcomes.size());
    if (new_outcome) {
      Outcome& out = acc.outcomes.emplace_back();
      out.FromScreenID = ref.BeforeScreenID;
      out.FromScreenName = screenName(ids.before);
      out.ToScreenID = ref.AfterScreenID;
      out.ToScreenName = screenName(ids.after);
      out.Status = ref.Status;
      // Two unknown screens are both empty, which does not count as staying.
      out.Stayed = !ref.BeforeScreenID.empty() && ref.BeforeScreenID == ref.AfterScreenID;
      // The example step and its frames are those of the first step with this outcome.
      out.ExampleStepID = ref.StepID;
      out.BeforeFrameID = ref.BeforeFrameID;
      out.AfterFrameID = ref.AfterFrameID;
    }
    Outcome& out = acc.outcomes[oit->second];
    ++out.Count;
    // Lists the first ten different journeys; Count goes on past that.
    if (!ref.JourneyID.empty() && out.JourneyIDs.size() < 10 &&
        std::find(out.JourneyIDs.begin(), out.JourneyIDs.end(), ref.JourneyID) ==
            out.JourneyIDs.end()) {
      out.JourneyIDs.push_back(ref.JourneyID);
    }
    // The reference is given up here, so anything read from it has to come earlier.
    o.StepRefs.push_back(std::move(ref));
  }

  void recordJourney(const StepRef& ref, const stepIDs& ids, const model::Run& run) {
    if (ref.JourneyID.empty()) return;
    int64_t& slot = journey_at_[ids.journey];
    // A journey named by a step but not stored gets an entry with its id alone, leaving name and
    // section empty.
    if (slot < 0) {
      slot = static_cast<int64_t>(journeys_.size());
      journeys_.emplace_back().summary.ID = ref.JourneyID;
    }
    // Taken after the possible append, which may move the entries.
    journeyAcc& acc = journeys_[slot];
    ++acc.summary.Steps;
    if (!ref.RunID.empty()) acc.runs.insert(ids.run);
    if (!ref.Platform.empty()) acc.platforms.insert(ids.platform);
    int rank = proofRank(run.ProofLevel);
    // Strictly greater, so the first run with the best rank stays. Levels typed-only, native-tap,
    // typed-only give native-tap, along with that run's data source.
    if (rank > acc.best_rank) {
      acc.best_rank = rank;
      acc.summary.ProofLevel = run.ProofLevel;
      acc.summary.DataSource = run.DataSource;
    }
    if (!ref.AfterScreenID.empty()) acc.screens.insert(ids.after);
    // System operations are left out of a journey's operations, though their steps are counted
    // above.
    if (!ids.system) acc.ops.insert(ids.op_name);
  }

  ScreenEdge newEdge(const StepRef& ref, const stepIDs& ids, const std::string& other,
                     Id other_id) const {
    ScreenEdge e;
    // The id is the operation's, while key and category are the step's own.
    e.OperationID = ops_[ids.op].op.ID;
    e.OperationKey = names_.text(ids.key);
    e.Category = names_.text(ids.category);
    e.ScreenID = other;
    e.ScreenName = screenName(other_id);
    e.Stayed = !ref.BeforeScreenID.empty() && ref.BeforeScreenID == ref.AfterScreenID;
    e.ExampleStepID = ref.StepID;
    e.ExampleFrameID = ref.AfterFrameID;
    return e;
  }

  void touchScreen(screenAcc& acc, const StepRef& ref, const stepIDs& ids) {
    if (!ref.Section.empty()) ++acc.sections[ids.section];
    if (!ref.JourneyID.empty()) acc.journeys.insert(ids.journey);
  }

  void recordScreenEdges(const StepRef& ref, const stepIDs& ids) {
    // A step adds an outgoing edge to the screen it left and an incoming one to the screen it
    // reached, so a step that stays appears in both lists of its screen. Screens that aren't
    // stored have no node and are skipped.
    if (int64_t i = screen_at_.get(ids.before); !ref.BeforeScreenID.empty() && i >= 0) {
      screenAcc& acc = screens_[i];
      touchScreen(acc, ref, ids);
      // Keyed by the operation's place and the screen at the other end, which may be empty or
      // unknown; the edge is kept then, with an empty name.
      ScreenEdge& e = acc.edges_out[pairKey(ids.op, ids.after)];
      // Zero steps marks an edge just added to the table. Later steps only raise the count, so the
      // example remains the first one.
      if (e.Steps == 0) e = newEdge(ref, ids, ref.AfterScreenID, ids.after);
      ++e.Steps;
    }
    if (int64_t i = screen_at_.get(ids.after); !ref.AfterScreenID.empty() && i >= 0) {
      screenAcc& acc = screens_[i];
      touchScreen(acc, ref, ids);
      ScreenEdge& e = acc.edges_in[pairKey(ids.op, ids.before)];
      if (e.Steps == 0) e = newEdge(ref, ids, ref.BeforeScreenID, ids.before);
      ++e.Steps;
    }
  }

  void recordArea(const StepRef& ref, const stepIDs& ids) {
    // Each step falls in exactly one area, named after its section or else its route.
    const Id name = names_.of(areaNameFor(ref.Section, ref.Action.get(), ref.NavAfter));
    int64_t& slot = area_at_[name];
    if (slot < 0) {
      slot = static_cast<int64_t>(areas_.size());
      areas_.emplace_back().name = name;
    }
    areaAcc& acc = areas_[slot];
    ++acc.steps;
    if (!ref.JourneyID.empty()) acc.journeys.insert(ids.journey);
    if (!ref.AfterScreenID.empty()) {
      ++acc.screens[ids.after];
      // Counts per screen how often each area's steps ended there; finalizeAreas() picks the
      // screen's home area from it.
      ++screen_areas_[ids.after][name];
    }
    if (!ids.system) ++acc.ops[ids.op_name];
  }

  // Most counted first, ties in byte order of their texts (as topKeys orders).
  std::vector<Id> topIDs(const idCounts& counts, int64_t limit) const {
    std::vector<std::pair<Id, int64_t>> entries;
    entries.reserve(counts.size());
    counts.each([&](Id id, int64_t n) { entries.emplace_back(id, n); });
    // Different ids have different texts, so the order is complete and doesn't depend on the
    // table. Counts of b 3, a 3 and c 5 with limit 2 give c, a.
    std::sort(entries.begin(), entries.end(), [this](const auto& a, const auto& b) {
      if (a.second != b.second) return a.second > b.second;
      return names_.text(a.first) < names_.text(b.first);
    });
    // A limit of zero or less means no limit.
    if (limit > 0 && static_cast<std::size_t>(limit) < entries.size()) entries.resize(limit);
    std::vector<Id> ids;
    ids.reserve(entries.size());
    for (const auto& e : entries) ids.push_back(e.first);
    return ids;
  }

  std::vector<std::string> topTexts(const idCounts& counts, int64_t limit) const {
    std::vector<std::string> out;
    for (Id id : topIDs(counts, limit)) out.push_back(names_.text(id));
    return out;
  }

  std::vector<std::string> sortedTexts(const idSet& set) const {
    std::vector<std::string> out;
    out.reserve(set.size());
    set.each([&](Id id, uint8_t) { out.push_back(names_.text(id)); });
    // Sorted by text, since ids follow the order of first meeting and the set has an order of its
    // own.
    std::sort(out.begin(), out.end());
    return out;
  }

  static std::vector<ScreenEdge> edgeList(const flatMap<uint64_t, ScreenEdge>& edges) {
    std::vector<ScreenEdge> out;
    out.reserve(edges.size());
    edges.each([&](uint64_t, const ScreenEdge& edge) { out.push_back(edge); });
    return sortEdgeList(std::move(out));
  }

  void finalizeOperations() {
    idx_.Operations.reserve(ops_.size());
    for (auto& acc : ops_) {
      // Takes the operation out of its accumulator; the sets and counts beside it are still read
      // below.
      Operation o = std::move(acc.op);
      o.FromScreens = static_cast<int64_t>(acc.from.size());
      o.ToScreens = static_cast<int64_t>(acc.to.size());
      o.Journeys = static_cast<int64_t>(acc.journeys.size());
      o.Sections = topTexts(acc.sections, 8);
      o.Platforms = sortedTexts(acc.platforms);
      o.Slots = topTexts(acc.slots, 8);
      o.Labels = topTexts(acc.labels, 6);
      o.Outcomes = std::move(acc.outcomes);
      // Stable, so outcomes that differ only in status keep the order they were met in.
      std::stable_sort(o.Outcomes.begin(), o.Outcomes.end(),
                       [](const Outcome& a, const Outcome& b) {
                         if (a.Count != b.Count) return a.Count > b.Count;
                         if (a.FromScreenID != b.FromScreenID)
                           return a.FromScreenID < b.FromScreenID;
                         return a.ToScreenID < b.ToScreenID;
                       });
      idx_.Operations.push_back(std::move(o));
    }
    // Most used first, then by key. FindOperation and the baseline choice rely on this order.
    std::sort(idx_.Operations.begin(), idx_.Operations.end(),
              [](const Operation& a, const Operation& b) {
                if (a.Steps != b.Steps) return a.Steps > b.Steps;
                return a.Key < b.Key;
              });
    // The lookups hold positions, so they can be filled only after the sort.
    for (std::size_t i = 0; i < idx_.Operations.size(); ++i) {
      idx_.opByID_.emplace(idx_.Operations[i].ID, i);
      idx_.opByKey_.emplace(idx_.Operations[i].Key, i);
    }
  }

  void finalizeJourneys() {
    idx_.Journeys.reserve(journeys_.size());
    for (auto& acc : journeys_) {
      JourneySummary s = std::move(acc.summary);
      // A journey walked in the same run by many steps is one walk: the number of different runs
      // counts. Stored journeys without steps remain in the list with zeros.
      s.Walks = static_cast<int64_t>(acc.runs.size());
      s.Platforms = sortedTexts(acc.platforms);
      s.ScreenIDs = sortedTexts(acc.screens);
      s.OperationIDs = sortedTexts(acc.ops);
      idx_.Journeys.push_back(std::move(s));
    }
    std::sort(idx_.Journeys.begin(), idx_.Journeys.end(),
              [](const JourneySummary& a, const JourneySummary& b) {
                if (a.Steps != b.Steps) return a.Steps > b.Steps;
                return a.ID < b.ID;
              });
  }

  void finalizeScreens() {
    // The screens keep their original order. Sorting them would break the positions held in
    // screen_at_, screenByID_ and screens_.
    for (std::size_t i = 0; i < idx_.Screens.size(); ++i) {
      ScreenNode& node = idx_.Screens[i];
      const screenAcc& acc = screens_[i];
      node.Sections = topTexts(acc.sections, 5);
      node.JourneyCount = static_cast<int64_t>(acc.journeys.size());
      node.ReachedBy = edgeList(acc.edges_in);
      node.LeadsTo = edgeList(acc.edges_out);
    }
  }

  void finalizeAreas() {
    // A screen's home is the area whose steps ended there most often, ties going to the smaller
    // name: five times in Orders and twice in Cart makes Orders.
    std::unordered_map<Id, Id> home;
    screen_areas_.each([&](Id screen, const idCounts& counts) {
      auto top = topIDs(counts, 1);
      if (!top.empty()) home.emplace(screen, top.front());
    });
    for (const auto& op : idx_.Operations) {
      if (op.Category == "system") continue;
      for (const auto& out : op.Outcomes) {
        // find() adds no new text, and a missing one gives kNone, which has no home. Outcomes
        // whose start or end was never reached by a step are dropped this way.
        auto from = home.find(names_.find(out.FromScreenID));
        auto to = home.find(names_.find(out.ToScreenID));
        // Movement within one area makes no link.
        if (from == home.end() || to == home.end() || from->second == to->second) continue;
        // The area exists, because home names come from areas that recordArea() made.
        areaLinkAcc& link = areas_[area_at_.get(from->second)].links[to->second];
        // The outcome stands for Count steps, so the link grows by that many, and so does the
        // operation's share in it.
        link.steps += out.Count;
        link.keys[names_.of(op.Key)] += out.Count;
      }
    }
    idx_.Areas.reserve(areas_.size());
    for (const auto& acc : areas_) {
      Area a;
      a.Name = names_.text(acc.name);
      a.Journeys = static_cast<int64_t>(acc.journeys.size());
      a.Screens = static_cast<int64_t>(acc.screens.size());
      a.Operations = static_cast<int64_t>(acc.ops.size());
      a.Steps = acc.steps;
      for (Id screen : topIDs(acc.screens, 8)) {
        // The count is there to read, since the id was just taken from the same table.
        AreaScreen s{names_.text(screen), screenName(screen), "", *acc.screens.find(screen)};
        if (int64_t i = screen_at_.get(screen); i >= 0) s.BestFrameID = idx_.Screens[i].BestFrameID;
        a.TopScreens.push_back(std::move(s));
      }
      for (Id id : topIDs(acc.ops, 10)) {
        AreaOperation o{names_.text(id), "", "", *acc.ops.find(id)};
        // Needs the finished operation lookup; key and category are taken from the operation, not
        // from one of its steps.
        if (auto it = idx_.opByID_.find(o.OperationID); it != idx_.opByID_.end()) {
          o.Key = idx_.Operations[it->second].Key;
          o.Category = idx_.Operations[it->second].Category;
        }
        a.TopOperations.push_back(std::move(o));
      }
      acc.links.each([&](Id to, const areaLinkAcc& link) {
        a.Links.push_back({names_.text(to), link.steps, topTexts(link.keys, 4)});
      });
      // The links come in table order, so they must be sorted before the cut to eight, or the cut
      // would drop busy ones.
      std::sort(a.Links.begin(), a.Links.end(), [](const AreaLink& x, const AreaLink& y) {
        if (x.Steps != y.Steps) return x.Steps > y.Steps;
        return x.ToArea < y.ToArea;
      });
      if (a.Links.size() > 8) a.Links.resize(8);
      idx_.Areas.push_back(std::move(a));
    }
    std::sort(idx_.Areas.begin(), idx_.Areas.end(), [](const Area& x, const Area& y) {
      if (x.Steps != y.Steps) return x.Steps > y.Steps;
      return x.Name < y.Name;
    });
  }

  Index idx_;
  interner names_;
  interner::last last_run_, last_journey_, last_platform_, last_section_, last_status_,
      last_category_;
  byID<const model::Run*> run_of_{nullptr};
  // Positions by text id, with -1 for none; the same holds for the four tables below.
  byID<int64_t> screen_at_{-1};
  byID<int64_t> journey_at_{-1};
  byID<int64_t> op_by_key_{-1};
  byID<int64_t> op_by_id_{-1};
  byID<int64_t> area_at_{-1};
  byID<Id> slot_of_{kUnset};
  byID<Id> label_of_{kUnset};
  std::vector<opAcc> ops_;
  std::vector<Id> op_names_;  // each operation's id text, by its place in ops_
  std::vector<journeyAcc> journeys_;  // records first, then as steps name them
  std::vector<screenAcc> screens_;
  std::vector<areaAcc> areas_;
  // By screen, then by area name: the steps that ended on the screen.
  flatMap<Id, idCounts> screen_areas_;
  // Where the previous step of a run and journey ended: its place in staged_.
  flatMap<uint64_t, std::size_t> prev_;
  std::vector<staged> staged_;
};

Index BuildIndex(std::vector<model::Run> runs, const std::vector<model::Journey>& journeys,
                 std::vector<store::ScreenSummary> screens,
                 std::vector<store::StepAction> steps, std::vector<std::string> unreached,
                 const ServerHints* hints) {
  // The builder keeps pointers into journeys, which the caller's reference keeps alive through
  // finish(). Null hints are allowed; admin actions then get their keys without one.
  indexBuilder b(std::move(runs), journeys, std::move(screens), std::move(unreached));
  b.expect(steps.size());
  for (auto& sa : steps) b.stage(sa);
  b.recordStaged(hints);
  return b.finish();
}

base::Result<Index> LoadIndex(const base::Context& ctx, store::Store& store) {
  auto runs = TRY(store::ListRuns(ctx, store, {}));
  // Must stay in this scope until finish(), because the builder points into it instead of copying
  // the records.
  auto journeys = TRY(store::ListJourneys(ctx, store));
  auto screens = TRY(store::ScreenSummaries(ctx, store));
  auto unreached = TRY(store::UnreachedRoutes(ctx, store));
  indexBuilder b(std::move(runs), journeys, std::move(screens), std::move(unreached));
  // The first callback receives the number of steps and reserves room; the second takes the steps
  // one at a time.
  TRY_STATUS(store::EachStepAction(
      ctx, store, [&](std::size_t n) { b.expect(n); },
      [&](store::StepAction& sa) -> base::Status {
        b.stage(sa);
        return base::Ok();
      }));
  // Loaded after the steps, when it is known which of them need a hint, and before recording,
  // which uses the hints in the keys.
  auto hints = TRY(serverHintsOf(ctx, store, b.adminStepIDs()));
  b.recordStaged(&hints);
  return b.finish();
}

// Finds the hints for steps already decoded, in the form BuildIndex takes them, by the same test
// for admin actions that the builder uses.
base::Result<ServerHints> loadServerHints(const base::Context& ctx, store::Store& store,
                                          const std::vector<store::StepAction>& steps) {
  std::vector<std::string> ids;
  for (const auto& sa : steps) {
    if (isAdminAction(sa.Action ? &*sa.Action : nullptr)) ids.push_back(sa.Step.ID);
  }
  return serverHintsOf(ctx, store, ids);
}

namespace {
base::Result<ServerHints> serverHintsOf(const base::Context& ctx, store::Store& store,
                                        const std::vector<std::string>& ids) {
  ServerHints hints;
  // Without admin steps there is no need to ask the store.
  if (ids.empty()) return hints;
  auto evidence = TRY(store::StepsEvidence(ctx, store, ids, {"rails-window"}));
  for (const auto& ev : evidence) {
    // The first window that yields a hint settles the step, and later ones aren't read. A window
    // without a hint leaves the step open for the next.
    if (ev.Blob.empty() || hints.contains(ev.StepID)) continue;
    auto bytes = store::ReadBlob(ctx, store, ev.Blob);
    // An unreadable window costs the step its hint but does not fail the load.
    if (!bytes) continue;
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (auto hint = serverHintFromWindow(text)) hints.emplace(ev.StepID, std::move(*hint));
  }
  return hints;
}
}  // namespace

std::optional<ServerHint> serverHintFromWindow(std::string_view bytes) {
  windowDoc doc;
  if (!base::FromJson(bytes, doc)) return std::nullopt;
  for (const auto& r : doc.requests) {
    // Either sign is enough: a controller name containing "actions" in any letter case, or a path
    // of an admin action. The first such request decides and the rest are not looked at.
    if (lowerText(r.controller).find("actions") == std::string::npos &&
        !matchAdminAction(r.path, nullptr, nullptr)) {
      continue;
    }
    // "action_id" comes first and "id" fills in when it is missing or empty. Both may be empty,
    // and the hint is returned all the same.
    std::string action_id = param(r, "action_id");
    if (action_id.empty()) action_id = param(r, "id");
    return ServerHint{r.path, param(r, "resource_name"), std::move(action_id)};
  }
  return std::nullopt;
}

// Counts of a 2, b 5 and c 2 with limit 2 give b, a. As in topIDs(), a limit of zero or less
// returns all keys.
std::vector<std::string> topKeys(const std::map<std::string, int64_t>& counts, int64_t limit) {
  std::vector<std::pair<std::string, int64_t>> entries(counts.begin(), counts.end());
  // Stable over the map's key order, so ties stay in ascending byte order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (limit > 0 && static_cast<std::size_t>(limit) < entries.size()) entries.resize(limit);
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (auto& e : entries) keys.push_back(std::move(e.first));
  return keys;
}

// Drops the map's keys and orders the edges as the index's own edge lists are ordered.
std::vector<ScreenEdge> sortEdges(const std::map<Pair, ScreenEdge>& edges) {
  std::vector<ScreenEdge> out;
  out.reserve(edges.size());
  for (const auto& [key, edge] : edges) out.push_back(edge);
  return sortEdgeList(std::move(out));
}

// Tries the section, then the first fixed part of the route, then routeHead(), and falls back to
// "General", so the name is never empty.
std::string areaNameFor(std::string_view section, const model::Action* action,
                        std::string_view route) {
  std::string_view trimmed_section = text::TrimSpace(section);
  if (!trimmed_section.empty()) return std::string(trimmed_section);
  // The action's own typed route goes before the route passed in.
  std::string_view r = action && !action->Semantic.TypedRoute.empty()
                           ? std::string_view(action->Semantic.TypedRoute)
                           : route;
  if (r.starts_with('/')) {
    std::string_view inner = r;
    while (inner.starts_with('/')) inner.remove_prefix(1);
    while (inner.ends_with('/')) inner.remove_suffix(1);
    while (!inner.empty()) {
      auto slash = inner.find('/');
      std::string_view seg = inner.substr(0, slash);
      // Passes over placeholders and instance tokens, which would give a separate area for each
      // record: "/:shop/cart" gives "cart", and "/[id]" gives nothing here and goes on to
      // routeHead().
      if (!seg.empty() && seg.front() != '[' && seg.front() != ':' && !isInstanceToken(seg)) {
        return std::string(seg);
      }
      if (slash == std::string_view::npos) break;
      inner.remove_prefix(slash + 1);
    }
  }
  if (auto head = routeHead(r); !head.empty()) return head;
  return "General";
}

// Lookups.

int64_t Index::screenIndex(std::string_view screen_id) const {
  // Gives a position in Screens, or -1 for an unknown id.
  auto it = screenByID_.find(std::string(screen_id));
  return it == screenByID_.end() ? -1 : static_cast<int64_t>(it->second);
}

// Tries the exact id, then the exact key, then the key without regard to letter case or outer
// spaces. The last is a scan, and its first match is the operation with the most steps. The
// pointer leads into Operations and lasts no longer than that list.
const Operation* Index::FindOperation(std::string_view text) const {
  if (text.empty()) return nullptr;
  std::string key(text);
  if (auto it = opByID_.find(key); it != opByID_.end()) return &Operations[it->second];
  if (auto it = opByKey_.find(key); it != opByKey_.end()) return &Operations[it->second];
  std::string wanted = lowerText(text::TrimSpace(text));
  for (const auto& op : Operations) {
    if (lowerText(op.Key) == wanted) return &op;
  }
  return nullptr;
}

namespace {
// The needle must be in lower case already, since only the listed texts are lowered here.
bool anyContains(const std::vector<std::string>& texts, const std::string& needle) {
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
    return lowerText(t).find(needle) != std::string::npos;
  });
}
}  // namespace

// An operation must pass each filter given; an empty one is not applied. Category and screen must
// match exactly, while section and query match parts of texts in any letter case. The result holds
// copies in index order.
std::vector<Operation> Index::FilterOperations(std::string_view category,
                                               std::string_view screen_id, std::string_view section,
                                               std::string_view query) const {
  std::string section_l = lowerText(text::TrimSpace(section));
  std::string query_l = lowerText(text::TrimSpace(query));
  std::vector<Operation> out;
  for (const auto& op : Operations) {
    if (!category.empty() && op.Category != category) continue;
    // The screen may be at either end of an outcome.
    if (!screen_id.empty() &&
        std::none_of(op.Outcomes.begin(), op.Outcomes.end(), [&](const Outcome& o) {
          return o.FromScreenID == screen_id || o.ToScreenID == screen_id;
        })) {
      continue;
    }
    if (!section_l.empty() && !anyContains(op.Sections, section_l)) continue;
    // The query has to be found in one of three places: the key, a label or a slot.
    if (!query_l.empty() && lowerText(op.Key).find(query_l) == std::string::npos &&
        !anyContains(op.Labels, query_l) && !anyContains(op.Slots, query_l)) {
      continue;
    }
    out.push_back(op);
  }
  return out;
}

// Picks up to limit other operations, taking turns between four categories so that a busy one
// doesn't fill the baseline. With actions a1 and a2, form f1 and limit 3, it picks a1, f1, a2.
std::vector<opStep> Index::baselineOpSteps(std::string_view op_id, int64_t limit) const {
  std::vector<opStep> out;
  if (limit <= 0) return out;
  static constexpr std::string_view kBuckets[] = {"action", "navigation", "form", "read"};
  // No pass reaches past a bucket's limit-th operation, so the scan stops
  // once every bucket holds that many; the texts are copied only when taken.
  const auto most = static_cast<std::size_t>(limit);
  std::vector<const Operation*> buckets[4];
  std::size_t full = 0;
  for (const auto& op : Operations) {
    // The judged operation must not be part of its own baseline, and one without steps has no step
    // to offer.
    if (op.ID == op_id || op.StepRefs.empty()) continue;
    for (std::size_t b = 0; b < 4; ++b) {
      // Operations arrive most used first, so each bucket is in that order as well. Categories
      // outside the four go into no bucket.
      if (op.Category != kBuckets[b] || buckets[b].size() >= most) continue;
      buckets[b].push_back(&op);
      if (buckets[b].size() == most) ++full;
    }
    if (full == 4) break;
  }
  // Each pass takes the operation at that place from every bucket long enough; shorter ones drop
  // out.
  for (std::size_t pass = 0;; ++pass) {
    bool took = false;
    for (const auto& bucket : buckets) {
      if (pass >= bucket.size()) continue;
      // The first step in store order represents the operation.
      out.push_back({bucket[pass]->ID, bucket[pass]->StepRefs.front().StepID});
      took = true;
      if (static_cast<int64_t>(out.size()) >= limit) return out;
    }
    // A pass that took nothing means the buckets are used up, so the result may be shorter than
    // the limit.
    if (!took) return out;
  }
}

std::vector<std::string> Index::BaselineStepIDs(std::string_view op_id, int64_t limit) const {
  // Keeps the order of the picks, one step for each operation.
  std::vector<std::string> ids;
  for (auto& s : baselineOpSteps(op_id, limit)) ids.push_back(std::move(s.stepID));
  return ids;
}

}  // namespace tandrel::behavior
