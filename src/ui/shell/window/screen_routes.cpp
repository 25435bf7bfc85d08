/*
 * Turns a stored project view into the rows the sidebar shows, by joining its lists on ids and
 * keys. For screens, the walks are first indexed by step, then each screen is put under its route
 * and looks through its frames for a way and a picture. For comments, the path runs from the
 * comment to its frame, then to that frame's screen and run, with the map index giving section and
 * journeys. Nothing is kept between calls, and a broken link in a join leaves fields empty or
 * skips the entry instead of failing.
 */
#include "ui/shell/window/screen_routes.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "app/capture/map_routes.h"
#include "app/map/journey_index.h"
#include "app/map/map.h"
#include "app/map/text_table.h"
#include "app/root/recents.h"
#include "app/root/words.h"
#include "identity/routes.h"
#include "model/capture.h"
#include "model/collab.h"
#include "store/capture/project_view.h"
#include "store/capture/routes.h"
#include "text/casefold.h"

namespace tandrel::ui::shell {

namespace {

// Gives one piece more than there are separators, so an absent separator returns the whole text
// and an empty text returns one empty piece. The separator must not be empty: find would match at
// 0 forever.
std::vector<std::string> splitAt(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  for (;;) {
    size_t at = s.find(sep);
    if (at == std::string_view::npos) break;
    out.emplace_back(s.substr(0, at));
    s.remove_prefix(at + sep.size());
  }
  out.emplace_back(s);
  return out;
}

int platformRank(std::string_view p) {
  if (p == "android") return 0;
  if (p == "ios-presentation") return 1;
  if (p == "ios") return 2;
  return 3;
}

constexpr std::string_view kLive = "live:";

}  // namespace

std::vector<std::string> platformOrder(std::vector<std::string> platforms) {
  // The sort has to be stable because unknown platforms all tie at rank 3: web, linux, android
  // becomes android, web, linux.
  std::stable_sort(platforms.begin(), platforms.end(),
                   [](const std::string& a, const std::string& b) { return platformRank(a) < platformRank(b); });
  return platforms;
}

std::map<std::string, stepWay> stepWays(const store::ProjectView& view) {
  std::map<std::string, stepWay> out;
  for (const auto& j : view.Journeys) {
    if (j.Name.empty()) continue;
    std::vector<std::string> pieces = splitAt(j.Name, " → ");
    // The second separator is tried only when the first left the name whole, so "A → B › C" gives
    // "A" and "B › C".
    if (pieces.size() == 1) pieces = splitAt(j.Name, " › ");
    for (const auto& w : j.Walks) {
      int i = 0;
      for (const auto& s : w.Steps) {
        ++i;
        // The place counts each step of the walk, also those an earlier journey already claimed,
        // so a walk of s2, s3 puts s3 at 2 even when s2 is taken.
        if (!out.contains(s.ID)) out.emplace(s.ID, stepWay{pieces, i});
      }
    }
  }
  return out;
}

std::string overlayWords(std::string_view key) {
  size_t plus = key.find('+');
  if (plus == std::string_view::npos) return "";
  std::string out;
  // Pieces without a colon, a kind or a route are dropped. "/cart#a1+nocolon+sheet:Share" gives
  // "Share sheet".
  for (const std::string& piece : splitAt(key.substr(plus + 1), "+")) {
    size_t colon = piece.find(':');
    if (colon == std::string::npos) continue;
    std::string_view kind = std::string_view(piece).substr(0, colon);
    std::string route = identity::RouteOf(std::string_view(piece).substr(colon + 1));
    if (route.empty() || kind.empty()) continue;
    // A route that only repeats its kind, ignoring case, stands alone: "menu:Menu" reads "Menu",
    // not "Menu menu".
    std::string word = text::EqualFold(route, kind) ? route : route + " " + std::string(kind);
    if (!out.empty()) out += " + ";
    out += word;
  }
  return out;
}

std::vector<sidebar::ScreenRoute> screenRoutes(const store::ProjectView& view) {
  const std::map<std::string, stepWay> ways = stepWays(view);
  std::vector<sidebar::ScreenRoute> out;
  std::unordered_map<std::string, size_t> at;  // route → place in out
  std::vector<std::string> firstKind;          // the kind of each route's first screen
  std::vector<bool> mixed;
  for (const auto& sv : view.Screens) {
    const std::string& key = sv.Identity.Key;
    if (key.empty()) continue;
    std::string route = identity::RouteOf(key);
    bool live = route.starts_with(kLive);
    // Stripped before grouping, so "live:/cart#b2" lands under "/cart" beside the captured
    // screens. The key itself keeps the prefix.
    if (live) route.erase(0, kLive.size());
    if (!live && std::any_of(view.Unreached.begin(), view.Unreached.end(),
                             [&](const std::string& r) { return identity::RouteReached(r, key); }))
      continue;
    std::string kind;
    // "crawl:home/dialog" has the kind "dialog"; a plain crawled screen, like a key that is no
    // crawl place, has none.
    if (auto [r, rest, crawl] = identity::CrawlPlace(key); crawl && rest != "screen") kind = rest;
    // out.size() is the place the new row is about to take, so at, out and firstKind stay in step
    // only while they grow together below.
    auto [it, made] = at.try_emplace(route, out.size());
    if (made) {
      out.push_back(sidebar::ScreenRoute{route, kind, {}});
      firstKind.push_back(kind);
      mixed.push_back(false);
    } else if (kind != firstKind[it->second]) {
      mixed[it->second] = true;
      out[it->second].Kind.clear();
    }
    sidebar::ScreenKey s;
    s.Key = key;
    s.Name = sv.Name;
    std::vector<std::string> order = platformOrder(sv.Platforms);
    for (const auto& p : order) {
      if (!s.Platforms.empty()) s.Platforms += ", ";
      s.Platforms += app::PlatformMark(p);
    }
    // Without any platform, Only stays empty and Paired false.
    if (order.size() == 1) s.Only = s.Platforms;
    s.Paired = order.size() >= 2;
    s.Overlay = overlayWords(key);
    s.Live = live;
    // The way and the picture are sought separately and may come from different frames: the first
    // whose step has a way, and the first with a stored image.
    bool wayFound = false, pictureFound = false;
    for (const auto& fid : sv.FrameIDs) {
      auto f = view.Frames.find(fid);
      if (f == view.Frames.end() || !f->second) continue;
      if (!wayFound) {
        if (auto w = ways.find(f->second->StepID); w != ways.end()) {
          s.Way = w->second.way;
          s.Step = w->second.step;
          wayFound = true;
        }
      }
      if (!pictureFound && f->second->Image && !f->second->Image->Blob.empty()) {
        s.Picture = {f->second->Image->Blob, int(f->second->Image->W), int(f->second->Image->H)};
        pictureFound = true;
      }
      if (wayFound && pictureFound) break;
    }
    // Counts the ids as stored, including those with no frame in the view.
    s.Frames = int(sv.FrameIDs.size());
    s.Journeys = int(sv.Journeys.size());
    out[it->second].Keys.push_back(std::move(s));
  }
  return out;
}

std::vector<sidebar::Route> unreachedRoutes(const store::ProjectView& view) {
  std::vector<sidebar::Route> out;
  std::set<std::string> seen;
  for (const auto& r : view.Routes) {
    // When several unreached rows name one route, the first supplies the reason and the places it
    // is opened from.
    if (r.Reached || !seen.insert(r.Route).second) continue;
    sidebar::Route u{r.Route, app::RouteReason(r), {}};
    if (r.Verdict) u.Where = r.Verdict->OpenedFrom;
    out.push_back(std::move(u));
  }
  return out;
}

int declaredRoutes(const store::ProjectView& view) {
  std::set<std::string_view> seen;
  for (const auto& r : view.Routes) seen.insert(r.Route);
  return int(seen.size());
}

std::set<std::string> screensFound(const store::ProjectView& view, const std::set<std::string>& keys,
                                   const app::Map& m) {
  std::unordered_map<std::string_view, std::string_view> keyOf;  // screen id → identity key
  for (const auto& s : view.Screens) keyOf.emplace(s.ID, s.Identity.Key);
  std::set<std::string> out;
  for (const auto& f : m.Frames) {
    // Goes from map frame to stored frame to screen to key, and a gap anywhere leaves the frame
    // out. Several map frames of one stored frame are all found.
    if (f.Card || f.FrameID.empty()) continue;
    auto sf = view.Frames.find(f.FrameID);
    if (sf == view.Frames.end() || !sf->second) continue;
    auto k = keyOf.find(sf->second->ScreenID);
    if (k != keyOf.end() && keys.contains(std::string(k->second))) out.insert(f.ID);
  }
  return out;
}

std::pair<std::string, std::string> variantOf(std::string_view key) {
  if (key.empty()) return {};
  std::string route = identity::RouteOf(key);
  if (route.starts_with(kLive)) route.erase(0, kLive.size());
  return {std::string(key), route};
}

sidebar::Time lastMoved(const model::Comment& c) {
  sidebar::Time out{};
  auto take = [&out](std::string_view at) {
    // Times are compared parsed, since offsets make the text order unreliable:
    // "2026-02-01T00:00:00+01:00" is 23:00 UTC on 31 January. Text that doesn't parse is passed
    // over.
    if (auto t = app::parseRFC3339(at); t && *t > out) out = *t;
  };
  take(c.CreatedAt);
  take(c.EditedAt);
  for (const auto& e : c.Thread) take(e.At);
  return out;
}

std::string commentFlow(const app::MapIndex* idx, std::string_view journey, std::string_view run) {
  if (!idx) return "";
  // A journey that is unknown or has an empty section falls through to the run's section.
  if (auto it = idx->byID.find(std::string(journey)); it != idx->byID.end() && !idx->Journeys[it->second].Section.empty())
    return idx->Journeys[it->second].Section;
  if (!run.empty()) return idx->SectionOfRun(run);
  return "";
}

std::vector<std::string> commentWay(const app::MapIndex* idx, std::string_view journey, std::string_view run) {
  if (!idx) return {};
  // Unlike commentFlow, a known journey is used even when its section is empty, so a row can have
  // journeys but no flow.
  if (idx->byID.contains(std::string(journey))) return idx->Way(journey);
  if (!run.empty()) return idx->Way(idx->JourneyOfRun(run));
  return idx->Way("");
}

std::vector<sidebar::Comment> commentRows(const store::ProjectView& view, const app::MapIndex* idx,
                                          const commentTaskDone& done) {
  std::unordered_map<std::string_view, const store::ScreenView*> screens;
  for (const auto& s : view.Screens) screens.emplace(s.ID, &s);
  std::vector<sidebar::Comment> out;
  out.reserve(view.Comments.size());
  for (const auto& c : view.Comments) {
    sidebar::Comment r;
    r.ID = c.ID;
    r.Number = int(c.Number);
    r.Text = c.Text;
    r.Status = c.Status;
    // Only "open" is changed; a sent comment with a done task stays "sent". done may be an empty
    // function, hence the first test.
    if (r.Status == "open" && done && done(c.ID)) r.Status = "needs_review";
    r.When = lastMoved(c);
    std::string run;
    // A comment whose frame is gone still gets a row, with screen, key and route empty and no run
    // to fall back on.
    if (auto f = view.Frames.find(c.FrameID); f != view.Frames.end() && f->second) {
      if (auto s = screens.find(f->second->ScreenID); s != screens.end()) {
        r.Screen = s->second->Name;
        std::tie(r.Key, r.Route) = variantOf(s->second->Identity.Key);
      }
      run = f->second->RunID;
    }
    r.Flow = commentFlow(idx, c.JourneyID, run);
    r.Journeys = commentWay(idx, c.JourneyID, run);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace tandrel::ui::shell
