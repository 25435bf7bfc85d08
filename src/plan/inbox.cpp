// The Inbox of signals and an epic's evidence. Which epic works near a screen
// is found for all screens in one pass over the epics, not one per signal.
#include "plan/inbox.h"

#include "plan/reading.h"

namespace tandrel::plan {
namespace {

// The signal with the captured screen it names, or none.
Signal withScreen(const store::Signal& s, const MapScreen* on) {
  Signal out;
  static_cast<store::Signal&>(out) = s;
  if (on) out.On = *on;
  return out;
}

const MapScreen* screenOf(const store::Signal& s, const Reader& reader) {
  return s.Screen.empty() ? nullptr : reader.captured(s.Screen);
}

// For each key asked about, the first epic not yet captured that plans it,
// else the first such epic with a task comment on it. An epic is read in
// full, to learn whether it is captured, only when it would settle a key
// still open; most epics are passed by after a look at their screens' keys
// and their comments' screens.
class Nearby {
 public:
  // The keys point into the input, which outlives the lookups.
  Nearby(const Reader& reader, const std::vector<std::string_view>& keys) : keys_(keys.size()) {
    for (std::string_view key : keys) {
      if (keys_.add(key, static_cast<std::uint32_t>(found_.size())) == found_.size()) {
        found_.emplace_back();
      }
    }
    const Input& in = reader.input();
    std::size_t open = found_.size();  // keys no epic plans yet
    std::vector<Settles> settles;
    for (std::size_t e = 0; e < in.Epics.size(); ++e) {
      // Once an epic plans every key, no later epic changes an answer.
      if (open == 0) break;
      const store::Epic& epic = in.Epics[e];
      // Most epics are passed by without a look at their statuses.
      if (e + 1 < in.Epics.size()) reader.ahead(in.Epics[e + 1], /*statuses=*/false);
      settles.clear();
      fetchStart(epic);  // while the comments are looked up
      for (const std::string& id : epic.CommentIDs) {
        auto on = in.On.find(id);
        if (on == in.On.end() || on->second.empty()) continue;
        const std::uint32_t k = keys_.find(on->second);
        if (k == TextIndex::kNone) continue;
        const Found& f = found_[k];
        // Only a comment with a status is a task.
        if (!f.planned && !f.commented && in.Statuses.contains(id)) {
          settles.push_back({k, false});
        }
      }
      for (std::size_t i = 0; i < epic.Screens.size(); ++i) {
        fetchAhead(epic.Screens, i);
        const store::EpicScreen& planned = epic.Screens[i];
        const std::string_view on = reader.shown(planned, is(planned.Kind, store::kScreenNew));
        if (on.empty()) continue;
        const std::uint32_t k = keys_.find(on);
        if (k != TextIndex::kNone && !found_[k].planned) settles.push_back({k, true});
      }
      if (settles.empty() || reader.launched(epic)) continue;
      for (const Settles& s : settles) {
        Found& f = found_[s.key];
        if (s.planned) {
          if (!f.planned) {
            f.planned = &epic.ID;
            --open;
          }
        } else if (!f.commented) {
          f.commented = &epic.ID;
        }
      }
    }
  }

  std::string near(std::string_view key) const {
    if (key.empty()) return "";
    const std::uint32_t k = keys_.find(key);
    if (k == TextIndex::kNone) return "";
    const Found& f = found_[k];
    if (f.planned) return *f.planned;
    return f.commented ? *f.commented : "";
  }

 private:
  struct Found {
    const std::string* planned = nullptr;    // the id of the first epic that plans the key
    const std::string* commented = nullptr;  // of the first with a task on it
  };
  // A key the epic would settle, by a planned screen or by a task.
  struct Settles {
    std::uint32_t key;
    bool planned;
  };
  TextIndex keys_;  // to the place in found_
  std::vector<Found> found_;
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
  std::vector<std::string_view> keys;
  for (auto s = in.Signals.rbegin(); s != in.Signals.rend(); ++s) {
    if (!s->EpicID.empty()) continue;
    const MapScreen* on = screenOf(*s, reader);
    out.push_back(withScreen(*s, on));
    if (on) keys.push_back(on->Key);
  }
  if (keys.empty()) return out;
  // The epics near those screens, in one pass over the epics.
  const Nearby nearby(reader, keys);
  for (Signal& s : out) s.Near = nearby.near(s.On.Key);
  return out;
}

std::vector<Signal> evidence(std::string_view epic_id, const Reader& reader) {
  std::vector<Signal> out;
  for (const store::Signal& s : reader.input().Signals) {
    if (s.EpicID == epic_id) out.push_back(withScreen(s, screenOf(s, reader)));
  }
  return out;
}

}  // namespace tandrel::plan
