// The actor record, the actor and text checks, and the acting-actor write.
#include "store/actors.h"

#include "base/format.h"
#include "base/json_codec.h"
#include "store/internal/raw.h"
#include "store/store.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::store {

TANDREL_JSON_DEFINE(Actor, (Kind, "Kind"), (Name, "Name"))

namespace {

// The match is exact, case included: "Person" is no known kind.
bool knownKind(std::string_view kind) {
  return kind == kActorPerson || kind == kActorAgent || kind == kActorSystem;
}

}  // namespace

namespace detail {

long utf8Count(std::string_view s) {
  long n = 0;
  while (!s.empty()) {
    text::Decoded d = text::DecodeRune(s);
    // U+FFFD itself is three bytes; one byte of it is what DecodeRune reads
    // for a byte that starts no valid sequence.
    if (d.rune == text::kReplacement && d.size == 1) return -1;
    s.remove_prefix(d.size);
    ++n;
  }
  return n;
}

}  // namespace detail

Arg actorName(std::string_view name) {
  if (name.empty()) return Arg();
  return Arg(name);
}

// The name plays no part in the outcome or the message; a person without a name passes.
base::Status requirePerson(std::string_view kind, std::string_view /*name*/,
                           std::string_view phrase) {
  if (kind == kActorPerson) return base::Ok();
  return base::Fail(base::Errorf("%w: %s %s", ErrPersonOnly, kind, phrase));
}

base::Status requirePerson(const Actor& actor, std::string_view phrase) {
  return requirePerson(actor.Kind, actor.Name, phrase);
}

base::Status checkActor(const base::Error& value, std::string_view kind,
                        std::string_view /*name*/) {
  if (knownKind(kind)) return base::Ok();
  return base::Fail(base::Errorf("%w: no author", value));
}

base::Status checkActor(const base::Error& value, const Actor& actor) {
  return checkActor(value, actor.Kind, actor.Name);
}

// The blank test comes first, so white space alone is reported as empty and not as too long. The
// limit applies to the text as given: "  ab  " counts as 6. Without required, an empty text passes
// with a count of 0.
base::Status checkText(const base::Error& value, std::string_view field, std::string_view text,
                       int limit, bool required) {
  if (required && text::TrimSpace(text).empty()) {
    return base::Fail(base::Errorf("%w: the %s is empty", value, field));
  }
  long n = detail::utf8Count(text);
  // Invalid UTF-8 arrives here as -1 and shares the message of a text that is too long.
  if (n >= 0 && n <= limit) return base::Ok();
  return base::Fail(
      base::Errorf("%w: the %s is over %d characters or not text", value, field, limit));
}

// Trimming comes before the check, so outer white space does not use up the limit: "  ab  " passes
// a limit of 2 and comes back as "ab".
base::Result<std::string> checkTrimmedText(const base::Error& value, std::string_view field,
                                           std::string_view text, int limit, bool required) {
  std::string trimmed(text::TrimSpace(text));
  TRY_STATUS(checkText(value, field, trimmed, limit, required));
  return trimmed;
}

Statement epicActorInsert(const Actor& actor) {
  return {"INSERT INTO epic_actor (actor_kind, actor) VALUES (?, ?)",
          {Arg(actor.Kind), actorName(actor.Name)}};
}

Statement epicActorClear() { return {"DELETE FROM epic_actor", {}}; }

// The clearing statement travels in the same write as the insert, so the actor's row is gone again
// once the write is done.
base::Result<std::vector<Result>> asActor(const base::Context& ctx, Store& store,
                                          const Actor& actor, std::vector<Statement> stmts) {
  std::vector<Statement> all;
  all.reserve(stmts.size() + 2);
  all.push_back(epicActorInsert(actor));
  for (auto& s : stmts) all.push_back(std::move(s));
  all.push_back(epicActorClear());

  auto written = dbOf(store).write(ctx, std::move(all));
  if (!written) {
    // Only a foreign key failure gets the new wording; other errors go back unchanged.
    const auto* sq = base::As<SqliteError>(written.error());
    if (sq && sq->ExtendedCode == kSqliteConstraintForeignKey) {
      return base::Fail(
          base::Errorf("%w: a comment or an epic the call names is gone", ErrNotFound));
    }
    return base::Fail(written.error());
  }
  // The write gives one result per statement, the two added ones included. For one given statement
  // there are three results, and dropping the last and the first leaves its own.
  std::vector<Result> results = std::move(*written);
  results.pop_back();
  results.erase(results.begin());
  return results;
}

}  // namespace tandrel::store
