// Assigning frames to screens with inverted token indexes, so that a frame is
// compared only with the clusters that share a token with it.
#include "identity/deriver.h"

#include <algorithm>

#include "base/json_codec.h"
#include "identity/routes.h"
#include "identity/text.h"

namespace tandrel::identity {

// Gives each frame a screen key and gathers what its frames say about every screen. Assign takes a
// key from the frame's claim, its nav's remembered claim or its tokens' likeness to earlier
// clusters, then applies split rules and last merges. Clusters, claims and screens build up across
// calls, so the order of frames affects the result. Screens reports everything so far, while
// TakeTouched reports and clears the screens assigned to since its last call.
TANDREL_JSON_DEFINE(Merge, (From, "from"), (Into, "into"))
TANDREL_JSON_DEFINE(SplitMatch, (FrameIDs, "frameIds", kOmitEmpty), (Nav, "nav", kOmitEmpty),
                    (Label, "label", kOmitEmpty), (Role, "role", kOmitEmpty))
TANDREL_JSON_DEFINE(SplitRule, (ID, "id"), (Screen, "screen"), (Name, "name"), (Match, "match"))
TANDREL_JSON_DEFINE(Rules, (Tuning, "tuning"), (Merges, "merges", kOmitEmpty),
                    (Splits, "splits", kOmitEmpty))

namespace {

constexpr std::string_view kVisual = "visual";

// A visual claim is treated as no claim: the frame goes on to its nav or tokens.
bool counts(const model::Identity& claim) { return !claim.Key.empty() && claim.Method != kVisual; }

model::Identity normalised(model::Identity claim) {
  if (claim.Method.empty()) claim.Method = "typed";
  if (claim.Confidence == 0) claim.Confidence = 1;
  return claim;
}

// All conditions that are set must hold, and a match with none set takes nothing rather than
// everything. Nav is a substring test, so "/users" takes "/users/7". Label and role are looked up
// separately and may be met by two different elements.
bool takes(const SplitMatch& m, const Input& in) {
  if (m.FrameIDs.empty() && m.Nav.empty() && m.Label.empty() && m.Role.empty()) return false;
  if (!m.FrameIDs.empty() &&
      std::find(m.FrameIDs.begin(), m.FrameIDs.end(), in.FrameID) == m.FrameIDs.end()) {
    return false;
  }
  if (!m.Nav.empty() && in.Nav.find(m.Nav) == std::string::npos) return false;
  auto any = [&](auto field, const std::string& want) {
    return std::any_of(in.Elements.begin(), in.Elements.end(),
                       [&](const Element& e) { return e.*field == want; });
  };
  if (!m.Label.empty() && !any(&Element::Label, m.Label)) return false;
  if (!m.Role.empty() && !any(&Element::Role, m.Role)) return false;
  return true;
}

std::string childKey(const SplitRule& r) { return r.Screen + "~" + r.ID; }

}  // namespace

bool Rules::NeedsElements() const {
  return std::any_of(Splits.begin(), Splits.end(),
                     [](const SplitRule& r) { return r.Match.NeedsElements(); });
}

Deriver::Deriver(Rules rules)
    : tuning_(rules.Tuning.WithDefaults()),
      masks_(compiledMasks(tuning_.Masks)),
      splits_(rules.Splits),
      rules_(std::move(rules)) {
  // When two merges share a From, the later one wins.
  for (const Merge& m : rules_.Merges) merges_[m.From] = m.Into;
}

// Records a claim without creating a screen. It helps only frames assigned afterwards.
void Deriver::Seed(std::string_view nav, const model::Identity& claim) { noteClaim(nav, claim); }

void Deriver::noteClaim(std::string_view nav, const model::Identity& claim) {
  if (!counts(claim) || nav.empty()) return;
  const std::string key(nav);
  if (!navClaims_.try_emplace(key, normalised(claim)).second) return;  // the first claim wins
  // An earlier frame with this nav was answered without the claim, and that answer isn't redone
  // here.
  if (navBare_.contains(key)) stale_ = true;
}

// Tries the strongest evidence first. Without layout tokens it falls back to the nav at confidence
// 0.5, then to a key made from the frame's own id at 0, so unidentified frames with different ids
// stay apart.
Deriver::Answer Deriver::base(const Input& in) {
  if (counts(in.Claim)) {
    noteClaim(in.Nav, in.Claim);
    const model::Identity c = normalised(in.Claim);
    return {c.Key, c.Method, c.Confidence};
  }
  if (!in.Nav.empty()) {
    if (auto it = navClaims_.find(in.Nav); it != navClaims_.end()) {
      return {it->second.Key, it->second.Method, it->second.Confidence};
    }
    navBare_.insert(in.Nav);
  }
  const TokenSet ts = tokens(tuning_, masks_, in.Elements);
  if (!ts.Layout.empty()) return cluster(ts, in.LabelScope);
  if (!in.Nav.empty()) return {"nav:" + maskDigits(in.Nav), "typed", 0.5};
  return {"unidentified:" + in.FrameID, "structural", 0};
}

// Leaves in counts_ the number of tokens each cluster shares with the frame, and lists the
// clusters above zero in countedList_. A cluster led in this scope is counted by full tokens and
// any other by layout tokens, never by both, which the score relies on.
void Deriver::countShared(const TokenSet& ts, const std::string& scope) {
  auto bump = [&](uint32_t c) {
    if (counts_[c]++ == 0) countedList_.push_back(c);
  };
  if (auto full = byFull_.find(scope); full != byFull_.end()) {
    for (uint64_t t : ts.Full) {
      if (auto it = full->second.find(t); it != full->second.end()) {
        for (uint32_t c : it->second) bump(c);
      }
    }
  }
  // Clusters without a leader of this scope compare layouts with their first frame.
  auto led = withLeader_.find(scope);
  // Skipped once every cluster has a leader in this scope, as the inner test would reject them
  // all.
  if ((led == withLeader_.end() ? 0 : led->second) < static_cast<int64_t>(clusters_.size())) {
    for (uint64_t t : ts.Layout) {
      if (auto it = byLayout_.find(t); it != byLayout_.end()) {
        for (uint32_t c : it->second) {
          if (!clusters_[c].leaders.contains(scope)) bump(c);
        }
      }
    }
  }
}

Deriver::Best Deriver::bestCluster(const TokenSet& ts, const std::string& scope) {
  countShared(ts, scope);
  Best best{-1, -1};
  for (uint32_t c : countedList_) {
    const double shared = counts_[c];
    // Put back to zero for the next frame; only listed clusters can be above zero, so the rest
    // need no visit.
    counts_[c] = 0;
    const Cluster& cl = clusters_[c];
    auto leader = cl.leaders.find(scope);
    const size_t a = leader != cl.leaders.end() ? leader->second.Full.size() : cl.first.Layout.size();
    const size_t b = leader != cl.leaders.end() ? ts.Full.size() : ts.Layout.size();
    // Shared tokens over the union: sizes 8 and 10 with 6 shared give 6 / (18 - 6) = 0.5.
    const double score = shared / (static_cast<double>(a + b) - shared);
    // A tie goes to the lower number, the older cluster, whatever order the tokens were met in.
    if (score > best.score || (score == best.score && c < best.number)) best = {c, score};
  }
  countedList_.clear();
  return best;
}

Deriver::Answer Deriver::cluster(const TokenSet& ts, const std::string& scope) {
  const Best best = bestCluster(ts, scope);
  if (best.number >= 0 && best.score >= tuning_.Threshold) {
    Cluster& c = clusters_[best.number];
    // The first frame of a scope to join becomes its leader and later ones leave it alone, so a
    // cluster doesn't drift. The index and the leader count must change together with the leaders.
    if (c.leaders.try_emplace(scope, ts).second) {
      for (uint64_t t : ts.Full) byFull_[scope][t].push_back(static_cast<uint32_t>(best.number));
      ++withLeader_[scope];
    }
    return {c.key, "structural", best.score};
  }
  const uint32_t n = static_cast<uint32_t>(clusters_.size());
  Cluster c{"structural:" + setHash(ts.Layout) + setHash(ts.Full).substr(0, 8), ts, {{scope, ts}}};
  clusters_.push_back(std::move(c));
  // One counter per cluster, at the same index as clusters_.
  counts_.push_back(0);
  for (uint64_t t : ts.Layout) byLayout_[t].push_back(n);
  for (uint64_t t : ts.Full) byFull_[scope][t].push_back(n);
  ++withLeader_[scope];
  // Read from the vector because c has been moved from.
  return {clusters_.back().key, "structural", 1};
}

// Follows chains: with a merged into b and b into c, a gives c. A key with no merge comes back
// unchanged.
std::string Deriver::resolve(std::string key) const {
  // Bounded, so a cycle of merges stops on whichever member it reached.
  for (size_t steps = 0; steps <= merges_.size(); ++steps) {
    auto it = merges_.find(key);
    if (it == merges_.end() || it->second == key) break;
    key = it->second;
  }
  return key;
}

// The first rule in order wins. Testing the unmerged key as well lets a rule on a merged-away
// screen still take that screen's frames.
const SplitRule* Deriver::splitFor(const std::string& resolved, const std::string& key,
                                   const Input& in) const {
  for (const SplitRule& r : splits_) {
    if ((r.Screen == resolved || r.Screen == key) && takes(r.Match, in)) return &r;
  }
  return nullptr;
}

void Deriver::ScreenAcc::addAlias(const std::string& a) {
  if (std::find(aliases.begin(), aliases.end(), a) == aliases.end()) aliases.push_back(a);
}

void Deriver::ScreenAcc::add(bool own, const std::string& frame_name,
                             const std::string& frame_surface, const std::string& frame_method,
                             double frame_confidence) {
  // A screen's method comes from its first own frame; its confidence is the
  // least of its own frames'.
  if (own) {
    if (!hasOwn) {
      method = frame_method;
      confidence = frame_confidence;
      hasOwn = true;
    } else {
      confidence = std::min(confidence, frame_confidence);
    }
  }
  if (!frame_name.empty()) {
    // An own frame's name replaces one borrowed through a merge: "Cart" from a merged frame, then
    // "Basket" from an own one, gives the name "Basket" with the alias "Cart". Between own frames
    // the first name stays.
    if (name.empty()) {
      name = frame_name;
      nameIsOwn = own;
    } else if (own && !nameIsOwn) {
      const std::string old = name;
      name = frame_name;
      nameIsOwn = true;
      if (old != frame_name) addAlias(old);
    } else if (frame_name != name) {
      addAlias(frame_name);
    }
  }
  if (!frame_surface.empty() && (surface.empty() || (own && !surfaceOwn))) {
    surface = frame_surface;
    surfaceOwn = own;
  }
}

Assignment Deriver::Assign(const Input& in) {
  Answer a = base(in);
  std::string name = in.Name;
  // A split's child can be split again, one step per pass; the bound stops rules that lead back to
  // each other.
  for (size_t i = 0; i < splits_.size(); ++i) {
    const SplitRule* rule = splitFor(resolve(a.key), a.key, in);
    if (!rule) break;
    std::string child = childKey(*rule);
    // Happens when a child is merged back into its parent: "home~r1" resolves to "home", and rule
    // r1 matches once more.
    if (child == a.key) break;
    a = {std::move(child), "manual", 1};
    name = rule->Name;
  }
  const std::string final_key = resolve(a.key);
  // False when a merge brought the frame here from another key.
  const bool own = final_key == a.key;
  auto [it, fresh] = screens_.try_emplace(final_key);
  if (fresh) {
    it->second.key = final_key;
    // Stands only while all the frames came through merges; the first own frame overwrites both
    // values.
    it->second.method = "manual";
    it->second.confidence = 1;
    order_.push_back(final_key);
  }
  it->second.add(own, name, in.Surface, a.method, a.confidence);
  touched_.insert(final_key);
  return Assignment{in.FrameID, ScreenID(final_key), final_key, a.method, a.confidence};
}

// The key must belong to a known screen, or at() throws; the callers take theirs from order_.
model::Screen Deriver::screen(const std::string& key) const {
  const ScreenAcc& acc = screens_.at(key);
  model::Screen s;
  s.ID = ScreenID(key);
  s.Name = acc.name.empty() ? fallbackName(key) : acc.name;
  s.Aliases = acc.aliases;
  s.Surface = acc.surface.empty() ? "screen" : acc.surface;
  s.Identity = model::Identity{acc.method, key, acc.confidence};
  for (const Merge& m : rules_.Merges) {
    if (resolve(m.From) == key) s.MergedFrom.push_back(ScreenID(m.From));
  }
  std::sort(s.MergedFrom.begin(), s.MergedFrom.end());
  for (const SplitRule& r : rules_.Splits) {
    // The rule is listed on the screen it splits and on the child it makes.
    if (resolve(r.Screen) == key || resolve(childKey(r)) == key) s.SplitRules.push_back(r.ID);
  }
  return s;
}

std::vector<model::Screen> Deriver::Screens() const {
  std::vector<model::Screen> out;
  out.reserve(order_.size());
  for (const std::string& k : order_) out.push_back(screen(k));
  return out;
}

std::vector<model::Screen> Deriver::TakeTouched() {
  std::vector<model::Screen> out;
  // Walks order_ rather than the touched set, so screens come out in the order they were first
  // seen.
  for (const std::string& k : order_) {
    if (touched_.contains(k)) out.push_back(screen(k));
  }
  touched_.clear();
  return out;
}

std::string fallbackName(std::string_view key) {
  if (key.starts_with("nav:")) return RouteOf(key.substr(4));
  // The prefix is 11 characters long, so "structural:abcdef12" gives "Screen abcdef".
  if (key.starts_with("structural:")) return "Screen " + std::string(key.substr(11, 6));
  if (key.starts_with("unidentified:")) return "Unidentified";
  return RouteOf(key);
}

}  // namespace tandrel::identity
