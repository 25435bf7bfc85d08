// The ingest session: the state of one pass over one run folder. It takes the
// trace's records one at a time, turns them into rows of a pending batch,
// commits the batch with the run's progress and cursor when it is full, and
// at the end stores the trace itself and closes the run. Both the one-shot
// pass and the live follow drive one; which run a trace belongs to and where
// a pass starts (the run identity) is decided here too.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "ingest/cursor.h"
#include "ingest/frames.h"
#include "ingest/removal.h"
#include "ingest/root.h"
#include "ingest/run.h"
#include "store/capture/ingest.h"
#include "trace/records.h"

namespace tandrel::ingest {

class ReadPosition;

// What the store knows of a run before a pass.
struct known {
  store::IngestState state;  // zero when the run is new
  ingest::Cursor cursor;
  ingest::Result result;  // run id, status, issues recorded at creation
  bool existed = false;   // the ingest state was found at the first lookup
  bool created = false;   // this pass inserted the run's row
};

// How a pass begins: a session to feed, or done with the result as it stands.
struct begun {
  std::unique_ptr<class Session> session;
  bool done = false;
};

// The run the meta record names, created when the store lacks it. On an
// error `out` still carries the run id and what the lookup gathered.
base::Status lookupRun(const base::Context& ctx, store::Store& st, const std::string& dir,
                       const trace::Meta& meta, int64_t size, const std::string& sha, known& out);
// The one-shot pass's start: skips an ended run or one finished as crashed
// with this very trace, else resumes.
base::Result<begun> beginRun(const base::Context& ctx, store::Store& st, const std::string& dir,
                             const trace::Meta& meta, int64_t size, const std::string& sha,
                             const Options& opt, known& k);
// Leaves a changed trace alone; else makes the session.
base::Result<begun> resume(const base::Context& ctx, store::Store& st, const std::string& dir,
                           const trace::Meta& meta, const Options& opt, known& k);
// The file's first `size` bytes hash to `sha` (size 0: any file).
base::Result<bool> sameTrace(const std::string& path, int64_t size, const std::string& sha);

class Session {
 public:
  ~Session();
  static base::Result<std::unique_ptr<Session>> New(store::Store& st, const std::string& dir,
                                                    const trace::Meta& meta, const known& k,
                                                    const Options& opt);

  base::Status apply(const base::Context& ctx, const trace::Record& r);
  void addBad(std::string_view message);
  base::Status flushIfFull(const base::Context& ctx);
  // Commits what is pending and waits for it.
  base::Status flush(const base::Context& ctx);
  // Stores the trace file and closes the run: "crashed" without an end record.
  base::Status finish(const base::Context& ctx, const std::string& trace_path,
                      const std::optional<trace::End>& end);
  // Waits for a batch still being committed, then closes the run folder's handle.
  base::Status close();

  ingest::Result& result() { return res_; }
  ingest::Cursor& cursor() { return cur_; }
  // The digest of the whole trace as the one-shot pass read it.
  void setReadSHA(std::string sha) { readSHA_ = std::move(sha); }
  // The live follow's read position.
  void setPosition(ReadPosition* p) { position_ = p; }
  // Whether a batch with steps was committed since the last call.
  bool takeWrote() { return std::exchange(wrote_, false); }
  // A full batch is committed on a thread of its own while the records after
  // it are read; the next commit, and any read of the store that could see
  // the batch, waits for it first. Not for a caller that needs each full
  // batch landed before apply returns (the live follow).
  void setOverlap(bool on) { overlap_ = on; }

 private:
  struct artifactFault {
    std::string kind;
    std::string detail;
  };
  struct fetched {
    std::string blob;
    std::optional<std::string> content;
    std::optional<artifactFault> fault;
  };
  // What one earlier-landed step record said about a path it named.
  struct landedRef {
    std::string stepID;
    size_t index = 0;
    std::string kind;
    std::string phase;
    bool first = false;  // the first artifact of its kind and phase in the record
    std::string path;    // as the record writes it
  };
  struct evidenceDraft {
    model::Evidence row;
    std::string phase;
  };
  struct artifactReader {
    std::string stepID;
    std::map<std::string, frameDraft> drafts;
    std::vector<std::pair<std::string, std::vector<model::Mask>>> masks;  // by phase, in order
    std::vector<std::pair<std::string, std::optional<std::string>>> scenes;
    std::unordered_map<std::string, std::pair<double, double>> tiles;
  };

  Session(store::Store& st, Root root, const trace::Meta& meta, const known& k,
          const Options& opt);

  // Batches (session.cpp).
  struct inflight;
  base::Status stampProgress();
  void landed(store::Batch& batch, const store::IngestCounters& next,
              std::vector<removal> removals);
  // Waits for the batch being committed and lands it; its error, if any.
  base::Status settle();
  // settle, when the batch being committed brings the blob.
  base::Status settleFor(const std::string& blob);
  // Whether the batch being committed is to remove this file once it lands.
  bool removesInFlight(const struct stat& st) const;
  // The newest row for the blob in this batch or the one being committed
  // (with its content only, when inline is set); null when neither has it.
  const store::BlobRow* pendingBlob(const std::string& blob, bool inline_only) const;

  // Records (session.cpp).
  std::string stepKey(std::string_view trace_id) const;
  void addIssue(std::string step_id, std::string kind, std::string detail,
                std::string frame_id = {});
  void addJourney(const trace::Journey& j);
  void addAttribution(const trace::Attribution& a);
  void addOrphanIssues();
  base::Status removeEmptyArtifactDirs();

  // Steps (steps.cpp).
  base::Status addStep(const base::Context& ctx, const trace::Step& rec);
  void noteDuplicate(const trace::Step& rec, const std::string& trace_id);
  base::Status stubJourney(const base::Context& ctx, const trace::Step& rec);
  std::string stepProof(const std::string& step_id, const std::string& level,
                        const std::vector<store::FrameInput>& frames);
  base::Result<std::vector<std::string>> replayPath(const base::Context& ctx,
                                                    const trace::Step& rec,
                                                    const std::string& trace_id, bool has_before);
  base::Result<ChainLink> replayLink(const base::Context& ctx, const std::string& step_id,
                                     bool want_frame);
  std::string chain(const std::string& step_id, const trace::Step& rec,
                    std::vector<store::FrameInput>& frames);
  void addChainIssue(const std::string& step_id, std::string_view what, const ChainLink& link,
                     std::string_view ended, std::string_view started);
  void placeEvidence(std::vector<evidenceDraft>& drafts,
                     const std::vector<store::FrameInput>& frames, const model::Step& step);

  // Artifact reading (artifacts.cpp).
  base::Status readArtifacts(const base::Context& ctx, const std::string& step_id,
                             const trace::Step& rec, std::map<std::string, frameDraft>& drafts,
                             std::vector<evidenceDraft>& evidence);
  bool take(const base::Context& ctx, artifactReader& r, const std::string& phase,
            const std::string& blob, const std::optional<std::string>& content,
            const trace::Artifact& a);
  bool takeScreenshot(const base::Context& ctx, artifactReader& r, const std::string& phase,
                      const std::string& blob, const trace::Artifact& a);
  void fillImageSize(const base::Context& ctx, const std::string& step_id,
                     const std::string& path, const std::string& blob, model::ImageRef& pic);
  bool takeTree(artifactReader& r, const std::string& phase, const std::string& blob,
                const std::optional<std::string>& content, const trace::Artifact& a);
  void takeMasks(artifactReader& r, const std::string& phase,
                 const std::optional<std::string>& content, const trace::Artifact& a);
  void finishReader(artifactReader& r);
  int64_t blobSize(const base::Context& ctx, const std::string& blob);
  base::Result<std::string> blobContent(const base::Context& ctx, const std::string& blob);
  base::Result<std::pair<int64_t, int64_t>> imageSize(const base::Context& ctx,
                                                      const std::string& blob);
  std::pair<double, double> tileSize(const base::Context& ctx, const std::string& blob,
                                     const trace::Artifact& a);

  // Artifact sources (sources.cpp).
  base::Result<std::pair<fetched, bool>> storeArtifact(const base::Context& ctx,
                                                       const std::string& step_id,
                                                       const trace::Artifact& a);
  base::Result<fetched> fetch(const base::Context& ctx, const trace::Artifact& a);
  base::Result<fetched> goneArtifact(const base::Context& ctx, const std::string& path,
                                     const trace::Artifact& a);
  base::Result<fetched> readSource(const base::Context& ctx, const std::string& path,
                                   const struct stat& st, const trace::Artifact& a);
  base::Result<fetched> reuseCachedSource(const std::string& path, const struct stat& st,
                                          const std::string& declared, const trace::Artifact& a);
  base::Result<fetched> contentOf(const base::Context& ctx, const std::string& blob,
                                  const trace::Artifact& a);
  bool plainSource(const std::string& path, std::string& clean, struct stat& st) const;
  bool isTheTrace(const struct stat& st) const;
  void noteFilesLeft(const trace::Step& rec);
  base::Status sweepArtifacts(const base::Context& ctx, const trace::Step& rec);
  base::Result<bool> holdsContent(const base::Context& ctx, const std::string& digest,
                                  const std::string& path);
  void noteLanded(const trace::Step& rec);
  base::Status rebuildStored(const base::Context& ctx, const std::string& path);
  void queueRemoval(const std::string& path, const struct stat& st);

  store::Store& st_;
  std::string dir_;
  Root root_;
  Options opt_;
  trace::Meta meta_;
  std::string run_;
  store::IngestCounters base_, seen_, committed_, next_;
  ingest::Cursor cur_;
  store::Batch batch_;
  std::vector<removal> removals_;
  std::unordered_map<std::string, std::string> stored_;   // cleaned path -> blob id
  std::unordered_map<std::string, std::string> stepIDs_;  // trace id -> group
  std::optional<std::unordered_map<std::string, ChainLink>> replayLinks_;
  std::unordered_set<std::string> repeated_, declared_, walked_, attrStep_;
  // Paths named by steps an earlier pass landed, for finding the blob a
  // removed shared file was stored under (the store holds it, not the cursor).
  std::unordered_map<std::string, std::vector<landedRef>> landed_;
  // Step id -> details of its stored artifact faults; read once, when first needed.
  std::optional<std::unordered_map<std::string, std::vector<std::string>>> faulted_;
  int64_t badSeen_ = 0;
  bool wrote_ = false;
  std::string readSHA_;
  ReadPosition* position_ = nullptr;
  bool overlap_ = false;
  std::unique_ptr<inflight> inflight_;
  ingest::Result res_;
};

}  // namespace tandrel::ingest
