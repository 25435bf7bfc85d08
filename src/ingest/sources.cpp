// Artifact sources: where an artifact's bytes come from (its file inside the
// run folder, content the store already holds, or an orphan blob file), how
// they are stored, and the sweep of files an earlier pass landed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "base/format.h"
#include "ingest/artifacts.h"
#include "ingest/digest.h"
#include "ingest/session.h"
#include "paths/paths.h"
#include "store/blobs.h"
#include "store/engine/errors.h"
#include "store/capture/runs.h"
#include "store/store.h"
#include "trace/errors.h"
#include "trace/run_folder.h"

namespace tandrel::ingest {

namespace {

// What the content rule read of a file, and a reader that yields the whole file.
struct upTo {
  // Set only when the whole file fitted within the limit. An empty optional means the content was
  // not read, which is different from an empty file.
  std::optional<std::string> content;
  store::Reader reader;
};

// At most limit + 1 bytes are read: more than the limit means no content,
// and the reader then yields the bytes read followed by the rest.
base::Result<upTo> readUpTo(int fd, int64_t limit) {
  // Shared ownership keeps the head alive inside the returned reader after this function ends, and
  // copies of the reader go on from the same position.
  auto head = std::make_shared<std::string>();
  // The buffer starts at 1 MiB at most and doubles up to limit + 1, so a small file never costs
  // the full limit. With a limit of 3 MiB it goes 1 MiB, 2 MiB, then 3 MiB + 1.
  head->resize(static_cast<size_t>(std::min<int64_t>(limit + 1, 1 << 20)));
  size_t got = 0;
  for (;;) {
    if (got == head->size()) {
      // A full buffer larger than the limit can only be the limit + 1 size, so the extra byte has
      // been read and the file is known to be too long.
      if (static_cast<int64_t>(got) > limit) break;
      head->resize(std::min<size_t>(head->size() * 2, static_cast<size_t>(limit + 1)));
    }
    ssize_t n = ::read(fd, head->data() + got, head->size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::Errorf("read: %w", base::ErrnoError(errno)));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  head->resize(got);
  upTo out;
  // A file of exactly the limit still counts as content. It is a copy, because the reader below
  // hands out the same bytes again.
  if (static_cast<int64_t>(got) <= limit) out.content = *head;
  auto pos = std::make_shared<size_t>(0);
  store::Reader rest = store::FdReader(fd);
  // Head bytes come first, then whatever the descriptor still has. A call never mixes the two, so
  // a read at the seam may come back short without meaning the end. The descriptor must stay open
  // while this reader is in use.
  out.reader = [head, pos, rest](std::span<uint8_t> buf) -> base::Result<size_t> {
    if (*pos < head->size()) {
      size_t n = std::min(buf.size(), head->size() - *pos);
      std::memcpy(buf.data(), head->data() + *pos, n);
      *pos += n;
      return n;
    }
    return rest(buf);
  };
  return out;
}

// An artifact file's bytes: its content read first when its kind is read
// into memory and the file is within the limit, except for a tree the cache
// has already parsed under the declared digest.
base::Result<upTo> artifactBody(int fd, int64_t size, const trace::Artifact& a,
                                const std::string& declared, const Cache* cache) {
  // A limit of 0 marks a kind whose content is not read into memory. The size comes from an
  // earlier stat, so readUpTo applies the limit again to the bytes it really gets.
  const int64_t limit = contentLimit(a.Kind);
  const bool tree_known = a.Kind == "tree" && !declared.empty() && cache != nullptr &&
                          cache->tree(declared).has_value();
  if (limit > 0 && size <= limit && !tree_known) return readUpTo(fd, limit);
  return upTo{std::nullopt, store::FdReader(fd)};
}

// The file closed on every way out, its failure joined to the operation's.
template <class T>
base::Result<T> closing(trace::FileHandle& file, base::Result<T> r) {
  // The result is worked out before this call, so any reader over the descriptor has finished by
  // the time the file closes.
  return joinClosed(std::move(r), file.Close());
}

}  // namespace

// Turns a fault into an issue on the step and a false flag, so one bad artifact does not stop the
// run; only real errors propagate. The detail starts with the path as the trace wrote it, then a
// colon and a space. rebuildStored matches that prefix to tell which artifacts were refused, so
// the two must change together.
base::Result<std::pair<Session::fetched, bool>> Session::storeArtifact(
    const base::Context& ctx, const std::string& step_id, const trace::Artifact& a) {
  fetched f = TRY(fetch(ctx, a));
  if (f.fault) {
    addIssue(step_id, f.fault->kind, a.Path + ": " + f.fault->detail);
    return std::pair{std::move(f), false};
  }
  return std::pair{std::move(f), true};
}

// Resolves one artifact to a blob digest and, for kinds that are read, its content. The path is
// checked before the disk is touched, then the file itself must be a regular file other than the
// trace. A file that is not there goes to goneArtifact, since an earlier step may have stored and
// removed it.
base::Result<Session::fetched> Session::fetch(const base::Context& ctx, const trace::Artifact& a) {
  auto unsafe = [](std::string detail) {
    return fetched{{}, {}, artifactFault{"artifact-unsafe", std::move(detail)}};
  };
  if (!trace::CheckArtifactPath(a.Path)) return unsafe(trace::ErrLeavesRunFolder.Message());
  const std::string path = paths::Clean(a.Path);
  auto st = root_.Lstat(path);
  if (st && removesInFlight(*st)) {
    // Read as the file is once that batch has landed and removed it.
    TRY_STATUS(settle());
    st = root_.Lstat(path);
  }
  // Only a file that does not exist gets the search in the store. Any other stat failure is
  // reported as a fault of the path.
  if (!st) {
    if (base::Is(st.error(), base::ErrNotExist)) return goneArtifact(ctx, path, a);
    return unsafe(st.error().Message());
  }
  // Lstat does not follow a final symbolic link, so a link is refused here even when it points at
  // a regular file.
  if (!S_ISREG(st->st_mode)) return unsafe(trace::ErrNotPlainFile.Message());
  if (isTheTrace(*st)) return unsafe(trace::ErrNamesTrace.Message());
  return readSource(ctx, path, *st, a);
}

// Compares device and inode rather than names, so a hard link to the trace is recognised too. If
// the trace cannot be examined the answer is false.
bool Session::isTheTrace(const struct stat& st) const {
  auto t = root_.Lstat(trace::kTraceFileName);
  return t && t->st_dev == st.st_dev && t->st_ino == st.st_ino;
}

// The stat taken when the file was examined travels with the path, so the removal knows which file
// was meant. With KeepSource nothing is queued.
void Session::queueRemoval(const std::string& path, const struct stat& st) {
  if (!opt_.KeepSource) removals_.push_back({path, st});
}

// Stores a file that is present. When the declared digest is already held at the same size,
// reuseCachedSource only hashes the file; otherwise PrepareBlob writes it and checks the declared
// digest on the way.
base::Result<Session::fetched> Session::readSource(const base::Context& ctx,
                                                   const std::string& path,
                                                   const struct stat& st,
                                                   const trace::Artifact& a) {
  const std::string declared = lowerASCII(a.SHA256);
  if (opt_.Cache != nullptr && !declared.empty()) {
    // The cheapest lookup comes first: the cache, the cache again once pending work on this digest
    // has settled, and then the store, whose answer is remembered for the next artifact.
    std::optional<int64_t> size = opt_.Cache->blobSize(declared);
    if (!size) {
      TRY_STATUS(settleFor(declared));
      size = opt_.Cache->blobSize(declared);
    }
    // A failed check is not an error here. The size stays unknown and the file takes the ordinary
    // storing path.
    if (!size && store::CheckBlob(ctx, st_, declared)) {
      if (auto row = store::GetBlob(ctx, st_, declared)) {
        size = row->Size;
        opt_.Cache->rememberBlob(declared, row->Size);
      }
    }
    // Equal size is only a hint, and the reuse path still hashes the bytes. A different size
    // cannot be the declared content, so storing goes ahead and PrepareBlob compares the digest.
    if (size && *size == st.st_size) return reuseCachedSource(path, st, declared, a);
  }

  auto file = root_.OpenFile(path);
  if (!file) return fetched{{}, {}, artifactFault{"artifact-unsafe", file.error().Message()}};
  auto stored = [&]() -> base::Result<fetched> {
    upTo body = TRY(artifactBody(file->Fd(), st.st_size, a, declared, opt_.Cache));
    store::BlobOptions declared_as;
    declared_as.ExpectSHA256 = a.SHA256;
    declared_as.Width = a.W;
    declared_as.Height = a.H;
    auto row = store::PrepareBlob(st_, body.reader, declared_as);
    if (!row) {
      // Bytes that do not match their declaration are a fault of this artifact, while any other
      // storing error ends the operation.
      if (base::Is(row.error(), store::ErrContentMismatch)) {
        return fetched{{}, {}, artifactFault{"sha256-mismatch", row.error().Message()}};
      }
      return base::Fail(row.error());
    }
    // Copied out before the row is moved into the batch.
    std::string hash = row->Blob.Hash;
    batch_.Blobs.push_back(std::move(*row));
    // Recorded under the cleaned path, so a later step naming the same file still finds its digest
    // after the removal queued below.
    stored_[path] = hash;
    queueRemoval(path, st);
    return fetched{std::move(hash), std::move(body.content), std::nullopt};
  }();
  return closing(*file, std::move(stored));
}

// Used when the store already holds the declared digest. No blob row is queued, but the whole file
// is hashed, because the source may be removed afterwards and a declaration alone does not show
// what it contains.
base::Result<Session::fetched> Session::reuseCachedSource(const std::string& path,
                                                          const struct stat& st,
                                                          const std::string& declared,
                                                          const trace::Artifact& a) {
  auto file = root_.OpenFile(path);
  if (!file) return fetched{{}, {}, artifactFault{"artifact-unsafe", file.error().Message()}};
  auto reused = [&]() -> base::Result<fetched> {
    upTo body = TRY(artifactBody(file->Fd(), st.st_size, a, declared, opt_.Cache));
    // When the content was read into memory, the reader replays those bytes first, so the digest
    // covers the whole file with a single pass over the disk.
    std::string digest = TRY(hashReader(body.reader));
    if (digest != declared) {
      return fetched{{}, {}, artifactFault{"sha256-mismatch",
                                           base::Sprintf("declared %s, got %s", declared, digest)}};
    }
    stored_[path] = declared;
    queueRemoval(path, st);
    return fetched{declared, std::move(body.content), std::nullopt};
  }();
  return closing(*file, std::move(reused));
}

// Looks for the bytes of a file that is no longer in the folder. It tries what this path is known
// to have held, then the declared digest in the store, then a blob file that has no row. Each
// success ends in contentOf, so the caller cannot tell it from a file just read.
base::Result<Session::fetched> Session::goneArtifact(const base::Context& ctx,
                                                     const std::string& path,
                                                     const trace::Artifact& a) {
  // Earlier batches land first, so that the lookups below can see their rows.
  TRY_STATUS(settle());
  const std::string declared = lowerASCII(a.SHA256);
  // A file a step of an earlier pass stored and removed: the store knows its blob.
  if (!stored_.contains(path)) TRY_STATUS(rebuildStored(ctx, path));
  auto known = stored_.find(path);
  // Without a declaration the digest last known for the path is enough. With one, both must agree,
  // or the search goes on by the declared digest.
  if (known != stored_.end() && (declared.empty() || declared == known->second)) {
    return contentOf(ctx, known->second, a);
  }
  if (!declared.empty()) {
    auto held = store::CheckBlob(ctx, st_, declared);
    if (held) return contentOf(ctx, declared, a);
    if (store::ContentLost(held.error())) {
      return fetched{{}, {}, artifactFault{"artifact-missing", held.error().Message()}};
    }
    if (!base::Is(held.error(), store::ErrNotFound)) return base::Fail(held.error());
    // The store has no row for the digest, but its file may still exist. Queueing the row found
    // for it makes it a known blob again.
    std::optional<store::BlobRow> orphan = TRY(store::FindBlobFile(st_, declared));
    if (orphan) {
      batch_.Blobs.push_back(std::move(*orphan));
      stored_[path] = declared;
      return contentOf(ctx, declared, a);
    }
  }
  // Reached with a known path only when a different digest was declared and the store could not
  // supply it. If the path held A and the step declares B, this says mismatch rather than missing.
  if (known != stored_.end()) {
    return fetched{{}, {}, artifactFault{"sha256-mismatch",
                                         base::Sprintf("declared %s, and this path held %s when "
                                                       "it was read",
                                                       declared, known->second)}};
  }
  return fetched{{}, {}, artifactFault{"artifact-missing", "not found"}};
}

// Gives the digest alone for kinds that are not read or blobs over their limit; those are not
// faults. A blob whose bytes the store has lost becomes artifact-missing.
base::Result<Session::fetched> Session::contentOf(const base::Context& ctx,
                                                  const std::string& blob,
                                                  const trace::Artifact& a) {
  const int64_t limit = contentLimit(a.Kind);
  if (limit == 0 || blobSize(ctx, blob) > limit) return fetched{blob, std::nullopt, std::nullopt};
  auto bytes = blobContent(ctx, blob);
  if (!bytes) {
    if (store::ContentLost(bytes.error())) {
      return fetched{{}, {}, artifactFault{"artifact-missing", bytes.error().Message()}};
    }
    return base::Fail(bytes.error());
  }
  return fetched{blob, std::move(*bytes), std::nullopt};
}

// Applies the same tests as fetch but raises no fault, for callers that simply pass over
// unsuitable files. The stat is filled in only when the result is true.
bool Session::plainSource(const std::string& path, std::string& clean, struct stat& st) const {
  if (!trace::CheckArtifactPath(path)) return false;
  clean = paths::Clean(path);
  auto found = root_.Lstat(clean);
  if (!found || !S_ISREG(found->st_mode) || isTheTrace(*found)) return false;
  st = *found;
  return true;
}

void Session::noteFilesLeft(const trace::Step& rec) {
  if (opt_.KeepSource) return;
  for (const trace::Artifact& a : rec.Artifacts) {
    std::string clean;
    struct stat st;
    // Files are looked up by cleaned path but reported as the trace wrote them. One already in
    // stored_ was taken by some step, so it is not reported as left.
    if (plainSource(a.Path, clean, st) && !stored_.contains(clean)) {
      res_.SourcesLeft.push_back(a.Path);
    }
  }
}

// Removes source files whose content the store can be shown to hold. Each is hashed afresh, and
// neither the declared digest nor the stored_ map is consulted.
base::Status Session::sweepArtifacts(const base::Context& ctx, const trace::Step& rec) {
  if (opt_.KeepSource) return base::Ok();
  TRY_STATUS(settle());
  for (const trace::Artifact& a : rec.Artifacts) {
    std::string path;
    struct stat st;
    if (!plainSource(a.Path, path, st)) continue;
    auto file = root_.OpenFile(path);
    if (!file) continue;
    std::string digest = TRY(closing(*file, hashReader(store::FdReader(file->Fd()))));
    // The file must outlast this check, since holdsContent may need to copy its bytes back into
    // the store.
    if (!TRY(holdsContent(ctx, digest, path))) continue;
    // Noted before the removal, so that a later artifact naming this path resolves through
    // goneArtifact.
    stored_[path] = digest;
    std::string left;
    if (!removal{path, st}.remove(root_, left)) res_.SourcesLeft.push_back(left);
  }
  return base::Ok();
}

// True means the store can supply the bytes and the source may go. False means the file must stay:
// the digest is unknown, its content is still lost, or the source changed since it was hashed.
base::Result<bool> Session::holdsContent(const base::Context& ctx, const std::string& digest,
                                         const std::string& path) {
  auto held = store::CheckBlob(ctx, st_, digest);
  if (!held && store::ContentLost(held.error())) {
    // The store lost the file: the source still has the bytes, so write them back.
    auto file = root_.OpenFile(path);
    if (!file) return false;
    store::BlobOptions expect;
    expect.ExpectSHA256 = digest;
    // The expected digest guards against a file that changed after hashing. The returned row is
    // not queued; the check that follows decides whether the store holds the content again.
    auto restored = closing(*file, store::PrepareBlob(st_, store::FdReader(file->Fd()), expect));
    if (!restored) {
      if (base::Is(restored.error(), store::ErrContentMismatch)) return false;
      return base::Fail(restored.error());
    }
    held = store::CheckBlob(ctx, st_, digest);
  }
  if (held) return true;
  if (base::Is(held.error(), store::ErrNotFound) || store::ContentLost(held.error())) return false;
  return base::Fail(held.error());
}

// Indexes the artifacts of an already landed step by cleaned path, without reading files.
// rebuildStored uses the index if one of those paths is asked for later.
void Session::noteLanded(const trace::Step& rec) {
  const std::string sid = stepKey(stepTraceID(rec));
  std::set<std::pair<std::string, std::string>> kinds;  // kind and phase met so far
  for (size_t i = 0; i < rec.Artifacts.size(); ++i) {
    const trace::Artifact& a = rec.Artifacts[i];
    std::string phase = a.Phase.empty() ? std::string(model::kPhaseAfter) : a.Phase;
    // Decided before the path check, so an artifact with a bad path still uses up its kind and
    // phase. Of two screenshots without a phase, the first gets true and the second false.
    bool first = kinds.emplace(a.Kind, phase).second;
    if (!trace::CheckArtifactPath(a.Path)) continue;
    landed_[paths::Clean(a.Path)].push_back({sid, i, a.Kind, std::move(phase), first, a.Path});
  }
}

// Recovers the digest a path had in an earlier pass from the rows that pass left, and puts it in
// stored_. Finding nothing is also Ok, so the caller must look in the map again.
base::Status Session::rebuildStored(const base::Context& ctx, const std::string& path) {
  auto refs = landed_.find(path);
  if (refs == landed_.end()) return base::Ok();
  for (const landedRef& ref : refs->second) {
    // Not taken into a frame: its evidence row names the blob.
    store::EvidenceFilter of_step;
    of_step.StepID = ref.stepID;
    auto rows = TRY(store::ListEvidence(ctx, st_, of_step));
    // Evidence ids carry the artifact's index within its step, so index 2 of run/s1 is run/s1/e2.
    // This relies on noteLanded counting every artifact.
    const std::string evidence_id = base::Sprintf("%s/e%d", ref.stepID, ref.index);
    for (const model::Evidence& e : rows) {
      if (e.ID == evidence_id && !e.Blob.empty()) {
        stored_[path] = e.Blob;
        return base::Ok();
      }
    }
    // Taken as the frame's picture or tree: only the first of its kind and
    // phase can have been, and only when it was not refused.
    if ((ref.kind != "screenshot" && ref.kind != "tree") || !ref.first) continue;
    // The run's issues are listed once, on first need, and kept for later paths.
    if (!faulted_) {
      faulted_.emplace();
      auto issues = TRY(store::ListIssues(ctx, st_, run_));
      for (const store::Issue& i : issues) {
        if (i.Kind == "artifact-unsafe" || i.Kind == "artifact-missing" ||
            i.Kind == "sha256-mismatch") {
          (*faulted_)[i.StepID].push_back(i.Detail);
        }
      }
    }
    if (auto f = faulted_->find(ref.stepID); f != faulted_->end()) {
      // Uses the path as written, not the cleaned key, because that is what storeArtifact put in
      // front of the detail.
      const std::string prefix = ref.path + ": ";
      if (std::any_of(f->second.begin(), f->second.end(),
                      [&](const std::string& d) { return d.starts_with(prefix); })) {
        continue;
      }
    }
    std::string frame_id = ref.stepID + "/" + ref.phase;
    auto frame = store::GetFrame(ctx, st_, frame_id);
    if (!frame && base::Is(frame.error(), store::ErrNotFound) && ref.phase == model::kPhaseBefore) {
      // A before frame that repeated the chain's frame was not stored; the step points there.
      model::Step step = TRY(store::GetStep(ctx, st_, ref.stepID));
      if (!step.FrameBeforeID.empty()) frame = store::GetFrame(ctx, st_, step.FrameBeforeID);
    }
    if (!frame) {
      if (base::Is(frame.error(), store::ErrNotFound)) continue;
      return base::Fail(frame.error());
    }
    const std::string& blob = ref.kind == "screenshot" ? (frame->Image ? frame->Image->Blob : "")
                                                       : (frame->Tree ? frame->Tree->Blob : "");
    if (!blob.empty()) {
      stored_[path] = blob;
      return base::Ok();
    }
  }
  return base::Ok();
}

}  // namespace tandrel::ingest
