// The screen deriver: fed frames in ascending order, it decides which screen
// each shows (own claim, a claim borrowed through the navigation text,
// structure, the navigation text, or nothing), then applies authored split
// rules and merges, and gathers the resulting screens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/json.h"
#include "identity/elements.h"
#include "identity/tokens.h"
#include "model/capture.h"

namespace tandrel::identity {

struct Merge {
  std::string From;  // key of the screen merged away
  std::string Into;
  bool operator==(const Merge&) const = default;
};

struct SplitMatch {
  std::vector<std::string> FrameIDs;
  std::string Nav;    // contained in the frame's navigation text
  std::string Label;  // some element's normalised label, exactly
  std::string Role;   // some element's normalised role, exactly

  bool NeedsElements() const { return !Label.empty() || !Role.empty(); }
  bool operator==(const SplitMatch&) const = default;
};

struct SplitRule {
  std::string ID;      // "sp_" and 20 hexadecimal digits
  std::string Screen;  // key of the screen it carves frames out of
  std::string Name;
  SplitMatch Match;
  bool operator==(const SplitRule&) const = default;
};

struct Rules {
  identity::Tuning Tuning;
  std::vector<Merge> Merges;      // ordered by the merged screen's id
  std::vector<SplitRule> Splits;  // in creation order

  bool NeedsElements() const;
  bool operator==(const Rules&) const = default;
};

TANDREL_JSON_DECLARE(Merge);
TANDREL_JSON_DECLARE(SplitMatch);
TANDREL_JSON_DECLARE(SplitRule);
TANDREL_JSON_DECLARE(Rules);

// One frame as fed to Assign.
struct Input {
  std::string FrameID;
  model::Identity Claim;  // empty key when the capture claimed none
  std::string Name;
  model::Surface Surface;
  std::string Nav;
  std::string LabelScope;  // frames of one scope compare labels, others layout only
  std::vector<Element> Elements;
};

struct Assignment {
  std::string FrameID;
  std::string ScreenID;
  std::string Key;
  model::IdentityMethod Method;
  double Confidence = 0;
  bool operator==(const Assignment&) const = default;
};

// Not safe for concurrent use; the store holds its derive lock around it.
class Deriver {
 public:
  explicit Deriver(Rules rules);

  // A claim known for a navigation text before frames are fed.
  void Seed(std::string_view nav, const model::Identity& claim);
  // A claim arrived for a navigation text that earlier frames met without one:
  // the caller derives everything again from a new, seeded deriver.
  bool Stale() const { return stale_; }
  Assignment Assign(const Input& in);
  // Every screen, in order of first appearance.
  std::vector<model::Screen> Screens() const;
  // The screens touched since the last call, in order of first appearance.
  std::vector<model::Screen> TakeTouched();

 private:
  struct Cluster {
    std::string key;
    TokenSet first;
    std::unordered_map<std::string, TokenSet> leaders;  // by label scope
  };
  struct ScreenAcc {
    std::string key;
    std::string name;
    bool nameIsOwn = false;
    std::vector<std::string> aliases;
    std::string surface;
    bool surfaceOwn = false;
    std::string method;
    bool hasOwn = false;
    double confidence = 0;

    void add(bool own, const std::string& name, const std::string& surface,
             const std::string& method, double confidence);
    void addAlias(const std::string& a);
  };
  struct Answer {
    std::string key;
    std::string method;
    double confidence;
  };
  struct Best {
    int64_t number;
    double score;
  };

  void noteClaim(std::string_view nav, const model::Identity& claim);
  Answer base(const Input& in);
  Answer cluster(const TokenSet& ts, const std::string& scope);
  Best bestCluster(const TokenSet& ts, const std::string& scope);
  void countShared(const TokenSet& ts, const std::string& scope);
  std::string resolve(std::string key) const;
  const SplitRule* splitFor(const std::string& resolved, const std::string& key,
                            const Input& in) const;
  model::Screen screen(const std::string& key) const;

  Tuning tuning_;
  Masks masks_;
  std::unordered_map<std::string, std::string> merges_;
  std::vector<SplitRule> splits_;
  Rules rules_;
  std::unordered_map<std::string, ScreenAcc> screens_;
  std::vector<std::string> order_;
  std::unordered_set<std::string> touched_;
  std::vector<Cluster> clusters_;
  std::unordered_map<uint64_t, std::vector<uint32_t>> byLayout_;
  std::unordered_map<std::string, std::unordered_map<uint64_t, std::vector<uint32_t>>> byFull_;
  std::unordered_map<std::string, int64_t> withLeader_;
  std::vector<uint32_t> counts_;
  std::vector<uint32_t> countedList_;
  std::unordered_map<std::string, model::Identity> navClaims_;
  std::unordered_set<std::string> navBare_;
  bool stale_ = false;
};

inline Deriver NewDeriver(Rules rules) { return Deriver(std::move(rules)); }

// The name of a screen that gathered none, from its key.
std::string fallbackName(std::string_view key);

}  // namespace tandrel::identity
