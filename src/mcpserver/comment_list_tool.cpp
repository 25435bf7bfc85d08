// list_open_comments: the review comments still open, one line each, with
// the areas the person marked, whether the screen was scrolled and the files
// their code anchors point at.
#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <map>

#include "agents/textsafe/textsafe.h"
#include "areas/areas.h"
#include "mcpserver/checks.h"
#include "mcpserver/comment_records.h"
#include "mcpserver/comment_moves.h"
#include "mcpserver/schema.h"
#include "mcpserver/tool_binding.h"
#include "mcpserver/untrusted.h"
#include "store/capture/runs.h"
#include "store/collab/anchors.h"
#include "store/collab/comments.h"
#include "store/engine/errors.h"
#include "store/store.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::mcpserver {

// An empty id here goes into the store filter as it is, without a checkID call. Status and limit
// pass through checkStatuses and checkLimit even when the caller left them out, so both are
// settled before the store is asked.
struct ListCommentsIn {
  std::vector<std::string> status;
  std::string journey_id;
  std::string screen_id;
  std::string frame_id;
  int64_t limit = 0;
};
TANDREL_MCP_DECLARE(ListCommentsIn);
TANDREL_MCP_DEFINE(
    ListCommentsIn,
    (status, "status", kOmit,
     "keep comments in any of these statuses: open, sent, working, blocked, needs_review, "
     "resolved, dismissed, failed. By default all but resolved and dismissed"),
    (journey_id, "journey_id", 0, "only comments on this journey"),
    (screen_id, "screen_id", 0, "only comments on this screen"),
    (frame_id, "frame_id", 0, "only comments on this frame"),
    (limit, "limit", 0, "most comments to return, 1 to 200; 50 by default"))

struct ProjectOut {
  std::string repo;
  std::string rootCommit;
  std::string dbPath;
};
TANDREL_MCP_DECLARE(ProjectOut);
TANDREL_MCP_DEFINE(ProjectOut, (repo, "repo"), (rootCommit, "rootCommit"), (dbPath, "dbPath"))

TANDREL_MCP_DEFINE(RectOut, (x, "x"), (y, "y"), (w, "w"), (h, "h"))

struct RowApp {
  // Starts true and no code in this file clears it, so a row built here marks its screen name and
  // element text as untrusted.
  bool untrusted = true;
  std::string screen;
  std::string element;
  std::vector<UnsafeRef> unsafe;
};
TANDREL_MCP_DECLARE(RowApp);
TANDREL_MCP_DEFINE(RowApp, (untrusted, "untrusted"), (screen, "screen", kOmit),
                   (element, "element", kOmit), (unsafe, "unsafe", kOmit))

struct CommentRowOut {
  std::string id;
  std::string status;
  std::string intent;
  std::string type;
  std::string severity;
  std::string text;
  std::string author;
  std::string createdAt;
  std::string screenId;
  std::string frameId;
  std::string journeyId;
  std::vector<RectOut> areas;
  bool scrolled = false;
  std::vector<std::string> files;
  int64_t replies = 0;
  bool staleAnchors = false;
  RowApp fromApp;
};
TANDREL_MCP_DECLARE(CommentRowOut);
TANDREL_MCP_DEFINE(CommentRowOut, (id, "id"), (status, "status"), (intent, "intent"),
                   (type, "type", kOmit), (severity, "severity", kOmit), (text, "text"),
                   (author, "author", kOmit), (createdAt, "createdAt", kOmit),
                   (screenId, "screenId", kOmit), (frameId, "frameId", kOmit),
                   (journeyId, "journeyId", kOmit), (areas, "areas", kOmit),
                   (scrolled, "scrolled", kOmit), (files, "files", kOmit),
                   (replies, "replies"), (staleAnchors, "staleAnchors", kOmit),
                   (fromApp, "fromApp"))

struct ListCommentsOut {
  ProjectOut project;
  std::vector<std::string> statuses;
  // Matches found before the limit cuts them, so it can be larger than the number of rows: 230
  // matches with a limit of 50 give count 230, 50 comments and more 180.
  int64_t count = 0;
  std::vector<CommentRowOut> comments;
  int64_t more = 0;
};
TANDREL_MCP_DECLARE(ListCommentsOut);
TANDREL_MCP_DEFINE(ListCommentsOut, (project, "project"), (statuses, "statuses", kArray),
                   (count, "count"), (comments, "comments", kArray), (more, "more"))

std::string strconvQuote(std::string_view in) {
  if (in.empty()) return "";
  std::string s = clip(in, 500);
  std::string out = "\"";
  for (std::string_view rest = s; !rest.empty();) {
    text::Decoded d = text::DecodeRune(rest);
    const char32_t r = d.rune;
    if (r == U'"' || r == U'\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (r == U'\n') {
      out += "\\n";
    } else if (r == U'\t') {
      out += "\\t";
    } else if (r == U'\r') {
      // A replacement rune of size 1 stands for a byte that didn't decode, so that byte is written
      // out, 0xff as \xff. A real U+FFFD takes three bytes in UTF-8 and doesn't match here.
      out += "\\r";
    } else if (r == text::kReplacement && d.size == 1) {
      // The cast to unsigned char matters where char is signed: without it 0xff would widen to a
      // huge number and print as more than two digits.
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(static_cast<unsigned char>(rest[0])));
    } else if (r < 0x20 || r == 0x7f) {
      out += fmt::format("\\x{:02x}", static_cast<uint32_t>(r));
    } else if (agents::textsafe::Hidden(r)) {
      out += r <= 0xFFFF ? fmt::format("\\u{:04x}", static_cast<uint32_t>(r))
                         : fmt::format("\\U{:08x}", static_cast<uint32_t>(r));
    } else {
      out.append(rest.substr(0, d.size));
    }
    rest.remove_prefix(d.size);
  }
  return out + "\"";
}

namespace {

constexpr std::string_view kTypes[] = {"task", "bug", "feature"};
constexpr std::string_view kFollowed[] = {"anchored", "moved", "changed"};

bool listed(std::span<const std::string_view> words, std::string_view w) {
  return std::find(words.begin(), words.end(), w) != words.end();
}

}  // namespace

// The match is exact and case-sensitive: "bug" is returned as stored, while "Bug" or any word
// outside kTypes comes back empty.
std::string commentType(const model::Comment& c) { return listed(kTypes, c.Type) ? c.Type : ""; }

// FullMatch needs the whole value to fit the pattern, so a fitting word with other text after it
// gives an empty severity, not a shortened one.
std::string commentSeverity(const model::Comment& c) {
  return RE2::FullMatch(c.Severity, agents::textsafe::ShortWord()) ? c.Severity : "";
}

bool followsCode(std::string_view state) { return listed(kFollowed, state); }

namespace {

// The path an anchor points at now, as a reply gives it: the current one
// while the anchor still follows its code, else where it was made.
std::string anchorPath(fromApp& app, const model::Anchor& a) {
  // The origin path is the fallback, so it is read first and stays the answer unless the current
  // path passes every test below.
  std::string path = app.codePath("anchor path", a.Origin.Path);
  if (a.Current && followsCode(a.Current->State) && !a.Current->Path.empty()) {
    std::string now = app.codePath("anchor current path", a.Current->Path);
    // codePath can hand back an empty string, and then the origin path is kept rather than losing
    // the file from the row.
    if (!now.empty()) path = now;
  }
  return path;
}

CommentRowOut commentRow(std::string_view screen, const std::vector<model::Anchor>& anchors,
                         const model::Comment& c) {
  CommentRowOut r;
  // One collector serves the id, the comment words and the anchor paths of this row, so its list
  // has to be taken after the last of them.
  fromApp app;
  r.id = app.id("id", c.ID);
  commentWords(r, app, c);
  // Set after commentWords so that this one-line, shortened text is the one the row keeps.
  r.text = oneLine(c.Text, 280);
  for (const model::Rect& a : areas::Clean(c.Areas)) r.areas.push_back({a.X, a.Y, a.W, a.H});
  r.scrolled = !c.Scroll.empty();
  r.replies = static_cast<int64_t>(c.Thread.size());
  for (const model::Anchor& a : anchors) {
    std::string path = anchorPath(app, a);
    // Several anchors in one file give a single entry, and the files keep the order of the
    // anchors.
    if (!path.empty() && std::find(r.files.begin(), r.files.end(), path) == r.files.end()) {
      r.files.push_back(std::move(path));
    }
    // One such anchor is enough to mark the row. Neither state is in kFollowed, so anchorPath
    // gives the origin path for these anchors.
    if (a.Current && (a.Current->State == "stale" || a.Current->State == "orphaned")) {
      r.staleAnchors = true;
    }
  }
  r.fromApp.screen = clip(screen, 500);
  if (c.Element) {
    // Role "button" with label "Save" reads button "Save". With an empty label the quoted part is
    // empty and the trim removes the space left behind the role.
    r.fromApp.element = clip(
        text::TrimSpace(c.Element->Role + " " + strconvQuote(c.Element->Label)), 500);
  }
  r.fromApp.unsafe = app.list();
  return r;
}

// Checks all arguments first, so a bad one fails before s.call runs. Inside the call it finds the
// comments, cuts them to the limit, then loads anchors and a screen name for each one kept. An
// error from any of these store reads, except a screen that isn't found, fails the whole call.
base::Status listOpenComments(Server& s, const base::Context& ctx, const ListCommentsIn& in,
                              ListCommentsOut& out) {
  std::vector<std::string> statuses = TRY(checkStatuses(in.status));
  for (auto [key, value] : {std::pair<std::string_view, std::string_view>{"journey_id", in.journey_id},
                            {"screen_id", in.screen_id},
                            {"frame_id", in.frame_id}}) {
    if (!value.empty()) TRY_STATUS(checkID(key, value));
  }
  const int64_t limit = TRY(checkLimit(in.limit, 50, 200));
  TRY_STATUS(s.call(ctx, "list_open_comments", [&](const base::Context& cctx, store::Store& st) -> base::Status {
    store::CommentFilter f;
    f.FrameID = in.frame_id;
    f.ScreenID = in.screen_id;
    f.JourneyID = in.journey_id;
    f.Statuses = statuses;
    std::vector<model::Comment> found = TRY(store::ListComments(cctx, st, f));
    // The total is taken before the cut, and the cut comes before the loop, so at most limit
    // comments cost an anchor query.
    out.count = static_cast<int64_t>(found.size());
    if (out.count > limit) {
      out.more = out.count - limit;
      found.resize(static_cast<size_t>(limit));
    }
    // Screen names by id, so comments on the same screen cost one lookup per call.
    std::map<std::string, std::string> names;
    for (const model::Comment& c : found) {
      std::vector<model::Anchor> anchors = TRY(store::ListAnchors(cctx, st, c.ID));
      std::string name;
      if (!c.ScreenID.empty()) {
        auto it = names.find(c.ScreenID);
        if (it == names.end()) {
          auto sc = store::GetScreen(cctx, st, c.ScreenID);
          // A screen that no longer exists doesn't hide its comment: the empty name is cached
          // below like a real one, and the id isn't looked up again.
          if (!sc && !base::Is(sc.error(), store::ErrNotFound)) return base::Fail(sc.error());
          it = names.emplace(c.ScreenID, sc ? sc->Name : "").first;
        }
        name = it->second;
      }
      out.comments.push_back(commentRow(name, anchors, c));
    }
    return base::Ok();
  }));
  const project::Project& p = s.options().Project;
  out.project = {p.Repo, p.RootCommit, p.DBPath};
  // Moved only now, because the lambda above captures statuses by reference and copies it into the
  // filter.
  out.statuses = std::move(statuses);
  return base::Ok();
}

}  // namespace

Tool listOpenCommentsTool(Server& server, const ToolRow& row) {
  return bindTool<ListCommentsIn, ListCommentsOut>(server, row, listOpenComments);
}

}  // namespace tandrel::mcpserver
