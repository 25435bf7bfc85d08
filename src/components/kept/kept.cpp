/*
 * Builds a component index for one look out of frames and encoded documents kept in the store.
 * LoadAt and LoadOf fetch frames, rows and the project's words, and both paths end in build, which
 * filters the frames by look, decodes the documents, asks the provider about the call names it met
 * and only then makes the index. A frame without a usable document is left out rather than failing
 * the load. The result carries its own-code test and words along, so On can index a subset of
 * screens without going back to the store.
 */
#include "components/kept/kept.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "base/json_codec.h"
#include "base/log.h"
#include "devices/devices.h"

namespace tandrel::components::kept {

TANDREL_JSON_DEFINE(Look, (Platform, "Platform"), (Device, "Device"))

namespace {

// Frames with the same tree and image share one key, and so one document.
struct pairKey {
  std::string tree, image;
  bool operator<(const pairKey& o) const { return std::tie(tree, image) < std::tie(o.tree, o.image); }
};

// The commonest look among the frames that match the given platform and
// device (each when given); the given pair when none does.
Look resolveLook(const std::vector<store::PartFrame>& frames, std::string_view platform, std::string_view device) {
  if (platform.empty() && device.empty()) return Common(frames);
  // A full pair is taken as asked, with no check that a frame has it; build then shows nothing if
  // none does.
  if (!platform.empty() && !device.empty()) return Look{std::string(platform), std::string(device)};
  std::vector<store::PartFrame> matching;
  for (const store::PartFrame& f : frames) {
    const Look l = LookOf(f);
    // An empty argument matches every frame, so "ios" with no device keeps all ios frames and
    // Common picks the device among them.
    if ((platform.empty() || l.Platform == platform) && (device.empty() || l.Device == device)) {
      matching.push_back(f);
    }
  }
  // No frame can equal this pair, as it would have matched above, so the index built for it is
  // empty.
  if (matching.empty()) return Look{std::string(platform), std::string(device)};
  return Common(matching);
}

std::string approximate(const Look& look, const std::map<std::string, store::PartFrame>& frames,
                        const std::vector<Shown>& shown) {
  if (look.Platform.starts_with("android")) return {};
  for (const Shown& s : shown) {
    // build fills Frames and Shown together, so at() finds every shown frame.
    const store::PartFrame& f = frames.at(s.FrameID);
    if (!f.Renderer.starts_with("android-renderer")) continue;
    // For "ios-presentation" the sentence names the full platform first and the shortened "ios"
    // last.
    std::string own = look.Platform;
    if (own.ends_with("-presentation")) own.resize(own.size() - std::string_view("-presentation").size());
    return base::Sprintf(
        "drawn by Android's renderer (%s), not %s's own: its fonts and controls are Android's, and no branch only %s takes was drawn",
        f.Renderer, look.Platform, own);
  }
  return {};
}

Loaded build(const base::Context& ctx, const std::vector<store::PartFrame>& frames,
             const std::vector<store::Parts>& parts, const Provider& provider, const Look& look,
             const std::map<std::string, Kind>& kinds, const std::map<std::string, std::string>& intended) {
  // The map points into parts instead of copying the documents; if two rows share a pair, the
  // later one wins.
  std::map<pairKey, const std::string*> docs;
  for (const store::Parts& p : parts) docs[pairKey{p.Tree, p.Image}] = &p.Doc;
  std::map<pairKey, std::shared_ptr<Seen>> decoded;  // null for a failure
  std::set<std::string> names;
  Loaded out;
  out.Look = look;
  for (const store::PartFrame& f : frames) {
    if (LookOf(f) != look) continue;
    const pairKey key{f.Tree, f.Image};
    auto it = decoded.find(key);
    if (it == decoded.end()) {
      std::shared_ptr<Seen> seen;
      if (auto doc = docs.find(key); doc != docs.end()) {
        auto got = Decode(*doc->second);
        if (!got) {
          base::Log("components", "the row of %s: %v", f.FrameID, got.error());
        } else {
          seen = std::make_shared<Seen>(std::move(*got));
          for (const Element& e : seen->Elements) {
            for (const Call& c : e.Calls) names.insert(c.Name);
          }
        }
      }
      // A null entry is cached too, so a bad document is decoded and logged once, under the first
      // frame that uses it, however many frames share it. A pair without a row ends up null as
      // well, but without a log line.
      it = decoded.emplace(key, std::move(seen)).first;
    }
    if (!it->second) continue;
    out.Shown.push_back(Shown{f.FrameID, f.ScreenID, f.ScreenName, it->second});
    out.Frames[f.FrameID] = f;
  }
  // This has to follow the loop, because names is complete only once every document of the look is
  // decoded. Without a provider, declared stays empty.
  if (provider) out.declared = provider(ctx, names);
  out.word = Word{kinds, intended};
  out.Index = components::Build(out.Shown, out.declared, kinds);
  out.Index.Intend(intended);
  out.Approximate = approximate(look, out.Frames, out.Shown);
  return out;
}

template <class M>
std::map<std::string, std::string> sortedOf(const M& m) {
  return std::map<std::string, std::string>(m.begin(), m.end());
}

}  // namespace

// Device strings that resolve to the same preset give equal looks; an unknown size still keeps the
// platform.
Look LookOf(const store::PartFrame& f) {
  auto [device, ok] = devices::Of(f.Device, f.Fold);
  return Look{f.Platform, ok ? device.ID : ""};
}

Look Common(const std::vector<store::PartFrame>& frames) {
  std::map<std::pair<std::string, std::string>, int64_t> counts;
  std::vector<Look> looks;
  looks.reserve(frames.size());
  for (const store::PartFrame& f : frames) {
    looks.push_back(LookOf(f));
    ++counts[{looks.back().Platform, looks.back().Device}];
  }
  Look best;
  int64_t most = 0;
  for (const Look& l : looks) {
    const int64_t n = counts[{l.Platform, l.Device}];
    // Walking the looks in frame order with a strict comparison is what lets the first met win a
    // tie. Walking counts instead would settle ties by the map's sorted order.
    if (n > most) {
      most = n;
      best = l;
    }
  }
  return best;
}

// Uses the stored test and words, so the provider is not asked again; an empty set selects no
// frames.
Index Loaded::On(const std::set<std::string>& screens) const {
  std::vector<components::Shown> some;
  for (const components::Shown& s : Shown) {
    if (screens.contains(s.Screen())) some.push_back(s);
  }
  components::Index x = components::Build(some, declared, word.Kinds);
  x.Intend(word.Intended);
  return x;
}

Loaded Build(const base::Context& ctx, const std::vector<store::PartFrame>& frames,
             const std::vector<store::Parts>& parts, const Provider& provider, std::string_view platform,
             std::string_view device, const std::map<std::string, Kind>& kinds,
             const std::map<std::string, std::string>& intended) {
  return build(ctx, frames, parts, provider, resolveLook(frames, platform, device), kinds, intended);
}

base::Result<std::map<std::string, Kind>> HandKinds(const base::Context& ctx, store::Store& s) {
  auto got = TRY(store::HandKinds(ctx, s));
  return sortedOf(got);
}

base::Result<Word> WordOf(const base::Context& ctx, store::Store& s) {
  Word w;
  // Unqualified, this call would also find store::HandKinds through its Store argument.
  w.Kinds = TRY(kept::HandKinds(ctx, s));
  auto intended = TRY(store::IntendedFinds(ctx, s));
  w.Intended = sortedOf(intended);
  return w;
}

// The provider holds the store by reference and must not outlive it. The test it returns owns its
// set of names through a shared pointer, so that one may. The names are read anew at each call of
// the provider.
Provider Stored(store::Store& s) {
  return [&s](const base::Context& ctx, const std::set<std::string>&) -> OwnTest {
    auto names = store::OwnNames(ctx, s);
    if (!names || !*names) return nullptr;
    auto own = std::make_shared<std::set<std::string, std::less<>>>((*names)->begin(), (*names)->end());
    return [own](std::string_view n) { return own->contains(n); };
  };
}

base::Result<Loaded> LoadAt(const base::Context& ctx, store::Store& s, std::string_view platform,
                            std::string_view device, const Provider& provider, std::string_view commit) {
  std::vector<store::PartFrame> frames = TRY(store::PartFrames(ctx, s));
  if (!commit.empty()) {
    // Filtering comes before the look is resolved, so the commonest look is counted over the
    // remaining frames only.
    std::erase_if(frames, [&](const store::PartFrame& f) { return !f.Commit.starts_with(commit); });
  }
  const std::vector<store::Parts> parts = TRY(store::ListParts(ctx, s, kSeenVersion));
  const Word w = TRY(WordOf(ctx, s));
  return Build(ctx, frames, parts, provider, platform, device, w.Kinds, w.Intended);
}

base::Result<std::optional<Loaded>> LoadOf(const base::Context& ctx, store::Store& s, std::string_view frame,
                                           const Provider& provider) {
  const std::vector<store::PartFrame> frames = TRY(store::PartFrames(ctx, s));
  auto it = std::find_if(frames.begin(), frames.end(), [&](const store::PartFrame& f) { return f.FrameID == frame; });
  // An unknown frame id is a success with no value, unlike a failed store read.
  if (it == frames.end()) return std::optional<Loaded>();
  const std::vector<store::Parts> parts = TRY(store::ListParts(ctx, s, kSeenVersion));
  const Word w = TRY(WordOf(ctx, s));
  // Calls build directly because resolveLook takes an empty device to mean any device. A frame
  // with the look "android" and no device would otherwise be given the commonest android look
  // instead of its own.
  return std::optional<Loaded>(build(ctx, frames, parts, provider, LookOf(*it), w.Kinds, w.Intended));
}

}  // namespace tandrel::components::kept
