// The shared-session actions of tandrel-appdrive: sharing the open project,
// joining an invite, the session view and the person's presence.
#include "session_actions.h"

#include <cstdlib>
#include <optional>

#include <nlohmann/json.hpp>

#include "answers.h"
#include "app/map/map_ops.h"
#include "app/open/sharing.h"
#include "app/root/project.h"
#include "app/open/session.h"
#include "rooms/links/links.h"

namespace tandrel::appdrive {

using base::JsonValue;
using namespace std::chrono_literals;

namespace {

std::string linkOf(const rooms::links::Invite& i) { return i.Room.empty() ? "" : i.String(); }

JsonValue sessionJson(const app::Session& s) {
  JsonValue people = JsonValue::array();
  for (const auto& p : s.People) {
    people.push_back(JsonValue{{"id", p.ID}, {"name", p.Name}, {"color", p.Color}, {"owner", p.Owner},
                               {"frame", p.Here.Frame}, {"following", p.Here.Following}});
  }
  return JsonValue{{"name", s.Name},       {"me", s.Me},
                   {"people", people},     {"invite", linkOf(s.Invite)},
                   {"ownerLink", linkOf(s.OwnerLink)}, {"ended", s.Ended}};
}

}  // namespace

bool IsSessionAction(std::string_view name) {
  return name == "share" || name == "join" || name == "session" || name == "presence" || name == "screenshot" ||
         name == "screenshot-paths";
}

JsonValue SessionAction(app::App& a, app::testing::Loop& loop, const std::vector<std::string>& act) {
  const std::string& name = act[0];
  auto arg = [&](size_t i) -> std::string { return i < act.size() ? act[i] : ""; };
  JsonValue out{{"action", name}, {"ok", true}};
  if (name == "share") {
    // share ADDR FINGERPRINT KEY [NAME]
    if (std::string why = app::ShareWhy(a); !why.empty()) return failed(name, why);
    bool done = false;
    rooms::links::Invite invite;
    std::optional<base::Error> err;
    a.ShareProject(rooms::links::Endpoint{arg(1), arg(2), arg(3)}, arg(4),
                   [&](rooms::links::Invite i, base::Status st) {
                     done = true;
                     invite = std::move(i);
                     if (!st) err = st.error();
                   });
    if (auto st = loop.RunUntil([&] { return done; }, "the share", 120s); !st) return failed(name, st.error().Message());
    out["ok"] = !err;
    out["invite"] = linkOf(invite);
    if (err) out["error"] = err->Message();
    out["err"] = a.Err;
    return out;
  }
  if (name == "join") {
    // join LINK [NAME]
    auto invite = rooms::links::ParseInvite(arg(1));
    if (!invite) return failed(name, invite.error().Message());
    bool done = false;
    std::optional<base::Error> err;
    a.JoinSession(*invite, arg(2), [&](base::Status st) {
      done = true;
      if (!st) err = st.error();
    });
    if (auto st = loop.RunUntil([&] { return done; }, "the join", 120s); !st) return failed(name, st.error().Message());
    out["ok"] = !err;
    if (err) out["error"] = err->Message();
    out["err"] = a.Err;
    return out;
  }
  auto p = a.Project();
  if (!p) return failed(name, "no project is open");
  if (name == "presence") {
    // presence JSON: frame, over, x, y, following
    JsonValue j;
    try {
      j = JsonValue::parse(arg(1).empty() ? "{}" : arg(1));
    } catch (const std::exception& e) {
      return failed(name, std::string("the presence is not JSON: ") + e.what());
    }
    rooms::people::Presence pr;
    pr.Frame = j.value("frame", "");
    pr.Over = j.value("over", "");
    pr.X = j.value("x", 0.0);
    pr.Y = j.value("y", 0.0);
    pr.Following = j.value("following", "");
    p->sharing().SetPresence(pr);
    return out;
  }
  if (name == "screenshot" || name == "screenshot-paths") {
    // screenshot HASH TIER asks and waits until no fetch runs; both print the files by tier.
    if (name == "screenshot") {
      p->map().RequestScreenshot(arg(1), std::atoi(arg(2).c_str()));
      if (auto st = loop.RunUntil([&] { return p->map().screenshots.active == 0; }, "the screenshots", 120s); !st) {
        return failed(name, st.error().Message());
      }
    }
    auto files = p->map().ScreenshotPaths(arg(1));
    out["hash"] = arg(1);
    out["paths"] = JsonValue(std::vector<std::string>(files.begin(), files.end()));
    out["path"] = p->Snapshot().ScreenshotPath(arg(1));
    return out;
  }
  auto [s, joined] = p->sharing().Session();
  out["joined"] = joined;
  out["session"] = sessionJson(s);
  out["err"] = p->Err;
  return out;
}

}  // namespace tandrel::appdrive
