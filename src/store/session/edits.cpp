/*
 * Runs an edit at most once for each author and edit key, and answers a repeat with the stored
 * result. The lookup, the edit and its record share one transaction, so a failed edit leaves no
 * record and its key stays free.
 */
#include "store/session/edits.h"

#include <openssl/sha.h>

#include "store/internal/raw.h"

namespace tandrel::store {

namespace {

Bytes digestOf(std::string_view op, std::string_view args) {
  std::string in;
  in.reserve(op.size() + 1 + args.size());
  // The zero byte marks where op ends; without it, "ab" with "c" and "a" with "bc" would give the
  // same digest.
  in.append(op).push_back('\0');
  in.append(args);
  Bytes out(SHA256_DIGEST_LENGTH);
  SHA256(reinterpret_cast<const unsigned char*>(in.data()), in.size(), out.data());
  return out;
}

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

}  // namespace

base::Result<std::string> ApplySessionEdit(const base::Context& ctx, Store& store,
                                           std::string_view author, std::string_view edit_key,
                                           std::string_view op, std::string_view args,
                                           const ApplyFunc& apply) {
  const Bytes digest = digestOf(op, args);
  Db& db = dbOf(store);
  std::string result;
  TRY_STATUS(db.writeTx(ctx, [&](Tx& tx) -> base::Status {
    result.clear();
    Rows had = TRY(tx.Query("SELECT digest, value FROM session_edits WHERE author = ? AND edit_key = ?",
                            {Arg(author), Arg(edit_key)}));
    if (!had.Values.empty()) {
      if (str(had.Values[0][0]) != std::string(digest.begin(), digest.end()))
        return base::Fail(ErrEditKeyReused);
      result = str(had.Values[0][1]);
      return base::Ok();
    }
    // The context carries this transaction, so the writes made by apply join it instead of waiting
    // for the writer.
    result = TRY(apply(withSessionTx(ctx, db, tx)));
    TRY(tx.Exec({"INSERT INTO session_edits (author, edit_key, digest, value) VALUES (?, ?, ?, ?)",
                 {Arg(author), Arg(edit_key), Arg(digest), Arg(bytesOf(result))}}));
    return base::Ok();
  }));
  return result;
}

}  // namespace tandrel::store
