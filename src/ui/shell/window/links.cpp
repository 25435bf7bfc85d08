// Reading "tandrel://" links, following them in the open project, and the
// one link that waits for its project to open.
#include "ui/shell/window/links.h"

#include <charconv>
#include <functional>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

#include "app/code/code_query.h"
#include "app/map/map.h"
#include "app/map/map_ops.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "app/root/project_settings.h"
#include "app/root/recents.h"
#include "text/ascii.h"
#include "ui/canvas/canvas.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/map_face.h"
#include "ui/shell/window/review_face.h"
#include "ui/shell/window/settings_face.h"
#include "ui/shell/window/welcome.h"
#include "ui/shell/window/workspace.h"
#include "weburl/url.h"

namespace tandrel::ui::shell {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One part of a query in form encoding: "+" is a space; a bad escape
// refuses the part.
std::optional<std::string> formUnescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The keys links use, each with its first value. Pairs that do not decode
// and keys nobody reads are passed over, so a long query costs one scan.
std::map<std::string, std::string, std::less<>> linkQuery(std::string_view raw) {
  static constexpr std::string_view kKeys[] = {"project", "file", "symbol", "from", "to", "name", "line"};
  std::map<std::string, std::string, std::less<>> q;
  while (!raw.empty()) {
    auto amp = raw.find('&');
    std::string_view pair = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    auto eq = pair.find('=');
    auto key = formUnescape(pair.substr(0, eq));
    if (!key) continue;
    bool wanted = false;
    for (auto k : kKeys) wanted = wanted || *key == k;
    if (!wanted || q.contains(*key)) continue;
    auto value = formUnescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!value) continue;
    q.emplace(std::move(*key), std::move(*value));
  }
  return q;
}

std::string trimSlashes(std::string_view s) {
  auto b = s.find_first_not_of('/');
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of('/');
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

std::string commentLink(std::string_view id) { return "tandrel://comment/" + std::string(id); }

void workspace::copyCommentLink(const std::string& id) {
  a.writeClipboard(commentLink(id));
  say("Link copied");
}

std::pair<pendingLink, bool> parseLink(std::string_view text) {
  auto u = weburl::Parse(text);
  if (!u || u->scheme != "tandrel") return {{}, false};
  auto q = linkQuery(u->raw_query);
  auto get = [&](std::string_view k) {
    auto it = q.find(k);
    return it == q.end() ? std::string() : it->second;
  };
  pendingLink l;
  l.raw = std::string(text);
  l.project = get("project");
  // A project is named by its key, never by a folder.
  if (!l.project.empty() && !app::validProjectKey(l.project)) return {{}, false};
  const std::string& host = u->host;
  if (host == "comment" || host == "frame") {
    std::string id = trimSlashes(u->path);
    if (id.empty()) return {{}, false};
    (host == "comment" ? l.comment : l.frame) = std::move(id);
    return {std::move(l), true};
  }
  if (host == "ran") {
    store::CodeQuery cq;
    cq.File = get("file");
    cq.Symbol = get("symbol");
    if (cq.File.empty() && cq.Symbol.empty()) return {{}, false};
    std::string from = get("from"), to = get("to");
    if (!from.empty()) {
      std::string lines = !to.empty() && to != from ? from + "-" + to : from;
      auto [a, b, ok] = store::ParseLines(lines);
      if (!ok) return {{}, false};
      cq.From = a;
      cq.To = b;
    }
    l.ran = std::move(cq);
    return {std::move(l), true};
  }
  if (host == "component") {
    l.component = get("name");
    if (l.component.empty() || l.component.size() > kLinkNameMost) return {{}, false};
    std::string line = get("line");
    int64_t n = 0;
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), n);
    if (ec == std::errc() && end == line.data() + line.size() && n > 0) l.calledAt = {get("file"), n};
    return {std::move(l), true};
  }
  return {{}, false};
}

void App::OpenURL(std::string_view text) {
  std::string raw(text::TrimASCIISpace(text));
  if (raw.starts_with("tandrel://join/")) {
    // An invite from another program never joins by itself: it waits in the
    // join sheet for the person's Join.
    settings().inviteArrived(raw);
    return;
  }
  auto [l, ok] = parseLink(raw);
  if (!ok) return;
  start().link = l;
  if (ws_->followLink(l)) {
    start().link = {};
    return;
  }
  if (l.project.empty()) return;
  if (const auto& p = ctl_->Project()) {
    if (p->RootCommit != l.project) ws_->say("%s", kOtherProjectLink);
    return;
  }
  for (const auto& r : ctl_->Recents())
    if (r.RootCommit == l.project) {
      OpenRecent(r.Path);
      break;
    }
}

bool workspace::followLink(const pendingLink& l) {
  auto p = project();
  if (!p || closed_) return false;
  if (!l.project.empty() && l.project != p->RootCommit) return false;
  if (!l.comment.empty()) return review().showComment(l.comment);
  if (!l.frame.empty()) {
    auto snap = p->Snapshot();
    if (!snap.Map || !canvas) return false;
    auto [f, found] = snap.Map->FrameFor(l.frame);
    if (!found) return false;
    mapFace().canvasFor(*canvas).Select({f.ID});
    // The link asks for the screen itself: its facts show in the inspector.
    mapFace().selectFrame(f.ID);
    return true;
  }
  if (l.ran) {
    std::string text = app::CodeQueryText(*l.ran);
    ensureMap();
    // The screens that ran the code show on the rows, not in a screen pair.
    if (auto snap = p->Snapshot(); snap.Map && snap.Map->Pair) p->map().ShowScreen("");
    a.panelsHidden = false;
    a.sidebarHidden = false;
    mapFace().searchJourneys(*p, text);
    return true;
  }
  if (!l.component.empty()) {
    mapFace().showInComponents(l.component, l.calledAt.File, l.calledAt.Line);
    return true;
  }
  return false;
}

void workspace::followPending() {
  auto& l = a.start().link;
  if (l.raw.empty()) return;
  if (followLink(l)) l = {};
}

}  // namespace tandrel::ui::shell
