// The symbol graph file: a project's symbols, raw references and resolved
// edges in one SQLite database of its own, how a path is judged before it is
// opened, how an old or damaged file is started again, and its reads and writes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "store/engine/sqlite.h"
#include "symbols/graph_rows.h"

namespace tandrel::symbols {

// "QZSG" read as a big-endian number.
inline constexpr int64_t kApplicationID = 0x515A5347;
inline constexpr int64_t kSchemaVersion = 4;
// The writing connection's settings. A batch touches pages all over the
// name indexes, so the page cache holds a good part of a large graph instead
// of spilling pages and reading them again. The write-ahead log is copied
// back into the file once it passes 1 GiB rather than 4 MiB, so the writer
// itself never stops to copy it (an index run copies it beside the writer
// with a LogCopier, and the last connection to close copies the rest), and
// the log shrinks to 64 MiB after a copy.
// None of it changes what a crash can lose: a commit is whole or absent.
inline constexpr std::string_view kWriterPragmas =
    "PRAGMA synchronous=NORMAL; PRAGMA cache_size=-131072; PRAGMA wal_autocheckpoint=262144; "
    "PRAGMA journal_size_limit=67108864; PRAGMA temp_store=MEMORY";
// The most paths one JSON list of a delete carries.
inline constexpr size_t kChunkSize = 4000;

// A path that holds something other than a symbol graph; the error's payload.
struct NotGraphError {
  std::string Path;
  std::string Why;
  std::string Error() const;
};
base::Error MakeNotGraphError(std::string path, std::string why);

class Graph;

struct Opened {
  std::unique_ptr<Graph> graph;
  std::string rebuilt;  // why an existing file was started again; empty when it was not
};

// Makes the path's folder, refuses what is not a graph (left untouched),
// and opens it, starting a graph of another version or with damaged pages
// again from nothing.
// Without check_pages the page check is left to CheckPages, for a caller
// that runs it beside other work and writes nothing before it passed.
base::Result<Opened> Open(const base::Context& ctx, std::string_view path, bool check_pages = true);
// The page check of an opened graph on a connection of its own: the reason
// to start the graph again ("damaged pages: ..."), empty when it is sound.
base::Result<std::string> CheckPages(const base::Context& ctx, std::string_view path);
// Ok when the path may be opened as a graph: nothing there, an empty file,
// a file at a project's own graph path, or a SQLite file that is a graph.
base::Status CheckGraphFile(const base::Context& ctx, std::string_view path);
// CheckGraphFile, then removes the file with its -wal and -shm files.
base::Status Remove(const base::Context& ctx, std::string_view path);
// Whether SQLite found the file corrupt or not a database anywhere in the chain.
bool corruptOrNotDB(const base::Error& err);
// Makes the folder and its missing parents, 0755.
base::Status mkdirAll(const std::string& dir);
// The SQLite library is compiled in, so there is nothing to choose.
inline void PrepareSQLite() {}

// The last lambda-call lists' text form: empty, or a compact JSON array of
// [name, qualifier] pairs.
base::Result<std::string> encodeLambdas(const std::vector<LambdaCall>& calls);
base::Result<std::vector<LambdaCall>> decodeLambdas(std::string_view text);

// A batch's writes bound ahead of time, off the writing thread, its new rows
// numbered from the ids the graph is expected to give next.
struct PreparedFiles {
  int64_t SymbolID = 0;  // the first ids it gives
  int64_t RefID = 0;
  int64_t NextSymbolID = 0;  // the ids after its own
  int64_t NextRefID = 0;
  store::Statements Stmts;
};
// What ApplyFiles writes for the files and removed paths, numbered from the
// ids given.
base::Result<PreparedFiles> PrepareFiles(const std::vector<IndexedFile>& files,
                                         const std::vector<std::string>& removed,
                                         int64_t symbol_id, int64_t ref_id);

// Copies an open graph's write-ahead log back into the file after the
// commits it is told of, on a connection and thread of its own, so the log
// stays short through a run of many batches and the close has little left
// to copy. A copy never waits for the writer nor holds it up: it takes the
// frames no reader still needs and leaves the rest to the next copy or the
// close; commits told of while a copy runs make one more copy after it. The
// copy is the one SQLite makes itself, so a crash loses nothing it would not.
class LogCopier {
 public:
  // The graph must already be open (its log mode set). Ending ctx stops a
  // copy at Close instead of letting it finish.
  static base::Result<std::unique_ptr<LogCopier>> Start(const base::Context& ctx,
                                                        std::string_view path);
  ~LogCopier();
  LogCopier(const LogCopier&) = delete;
  LogCopier& operator=(const LogCopier&) = delete;

  // A commit was made: copy the log once the copy that runs, if any, is done.
  void Committed();
  // Makes the copy asked for, unless ctx ended, then closes the connection.
  base::Status Close();

 private:
  LogCopier(const base::Context& ctx, std::unique_ptr<store::Conn> conn);
  void loop();

  base::Context ctx_;
  std::unique_ptr<store::Conn> conn_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool pending_ = false;  // guarded by mu_
  bool stop_ = false;     // guarded by mu_
  std::thread thread_;
};

class Graph {
 public:
  ~Graph();
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  base::Status Close();
  const std::string& Path() const { return path_; }
  // The same file on a read-only connection of its own, for reads beside this one.
  base::Result<std::unique_ptr<Graph>> Reader() const;

  base::Result<store::Rows> Query(const base::Context& ctx, std::string_view sql,
                                  const std::vector<store::Arg>& args = {});
  // The first value of the first row as an integer; 0 without a row.
  base::Result<int64_t> intQuery(const base::Context& ctx, std::string_view sql,
                                 const std::vector<store::Arg>& args = {});
  // The empty text for a key never set.
  base::Result<std::string> Meta(const base::Context& ctx, std::string_view key);
  base::Status SetMeta(const base::Context& ctx, std::string_view key, std::string_view value);

  // Replaces the rows of the files (and drops those of removed) in one
  // transaction, numbering new symbols and references after the highest id
  // the file ever held, file by file in byte order of the paths, and marks
  // the edges stale. A prepared batch (PrepareFiles of the same files and
  // removed paths) is written as it is when its ids are the graph's next
  // ones, and built again here when they are not.
  base::Status ApplyFiles(const base::Context& ctx, const std::vector<IndexedFile>& files,
                          const std::vector<std::string>& removed,
                          const PreparedFiles* prepared = nullptr);
  // The ids the next new symbol and reference get: one past the highest the
  // file ever held.
  base::Result<std::pair<int64_t, int64_t>> NextIDs(const base::Context& ctx);
  // Replaces every edge and unresolved reference, and marks the edges fresh.
  base::Status ReplaceEdges(const base::Context& ctx, const std::vector<EdgeRow>& edges,
                            const std::vector<UnresolvedRow>& unresolved);

  base::Result<std::map<std::string, FileState>> FileStates(const base::Context& ctx);
  struct ForResolve {
    std::vector<FileRow> files;
    std::vector<SymbolRow> symbols;
    std::vector<RefRow> refs;
  };
  base::Result<ForResolve> ReadForResolve(const base::Context& ctx);
  // On a failure the error comes with the counts read so far.
  std::pair<symbols::Counts, base::Status> Counts(const base::Context& ctx);
  base::Result<std::vector<LanguageQuality>> Quality(const base::Context& ctx);
  base::Result<std::vector<SkippedFile>> SkippedFiles(const base::Context& ctx);
  base::Result<std::vector<FileScore>> WorstFiles(const base::Context& ctx, int64_t limit);

 private:
  friend struct graphOpener;
  Graph(std::unique_ptr<store::Conn> conn, std::string path)
      : conn_(std::move(conn)), path_(std::move(path)) {}

  std::unique_ptr<store::Conn> conn_;
  std::string path_;
};

}  // namespace tandrel::symbols
