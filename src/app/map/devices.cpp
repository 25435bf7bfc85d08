// Map devices, labels and the device stack.
#include "app/map/devices.h"

#include <algorithm>

#include "app/map/map_ops.h"
#include "app/root/project.h"
#include "base/format.h"
#include "identity/routes.h"

namespace tandrel::app {

namespace {

// Turns a project's settings and snapshot into the words and device facts a map shows. The chosen
// device is resolved from the settings first; labelMap then writes proof badges and device names
// into an already built map, frames before journeys, because a journey's device is read from its
// frames' labels. The snapshot helpers give the same words on demand when the map holds none.
// Separately, buildDevices gathers one screen's frames by platform and reduces one platform to a
// single entry per device. Frame and run lookups return pointers into the view, so the view must
// outlive them.
const store::FrameView* viewFrame(const store::ProjectView& view, const std::string& id) {
  if (id.empty()) return nullptr;
  auto it = view.Frames.find(id);
  return it == view.Frames.end() ? nullptr : it->second.get();
}

const model::Run* runOf(const store::ProjectView& view, std::string_view id) {
  for (const model::Run& r : view.Runs) {
    if (r.ID == id) return &r;
  }
  return nullptr;
}

}  // namespace

// The settings' order decides: the first id that devices::ByID knows wins, unknown ids are passed
// over, and the result is empty when none is known.
std::string MainDevice(const Project& p) {
  for (const std::string& id : p.settings.Capture.Devices) {
    if (devices::ByID(id).second) return id;
  }
  return "";
}

// A device set for the map itself is returned without a ByID check; the main device is just the
// fallback.
std::string MapDevice(const Project& p) {
  const std::string& d = p.settings.LooksOf.Map.Device;
  return d.empty() ? MainDevice(p) : d;
}

MapChoices choices(const Project& p) {
  MapChoices c;
  c.Looks = p.settings.LooksOf;
  c.Device = MapDevice(p);
  c.WalkedByHand = p.settings.WalkedByHand;
  // Sorts the copy, so the order in the settings does not show in the choices.
  std::sort(c.WalkedByHand.begin(), c.WalkedByHand.end());
  if (p.Core && p.Core->Manifest) {
    const auto& s = p.Core->Manifest->Capabilities.Settings;
    c.TakesDevices = std::find(s.begin(), s.end(), "devices") != s.end();
  }
  return c;
}

// An id unknown to ByID is cut at its first dash and each x in what is left becomes a spaced ×:
// "412x915-tall" gives "412 × 915".
std::string DeviceName(std::string_view id) {
  if (auto [d, ok] = devices::ByID(id); ok) return d.Name;
  std::string_view head = id.substr(0, id.find('-'));
  std::string out;
  for (char c : head) {
    if (c == 'x') {
      out += " × ";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Names the journeys that have walks but none on the snapshot's device. A journey without walks is
// not listed, and with no device set the answer is empty.
std::vector<std::string> OffDevice(const Snapshot& s) {
  std::vector<std::string> out;
  if (s.Device.empty() || !s.View) return out;
  for (const store::JourneyView& j : s.View->Journeys) {
    if (j.Walks.empty()) continue;
    bool on = std::any_of(j.Walks.begin(), j.Walks.end(), [&](const store::Walk& w) { return w.onDevice(s.Device); });
    if (!on) out.push_back(j.Name);
  }
  return out;
}

// Reference frames and frames absent from the view keep the badge they had. A board map gets no
// frame badges here, and a pair map no journey words.
void labelFrames(Map& m, const store::ProjectView& view, const FrameActions& kinds) {
  static const std::string kNoKind;
  auto kind = [&](const std::string& frame) -> const std::string& {
    auto it = kinds.find(frame);
    return it == kinds.end() ? kNoKind : it->second;
  };
  if (!m.Board) {
    // Frames in a row mostly say the same words: the last ones are shared
    // by every frame of the same proof, data, renderer and action kind.
    std::string proof, data, renderer, last_kind;
    SharedText badge, help;
    bool made = false;
    for (MapFrame& f : m.Frames) {
      if (f.Reference) continue;
      const store::FrameView* sf = viewFrame(view, f.FrameID);
      if (!sf) continue;
      const std::string& k = kind(f.FrameID);
      // The made flag matters for the first frame: if its proof, data, renderer and kind are all
      // empty they equal the initial strings, and without the flag it would get a badge that was
      // never built.
      if (!made || f.Proof != proof || f.Data != data || sf->Renderer != renderer || k != last_kind) {
        badge = StepProofWords(f.Proof, f.Data, sf->Renderer, k);
        help = ProofMeaning(f.Proof, k);
        proof = f.Proof;
        data = f.Data;
        renderer = sf->Renderer;
        last_kind = k;
        made = true;
      }
      f.Badge = badge;
      f.BadgeHelp = help;
    }
  }
  if (m.Pair) return;
  for (MapJourney& j : m.Journeys) {
    const model::Run* r = runOf(view, j.RunID);
    // A journey whose run is not in the view stays without words here; JourneyWords works them out
    // when asked.
    if (!r) continue;
    j.ProofWords = StepProofWords(j.Proof, r->DataSource, r->Facets.Renderer, "");
  }
}

void labelDevices(Map& m, const store::ProjectView& view, std::string_view device) {
  if (device.empty() || m.Pair || m.Merged) return;
  for (MapFrame& f : m.Frames) {
    if (f.Reference) continue;
    const store::FrameView* sf = viewFrame(view, f.FrameID);
    if (!sf) continue;
    auto [d, ok] = devices::Of(sf->DeviceModel, sf->FoldState);
    // Just the exceptions are named: a frame on the chosen device, or on one devices::Of cannot
    // place, gets no label.
    if (ok && d.ID != device) f.Device = d.Name;
  }
  std::unordered_map<std::string, const MapFrame*> byID;
  for (const MapFrame& f : m.Frames) byID.try_emplace(f.ID, &f);
  for (MapJourney& j : m.Journeys) {
    std::string common;
    bool any = false, same = true;
    for (const std::string& id : j.Frames) {
      auto it = byID.find(id);
      if (it == byID.end() || it->second->Reference) continue;
      if (!any) {
        common = it->second->Device;
        any = true;
      } else if (it->second->Device != common) {
        same = false;
      }
    }
    // A journey takes a device name when all its counted frames agree. Frames labelled "Tablet"
    // and "Tablet" give "Tablet"; "Tablet" and an empty label give nothing.
    if (any && same && !common.empty()) j.Device = common;
  }
}

void labelMap(Map& m, const FrameActions* kinds, const MapInput& in) {
  if (!in.View) return;
  // Declared outside the branch because kinds may point at it until both labelling calls are done.
  FrameActions computed;
  if (!kinds) {
    computed = frameActions(in.View.get());
    kinds = &computed;
  }
  labelFrames(m, *in.View, *kinds);
  labelDevices(m, *in.View, in.Choices.Device);
}

namespace {

std::string kindIn(const Snapshot& s, const std::string& frame) {
  // A filled table is final: a frame missing from it has no kind. With no table or an empty one,
  // the kinds of the whole view are computed again on each call.
  if (s.kinds && !s.kinds->empty()) {
    auto it = s.kinds->find(frame);
    return it == s.kinds->end() ? "" : it->second;
  }
  FrameActions k = frameActions(s.View.get());
  auto it = k.find(frame);
  return it == k.end() ? "" : it->second;
}

}  // namespace

std::string FrameWords(const Snapshot& s, const MapFrame& f) {
  const store::FrameView* sf = s.View ? viewFrame(*s.View, f.FrameID) : nullptr;
  return StepProofWords(f.Proof, f.Data, sf ? sf->Renderer : "", kindIn(s, f.FrameID));
}

std::string FrameMeaning(const Snapshot& s, const MapFrame& f) {
  const store::FrameView* sf = s.View ? viewFrame(*s.View, f.FrameID) : nullptr;
  // A frame is found only when the view exists, so testing sf also guards the dereference of the
  // view.
  const model::Run* r = sf ? runOf(*s.View, sf->RunID) : nullptr;
  return FrameMeaning(f.Proof, sf ? sf->Renderer : "", r ? r->Facets.Input : "", kindIn(s, f.FrameID));
}

std::string JourneyWords(const Snapshot& s, const MapJourney& j) {
  if (!j.ProofWords.empty()) return j.ProofWords;
  const model::Run* r = s.View ? runOf(*s.View, j.RunID) : nullptr;
  return StepProofWords(j.Proof, r ? r->DataSource : "", r ? r->Facets.Renderer : "", "");
}

Look DeviceEntry::Look(std::string_view platform) const {
  // An unsized entry's id is made up in deviceEntries, so the look leaves the device empty.
  return app::Look{std::string(platform), Unsized ? "" : Device.ID};
}

std::string DeviceEntry::Size() const {
  if (Unsized) return "";
  return base::Sprintf("%d × %d", Device.Width, Device.Height);
}

// An entry whose run was not found has an empty commit, which counts as different from a known
// one. With no entries the loop never reaches front().
bool DeviceStack::Mixed() const {
  for (const DeviceEntry& e : Entries) {
    if (e.Commit != Entries.front().Commit) return true;
  }
  return false;
}

// Finds only the frame an entry shows; another frame of the same device gives -1.
int64_t DeviceStack::Index(std::string_view frame_id) const {
  for (size_t i = 0; i < Entries.size(); ++i) {
    if (Entries[i].Frame == frame_id) return static_cast<int64_t>(i);
  }
  return -1;
}

std::vector<std::string> platformsInOrder(const std::map<std::string, std::vector<const store::FrameView*>>& by) {
  std::vector<std::string> out;
  for (std::string_view p : {"android", "ios-presentation", "ios"}) {
    if (by.contains(std::string(p))) out.emplace_back(p);
  }
  for (const auto& [p, frames] : by) {  // byte order
    if (p != "android" && p != "ios-presentation" && p != "ios") out.push_back(p);
  }
  return out;
}

// Sized devices come before unsized ones, which are ordered by name.
int compareEntries(const DeviceEntry& a, const DeviceEntry& b) {
  if (a.Unsized != b.Unsized) return a.Unsized ? 1 : -1;
  if (a.Unsized) return a.Device.Name < b.Device.Name ? -1 : (b.Device.Name < a.Device.Name ? 1 : 0);
  return devices::Compare(a.Device, b.Device);
}

std::vector<DeviceEntry> deviceEntries(const std::vector<const store::FrameView*>& frames,
                                       const store::FrameView* chosen, const MapInput& in) {
  std::unordered_map<std::string, std::pair<std::string, std::string>> runs;  // commit, seed
  if (in.View) {
    for (const model::Run& r : in.View->Runs) runs.try_emplace(r.ID, r.Commit, r.Facets.Seed);
  }
  auto seed = [&](const std::string& run) {
    auto it = runs.find(run);
    return it == runs.end() ? std::string() : it->second.second;
  };
  auto tail = [](std::string_view id) {
    size_t at = id.rfind('/');
    return at == std::string_view::npos ? id : id.substr(at + 1);
  };
  struct group {
    devices::Device device;
    bool unsized = false;
    std::vector<const store::FrameView*> frames;
  };
  std::vector<group> groups;
  std::unordered_map<std::string, size_t> at;
  for (const store::FrameView* f : frames) {
    auto [d, ok] = devices::Of(f->DeviceModel, f->FoldState);
    bool unsized = !ok;
    if (unsized) {
      std::string name = !f->DeviceModel.empty() ? f->DeviceModel
                         : !f->WidthClass.empty() ? f->WidthClass
                                                   : std::string("Unknown device");
      d = devices::Device{};
      // Without a known device, the model, else the width class, names the group: no model and
      // class "compact" gives the id "run:compact".
      d.ID = "run:" + name;
      d.Name = name;
    }
    auto [it, fresh] = at.try_emplace(d.ID, groups.size());
    if (fresh) groups.push_back(group{d, unsized, {}});
    groups[it->second].frames.push_back(f);
  }
  std::vector<DeviceEntry> out;
  for (const group& g : groups) {
    // Never empty: a group is created just before its first frame is added. This frame is the
    // fallback, and each choice below overrides the one before.
    const store::FrameView* show = g.frames.front();
    for (const store::FrameView* f : g.frames) {
      if (f->Phase == "after" || f->Phase == "settled") {
        show = f;
        break;
      }
    }
    if (chosen) {
      std::string want_seed = seed(chosen->RunID);
      for (const store::FrameView* f : g.frames) {
        // Prefers the same step under the same seed, comparing step ids after the last slash, so
        // "cart/3" matches "checkout/3".
        if (seed(f->RunID) == want_seed && tail(f->StepID) == tail(chosen->StepID)) {
          show = f;
          break;
        }
      }
      for (const store::FrameView* f : g.frames) {
        // Comes last because an earlier frame may match on seed and step too; the chosen frame
        // must win in its own group.
        if (f == chosen) show = f;
      }
    }
    DeviceEntry e;
    e.Device = g.device;
    e.Frame = show->ID;
    e.StepID = show->StepID;
    if (show->Image) {
      e.Image = show->Image->Blob;
      e.W = show->Image->W;
      e.H = show->Image->H;
    }
    e.Path = in.path(e.Image);
    e.Frames = static_cast<int64_t>(g.frames.size());
    if (auto it = runs.find(show->RunID); it != runs.end()) e.Commit = it->second.first;
    e.Unsized = g.unsized;
    out.push_back(std::move(e));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const DeviceEntry& a, const DeviceEntry& b) { return compareEntries(a, b) < 0; });
  return out;
}

std::optional<DeviceStack> buildDevices(std::string_view screen, std::string_view frame_id, const MapInput& in) {
  if (!in.View) return std::nullopt;
  const store::ProjectView& view = *in.View;
  const store::ScreenView* found = nullptr;
  for (const store::ScreenView& s : view.Screens) {
    if (s.Identity.Key == screen || s.ID == screen) {
      found = &s;
      break;
    }
  }
  if (!found) return std::nullopt;
  std::map<std::string, std::vector<const store::FrameView*>> by;
  const store::FrameView* chosen = nullptr;
  for (const std::string& id : found->FrameIDs) {
    const store::FrameView* f = viewFrame(view, id);
    // Frames without an image or from hidden runs are dropped before the choice, so asking for one
    // of them leaves chosen null and the first platform in order is shown.
    if (!f || !f->Image || in.hidden(f->RunID)) continue;
    by[f->Platform].push_back(f);
    if (f->ID == frame_id) chosen = f;
  }
  DeviceStack st;
  st.ID = found->ID;
  st.Key = found->Identity.Key;
  st.Name = found->Name;
  st.Route = identity::RouteOf(st.Key);
  st.Platforms = static_cast<int64_t>(by.size());
  // A screen with no usable frames still gives a stack, with zero platforms and no entries;
  // nullopt means no view or no such screen.
  if (!by.empty()) {
    st.Platform = chosen ? chosen->Platform : platformsInOrder(by).front();
    st.Entries = deviceEntries(by[st.Platform], chosen, in);
  }
  return st;
}

// The parameter hides the function of the same name, hence the app:: qualifier.
void MapOps::reloading(MapChoices& choices) { choices = app::choices(p_); }

}  // namespace tandrel::app
