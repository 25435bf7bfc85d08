#include "ui/shell/map/merged.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "app/capture/capture_state.h"
#include "app/code/call_words.h"
#include "app/code/core_project.h"
#include "app/code/server_calls.h"
#include "app/code/step_code.h"
#include "app/map/map.h"
#include "app/map/map_ops.h"
#include "app/map/merged_map.h"
#include "app/root/actions.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "app/root/repos.h"
#include "app/root/words.h"
#include "base/format.h"
#include "base/join.h"
#include "base/same_text.h"
#include "model/capture.h"
#include "ui/canvas/canvas.h"
#include "ui/fw/text.h"
#include "ui/fw/ui.h"
#include "ui/shell/map/editor_links.h"
#include "ui/shell/map/inspector.h"
#include "ui/shell/map/map_header.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/options.h"
#include "ui/shell/window/pane_state.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/kit.h"
#include "ui/theme/tokens.h"
#include "wording/wording.h"

namespace tandrel::ui::shell {

int cardTone(std::string_view tone) {
  if (tone == "draft" || tone == "query") return 1;
  if (tone == "action") return 3;
  if (tone == "sticky" || tone == "mutation") return 4;
  return 0;
}

canvas::Card cardOf(const app::MapCard& c, const theme::Tokens& tk) {
  canvas::Card out;
  out.Title = c.Title;
  out.Tip = c.Help;
  out.Tone = tk.Tone(cardTone(c.Tone)).Mark;
  out.Quiet = c.Kind != "calls" && c.Kind != "note";
  out.Lines.reserve(c.Lines.size());
  for (const auto& l : c.Lines) out.Lines.push_back({l.Text, l.Detail, l.Mono, l.Muted, l.Warn, l.Title});
  return out;
}

namespace {

// The path's last element, a view into it.
std::string_view lastElement(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  auto slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

constexpr uint64_t kSpread = 0x9e3779b97f4a7c15ull, kMix = 0xe7037ed1a0b428dbull;

// The hash of a text of n bytes from x, the word its first and last bytes
// make (shortWords, longWords).
[[gnu::always_inline]] inline uint64_t wordsHash(uint64_t x, size_t n) { return (x ^ uint64_t(n) << 58) * kSpread; }
// The word of a text of 4 to 7 bytes, from its first and last four.
[[gnu::always_inline]] inline uint64_t shortWords(uint32_t first, uint32_t last) {
  return uint64_t(last) | uint64_t(first) << 32;
}
// The word of a text of 8 bytes or more, from its first eight (with the
// middle folded in) and last eight: the last bytes, where ids mostly differ,
// low in the word, so the high bits of the product depend on them.
[[gnu::always_inline]] inline uint64_t longWords(uint64_t first, uint64_t last) { return last ^ (first * kMix); }

// A quick hash of a short text (request ids, table names): the first and
// last four or eight bytes (with the middle folded in for longer texts) and
// the length in one word, times an odd constant. A bit of the product
// depends on the word's bits at and below it, so the table places a text
// by the product's high bits, which depend on nearly all of them, and tags
// it with the bits just below; one multiply is then enough for the table's
// spread.
// The table compares texts, so a poor spread only costs probes.
inline uint64_t quickHash(std::string_view s) {
  const char* p = s.data();
  const size_t n = s.size();
  uint64_t x;
  if (n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
    for (size_t i = 8; i + 8 < n; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      a = (a ^ w) * kSpread;
      a ^= a >> 29;
    }
    x = longWords(a, b);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    x = shortWords(a, b);
  } else {
    x = 0;
    if (n > 0) x = uint64_t(uint8_t(p[0])) << 16 | uint64_t(uint8_t(p[n / 2])) << 8 | uint64_t(uint8_t(p[n - 1]));
  }
  return wordsHash(x, n);
}

// Texts kept once each in first-seen order, through an open-addressed table
// of indices placed by the hash's high bits and tagged with the bits below
// them: no allocation per text,
// and texts compared only when their tags agree. A slot holds the tag in its
// upper half and the list index + 1 in its lower half (0 is free): 64-bit
// slots for any number of texts, 32-bit ones (16-bit tags) for fewer than
// 32,768. The table and list are the caller's, kept between builds; the
// texts must outlive the list. The table is cleared at the start of each
// build, which also brings it into the cache ahead of the adds' scattered
// loads. The table and list are reached through plain pointers, so that the
// adds of one call's texts keep them in registers.
template <class Slot>
class firstSeen {
  static constexpr int kHalf = 4 * sizeof(Slot);
  static constexpr Slot kIndex = (Slot(1) << kHalf) - 1;
  // A text's place and tag come from fixed bits of its hash: the place from
  // the bits at kPlace up (at most the top sixteen for the narrow slots,
  // whose table has at most 65,536; the top half for the wide ones), the tag
  // from the bits below them. Shifts by constants: a shift by the table's
  // own amount needs the one register x86-64 shifts by, which the hash also
  // wants, so the amount was loaded from the stack at every id.
  static constexpr int kPlace = sizeof(Slot) == 8 ? 32 : 48;

 public:
  static constexpr size_t kMost = sizeof(Slot) == 8 ? SIZE_MAX : 32767;

  firstSeen(seenTexts& keep, size_t most) {
    // At most a quarter full while the table is small (fewer probes past a
    // taken slot, each a branch the processor cannot foresee), else half.
    size_t n = 16;
    while (n < 2 * most || (n < 4 * most && n < 16384)) n <<= 1;
    std::vector<Slot>* table;
    if constexpr (sizeof(Slot) == 8)
      table = &keep.slots;
    else
      table = &keep.narrow;
    table->assign(n, 0);
    if (keep.list.size() < most) keep.list.resize(most);
    slots_ = table->data();
    mask_ = n - 1;
    list_ = keep.list.data();
  }
  // Inlined, so the adds of one call's ids overlap in the processor. True
  // when s was not seen before.
  [[gnu::always_inline]] bool add(std::string_view s) { return addTo(slots_, mask_, list_, count_, s, quickHash(s)); }

  // Adds the texts from `it` to `end` and writes each new one with ", "
  // after it at `at`, while `stop` leaves room for it; the first text
  // neither added nor written, else end. A text of 4 to 16 bytes, as most
  // ids are, is read once: the two words quickHash makes its hash of are
  // the two it is copied by. The table is held in locals meanwhile: the bytes
  // written may alias anything, so members would be stored and loaded again
  // around every write.
  [[gnu::always_inline]] const std::string* putNew(const std::string* it, const std::string* const end, char*& at,
                                                   const char* const stop) {
    Slot* const slots = slots_;
    const size_t mask = mask_;
    std::string_view* const list = list_;
    size_t count = count_;
    char* w = at;
    for (; it != end; ++it) {
      const char* const d = it->data();
      const size_t n = it->size();
      // Its first and last word, read once: they make its hash and its copy.
      const auto putWords = [&](auto word) {
        decltype(word) a, b;
        std::memcpy(&a, d, sizeof a);
        std::memcpy(&b, d + n - sizeof b, sizeof b);
        uint64_t x;
        if constexpr (sizeof a == 8) x = longWords(a, b);
        else x = shortWords(a, b);
        if (addTo(slots, mask, list, count, {d, n}, wordsHash(x, n))) {
          std::memcpy(w, &a, sizeof a);
          std::memcpy(w + n - sizeof b, &b, sizeof b);
          w[n] = ',';
          w[n + 1] = ' ';
          w += n + 2;
        }
      };
      if (n - 4 <= 12 && stop - w >= 18) {
        if (n >= 8) putWords(uint64_t{});
        else putWords(uint32_t{});
        continue;
      }
      if (size_t(stop - w) < n + 2) break;
      if (addTo(slots, mask, list, count, {d, n}, quickHash({d, n}))) {
        w = base::PutText(w, {d, n});
        w[0] = ',';
        w[1] = ' ';
        w += 2;
      }
    }
    count_ = count;
    at = w;
    return it;
  }
  size_t size() const { return count_; }
  const std::string_view* begin() const { return list_; }
  const std::string_view* end() const { return list_ + count_; }

 private:
  [[gnu::always_inline]] static bool addTo(Slot* slots, size_t mask, std::string_view* list, size_t& count,
                                           std::string_view s, uint64_t h) {
    const Slot tag = (sizeof(Slot) == 8 ? Slot(h << 32) : Slot(h >> 16)) & ~kIndex;
    for (size_t i = (h >> kPlace) & mask;; i = (i + 1) & mask) {
      const Slot at = slots[i];
      if (at == 0) {
        list[count++] = s;
        slots[i] = tag | Slot(count);
        return true;
      }
      if ((at & ~kIndex) == tag && base::SameText(list[(at & kIndex) - 1], s)) return false;
    }
  }

  Slot* slots_;
  size_t mask_;
  std::string_view* list_;
  size_t count_ = 0;
};

constexpr std::string_view kIDsHead = "X-Request-Id ";

// The "Matched" row's label and words; with ids, matched by id reads as
// matched by X-Request-Id.
inspector::CallRow matchedRow(const app::StepCalls& s, bool ids) {
  inspector::CallRow r;
  r.Label = "Matched";
  r.Value = app::JoinWords(s);
  constexpr std::string_view kJoined = "Joined: ";
  if (r.Value.starts_with(kJoined)) r.Value.erase(0, kJoined.size());
  if (ids)
    if (auto at = r.Value.find(" by id"); at != std::string::npos) r.Value.replace(at, 6, " by X-Request-Id");
  return r;
}

}  // namespace

std::string repoFolders::of(const app::Project& p, std::string_view repo) {
  if (project != &p || key != p.RootCommit || version != p.Version) {
    folders.clear();
    if (auto read = app::loadRepoFolders(p.RootCommit))
      for (auto& [name, folder] : *read) folders.emplace(name, std::move(folder));
    project = &p;
    key = p.RootCommit;
    version = p.Version;
  }
  if (auto it = folders.find(repo); it != folders.end()) return it->second;
  return std::string(repo);
}

inspector::CallRow serverRowAt(std::string folder, const std::string& server, const std::string& repo,
                               const std::string& commit) {
  inspector::CallRow r;
  r.Label = "Server";
  if (folder.empty()) folder = repo;
  // Each text asked for once, at its whole size.
  const std::string commit_words = app::shortCommit(commit);
  constexpr std::string_view kReadFrom = ", read from ", kHelp = "Read from ";
  const std::string_view last = folder.empty() ? std::string_view() : lastElement(folder);
  r.Value.reserve(server.size() + 1 + commit_words.size() + (folder.empty() ? 0 : kReadFrom.size() + last.size()));
  r.Value.append(server).append(" ").append(commit_words);
  if (!folder.empty()) {
    r.Value.append(kReadFrom).append(last);
    r.Help.reserve(kHelp.size() + folder.size());
    r.Help.append(kHelp).append(folder);
  }
  return r;
}

std::string alsoCalled(const app::MapCard& card, const std::vector<app::CoreReach>& reaches) {
  if (!card.Core || !card.Core->Found || card.Core->Runs <= 0) return "";
  int64_t n = 0;
  for (const auto& r : reaches)
    if (!r.SameRequests && !r.Driven) ++n;
  if (n == 0) return "";
  return base::Sprintf("Also called by %d of %s's steps, on its own map: %s in the sidebar", n, card.Server,
                       "Open " + app::Capitalized(card.Server) + " as a Project");
}

std::string barNumbers(const app::MergedMap& m, bool short_form) {
  if (m.Journeys.empty()) return app::Words(&m);
  std::string requests = wording::Count(m.Requests, "request");
  if (short_form) return requests;
  std::vector<std::string> parts;
  if (!m.Query.empty()) parts.push_back("“" + m.Query + "”");
  if (m.Journeys.size() >= 2) parts.push_back(wording::Number(int64_t(m.Journeys.size())) + " journeys");
  parts.push_back(requests);
  parts.push_back(wording::Count(m.Calls, "endpoint"));
  parts.push_back(wording::Number(m.Calling) + " of " + wording::Count(m.Steps, "step"));
  return base::Join(parts, " · ");
}

std::optional<sidebar::Core> coreSide(const app::Project& p) {
  auto snap = p.Snapshot();
  if (!snap.Calls || !snap.CallsServer()) return std::nullopt;
  sidebar::Core c;
  c.Server = snap.Server().empty() ? "the server" : snap.Server();
  c.On = p.map().MapView().Core;
  if (c.On && snap.Map && snap.Map->Merged) {
    const app::MergedMap& m = *snap.Map->Merged;
    c.Status = app::CoreWords(&m);
    c.StatusHelp = app::CoreHelp(&m);
    for (const auto& j : m.Journeys)
      c.Journeys.push_back({j.ID, j.Title,
                            base::Sprintf("%s of %s · %s", wording::Number(j.Calling), wording::Count(j.Steps, "step"),
                                          wording::Count(j.Calls, "endpoint"))});
    c.Captured = m.Core && m.Core->Captured() && !m.Core->Path.empty();
  }
  return c;
}

const sidebar::Core* ServerCalls::coreList(app::Project& p) {
  coreCard = coreSide(p);
  return coreCard ? &*coreCard : nullptr;
}

// The facts of a card.

const inspector::CallFacts& ServerCalls::cardFactsOf(app::Project& p, const app::MapFrame& f) {
  const void* step = ws.mapPanes().inspect.step.get();
  if (!card.made || card.frame != f.ID || card.version != p.Version || card.step != step) {
    card.facts = callFacts(p, f);
    card.made = true;
    card.frame = f.ID;
    card.version = p.Version;
    card.step = step;
    ++cardBuilds;
  }
  return card.facts;
}

inspector::CallFacts ServerCalls::callFacts(app::Project& p, const app::MapFrame& f) {
  inspector::CallFacts out;
  if (!f.Card) return out;
  const app::MapCard& c = *f.Card;
  out.Title = c.Title;
  out.Step = "Loading…";
  const auto& code = ws.mapPanes().inspect.step;
  if (code && !f.StepID.empty() && code->Step.ID == f.StepID) out.Step = app::ActionSentence(code->Action);
  if (!c.Under.empty())
    if (auto snap = p.Snapshot(); snap.Map)
      if (auto [under, found] = snap.Map->Frame(c.Under); found) {
        out.Screen = under.Title;
        out.OnStep = [this, id = under.ID] { goToMapFrame(id); };
      }
  auto late = [&] {
    if (c.Step && c.Step->LateRequests() > 0) out.Rows.push_back({"Late", app::LateWords(*c.Step), "", false});
  };
  if (c.Kind == "calls") {
    stepCallRows(p, out, f);
  } else if (c.Kind == "nothing") {
    out.Note = c.Help;
    late();
  } else if (c.Kind == "unwatched") {
    out.Note = c.Help;
  } else if (c.Kind == "unanswered") {
    out.Note = base::Sprintf("Sent %s; none completed during this step.", wording::Count(c.Step ? c.Step->Sent : 0, "request"));
    late();
  }
  return out;
}

void ServerCalls::stepCallRows(app::Project& p, inspector::CallFacts& out, const app::MapFrame& f) {
  const app::MapCard& c = *f.Card;
  // Views into the card's calls, which outlive this build. Only the counts
  // are needed up front: the ids line grows as it is written.
  size_t all = 0, tables = 0, rows = 0;
  if (c.Calls)
    for (const auto& mc : *c.Calls)
      if (mc.Call) {
        all += mc.Call->RequestIDs.size();
        tables += mc.Call->Written.size();
        ++rows;
      }
  firstSeen<uint64_t> wrote(seenTables, tables);
  // The rows and the ids line are made in room kept between builds, which
  // the facts take whole; the room for the next build is asked for at the
  // end of this one. So the rows' texts take the small blocks the last build
  // freed before any large block is asked for, which makes the allocator
  // sweep what is still free.
  // One room per thread: each window's facts are made on its UI thread.
  thread_local std::vector<inspector::CallCode> codeRoom;
  thread_local std::string lineRoom;
  // The rows are made empty all at once (one fill of the room rather than
  // one a row) and their texts made in them, so none is moved there.
  codeRoom.clear();
  codeRoom.resize(rows);
  if (c.Calls) {
    // Only a card of a server whose own steps were read can say who else called.
    const bool others = c.Core && c.Core->Found && c.Core->Runs > 0;
    inspector::CallCode* next = codeRoom.data();
    for (const auto& mc : *c.Calls) {
      if (!mc.Call) continue;
      const app::ServerCall& call = *mc.Call;
      inspector::CallCode& row = *next++;
      app::PutEndpointName(row.Where, call);
      if (!call.Code.empty()) {
        call.Code.front().PutWhere(row.Symbol);
        row.By = call.Code.front().By;
      }
      // The words, then the tables, in one allocation; written in place
      // when the words can be.
      constexpr std::string_view kWrote = " · wrote ";
      const size_t words = app::RequestsWordsRoom(call);
      size_t room = (words > 0 ? words : 48 + 6 * call.Statuses.size()) + kWrote.size();
      for (const auto& t : call.Written) room += t.size() + 2;
      std::string& why = row.Why;
      if (words > 0) {
        why.resize_and_overwrite(room, [&](char* start, size_t) {
          char* at = app::PutRequestsWords(start, call);
          for (size_t i = 0; i < call.Written.size(); ++i) {
            at = base::PutText(at, i ? std::string_view(", ") : kWrote);
            at = base::PutText(at, call.Written[i]);
          }
          return size_t(at - start);
        });
      } else {
        why.reserve(room);
        app::AppendRequestsWords(why, call);
        for (size_t i = 0; i < call.Written.size(); ++i) {
          why += i ? std::string_view(", ") : kWrote;
          why += call.Written[i];
        }
      }
      if (others)
        if (std::string also = alsoCalled(c, mc.Reaches); !also.empty()) {
          why += " · ";
          why += also;
        }
      for (const auto& t : call.Written) wrote.add(t);
    }
  }
  out.Code = std::move(codeRoom);
  codeRoom.clear();
  // The ids line is written as each id is first seen, into the room kept
  // from the last build (which holds that build's whole line), else room
  // for ids of a dozen bytes. When the room is short of an id, the room is
  // doubled and the writing goes on from that id, not yet added.
  std::string line = std::move(lineRoom);
  lineRoom.clear();
  size_t used = 0;
  // Written through either table, as the card's number of ids allows.
  auto writeIDs = [&](auto& ids) {
    const auto& calls = *c.Calls;
    size_t ci = 0;
    const std::string* from = nullptr;  // where calls[ci]'s ids go on, when not at their start
    bool done = false;
    // The kept room as it is, since asking for more would let it go.
    size_t want = line.capacity() > 15 ? line.capacity() : kIDsHead.size() + 14 * all;
    while (!done) {
      line.resize_and_overwrite(want, [&](char* start, size_t room) {
        // Where the writing stands, in locals: the line's bytes may alias
        // anything, so state reached by reference would be stored and
        // loaded again around every byte written.
        char* at = start + used;
        if (used == 0) at = base::PutText(at, kIDsHead);
        const char* const stop = start + room;
        for (size_t call = ci; call < calls.size(); ++call) {
          if (!calls[call].Call) continue;
          const std::vector<std::string>& list = calls[call].Call->RequestIDs;
          const std::string* const end = list.data() + list.size();
          const std::string* first = from;
          from = nullptr;
          if (!first) {
            if (list.empty()) continue;
            // A recorded step sends its one id with every request, so a call
            // mostly begins with the last one's first id, which was added
            // with it: one comparison then takes the place of a hash and probe.
            first = list.data();
            if (call > 0)
              if (const app::ServerCall* last = calls[call - 1].Call.get();
                  last && !last->RequestIDs.empty() && base::SameText(list.front(), last->RequestIDs.front()))
                ++first;
          }
          const std::string* next = ids.putNew(first, end, at, stop);
          if (next != end) [[unlikely]] {
            ci = call;
            from = next;
            used = size_t(at - start);
            want = std::max(2 * room, used + next->size() + 2);
            return used;
          }
        }
        done = true;
        used = size_t(at - start);
        return used - 2;
      });
    }
  };
  if (all > 0) {
    if (all <= firstSeen<uint32_t>::kMost) {
      firstSeen<uint32_t> ids(seenIDs, all);
      writeIDs(ids);
    } else {
      firstSeen<uint64_t> ids(seenIDs, all);
      writeIDs(ids);
    }
  } else {
    line.clear();
  }
  std::string frame = f.ID;
  out.OnCode = [this, frame](int i) {
    auto pp = ws.project();
    if (!pp) return;
    auto snap = pp->Snapshot();
    if (!snap.Map) return;
    if (auto [mf, found] = snap.Map->Frame(frame); found) openCardCode(i, mf);
  };
  static const app::StepCalls kNone;
  const app::StepCalls& s = c.Step ? *c.Step : kNone;
  out.Wrote.assign(wrote.begin(), wrote.end());
  out.Rows.reserve(out.Rows.size() + 4);
  out.Rows.push_back(matchedRow(s, all > 0));
  out.Rows.back().Help = std::move(line);
  if (s.LateRequests() > 0) out.Rows.push_back({"Late", app::LateWords(s), "", false});
  if (s.Files > 0) out.Rows.push_back({"Ran", app::RanWords(s), "", false});
  if (!s.Commit.empty()) out.Rows.push_back(serverRowAt(folders.of(p, s.Repo), c.Server, s.Repo, s.Commit));
  codeRoom.reserve(out.Code.size());
  // Asked for whole, with the separator after the last id: room kept for
  // less would be let go and asked for again in the middle of the build.
  lineRoom.reserve(used);
}

void ServerCalls::openCardCode(int i, const app::MapFrame& f) {
  if (!f.Card || !f.Card->Calls || i < 0 || size_t(i) >= f.Card->Calls->size()) return;
  const app::MapCall& mc = (*f.Card->Calls)[size_t(i)];
  if (!mc.Call) return;
  if (mc.Call->Code.empty()) {
    ws.say("No matching code found in %s for %s", f.Card->Server, app::EndpointName(*mc.Call));
    return;
  }
  const app::CodeSpot& spot = mc.Call->Code.front();
  if (openCodeAt) openCodeAt(mc.Call->Repo, spot.File, spot.Line);
  else ws.mapPanes().inspector.openCode({{mc.Call->Repo, spot.File, spot.Line}});
}

void ServerCalls::goToMapFrame(const std::string& id) {
  ws.selected = id;
  if (ws.mapCanvas && ws.mapCanvas->cv) {
    ws.mapCanvas->cv->Select({id});
    ws.mapCanvas->cv->FlyToFrame(id);
  }
}

// The server-calls map's title bar and switch.

void ServerCalls::showCore(app::Project& p, bool on) {
  if (on && !p.map().MapView().Core && ws.canvas && ws.canvas->cv) {
    auto cam = ws.canvas->cv->Camera();
    mapCam = {cam.X, cam.Y, cam.Zoom};
  }
  p.map().ShowCore(on);
}

void ServerCalls::coreTitle(fw::Ui& ui, app::Project& p, const std::string& id) {
  auto snap = p.Snapshot();
  if (!snap.Map || !snap.Map->Merged || !p.map().MapView().Core) return;
  const app::MergedMap& m = *snap.Map->Merged;
  const theme::Tokens& tk = theme::For(ui);
  auto weak = p.weak_from_this();
  fw::Style keep;
  keep.shrink = 0;
  ui.Box("core-to-map", keep, [&] {
    theme::BackButton(ui, "Map", false).OnClick([this, weak] {
      if (auto pp = weak.lock()) showCore(*pp, false);
    });
  });
  std::string server = app::Capitalized(m.Server.empty() ? snap.Server() : m.Server);
  fw::TextStyle strong;
  strong.wrap = false;
  strong.weight = 600;
  strong.color = tk.Text;
  fw::Style ts;
  ts.shrink = 1;
  ts.min_width = 0;
  fw::Node& title = ui.Text("core-title", "Server Calls · " + server, strong, ts);
  title.Tooltip(barNumbers(m, false));
  ws.grip(ui, title, id);
  for (const auto& f : snap.Map->Frames) {
    if (!f.Card || !f.Card->Step || f.Card->Step->Commit.empty()) continue;
    const std::string& commit = f.Card->Step->Commit;
    theme::Tag(ui, app::shortCommit(commit), m.Server + " at " + commit);
    break;
  }
  fw::Style slot;
  slot.grow = 1;
  slot.shrink = 1000000;
  slot.min_width = 0;
  std::string numbers = barNumbers(m, ws.mapPanes().headers.journeysLineShows());
  fw::Node& box = ui.Box("core-numbers-slot", slot, [&] {
    float w = coreSlotW;
    fw::TextStyle small;
    small.size = 12;
    small.wrap = false;
    small.color = tk.Text;
    float own = float(numbers.size()) * 6.5f;
    if (!(w > 0 && w < std::min(72.0f, own))) {
      fw::Style ns;
      ns.shrink = 1;
      ns.min_width = 0;
      ui.Text("core-numbers", numbers, small, ns).Tooltip(app::Help(&m));
    }
  });
  if (auto b = ui.Bounds(box)) coreSlotW = b->w;
}

// The server's own project and the way back.

bool ServerCalls::stillOpening() {
  const std::string& opening = ws.a.ctl().Opening;
  if (opening.empty()) return false;
  ws.say("Still opening %s. Try again once it is open.", lastElement(opening));
  return true;
}

void ServerCalls::openServer(const std::string& path) {
  if (path.empty() || stillOpening()) return;
  if (auto p = ws.project()) {
    returnTo r;
    r.path = realPath(p->Root);
    r.frame = ws.selected;
    r.name = p->Name;
    r.server = realPath(path);
    r.core = p->map().MapView().Core;
    ws.a.back = std::move(r);
  }
  ws.a.reveal = realPath(path);
  ws.a.ctl().Open(path);
}

void ServerCalls::goBack() {
  if (ws.a.SheetShowing() || ws.a.choosing()) return;
  const returnTo& r = ws.a.back;
  auto p = ws.project();
  if (r.path.empty() || r.name.empty() || !p) return;
  std::string here = realPath(p->Root);
  if (here != r.server || here == r.path) return;
  if (stillOpening()) return;
  ws.a.reveal.clear();
  ws.a.back.going = true;
  ws.a.ctl().Open(r.path);
}

// Both run every frame: the open project's real root is the pass's own.
void ServerCalls::returnPending(app::Project& p) {
  returnTo& r = ws.a.back;
  if (r.path.empty()) return;
  if (ws.realRoot != r.path) {
    r.left = true;
    return;
  }
  // Until the server's project was reached, this is still the project left.
  if (!r.left) return;
  auto snap = p.Snapshot();
  if (!snap.Map) return;
  r.going = false;
  if (r.core && !r.asked) {
    r.asked = true;
    showCore(p, true);
    return;
  }
  if (!r.core || (snap.Map->View.Core && !p.map().MapLaying())) {
    std::string frame = r.frame;
    ws.a.back = {};
    if (!frame.empty() && snap.Map->Frame(frame).second) goToMapFrame(frame);
  }
}

void ServerCalls::revealPending(app::Project& p) {
  returnPending(p);
  if (ws.a.reveal.empty()) return;
  const std::string& here = ws.realRoot;
  if (ws.a.reveal != here || !p.Snapshot().Map) return;
  ws.a.reveal.clear();
  std::string tail;
  if (!ws.a.back.path.empty() && ws.a.back.server == here && ws.a.back.path != here)
    tail = ". Back (Ctrl+[) returns to " + ws.a.back.name + ".";
  ws.say("This is %s's own map%s", p.Name, tail);
}

void ServerCalls::openFailed() {
  // A failed open forgets where it was going.
  auto p = ws.project();
  std::string here = p ? realPath(p->Root) : "";
  if ((!ws.a.reveal.empty() && ws.a.reveal != here) || ws.a.back.going) {
    ws.a.reveal.clear();
    ws.a.back = {};
  }
}

}  // namespace tandrel::ui::shell
