// Safe passing of captured ids, paths and words, and the blob files replies point at.
#include "mcpserver/untrusted.h"

#include <re2/re2.h>

#include <algorithm>

#include "agents/textsafe/textsafe.h"
#include "mcpserver/checks.h"
#include "mcpserver/schema.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "store/blobs.h"
#include "store/capture/runs.h"
#include "store/engine/errors.h"
#include "store/store.h"
#include "wording/wording.h"

namespace tandrel::mcpserver {

// Values from captures are turned into reply fields here, by one of two ways. Words and ids are
// checked or clipped, and those that fromApp finds unsafe come back empty and are noted in its
// list for the same reply. Blob references go through blobPath, which the picture, tree and photo
// functions share. A blob that cannot be used leaves its entry out, while other store failures are
// passed up and end the call. stepAction follows the same split between absent and failed for
// records.
TANDREL_MCP_DEFINE(UnsafeRef, (field, "field"), (value, "value"))
TANDREL_MCP_DEFINE(LeftOut, (untrusted, "untrusted"), (unsafe, "unsafe", kOmit))
TANDREL_MCP_DEFINE(ImageFile, (path, "path"), (w, "w", kOmit), (h, "h", kOmit),
                   (untrusted, "untrusted"))
TANDREL_MCP_DEFINE(TreeFile, (path, "path"), (format, "format", kOmit), (nodes, "nodes", kOmit),
                   (untrusted, "untrusted"))
TANDREL_MCP_DEFINE(PhotoFile, (path, "path"), (mime, "mime"), (w, "w"), (h, "h"),
                   (name, "name", kOmit))
TANDREL_MCP_DEFINE(ActionText, (kind, "kind", kOmit), (label, "label", kOmit),
                   (role, "role", kOmit), (typedAction, "typedAction", kOmit),
                   (typedRoute, "typedRoute", kOmit))

namespace {

constexpr size_t kMaxUnsafe = 20;

// The comparison is exact, letter case included, so "Tap" is not known. A word added here also
// disappears from the kind that actionText reports.
constexpr std::string_view kActionKinds[] = {"tap",    "longPress", "swipe",  "type",
                                             "key",    "back",      "launch", "deeplink",
                                             "system", "dispatch",  "assert", "idle"};

// The view need not end in a zero byte, so pointer and length are both handed over. FullMatch
// requires the whole text to fit the pattern, not just a part of it.
bool match(std::string_view text, const RE2& re) {
  return RE2::FullMatch(re2::StringPiece(text.data(), text.size()), re);
}

}  // namespace

std::string fromApp::keep(bool safe, std::string_view field, std::string_view value) {
  // Comes before the safety verdict: an empty value has nothing to withhold, so it must not take
  // one of the places in the list.
  if (value.empty()) return "";
  if (safe) return std::string(value);
  // Past the cap a value is still withheld but no longer listed. With 25 unsafe ids from "../f0"
  // to "../f24", the list ends at "../f19" and all 25 callers get an empty string. The listed
  // value is clipped, so a long one cannot swell the reply.
  if (unsafe_.size() < kMaxUnsafe) unsafe_.push_back({std::string(field), clip(value)});
  return "";
}

std::string fromApp::id(std::string_view field, std::string_view value) {
  return keep(safeID(value), field, value);
}

// Needs no collector, so a caller can ask about a value without having it listed. codePath uses
// this same check, which keeps the two answers in step.
bool fromApp::safePath(std::string_view value) { return agents::textsafe::Path(value); }

// "Cart.add" passes, while a name with the right-to-left override character U+202E in it does not.
bool fromApp::safeSymbol(std::string_view value) { return agents::textsafe::Text(value, "._-:$#/<>", 200); }

std::string fromApp::codePath(std::string_view field, std::string_view value) {
  return keep(safePath(value), field, value);
}

std::string fromApp::symbol(std::string_view field, std::string_view value) {
  return keep(safeSymbol(value), field, value);
}

// The limit is in bytes and the ellipsis comes on top of it. With n at 500, 300 letters "Ü" of two
// bytes each become 250 of them plus the three bytes of "…", 503 in all.
std::string clip(std::string_view s, int64_t n) { return wording::Clip(s, n); }

std::string token(std::string_view text) {
  // One leading letter or digit and up to 39 more characters, so 40 at most. A longer text gives
  // an empty string and is not cut, and "../x" fails on its first character. The pattern is
  // compiled once, on the first call.
  static const RE2 re("^[A-Za-z0-9][A-Za-z0-9._/-]{0,39}$");
  return match(text, re) ? std::string(text) : "";
}

std::string commitID(std::string_view text) {
  // Both letter cases pass and are kept as written: "ABCD" stays "ABCD", and "abc" is too short.
  static const RE2 re("^[0-9a-fA-F]{4,64}$");
  return match(text, re) ? std::string(text) : "";
}

bool knownActionKind(std::string_view kind) {
  return std::find(std::begin(kActionKinds), std::end(kActionKinds), kind) !=
         std::end(kActionKinds);
}

// Collects only the captured words of an action, each one clipped. Without an action, or when none
// of the five fields holds anything, there is no block at all.
std::optional<ActionText> actionText(const model::Action* action) {
  if (action == nullptr) return std::nullopt;
  ActionText t;
  t.typedAction = clip(action->Semantic.TypedAction);
  t.typedRoute = clip(action->Semantic.TypedRoute);
  // A known kind is one of a fixed set of words and not free text, so it is left out: "tap" leaves
  // this field empty, while "doubleTap" is put in it.
  if (!action->Kind.empty() && !knownActionKind(action->Kind)) t.kind = clip(action->Kind, 80);
  if (action->Target) {
    t.label = clip(action->Target->Label);
    t.role = clip(action->Target->Role, 80);
  }
  // An action of kind "tap" with no target and no typed names ends here, so the reply does not
  // carry an empty block.
  if (t.kind.empty() && t.label.empty() && t.role.empty() && t.typedAction.empty() &&
      t.typedRoute.empty()) {
    return std::nullopt;
  }
  return t;
}

base::Result<std::string> blobPath(const base::Context& ctx, store::Store& st,
                                   std::string_view blob) {
  // An id of the wrong shape, such as "ABC", is answered with an empty path and success before the
  // store is asked.
  if (!paths::IsBlobHash(blob)) return std::string();
  auto path = store::BlobPath(ctx, st, blob);
  if (!path) {
    const base::Error& err = path.error();
    // These three errors concern this one blob, so the caller can go on without its file. Any
    // other error may mean that the store itself is in trouble, and it is passed up so that it is
    // not mistaken for a missing file.
    if (base::Is(err, store::ErrNotFound) || base::Is(err, store::ErrBlobMissing) ||
        base::Is(err, store::ErrBlobContent)) {
      return std::string();
    }
    return base::Fail(err);
  }
  // Follows links: a blob file replaced by a link out of the folder is not given.
  if (!paths::Under(*path, st.BlobDir())) return std::string();
  return *path;
}

base::Result<std::optional<ImageFile>> imageFile(const base::Context& ctx, store::Store& st,
                                                 const std::optional<model::ImageRef>& ref) {
  if (!ref || ref->Blob.empty()) return std::optional<ImageFile>();
  std::string path = TRY(blobPath(ctx, st, ref->Blob));
  // An empty path is a success without a usable file, so the picture is absent from the reply but
  // the call goes on.
  if (path.empty()) return std::optional<ImageFile>();
  // The values are matched to the fields by position. Width and height have the same type, so
  // swapping them here or in the struct would still compile.
  return std::optional<ImageFile>(ImageFile{path, ref->W, ref->H, true});
}

base::Result<std::optional<TreeFile>> treeFile(const base::Context& ctx, store::Store& st,
                                               const std::optional<model::TreeRef>& ref) {
  if (!ref || ref->Blob.empty()) return std::optional<TreeFile>();
  std::string path = TRY(blobPath(ctx, st, ref->Blob));
  if (path.empty()) return std::optional<TreeFile>();
  // The format is a captured word, so it goes through token and becomes empty when it does not
  // fit; the tree's path is given all the same.
  return std::optional<TreeFile>(TreeFile{path, token(ref->Format), ref->NodeCount, true});
}

base::Result<std::vector<PhotoFile>> photoFiles(const base::Context& ctx, store::Store& st,
                                                const std::vector<model::Photo>& photos) {
  std::vector<PhotoFile> out;
  for (const model::Photo& p : photos) {
    std::string path = TRY(blobPath(ctx, st, p.Blob));
    // The result can be shorter than photos, so an index into one does not fit the other. The
    // order of those that remain is kept.
    if (path.empty()) continue;
    out.push_back({path, p.Mime, p.W, p.H, p.Name});
  }
  return out;
}

// A present action implies a present step, because the action is only looked up through the step's
// ActionID.
base::Result<StepWithAction> stepAction(const base::Context& ctx, store::Store& st,
                                        std::string_view step_id) {
  StepWithAction out;
  auto step = store::GetStep(ctx, st, step_id);
  if (!step) {
    // An unknown step is not a failure: both parts stay empty, and the caller has to test for
    // that.
    if (base::Is(step.error(), store::ErrNotFound)) return out;
    return base::Fail(step.error());
  }
  out.step = std::move(*step);
  // A step need not have an action; the step alone is returned, without a second lookup.
  if (out.step->ActionID.empty()) return out;
  auto action = store::GetAction(ctx, st, out.step->ActionID);
  if (!action) {
    // The step names an action that the store does not have. The step is already in out and is
    // still given, which looks the same to the caller as a step that names none.
    if (base::Is(action.error(), store::ErrNotFound)) return out;
    return base::Fail(action.error());
  }
  out.action = std::move(*action);
  return out;
}

}  // namespace tandrel::mcpserver
