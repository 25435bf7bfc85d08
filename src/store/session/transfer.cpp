/*
 * Moves a whole project between two stores and reads single blobs out with their hash checked.
 * Export sends the table rows first, then walks the blob rows in number order and hands each
 * content to the sink. Import takes two calls in a fixed order: the rows go in as one transaction,
 * and the blob contents are then held to the hash and size in those rows, small ones stored in the
 * row and larger ones as files. Each public function first refuses a store that is a copy.
 */
#include "store/session/transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>
#include <vector>

#include "base/format.h"
#include "base/sha256.h"
#include "paths/paths.h"
#include "platform/confined/root.h"
#include "store/engine/errors.h"
#include "store/internal/blob_rows.h"
#include "store/internal/raw.h"

namespace tandrel::store {

namespace {

constexpr int64_t kBlobMax = 268435456;
// The largest content stored in the row itself: on import a blob of 102,400 bytes stays inline and
// one of 102,401 goes to a file.
constexpr int64_t kInlineMax = 102400;
constexpr int64_t kBlobPage = 64;
constexpr size_t kInlineBatch = 64;

base::Status refuseCopy(const Store& store) {
  if (store.IsCopy()) return base::Fail(ErrHostedCopy);
  return base::Ok();
}

// Used on rows of this store and on rows a stream brought in. prepareSessionBlob sizes a buffer
// from this number, so it has to be bounded before that; 0 is allowed.
base::Status checkSessionBlob(std::string_view hash, int64_t size) {
  if (!paths::IsBlobHash(hash) || size < 0 || size > kBlobMax)
    return base::Fail(base::Errorf("%w: invalid snapshot blob metadata", ErrBlobContent));
  return base::Ok();
}

// One row of "blobs" as the transfer walks it.
struct blobRow {
  std::string hash;
  int64_t size = 0;
  std::optional<Bytes> data;  // with content asked for, an inline blob's bytes
  bool inlined = false;
};

// Every blob row in number order, 64 to a read.
base::Status sessionBlobs(const base::Context& ctx, Store& store, bool content,
                          const std::function<base::Status(blobRow&)>& fn) {
  const std::string sql = std::string("SELECT no, hash, size, ") + (content ? "data" : "NULL") +
                          ", data IS NOT NULL FROM blobs WHERE no >= ? ORDER BY no LIMIT ?";
  int64_t start = std::numeric_limits<int64_t>::min();
  for (;;) {
    // Each page is a query of its own, so writes can fall between two pages; ExportSession finds
    // them by comparing data versions.
    Rows page = TRY(dbOf(store).query(ctx, sql, {Arg(start), Arg(kBlobPage)}));
    for (auto& r : page.Values) {
      blobRow row;
      row.hash = str(r[1]);
      // A SQLite column can hold another type than the declared one, and std::get would throw on
      // it.
      if (!std::holds_alternative<int64_t>(r[2]))
        return base::Fail(base::Errorf("%w: invalid snapshot blob size", ErrBlobContent));
      row.size = std::get<int64_t>(r[2]);
      TRY_STATUS(checkSessionBlob(row.hash, row.size));
      if (auto* b = std::get_if<Bytes>(&r[3])) row.data = std::move(*b);
      row.inlined = num(r[4]) != 0;
      TRY_STATUS(fn(row));
    }
    // A page of exactly 64 rows leads to one more read, which may be empty and ends here, so
    // back() below always has a row.
    if (static_cast<int64_t>(page.Values.size()) < kBlobPage) return base::Ok();
    const int64_t last = num(page.Values.back()[0]);
    // last + 1 would overflow here, and no row can follow the greatest number.
    if (last == std::numeric_limits<int64_t>::max()) return base::Ok();
    start = last + 1;
  }
}

// The content of one blob to fn: its stored bytes, or its file opened inside
// the blob folder as a regular file of the recorded size.
base::Status readStored(const platform::Root* root, const std::string& hash, int64_t size,
                        const std::optional<Bytes>& data, bool inlined,
                        const std::function<base::Status(const Reader&)>& fn) {
  // An inline blob never touches root, which is why ReadSessionBlob can pass a null one.
  if (inlined) {
    if (!data || static_cast<int64_t>(data->size()) != size) return base::Fail(ErrBlobContent);
    return fn(BytesReader(*data));
  }
  // The first two characters of the hash are the folder and the rest is the file name: a hash
  // starting with ab12 lies in folder ab under a name starting with 12. Callers have checked the
  // form of the hash before.
  auto opened = root->OpenRegular(hash.substr(0, 2) + "/" + hash.substr(2), false);
  if (!opened) {
    if (base::Is(opened.error(), platform::ErrNotRegularFile))
      return base::Fail(base::Errorf("%w: %s", ErrBlobContent, hash));
    return base::Fail(opened.error());
  }
  auto& file = *opened;
  base::Status st = base::Ok();
  if (!S_ISREG(file.info.st_mode) || file.info.st_size != size) {
    st = base::Fail(base::Errorf("%w: %s", ErrBlobContent, hash));
  } else {
    st = fn(FdReader(file.fd.Get()));
  }
  // Release gives up ownership first, or the descriptor would be closed a second time by its
  // owner. A failed close is reported too, joined to an earlier error if there is one.
  if (::close(file.fd.Release()) != 0) {
    auto closing = base::PathErrno("close", hash, errno);
    st = st ? base::Fail(closing) : base::Fail(base::Join({st.error(), closing}));
  }
  return st;
}

base::Status closeRoot(platform::Root& root, base::Status st) {
  auto closed = root.Close();
  if (closed) return st;
  if (st) return closed;
  return base::Fail(base::Join({st.error(), closed.error()}));
}

bool isBlobHash(std::string_view hash) { return paths::IsBlobHash(hash); }

}  // namespace

base::Status ExportSession(const base::Context& ctx, Store& store, const EmitFunc& parts,
                           const BlobSink& blobs) {
  TRY_STATUS(refuseCopy(store));
  // Read before the first part, so that a write at any point of the export shows as a difference.
  const int64_t before = TRY(store.DataVersion(ctx));
  TRY_STATUS(snapshot(ctx, store, false, parts));
  auto root = TRY(platform::Root::Open(store.BlobDir()));
  base::Status st = sessionBlobs(ctx, store, true, [&](blobRow& b) {
    return readStored(&root, b.hash, b.size, b.data, b.inlined,
                      [&](const Reader& r) { return blobs(b.hash, r); });
  });
  if (st) {
    auto after = store.DataVersion(ctx);
    if (!after) {
      st = base::Fail(after.error());
    } else if (*after != before) {
      st = base::Fail(ErrTransferChanged);
    }
  }
  return closeRoot(root, std::move(st));
}

base::Status ReadSessionBlob(const base::Context& ctx, Store& store, std::string_view hash,
                             const ReadBlobFunc& read) {
  TRY_STATUS(refuseCopy(store));
  if (!isBlobHash(hash)) return base::Fail(ErrNotFound);
  Stored stored = TRY(storedBlob(ctx, store, hash));
  TRY_STATUS(checkSessionBlob(hash, stored.size));
  const std::string h(hash);
  base::Sha256 sha;
  // The digest covers exactly the bytes that read pulls, so a read that stops early fails
  // checkHash even when it returns success. The reader refers to locals of this function and must
  // not be kept after the call.
  auto hashed = [&](const Reader& inner) {
    Reader through = [&](std::span<uint8_t> buf) -> base::Result<size_t> {
      size_t n = TRY(inner(buf));
      sha.Update(buf.first(n));
      return n;
    };
    return read(stored.size, through);
  };
  base::Status st = base::Ok();
  if (stored.data) {
    st = readStored(nullptr, h, stored.size, stored.data, true, hashed);
  } else {
    auto root = TRY(platform::Root::Open(store.BlobDir()));
    st = closeRoot(root, readStored(&root, h, stored.size, std::nullopt, false, hashed));
  }
  // An error from read comes first; otherwise a broken-off read would be reported as a hash
  // mismatch.
  TRY_STATUS(st);
  return checkHash(hash, sha.HexSum());
}

namespace {

// Tables a stream may not fill whatever the store has.
bool untransferable(std::string_view table) {
  return table == "epic_actor" || table == "constellation_actor" || table == "dropping";
}

base::Status emptySessionStore(Tx& tx, const std::map<std::string, std::vector<column>>& tables) {
  Rows armed = TRY(tx.Query("SELECT 1 FROM session_state WHERE armed != 0"));
  if (!armed.Values.empty())
    return base::Fail(base::Error("store: the project already has a running session"));
  for (const auto& [name, cols] : tables) {
    std::string sql = "SELECT 1 FROM " + quoteIdent(name);
    // derive_state has its row even in a new store, so it counts as used only once a value differs
    // from the starting ones.
    if (name == "derive_state")
      sql += " WHERE rules_version != 1 OR derived_rules != 0 OR high_water != 0 OR edges_dirty != 0";
    Rows any = TRY(tx.Query(sql + " LIMIT 1"));
    if (!any.Values.empty())
      return base::Fail(base::Error("store: a session can only be imported into an empty project"));
  }
  return base::Ok();
}

base::Status runNumbered(Tx& tx, const std::vector<std::string>& sqls) {
  std::vector<Statement> stmts;
  for (const auto& s : sqls) stmts.push_back({s, {}});
  TRY(execAll(tx, stmts));
  return base::Ok();
}

base::Status insertUploadedPart(Tx& tx, const std::map<std::string, std::vector<column>>& tables,
                                const SnapshotPart& part) {
  auto it = tables.find(part.Table);
  if (it == tables.end() || untransferable(part.Table))
    return base::Fail(base::Error("store: the snapshot contains a table that cannot be transferred"));
  // Names and order both have to match, since the rows carry their values by position. Blob
  // columns are not expected, as their bytes are not in the parts.
  std::vector<std::string> want;
  for (const auto& c : it->second)
    if (!c.blob) want.push_back(c.name);
  if (part.Columns != want)
    return base::Fail(base::Errorf("store: snapshot columns do not match table %q", part.Table));
  std::string_view rows = part.Rows;
  while (!rows.empty() && std::isspace(static_cast<unsigned char>(rows.front()))) rows.remove_prefix(1);
  // An object such as {"no":1} is valid JSON as well, hence the second test for the opening
  // bracket.
  const auto valid = TRY(tx.Query("SELECT json_valid(?1)", {Arg(rows)}));
  if (!rows.starts_with("[") || num(valid.Values[0][0]) != 1)
    return base::Fail(base::Errorf("store: snapshot rows for %q must be a JSON array", part.Table));
  // Looks for one element that isn't an array of the right length. An empty outer array passes and
  // inserts nothing.
  const auto bad =
      TRY(tx.Query("SELECT 1 FROM jsonb_each(?1) WHERE type != 'array' OR json_array_length(value) "
                   "!= ?2 LIMIT 1",
                   {Arg(rows), Arg(static_cast<int64_t>(want.size()))}));
  if (!bad.Values.empty())
    return base::Fail(base::Errorf("store: snapshot row does not match table %q", part.Table));
  auto st = insertSnapshotRows(tx, part.Table, part.Columns, rows);
  if (!st) return base::Fail(base::Errorf("store: import %q: %w", part.Table, st.error()));
  return base::Ok();
}

base::Status finishSessionImport(Tx& tx) {
  // ImportSession deleted the store's own row, so one is here only if the stream brought it.
  Rows state = TRY(tx.Query("SELECT 1 FROM derive_state WHERE id = 1"));
  if (state.Values.empty()) return base::Fail(base::Error("store: the snapshot has no project state"));
  for (const auto& s : snapshotSubstitutions())
    TRY(tx.Exec({"UPDATE " + quoteIdent(s.table) + " SET " + quoteIdent(s.column) + " = " + s.expr, {}}));
  Rows broken = TRY(tx.Query("SELECT \"table\" FROM pragma_foreign_key_check LIMIT 1"));
  if (!broken.Values.empty())
    return base::Fail(
        base::Errorf("store: the snapshot has a missing reference in %q", str(broken.Values[0][0])));
  return base::Ok();
}

}  // namespace

base::Status ImportSession(const base::Context& ctx, Store& store, const NextFunc& next) {
  TRY_STATUS(refuseCopy(store));
  bool ran = false;
  return dbOf(store).writeTx(ctx, [&](Tx& tx) -> base::Status {
    // writeTx may call this function again, for instance when the database is busy. next can't be
    // rewound, so a second run would load only the parts that are left.
    if (ran) return base::Fail(ErrStreamRetried);
    ran = true;
    auto tables = TRY(snapshotTables(tx));
    TRY_STATUS(emptySessionStore(tx, tables));
    // The rows are the project as it stands, not edits to it: no trigger sees them.
    return tx.WithoutTriggers([&]() -> base::Status {
      // Parts can arrive before the rows they refer to, so foreign keys wait until the commit. The
      // store's own derive_state row has to make room for the one in the stream.
      TRY_STATUS(runNumbered(tx, {"PRAGMA defer_foreign_keys=ON", "DELETE FROM derive_state"}));
      TRY_STATUS(
          readSnapshot(next, [&](SnapshotPart part) { return insertUploadedPart(tx, tables, part); }));
      // The WHERE clauses leave documents without these keys untouched, since json_remove would
      // write their text anew.
      TRY_STATUS(runNumbered(
          tx, {"UPDATE comments SET doc = json_remove(doc, '$.authorId') "
               "WHERE json_type(doc, '$.authorId') IS NOT NULL",
               "UPDATE comment_thread SET doc = json_remove(doc, '$.authorId', '$.byCollaborator') "
               "WHERE json_type(doc, '$.authorId') IS NOT NULL OR "
               "json_type(doc, '$.byCollaborator') IS NOT NULL"}));
      return finishSessionImport(tx);
    });
  });
}

namespace {

// At most limit bytes of inner.
Reader limited(const Reader& inner, int64_t limit) {
  // With limit 6, a 4,096-byte buffer is cut to 6; once those bytes are read the answer is 0, the
  // same as the end of the content.
  return [inner, left = limit](std::span<uint8_t> buf) mutable -> base::Result<size_t> {
    if (left <= 0) return size_t{0};
    if (static_cast<int64_t>(buf.size()) > left) buf = buf.first(static_cast<size_t>(left));
    size_t n = TRY(inner(buf));
    left -= static_cast<int64_t>(n);
    return n;
  };
}

base::Error sizeMismatch(std::string_view hash, int64_t got, int64_t want) {
  return base::Errorf("%w: blob %s has %d bytes, want %d", ErrBlobContent, hash, got, want);
}

// The content of one received blob: a file in the blob folder, or the bytes
// to store inline.
base::Result<std::optional<Bytes>> prepareSessionBlob(const base::Context& ctx, Store& store,
                                                      const SessionBlob& in) {
  if (!isBlobHash(in.Hash)) return base::Fail(base::Error("store: invalid snapshot blob hash"));
  // The size comes from the imported row, not from the stream, so ImportSession must have run
  // before.
  Blob row = TRY(GetBlob(ctx, store, in.Hash));
  TRY_STATUS(checkSessionBlob(in.Hash, row.Size));
  // One byte more than the row says is enough to notice content that is too long: for a 5-byte
  // blob at most 6 bytes are read and the sizes differ, however long the rest is.
  const Reader capped = limited(in.Content, row.Size + 1);
  if (row.Size > kInlineMax) {
    BlobOptions opts;
    // PrepareBlob checks the hash itself. The empty result below tells the caller that the content
    // is in a file and the row needs no update.
    opts.ExpectSHA256 = in.Hash;
    BlobRow prepared = TRY(PrepareBlob(store, capped, opts));
    if (prepared.Blob.Size != row.Size)
      return base::Fail(sizeMismatch(in.Hash, prepared.Blob.Size, row.Size));
    return std::optional<Bytes>();
  }
  Bytes bytes(static_cast<size_t>(row.Size) + 1);
  size_t got = 0;
  while (got < bytes.size()) {
    size_t n = TRY(capped(std::span<uint8_t>(bytes).subspan(got)));
    if (n == 0) break;
    got += n;
  }
  if (static_cast<int64_t>(got) != row.Size)
    return base::Fail(sizeMismatch(in.Hash, static_cast<int64_t>(got), row.Size));
  bytes.resize(got);
  TRY_STATUS(checkHash(in.Hash, hashOf(bytes)));
  return std::optional<Bytes>(std::move(bytes));
}

}  // namespace

base::Status ImportSessionBlobs(const base::Context& ctx, Store& store, const NextBlobFunc& next) {
  TRY_STATUS(refuseCopy(store));
  std::vector<Statement> queued;
  auto flush = [&]() -> base::Status {
    if (queued.empty()) return base::Ok();
    TRY(dbOf(store).write(ctx, std::move(queued)));
    queued.clear();
    return base::Ok();
  };
  for (;;) {
    auto in = next();
    if (!in) {
      if (base::Is(in.error(), ErrEOF)) break;
      return base::Fail(in.error());
    }
    auto data = TRY(prepareSessionBlob(ctx, store, *in));
    if (!data) continue;
    queued.push_back({"UPDATE blobs SET data = ? WHERE hash = ?", {Arg(std::move(*data)), Arg(in->Hash)}});
    if (queued.size() == kInlineBatch) TRY_STATUS(flush());
  }
  TRY_STATUS(flush());
  // A small blob that never arrived still has NULL data, so this pass looks for it as a file too,
  // just like the large ones.
  return sessionBlobs(ctx, store, false, [&](blobRow& b) -> base::Status {
    if (b.inlined) return base::Ok();
    TRY(checkBlobFile(store, b.hash, b.size));
    return base::Ok();
  });
}

}  // namespace tandrel::store
