// Artifact reading: each stored artifact of a step offered to the frame it
// belongs to (picture, UI tree, masks, screen description, scene), or kept as
// evidence; what cannot be read becomes an issue and the step goes on.
#include "ingest/artifacts.h"

#include <algorithm>
#include <fstream>

#include "base/format.h"
#include "ingest/digest.h"
#include "ingest/session.h"
#include "model/uitree.h"
#include "paths/paths.h"
#include "store/blobs.h"
#include "store/store.h"
#include "uiscene/picture.h"
#include "uiscene/scene.h"

namespace tandrel::ingest {

// Only kinds whose content is read here have a limit. The messages in takeTree, takeMasks and
// sceneFault spell out sizes as literals, so changing a limit means changing its message too.
int64_t contentLimit(std::string_view kind) {
  if (kind == "tree") return kTreeLimit;
  if (kind == "masks") return kMasksLimit;
  if (kind == "scene") return kSceneLimit;
  return 0;
}

base::Result<std::vector<model::Mask>> readMasks(std::string_view bytes) {
  model::MasksDoc doc;
  TRY_STATUS(base::FromJson(bytes, doc));
  // Either schema name is accepted; the error names only the first.
  if (doc.Schema != model::kMasksSchema && doc.Schema != "ostmere.masks/1") {
    // Cut to 64 bytes so that a huge value does not fill the message.
    std::string shown = doc.Schema.size() > 64 ? doc.Schema.substr(0, 64) + "..." : doc.Schema;
    return base::Fail(base::Errorf("schema %q is not %s", shown, model::kMasksSchema));
  }
  std::vector<model::Mask> out;
  for (model::Mask& m : doc.Masks) {
    // A mask without area covers nothing and is dropped without an error.
    if (m.Rect.W > 0 && m.Rect.H > 0) out.push_back(std::move(m));
  }
  return out;
}

// Gives the first reason a scene can't be used, or an empty text when it can. Empty content means
// the scene was over its limit.
std::string sceneFault(const std::optional<std::string>& content,
                       const std::unordered_map<std::string, std::pair<double, double>>& tiles) {
  if (!content) {
    return base::Sprintf("over %d MB, so it is kept as evidence and not read", 32);
  }
  auto scene = uiscene::Parse(*content);
  if (!scene) return scene.error().Message();
  for (const uiscene::Tile& p : scene->Pictures()) {
    // The tiles are keyed by blob hash, so the scene's spelling of the hash is lowered before the
    // lookup.
    auto it = tiles.find(lowerASCII(p.SHA256));
    if (it == tiles.end()) {
      return base::Sprintf("its picture %s is no %s of this step", p.SHA256, "scene-tile");
    }
    auto [w, h] = it->second;
    // Sizes must agree exactly. A tile whose size could not be read is held as 0 by 0, so it fails
    // here against any real size.
    if (w != p.W || h != p.H) {
      return base::Sprintf("its picture %s is %v by %v, and the scene says %v by %v", p.SHA256, w,
                           h, p.W, p.H);
    }
  }
  return {};
}

// Stores each artifact, offers it to take, and turns whatever take declines into an evidence row.
// Unreadable content is recorded as an issue and does not end the step; a failing storeArtifact
// does, and drafts is then left as it was.
base::Status Session::readArtifacts(const base::Context& ctx, const std::string& step_id,
                                    const trace::Step& rec,
                                    std::map<std::string, frameDraft>& drafts,
                                    std::vector<evidenceDraft>& evidence) {
  artifactReader r;
  r.stepID = step_id;
  for (size_t i = 0; i < rec.Artifacts.size(); ++i) {
    const trace::Artifact& a = rec.Artifacts[i];
    auto [got, stored] = TRY(storeArtifact(ctx, step_id, a));
    if (!stored) continue;
    // An artifact without a phase belongs to the frame after the step.
    const std::string phase = a.Phase.empty() ? std::string(model::kPhaseAfter) : a.Phase;
    // True means a frame now holds the artifact. Masks, scenes, tiles and screen descriptions give
    // false even when used, so their files are kept as evidence too.
    if (take(ctx, r, phase, got.blob, got.content, a)) continue;
    evidenceDraft d;
    // i is the place in the step's artifact list, so numbers may skip: if artifact 0 goes to a
    // frame and 1 does not, the first row ends in "/e1".
    d.row.ID = base::Sprintf("%s/e%d", step_id, i);
    d.row.RunID = run_;
    d.row.StepID = step_id;
    d.row.Kind = a.Kind;
    d.row.Blob = got.blob;
    d.row.Format = a.Format;
    d.row.SizeBytes = blobSize(ctx, got.blob);
    d.row.CapturedBy = meta_.Core.ID;
    d.phase = phase;
    evidence.push_back(std::move(d));
  }
  // Must follow the loop: a scene may come before its tiles, and masks before their picture.
  finishReader(r);
  drafts = std::move(r.drafts);
  return base::Ok();
}

bool Session::take(const base::Context& ctx, artifactReader& r, const std::string& phase,
                   const std::string& blob, const std::optional<std::string>& content,
                   const trace::Artifact& a) {
  if (a.Kind == "screenshot") return takeScreenshot(ctx, r, phase, blob, a);
  if (a.Kind == "tree") return takeTree(r, phase, blob, content, a);
  if (a.Kind == "masks") {
    takeMasks(r, phase, content, a);
  } else if (a.Kind == "scene") {
    // Only set aside here, as the tiles it names may not have been seen yet.
    r.scenes.emplace_back(a.Path, content);
  } else if (a.Kind == "scene-tile") {
    r.tiles[blob] = tileSize(ctx, blob, a);
  } else if (a.Kind == "screen-spec") {
    frameDraft& d = r.drafts[phase];
    // The first screen description of a phase wins.
    if (d.screenSpec.empty()) d.screenSpec = blob;
  }
  return false;
}

bool Session::takeScreenshot(const base::Context& ctx, artifactReader& r, const std::string& phase,
                             const std::string& blob, const trace::Artifact& a) {
  // The first picture of a phase wins and a later one goes to evidence. find is used because
  // operator[] would create an empty draft for the phase.
  if (auto it = r.drafts.find(phase); it != r.drafts.end() && it->second.image) return false;
  model::ImageRef pic;
  pic.Blob = blob;
  pic.W = a.W;
  pic.H = a.H;
  // If either side is missing, both are read from the picture. When that fails an issue is added
  // and the frame still gets the picture.
  if (pic.W == 0 || pic.H == 0) fillImageSize(ctx, r.stepID, a.Path, blob, pic);
  frameDraft& d = r.drafts[phase];
  d.image = std::move(pic);
  d.imageRedaction = a.Redaction;
  return true;
}

void Session::fillImageSize(const base::Context& ctx, const std::string& step_id,
                            const std::string& path, const std::string& blob,
                            model::ImageRef& pic) {
  auto size = imageSize(ctx, blob);
  if (!size) {
    addIssue(step_id, "image-unreadable", path + ": " + size.error().Message());
    return;
  }
  pic.W = size->first;
  pic.H = size->second;
  // The size goes to the blob's row in the pending batch as well, so that it is written along with
  // the blob.
  for (store::BlobRow& row : batch_.Blobs) {
    if (row.Blob.Hash == blob) {
      row.Blob.Width = pic.W;
      row.Blob.Height = pic.H;
    }
  }
}

// Fills the phase's tree and elements from the cache or by parsing. The draft is touched only
// after that succeeds, so a bad tree leaves no half-filled frame and goes to evidence.
bool Session::takeTree(artifactReader& r, const std::string& phase, const std::string& blob,
                       const std::optional<std::string>& content, const trace::Artifact& a) {
  if (auto it = r.drafts.find(phase); it != r.drafts.end() && it->second.tree) return false;
  std::optional<Cache::cachedTree> cached;
  // Asked before the content is looked at, so a tree already in the cache needs neither content
  // nor parsing.
  if (opt_.Cache != nullptr) cached = opt_.Cache->tree(blob);
  if (!cached) {
    if (!content) {
      addIssue(r.stepID, "tree-unparsed",
               base::Sprintf("%s: over %d MB, so it is kept as evidence and not read", a.Path,
                             128));
      return false;
    }
    auto tree = model::ParseUITree(*content);
    if (!tree) {
      addIssue(r.stepID, "tree-unparsed", a.Path + ": " + tree.error().Message());
      return false;
    }
    cached = Cache::cachedTree{
        model::Count(tree->Root ? &*tree->Root : nullptr),
        std::make_shared<const std::vector<identity::Element>>(identity::Elements(&*tree))};
    if (opt_.Cache != nullptr) opt_.Cache->rememberTree(blob, cached->nodeCount, cached->elements);
  }
  frameDraft& d = r.drafts[phase];
  d.tree = model::TreeRef{blob, std::string(model::kTreeSchema), cached->nodeCount};
  d.elements = cached->elements;
  d.treeRedaction = a.Redaction;
  return true;
}

void Session::takeMasks(artifactReader& r, const std::string& phase,
                        const std::optional<std::string>& content, const trace::Artifact& a) {
  // Missing content is turned into an error of the same type, so one branch below reports both
  // cases.
  auto masks = content ? readMasks(*content)
                       : base::Result<std::vector<model::Mask>>(base::Fail(
                             base::Errorf("over %d KB", 1024)));
  if (!masks) {
    addIssue(r.stepID, "bad-record",
             base::Sprintf("%s: masks not read (%v); kept as evidence, and the frame records none "
                           "from it",
                           a.Path, masks.error()));
    return;
  }
  // A list searched by phase, so phases keep the order in which they first appear.
  auto it = std::find_if(r.masks.begin(), r.masks.end(),
                         [&](const auto& m) { return m.first == phase; });
  if (it == r.masks.end()) it = r.masks.insert(r.masks.end(), {phase, {}});
  // Several masks files for one phase add up, unlike pictures and trees, where the first wins.
  it->second.insert(it->second.end(), masks->begin(), masks->end());
}

// Settles what had to wait for the whole step: scenes are checked against the tiles collected, and
// masks are attached to their frames.
void Session::finishReader(artifactReader& r) {
  for (const auto& [path, content] : r.scenes) {
    std::string why = sceneFault(content, r.tiles);
    if (!why.empty()) addIssue(r.stepID, "scene-unread", path + ": " + why);
  }
  for (auto& [phase, masks] : r.masks) {
    auto it = r.drafts.find(phase);
    // Masks go only to a frame that has a picture. For other phases they are not attached, and the
    // file remains as evidence.
    if (it == r.drafts.end() || !it->second.image) continue;
    it->second.masks.insert(it->second.masks.end(), masks.begin(), masks.end());
  }
}

int64_t Session::blobSize(const base::Context& ctx, const std::string& blob) {
  // The pending batch is asked first, because a blob added in this session may not be in the store
  // yet. A blob found in neither place has size 0.
  if (const store::BlobRow* row = pendingBlob(blob, false)) return row->Blob.Size;
  auto row = store::GetBlob(ctx, st_, blob);
  return row ? row->Size : 0;
}

// Tries the pending batch, then the blob's own file, then the store's reader, whose error is the
// one returned.
base::Result<std::string> Session::blobContent(const base::Context& ctx, const std::string& blob) {
  if (const store::BlobRow* row = pendingBlob(blob, true)) {
    return std::string(row->Data->begin(), row->Data->end());
  }
  // The text must have the form of a blob hash before a file path is built from it.
  if (paths::IsBlobHash(blob)) {
    std::ifstream in(paths::BlobPath(st_.BlobDir(), blob), std::ios::binary);
    if (in) {
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      base::Sha256 h;
      h.Update(bytes);
      // The file counts only if its bytes hash to its name; a cut or altered one falls through to
      // ReadBlob.
      if (!in.bad() && h.HexSum() == blob) return bytes;
    }
  }
  store::Bytes bytes = TRY(store::ReadBlob(ctx, st_, blob));
  return std::string(bytes.begin(), bytes.end());
}

base::Result<std::pair<int64_t, int64_t>> Session::imageSize(const base::Context& ctx,
                                                             const std::string& blob) {
  std::string bytes = TRY(blobContent(ctx, blob));
  uiscene::PictureConfig cfg = TRY(uiscene::ReadConfig(bytes));
  return std::pair{cfg.Width, cfg.Height};
}

std::pair<double, double> Session::tileSize(const base::Context& ctx, const std::string& blob,
                                            const trace::Artifact& a) {
  // The recorded size is believed when both sides are positive, which saves reading the picture.
  if (a.W > 0 && a.H > 0) return {static_cast<double>(a.W), static_cast<double>(a.H)};
  auto size = imageSize(ctx, blob);
  // No issue is added here; sceneFault reports the mismatch if a scene uses this tile.
  if (!size) return {0, 0};
  return {static_cast<double>(size->first), static_cast<double>(size->second)};
}

}  // namespace tandrel::ingest
