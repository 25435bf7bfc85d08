// The Inbox of signals and an epic's evidence. Which epic works near a screen
// is found for all screens in one pass over the epics, not one per signal.
#include "plan/inbox.h"

#include <unordered_map>
#include <unordered_set>

#include "plan/reading.h"

namespace tandrel::plan {
namespace {

Signal shown(const store::Signal& s, const Reader& reader) {
  Signal out;
  static_cast<store::Signal&>(out) = s;
  if (const MapScreen* on = s.Screen.empty() ? nullptr : reader.captured(s.Screen)) out.On = *on;
  return out;
}

// For each of the keys asked about, the first epic not yet captured that
// plans it, else the first such epic with a task comment on it.
class Nearby {
 public:
  Nearby(const Reader& reader, std::unordered_set<std::string_view> keys) {
    for (const store::Epic& epic : reader.input().Epics) {
      // Once an epic plans every key, no later epic changes an answer.
      if (planned_.size() == keys.size()) break;
      Reading r = reader.read(epic, Detail::Near);
      if (r.Epic.Stage == Stage::Captured) continue;
      for (std::string_view shown : r.Shown) {
        if (keys.contains(shown)) planned_.emplace(shown, epic.ID);
      }
      for (std::string_view on : r.TaskOn) {
        if (keys.contains(on)) commented_.emplace(on, epic.ID);
      }
    }
  }

  std::string near(std::string_view key) const {
    if (key.empty()) return "";
    if (auto it = planned_.find(key); it != planned_.end()) return std::string(it->second);
    if (auto it = commented_.find(key); it != commented_.end()) return std::string(it->second);
    return "";
  }

 private:
  std::unordered_map<std::string_view, std::string_view> planned_;
  std::unordered_map<std::string_view, std::string_view> commented_;
};

}  // namespace

std::string Signal::From() const {
  const bool source = !Source.empty(), name = !Author.Name.empty();
  if (Author.Kind == store::kActorAgent) {
    if (source) return (name ? Author.Name : std::string("An agent")) + ", " + Source;
    return name ? "Found by " + Author.Name : "Found by an agent";
  }
  if (source) return name ? Source + ", added by " + Author.Name : Source;
  return name ? "Note by " + Author.Name : "Note";
}

std::vector<Signal> Inbox(const Input& in) {
  // 1-2. The waiting signals, newest first, with the screens they name.
  const Reader reader(in);
  std::vector<Signal> out;
  std::unordered_set<std::string_view> keys;
  for (auto s = in.Signals.rbegin(); s != in.Signals.rend(); ++s) {
    if (!s->EpicID.empty()) continue;
    out.push_back(shown(*s, reader));
    // The keys point into the input, which outlives the lookups.
    if (const MapScreen* on = s->Screen.empty() ? nullptr : reader.captured(s->Screen)) {
      keys.insert(on->Key);
    }
  }
  if (keys.empty()) return out;
  // The epics near those screens, in one pass over the epics.
  const Nearby nearby(reader, std::move(keys));
  for (Signal& s : out) s.Near = nearby.near(s.On.Key);
  return out;
}

std::vector<Signal> evidence(std::string_view epic_id, const Reader& reader) {
  std::vector<Signal> out;
  for (const store::Signal& s : reader.input().Signals) {
    if (s.EpicID == epic_id) out.push_back(shown(s, reader));
  }
  return out;
}

}  // namespace tandrel::plan
