// The actor record, the actor and text checks, and the acting-actor write.
#include "store/actors.h"

#include <cstdint>

#include "base/format.h"
#include "base/json_codec.h"
#include "store/store.h"

namespace tandrel::store {

TANDREL_JSON_DEFINE(Actor, (Kind, "Kind"), (Name, "Name"))

namespace {

// SQLite's extended code of a failed foreign key constraint.
constexpr int kConstraintForeignKey = 787;

// One code point from the front of s, with its length; len 0 when the bytes
// there are not valid UTF-8 (overlong forms, surrogates and values past
// U+10FFFF included).
struct Decoded {
  char32_t r;
  size_t len;
};

Decoded decodeFront(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  uint8_t c = b(0);
  if (c < 0x80) return {c, 1};
  if (c < 0xC2) return {0, 0};
  if (c < 0xE0) {
    if (!cont(1)) return {0, 0};
    return {static_cast<char32_t>((c & 0x1F) << 6 | (b(1) & 0x3F)), 2};
  }
  if (c < 0xF0) {
    if (!cont(1) || !cont(2)) return {0, 0};
    char32_t r = (c & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    if (r < 0x800 || (r >= 0xD800 && r <= 0xDFFF)) return {0, 0};
    return {r, 3};
  }
  if (c < 0xF5) {
    if (!cont(1) || !cont(2) || !cont(3)) return {0, 0};
    char32_t r = (c & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
    if (r < 0x10000 || r > 0x10FFFF) return {0, 0};
    return {r, 4};
  }
  return {0, 0};
}

// The Unicode White_Space property.
bool isSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// The length of the white space code point that ends s, or 0.
size_t spaceAtBack(std::string_view s) {
  for (size_t len = 1; len <= 4 && len <= s.size(); ++len) {
    Decoded d = decodeFront(s.substr(s.size() - len));
    if (d.len == len) return isSpace(d.r) ? len : 0;
  }
  return 0;
}

bool knownKind(std::string_view kind) {
  return kind == kActorPerson || kind == kActorAgent || kind == kActorSystem;
}

}  // namespace

namespace detail {

std::string_view trimSpace(std::string_view s) {
  while (!s.empty()) {
    Decoded d = decodeFront(s);
    if (d.len == 0 || !isSpace(d.r)) break;
    s.remove_prefix(d.len);
  }
  while (size_t len = spaceAtBack(s)) s.remove_suffix(len);
  return s;
}

long utf8Count(std::string_view s) {
  long n = 0;
  while (!s.empty()) {
    Decoded d = decodeFront(s);
    if (d.len == 0) return -1;
    s.remove_prefix(d.len);
    ++n;
  }
  return n;
}

}  // namespace detail

Arg actorName(std::string_view name) {
  if (name.empty()) return Arg();
  return Arg(name);
}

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

base::Status checkText(const base::Error& value, std::string_view field, std::string_view text,
                       int limit, bool required) {
  if (required && detail::trimSpace(text).empty()) {
    return base::Fail(base::Errorf("%w: the %s is empty", value, field));
  }
  long n = detail::utf8Count(text);
  if (n >= 0 && n <= limit) return base::Ok();
  return base::Fail(
      base::Errorf("%w: the %s is over %d characters or not text", value, field, limit));
}

Statement epicActorInsert(const Actor& actor) {
  return {"INSERT INTO epic_actor (actor_kind, actor) VALUES (?, ?)",
          {Arg(actor.Kind), actorName(actor.Name)}};
}

Statement epicActorClear() { return {"DELETE FROM epic_actor", {}}; }

base::Result<std::vector<Result>> asActor(const base::Context& ctx, Store& store,
                                          const Actor& actor, std::vector<Statement> stmts) {
  std::vector<Statement> all;
  all.reserve(stmts.size() + 2);
  all.push_back(epicActorInsert(actor));
  for (auto& s : stmts) all.push_back(std::move(s));
  all.push_back(epicActorClear());

  auto written = store.write(ctx, std::move(all));
  if (!written) {
    const auto* sq = base::As<SqliteError>(written.error());
    if (sq && sq->ExtendedCode == kConstraintForeignKey) {
      return base::Fail(
          base::Errorf("%w: a comment or an epic the call names is gone", ErrNotFound));
    }
    return base::Fail(written.error());
  }
  std::vector<Result> results = std::move(*written);
  results.pop_back();
  results.erase(results.begin());
  return results;
}

}  // namespace tandrel::store
