// get_comment: one review comment in full, with its picture as a file (the
// screen composed as it showed when the comment was made scrolled), its pin and
// areas in pixels, its anchors, the code under its areas, a thread cut to a
// budget and its last status changes.
#include <algorithm>
#include <cmath>

#include "agents/lost_sentence.h"
#include "areas/areas.h"
#include "mcpserver/checks.h"
#include "mcpserver/comment_moves.h"
#include "mcpserver/comment_records.h"
#include "mcpserver/plain_error.h"
#include "mcpserver/schema.h"
#include "mcpserver/tool_binding.h"
#include "mcpserver/untrusted.h"
#include "paths/paths.h"
#include "store/blobs.h"
#include "store/capture/frame_scenes.h"
#include "store/capture/runs.h"
#include "store/collab/anchors.h"
#include "store/collab/comment_status.h"
#include "store/engine/errors.h"
#include "store/store.h"
#include "uiscene/encode.h"

namespace tandrel::mcpserver {

struct GetCommentIn {
  std::string id;
};
TANDREL_MCP_DECLARE(GetCommentIn);
TANDREL_MCP_DEFINE(GetCommentIn, (id, "id", 0, "the comment's id"))

struct PixelPoint {
  int64_t x = 0;
  int64_t y = 0;
};
TANDREL_MCP_DECLARE(PixelPoint);
TANDREL_MCP_DEFINE(PixelPoint, (x, "x"), (y, "y"))

struct PinInfo {
  // A share of the picture's width, and y of its height, as stored with the comment.
  double x = 0;
  double y = 0;
  // Filled in by commentMarks once the picture's size is known. It stays unset when there is no
  // picture, no size, or a picture that does not match the scroll.
  std::optional<PixelPoint> px;
};
TANDREL_MCP_DECLARE(PinInfo);
TANDREL_MCP_DEFINE(PinInfo, (x, "x"), (y, "y"), (px, "px", kOmit))

struct PixelBox {
  int64_t x = 0;
  int64_t y = 0;
  // At least 1, as is h, so even an area thinner than a pixel can be cut out of the picture.
  int64_t w = 0;
  int64_t h = 0;
};
TANDREL_MCP_DECLARE(PixelBox);
TANDREL_MCP_DEFINE(PixelBox, (x, "x"), (y, "y"), (w, "w"), (h, "h"))

struct AreaInfo {
  // Counted from 1, in the order of the cleaned areas.
  int64_t number = 0;
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  std::optional<PixelBox> px;
};
TANDREL_MCP_DECLARE(AreaInfo);
TANDREL_MCP_DEFINE(AreaInfo, (number, "number"), (x, "x"), (y, "y"), (w, "w"), (h, "h"),
                   (px, "px", kOmit))

struct LineRangeOut {
  int64_t start = 0;
  int64_t end = 0;
};
TANDREL_MCP_DECLARE(LineRangeOut);
TANDREL_MCP_DEFINE(LineRangeOut, (start, "start"), (end, "end"))

struct AnchorInfo {
  std::string id;
  std::string role;
  std::string granularity;
  // One of kAnchorStates, or "unchecked" when the anchor has no current place or its state is a
  // word not in that list.
  std::string state;
  // Where the code is now if the anchor could be followed, otherwise where it was when the anchor
  // was made.
  std::string path;
  std::optional<LineRangeOut> lines;
  std::string symbol;
  std::string commit;
  // Set together with originLines when the code has moved since, so their absence means path and
  // lines tell the whole story.
  std::string originPath;
  std::optional<LineRangeOut> originLines;
};
TANDREL_MCP_DECLARE(AnchorInfo);
TANDREL_MCP_DEFINE(AnchorInfo, (id, "id", kOmit), (role, "role", kOmit),
                   (granularity, "granularity", kOmit), (state, "state"), (path, "path", kOmit),
                   (lines, "lines", kOmit), (symbol, "symbol", kOmit), (commit, "commit", kOmit),
                   (originPath, "originPath", kOmit), (originLines, "originLines", kOmit))

struct AreaLinks {
  // Counted before the limit of kMaxLinkedSites is applied, so the reader can tell that sites were
  // left out.
  int64_t found = 0;
  int64_t linked = 0;
  int64_t notLinked = 0;
};
TANDREL_MCP_DECLARE(AreaLinks);
TANDREL_MCP_DEFINE(AreaLinks, (found, "found"), (linked, "linked"), (notLinked, "notLinked"))

struct ThreadReply {
  std::string author;
  std::string text;
  std::string at;
  // True when the stored text is over the limit for its kind of author, so the reader knows that
  // text is not the whole reply.
  bool clipped = false;
  // True for a reply by anyone but the comment's own author.
  bool untrusted = false;
};
TANDREL_MCP_DECLARE(ThreadReply);
TANDREL_MCP_DEFINE(ThreadReply, (author, "author"), (text, "text"), (at, "at", kOmit),
                   (clipped, "clipped", kOmit), (untrusted, "untrusted"))

struct StatusChange {
  std::string from;
  std::string to;
  std::string actorKind;
  std::string actor;
  std::string at;
};
TANDREL_MCP_DECLARE(StatusChange);
TANDREL_MCP_DEFINE(StatusChange, (from, "from"), (to, "to"), (actorKind, "actorKind"),
                   (actor, "actor", kOmit), (at, "at"))

struct LayerScroll {
  std::string layer;
  double x = 0;
  double y = 0;
};
TANDREL_MCP_DECLARE(LayerScroll);
TANDREL_MCP_DEFINE(LayerScroll, (layer, "layer"), (x, "x"), (y, "y"))

struct ElementText {
  std::string role;
  std::string label;
  std::string path;
  std::string sourceCallSite;
};
TANDREL_MCP_DECLARE(ElementText);
TANDREL_MCP_DEFINE(ElementText, (role, "role", kOmit), (label, "label", kOmit),
                   (path, "path", kOmit), (sourceCallSite, "sourceCallSite", kOmit))

struct CommentApp {
  // This part holds words taken from the app under review, so it is marked from the start and
  // getComment sets the mark again at the end.
  bool untrusted = true;
  std::vector<LayerScroll> scroll;
  std::optional<ElementText> element;
  std::string screen;
  std::string nav;
  std::optional<ActionText> action;
  std::vector<UnsafeRef> unsafe;
};
TANDREL_MCP_DECLARE(CommentApp);
TANDREL_MCP_DEFINE(CommentApp, (untrusted, "untrusted"), (scroll, "scroll", kOmit),
                   (element, "element", kOmit), (screen, "screen", kOmit), (nav, "nav", kOmit),
                   (action, "action", kOmit), (unsafe, "unsafe", kOmit))

struct CommentOut {
  std::string id;
  std::string status;
  std::string intent;
  std::string type;
  std::string severity;
  std::string text;
  std::vector<PhotoFile> photos;
  std::string author;
  std::string createdAt;
  std::string frameId;
  std::string screenId;
  std::string journeyId;
  std::string stepId;
  PinInfo pin;
  std::optional<RectOut> box;
  std::vector<AreaInfo> areas;
  // Says that the comment was made on a scrolled screen, not that the picture shows it so: it is
  // also true when the scrolled picture could not be made.
  bool scrolled = false;
  // Not empty means that the scrolled screen could not be composed and screenshot is the plain
  // frame. No pixel places and no area links are given then.
  std::string pictureNote;
  std::optional<ImageFile> screenshot;
  std::optional<TreeFile> tree;
  std::vector<AnchorInfo> anchors;
  std::optional<AreaLinks> areaLinks;
  std::vector<ThreadReply> thread;
  int64_t threadOmitted = 0;
  std::vector<StatusChange> history;
  int64_t historyOmitted = 0;
  CommentApp fromApp;
};
TANDREL_MCP_DECLARE(CommentOut);
TANDREL_MCP_DEFINE(CommentOut, (id, "id"), (status, "status"), (intent, "intent"),
                   (type, "type", kOmit), (severity, "severity", kOmit), (text, "text"),
                   (photos, "photos", kOmit), (author, "author", kOmit),
                   (createdAt, "createdAt", kOmit), (frameId, "frameId", kOmit),
                   (screenId, "screenId", kOmit), (journeyId, "journeyId", kOmit),
                   (stepId, "stepId", kOmit), (pin, "pin"), (box, "box", kOmit),
                   (areas, "areas", kOmit), (scrolled, "scrolled", kOmit),
                   (pictureNote, "pictureNote", kOmit), (screenshot, "screenshot", kOmit),
                   (tree, "tree", kOmit), (anchors, "anchors", kArray),
                   (areaLinks, "areaLinks", kOmit), (thread, "thread", kArray),
                   (threadOmitted, "threadOmitted"), (history, "history", kArray),
                   (historyOmitted, "historyOmitted"), (fromApp, "fromApp"))

namespace {

// In bytes. A full reply by the author costs 8192 + 96 = 8288, so three of them take 24864 and a
// fourth no longer fits. The 7904 left over hold one full reply by someone else, at 4192.
constexpr size_t kThreadBudget = 32768;
constexpr size_t kAuthorReplyLimit = 8192;
constexpr size_t kOtherReplyLimit = 4096;
// Charged for each reply besides its text, so empty replies are not free: 32768 / 96 lets through
// 341 of them at most.
constexpr size_t kReplyOverhead = 96;
constexpr size_t kHistoryKept = 50;
constexpr int64_t kMaxLinkedSites = 24;

// An anchor's words are passed on when they are in these lists. Any other role or granularity is
// left blank.
constexpr std::string_view kRoles[] = {"renders", "handles-action", "mentions"};
constexpr std::string_view kGranularities[] = {"lines", "symbol", "file"};
constexpr std::string_view kAnchorStates[] = {"anchored", "moved", "changed", "stale",
                                              "orphaned"};

bool known(std::span<const std::string_view> words, std::string_view w) {
  return std::find(words.begin(), words.end(), w) != words.end();
}

// Halves away from zero, as the pixel rules round.
int64_t roundPx(double v) { return static_cast<int64_t>(std::round(v)); }

std::optional<LineRangeOut> linesOf(const model::LineRange& r) {
  // Both ends at 0 mean that no lines were recorded. A range with just one end at 0 is still
  // passed on.
  if (r.Start == 0 && r.End == 0) return std::nullopt;
  return LineRangeOut{r.Start, r.End};
}

// Fills in what the comment itself holds. The pin's pixels stay unset here, since the picture's
// size is not known until commentMarks has run.
CommentOut commentOut(std::string_view id, fromApp& app, const model::Comment& c) {
  CommentOut r;
  r.id = std::string(id);
  commentWords(r, app, c);
  r.stepId = app.id("stepId", c.StepID);
  r.text = c.Text;
  r.pin = {c.Pin.X, c.Pin.Y, std::nullopt};
  if (c.Box) r.box = RectOut{c.Box->X, c.Box->Y, c.Box->W, c.Box->H};
  return r;
}

// The thread within its budget: the author's own replies first, then everyone
// else's, each pass newest first and ending at the first reply that no longer
// fits; kept replies in thread order.
std::pair<std::vector<ThreadReply>, int64_t> threadReplies(const model::Comment& c) {
  const size_t n = c.Thread.size();
  std::vector<bool> kept(n, false);
  // The budget is shared by the two passes: other people's replies get what the author's own have
  // left.
  size_t left = kThreadBudget;
  for (const bool own_pass : {true, false}) {
    // Counts down with an unsigned index. The test comes before the decrement, so the loop ends
    // after index 0 without wrapping and does nothing for an empty thread.
    for (size_t i = n; i-- > 0;) {
      const model::ThreadEntry& e = c.Thread[i];
      // A reply of the other group is passed over and does not end the pass.
      if (c.AuthoredReply(e) != own_pass) continue;
      const size_t limit = own_pass ? kAuthorReplyLimit : kOtherReplyLimit;
      // The cost is that of the text as it will be sent, so one very long reply is charged for its
      // clipped length.
      const size_t cost = std::min(e.Text.size(), limit) + kReplyOverhead;
      // Stopping, and not trying older and shorter replies, keeps each group an unbroken run of
      // its newest replies with no hole in the middle.
      if (cost > left) break;
      left -= cost;
      kept[i] = true;
    }
  }
  std::vector<ThreadReply> out;
  for (size_t i = 0; i < n; ++i) {
    if (!kept[i]) continue;
    const model::ThreadEntry& e = c.Thread[i];
    const bool own = c.AuthoredReply(e);
    const size_t limit = own ? kAuthorReplyLimit : kOtherReplyLimit;
    // The limit must be the one the cost was worked out with, or the thread could outgrow its
    // budget.
    out.push_back({e.Author, clip(e.Text, static_cast<int64_t>(limit)), e.At, e.Text.size() > limit,
                   !own});
  }
  // std::move is just a cast here. The size is read before the pair takes the vector over, so the
  // count of dropped replies is right.
  return {std::move(out), static_cast<int64_t>(n - out.size())};
}

std::vector<AreaInfo> areaInfos(const std::vector<model::Rect>& areas, int64_t width,
                                int64_t height) {
  std::vector<AreaInfo> out;
  for (size_t i = 0; i < areas.size(); ++i) {
    const model::Rect& a = areas[i];
    AreaInfo info{static_cast<int64_t>(i) + 1, a.X, a.Y, a.W, a.H, std::nullopt};
    // A width or height of 0 is how a caller says that there is no picture to measure on; the
    // areas then keep their shares alone.
    if (width > 0 && height > 0) {
      // An area starting at the very edge is pulled back to the last pixel: at width 390, an x of
      // 1 gives 389 and not 390.
      const int64_t x = std::min(width - 1, roundPx(a.X * static_cast<double>(width)));
      const int64_t y = std::min(height - 1, roundPx(a.Y * static_cast<double>(height)));
      // The far edge is rounded and the start taken off, instead of rounding the width, so areas
      // that touch still touch in pixels. At width 390, an area from 0.25 to 0.5 starts at 98 and
      // is 97 wide, ending at 195, where its neighbour begins.
      info.px = PixelBox{x, y,
                         std::max<int64_t>(1, roundPx((a.X + a.W) * static_cast<double>(width)) - x),
                         std::max<int64_t>(1, roundPx((a.Y + a.H) * static_cast<double>(height)) - y)};
    }
    out.push_back(info);
  }
  return out;
}

// Starts from the place where the anchor was made and replaces it with the current one when the
// code could be followed.
AnchorInfo anchorInfo(fromApp& app, const model::Anchor& a) {
  AnchorInfo r;
  r.id = app.id("anchor id", a.ID);
  if (known(kRoles, a.Role)) r.role = a.Role;
  if (known(kGranularities, a.Granularity)) r.granularity = a.Granularity;
  r.commit = commitID(a.Origin.Commit);
  if (a.Origin.Symbol && !a.Origin.Symbol->Path.empty()) {
    r.symbol = app.symbol("anchor symbol", a.Origin.Symbol->Path);
  }
  r.path = app.codePath("anchor path", a.Origin.Path);
  r.lines = linesOf(a.Origin.Range);
  // The && binds tighter than the ?:, so a missing current place and an unknown state both give
  // "unchecked".
  r.state = a.Current && known(kAnchorStates, a.Current->State) ? a.Current->State : "unchecked";
  if (a.Current && followsCode(a.Current->State) && !a.Current->Path.empty()) {
    std::string now = app.codePath("anchor current path", a.Current->Path);
    // If nothing is left of the current path after app.codePath, the origin stays as path and
    // lines, which is better than an anchor without a place.
    if (!now.empty()) {
      // Kept aside because the next lines overwrite path and lines.
      const std::string origin = r.path;
      const std::optional<LineRangeOut> origin_lines = r.lines;
      r.path = now;
      r.lines = linesOf(a.Current->Range);
      if (origin != now || a.Origin.Range != a.Current->Range) {
        r.originPath = origin;
        r.originLines = origin_lines;
      }
    }
  }
  return r;
}

std::vector<LayerScroll> scrollInfo(const std::map<std::string, model::Point>& scroll) {
  std::vector<LayerScroll> out;  // a std::map is already in ascending byte order
  // A list of rows and not an object keyed by layer, so two long names that clip to the same text
  // still keep a row each.
  for (const auto& [layer, p] : scroll) out.push_back({clip(layer, 80), p.X, p.Y});
  return out;
}

std::optional<AreaLinks> areaLinksIn(const model::UITree* tree,
                                     const std::vector<model::Rect>& areas,
                                     const model::Frame& frame) {
  if (areas.empty() || !tree) return std::nullopt;
  double w = 0, h = 0;
  // The tree's own size comes first, because its boxes are what the areas are compared with. The
  // frame's image is the fallback, and without either there is nothing to scale by.
  if (tree->Width > 0 && tree->Height > 0) {
    w = static_cast<double>(tree->Width);
    h = static_cast<double>(tree->Height);
  } else if (frame.Image && frame.Image->W > 0 && frame.Image->H > 0) {
    w = static_cast<double>(frame.Image->W);
    h = static_cast<double>(frame.Image->H);
  } else {
    return std::nullopt;
  }
  std::vector<model::Rect> scaled;
  // From shares to the tree's units: on a tree 400 wide, an area starting at 0.5 starts at 200.
  for (const model::Rect& a : areas) scaled.push_back({a.X * w, a.Y * h, a.W * w, a.H * h});
  std::vector<areas::Site> sites = areas::Sites(tree, scaled);
  // Has to be read before the next line moves the list away.
  const int64_t found = static_cast<int64_t>(sites.size());
  auto [linked, dropped] = areas::Linked(std::move(sites), kMaxLinkedSites);
  return AreaLinks{found, static_cast<int64_t>(linked.size()), dropped};
}

// Used when the picture is the stored frame, so the frame's stored tree fits it. No areas, no tree
// or a malformed hash gives an empty result; a failed read or parse is an error.
base::Result<std::optional<AreaLinks>> areaLinksOf(const base::Context& ctx, store::Store& st,
                                                   const std::vector<model::Rect>& areas,
                                                   const model::Frame& frame) {
  if (areas.empty() || !frame.Tree || !paths::IsBlobHash(frame.Tree->Blob)) return std::optional<AreaLinks>();
  store::Bytes doc = TRY(store::ReadBlob(ctx, st, frame.Tree->Blob));
  // The parser is handed a view into doc, so doc must stay alive until it returns.
  model::UITree tree = TRY(model::ParseUITree(
      std::string_view(reinterpret_cast<const char*>(doc.data()), doc.size())));
  return areaLinksIn(&tree, areas, frame);
}

base::Result<ImageFile> putFile(const base::Context& ctx, store::Store& st, std::string_view bytes,
                                std::string_view mime, int64_t width, int64_t height) {
  store::BlobOptions opts;
  opts.Mime = std::string(mime);
  opts.Width = width;
  opts.Height = height;
  store::Blob blob = TRY(store::PutBlob(ctx, st, store::BytesReader(bytes), opts));
  std::string path = TRY(blobPath(ctx, st, blob.Hash));
  if (path.empty()) return base::Fail(plainErrorf("the picture was stored but has no file"));
  // Width and height are left at 0 for the caller to set, since a stored tree goes through here as
  // well and has no size.
  return ImageFile{path, 0, 0, true};
}

struct Picture {
  std::optional<ImageFile> screenshot;
  std::optional<TreeFile> tree;
  // The tree as it was scrolled, kept so that area links are worked out on what the picture shows.
  // Unset for a plain frame and after a failed composition.
  std::optional<model::UITree> composed;
  std::string note;
  bool scrolled = false;
};

// Ends in one of three ways: the stored frame when nothing was scrolled, a newly composed picture
// with its tree, or the stored frame with a note saying why it could not be composed.
base::Result<Picture> commentPicture(const base::Context& ctx, store::Store& st,
                                     const model::Comment& c, const model::Frame& frame) {
  Picture p;
  if (c.Scroll.empty()) {
    p.screenshot = TRY(imageFile(ctx, st, frame.Image));
    return p;
  }
  // Set before composing, so it holds on the fallback path too.
  p.scrolled = true;
  uiscene::State offsets(c.Scroll.begin(), c.Scroll.end());
  auto scene = store::SceneAt(ctx, st, frame.ID, offsets);
  if (!scene) {
    // A call that was cancelled or ran out of time also makes SceneAt fail. It has to end as an
    // error here, or it would be reported as a screen that cannot be composed.
    if (auto st_err = ctx.Err(); !st_err) return base::Fail(st_err.error());
    p.note = agents::LostSentence(scene.error());
    p.screenshot = TRY(imageFile(ctx, st, frame.Image));
    return p;
  }
  auto& [img, tree] = *scene;
  std::string png = TRY(uiscene::EncodePNG(img));
  ImageFile shot = TRY(putFile(ctx, st, png, "image/png", img.Width, img.Height));
  shot.w = img.Width;
  shot.h = img.Height;
  p.screenshot = shot;
  std::string doc = TRY(base::ToJson(tree));
  ImageFile tree_file = TRY(putFile(ctx, st, doc, "application/json", 0, 0));
  p.tree = TreeFile{tree_file.path, std::string(model::kTreeSchema), 0, true};
  // Moved last, after the tree has been written out as JSON above.
  p.composed = std::move(tree);
  return p;
}

base::Status commentMarks(const base::Context& ctx, store::Store& st, CommentOut& out,
                          const model::Comment& c) {
  // Cleaned once and used for the boxes, their numbers and the code links, so all three speak of
  // the same areas.
  const std::vector<model::Rect> areas = areas::Clean(c.Areas);
  auto frame = store::GetFrame(ctx, st, c.FrameID);
  if (!frame) {
    // A frame that is gone does not fail the call: the areas are still given as shares, without
    // picture or pixels. Other store errors are passed on.
    if (!base::Is(frame.error(), store::ErrNotFound)) return base::Fail(frame.error());
    out.areas = areaInfos(areas, 0, 0);
    return base::Ok();
  }
  Picture pic = TRY(commentPicture(ctx, st, c, *frame));
  out.screenshot = pic.screenshot;
  out.tree = pic.tree;
  out.pictureNote = pic.note;
  out.scrolled = pic.scrolled;
  out.fromApp.scroll = scrollInfo(c.Scroll);
  int64_t w = 0, h = 0;
  // The note must be empty because the fallback picture is not scrolled, and pixels measured on it
  // would point at the wrong content.
  if (out.screenshot && out.screenshot->w > 0 && out.screenshot->h > 0 && pic.note.empty()) {
    w = out.screenshot->w;
    h = out.screenshot->h;
    // On a picture 390 wide, a pin at 0.5 is at pixel 195.
    out.pin.px = PixelPoint{roundPx(static_cast<double>(w) * c.Pin.X),
                            roundPx(static_cast<double>(h) * c.Pin.Y)};
  }
  out.areas = areaInfos(areas, w, h);
  if (pic.note.empty()) {
    // A composed tree has the scrolled positions, so it goes before the frame's stored one. If the
    // stored tree cannot be read, the links are left out and the rest of the comment still goes
    // back.
    if (pic.composed) {
      out.areaLinks = areaLinksIn(&*pic.composed, areas, *frame);
    } else if (auto links = areaLinksOf(ctx, st, areas, *frame)) {
      out.areaLinks = *links;
    }
  }
  if (frame->TypedState) out.fromApp.nav = clip(frame->TypedState->NavState, kClip);
  return base::Ok();
}

base::Status commentAppText(const base::Context& ctx, store::Store& st, CommentOut& out,
                            const model::Comment& c) {
  if (!c.ScreenID.empty()) {
    auto sc = store::GetScreen(ctx, st, c.ScreenID);
    // A screen that no longer exists just leaves its name out; other errors end the call.
    if (!sc && !base::Is(sc.error(), store::ErrNotFound)) return base::Fail(sc.error());
    if (sc) out.fromApp.screen = clip(sc->Name, kClip);
  }
  if (!c.StepID.empty()) {
    StepWithAction sa = TRY(stepAction(ctx, st, c.StepID));
    out.fromApp.action = actionText(sa.action ? &*sa.action : nullptr);
    // The frame's own state, set earlier by commentMarks, wins over the step's. This is why
    // commentMarks has to run before this method.
    if (out.fromApp.nav.empty() && sa.step) out.fromApp.nav = clip(sa.step->NavAfter, kClip);
  }
  if (c.Element) {
    out.fromApp.element = ElementText{clip(c.Element->Role, 80), clip(c.Element->Label, kClip),
                                      clip(c.Element->Path, kClip),
                                      clip(c.Element->SourceCallSite, kClip)};
  }
  return base::Ok();
}

base::Status getComment(Server& s, const base::Context& ctx, const GetCommentIn& in,
                        CommentOut& out) {
  // Checked before s.call, so a malformed id never reaches the store.
  TRY_STATUS(checkID("id", in.id));
  return s.call(ctx, "get_comment", [&](const base::Context& cctx, store::Store& st) -> base::Status {
    // One collector for the whole call: it sees the step id and the anchors' ids, symbols and
    // paths, and its list is read at the end.
    fromApp app;
    model::Comment c = TRY(readComment(cctx, st, in.id));
    // Replaces out as a whole, so it must come before any other field is filled in.
    out = commentOut(in.id, app, c);
    std::tie(out.thread, out.threadOmitted) = threadReplies(c);
    out.photos = TRY(photoFiles(cctx, st, c.Photos));
    std::vector<store::CommentStatusChange> history = TRY(store::CommentHistory(cctx, st, c.ID));
    // Skips from the front to keep the last 50. With 70 changes, 20 are skipped and counted as
    // omitted, and entries 20 to 69 are sent.
    const size_t skip = history.size() > kHistoryKept ? history.size() - kHistoryKept : 0;
    out.historyOmitted = static_cast<int64_t>(skip);
    for (size_t i = skip; i < history.size(); ++i) {
      const store::CommentStatusChange& h = history[i];
      out.history.push_back({h.From, h.To, h.Actor.Kind, h.Actor.Name, h.At});
    }
    for (const model::Anchor& a : TRY(store::ListAnchors(cctx, st, c.ID))) {
      out.anchors.push_back(anchorInfo(app, a));
    }
    TRY_STATUS(commentMarks(cctx, st, out, c));
    TRY_STATUS(commentAppText(cctx, st, out, c));
    out.fromApp.untrusted = true;
    // Read after the last use of app, or what the anchors added to the list would be missing.
    out.fromApp.unsafe = app.list();
    return base::Ok();
  });
}

}  // namespace

Tool getCommentTool(Server& server, const ToolRow& row) {
  return bindTool<GetCommentIn, CommentOut>(server, row, getComment);
}

}  // namespace tandrel::mcpserver
