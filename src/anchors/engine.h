// The anchoring engine: ties a review comment to lines of a repository at one
// commit and finds those lines again at another. One engine per repository,
// shared by every caller; it starts no threads of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "anchors/outline.h"
#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "gitx/reader.h"
#include "model/collab.h"

namespace tandrel::anchors {

inline const base::Error ErrNoSymbol = base::Sentinel("anchors: no symbol covers this range");
inline const base::Error ErrBinaryFile = base::Sentinel("anchors: binary file");
inline const base::Error ErrOriginBlobNotFound = base::Sentinel("anchors: origin blob not found");

// Where the engine keeps the contents of every origin file.
class BlobStore {
 public:
  virtual ~BlobStore() = default;
  // nullopt when there is no such blob.
  virtual base::Result<std::optional<std::string>> GetBlob(std::string_view id) = 0;
  virtual base::Status PutBlob(std::string_view id, std::string_view bytes) = 0;
};

// Every field is optional: a zero number takes its default.
struct Config {
  double ChangedAt = 0;  // 0.75
  double StaleAt = 0;    // 0.40
  int MaxScopeLines = 0;      // 400
  int MaxNameCandidates = 0;  // 3
  int MaxTextCopies = 0;      // 3
  int MinSeedBytes = 0;       // 12
  int64_t MaxIndexedFileBytes = 0;  // 1,500,000
  std::function<bool(std::string_view path)> IndexFilter;
  bool TrustCopies = false;
  std::function<std::string()> Now;  // model::Now
};

struct Request {
  std::string ID;
  std::string CommentID;
  model::AnchorRole Role;
  model::AnchorGranularity Granularity;  // empty means "lines"
  std::string Commit;                    // any revision naming a commit
  std::string Path;
  model::LineRange Range;  // End 0 means the single line Start
};

namespace internal {
class Snapshot;
class Cascade;
class File;
struct SymbolNode;

// One placing of an anchor at a commit.
struct Location {
  model::AnchorState state;
  std::string stage;
  std::string path;  // plain, unquoted
  model::LineRange rng;
  double similarity = 0;
};
}  // namespace internal

class Engine {
 public:
  // blobs is required; outline may be empty (then no file has symbols).
  static base::Result<std::unique_ptr<Engine>> New(std::string dir,
                                                   std::shared_ptr<BlobStore> blobs,
                                                   Outliner outline, Config cfg);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Drops the snapshots, then ends the git reader.
  base::Status Close();
  // Drops every cached snapshot; they are rebuilt on the next Reanchor.
  void Forget();
  int64_t OutlineErrors() const { return outline_errors_.load(); }

  base::Result<model::Anchor> Create(const base::Context& ctx, const Request& req);
  base::Result<model::AnchorOrigin> NewOrigin(const base::Context& ctx, std::string_view revision,
                                              std::string_view path, model::LineRange rng,
                                              std::string_view granularity);
  base::Result<std::string> OriginFile(const base::Context& ctx, const model::Anchor& a);
  // The anchor with its place at the target; the anchor given is not changed.
  base::Result<model::Anchor> Reanchor(const base::Context& ctx, const model::Anchor& a,
                                       std::string_view target);

  const Config& config() const { return cfg_; }

 private:
  friend class internal::Snapshot;
  friend class internal::Cascade;
  Engine(std::string dir, std::shared_ptr<BlobStore> blobs, Outliner outline, Config cfg);

  std::shared_ptr<internal::Snapshot> snapshotFor(const std::string& commit);
  // The file's outline nodes, asked of the outliner once per file.
  base::Result<const std::vector<internal::SymbolNode>*> symbols(internal::File& f);
  void record(const std::string& commit, model::Anchor& a, const internal::Location& loc) const;

  const std::string dir_;
  Config cfg_;
  std::shared_ptr<BlobStore> blobs_;
  Outliner outline_;
  gitx::Reader reader_;
  std::mutex mu_;  // guards snaps_
  std::vector<std::shared_ptr<internal::Snapshot>> snaps_;
  std::atomic<int64_t> outline_errors_{0};
};

// The stored form of a path: as it is when plain UTF-8 not starting with a
// double quote, else git's quoted form.
std::string StoredPath(std::string_view path);
// The language tag of a path by its extension; empty when unknown.
std::string LanguageName(std::string_view path);

}  // namespace tandrel::anchors
