// Credential names and values, and the cleaning of child output.
#include "toolenv/credentials.h"

#include <re2/re2.h>
#include <sys/stat.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>

namespace tandrel::toolenv {

namespace {

// This list and the prefixes, fragments and suffixes below are compared with the upper-cased name,
// so entries must be in upper case.
constexpr std::array<std::string_view, 2> kCredentialNames = {"SSHPASS", "PGPASSFILE"};
constexpr std::array<std::string_view, 10> kCredentialPrefixes = {
    "ANTHROPIC_", "OPENAI_", "CODEX_", "CLAUDE_CODE_", "AWS_",
    "AZURE_",     "GEMINI_", "GOOGLE_API", "TWILIO_", "OP_SESSION"};
constexpr std::array<std::string_view, 10> kCredentialFragments = {
    "SECRET", "PASSW",   "PASSPHRASE", "ASKPASS",      "CREDENTIAL",
    "WEBHOOK", "NETRC", "KUBECONFIG", "DATABASE_URL", "REDIS_URL"};
// Compared with the end of the whole name, with no word boundary needed, so SSHKEY matches as well
// as SSH_KEY.
constexpr std::array<std::string_view, 8> kCredentialSuffixes = {
    "KEY", "KEYS", "TOKEN", "TOKENS", "DSN", "COOKIE", "COOKIES", "JWT"};
// Compared with whole words from nameWords, which lets short entries be listed: PAT matches
// GITHUB_PAT but not PATH.
constexpr std::array<std::string_view, 14> kCredentialWords = {
    "TOKEN",   "TOKENS", "APIKEY", "AUTHKEY", "AUTH",     "AUTHORIZATION", "COOKIE",
    "COOKIES", "PRIVATE", "DSN",   "PAT",     "KEYSTORE", "JWT",           "BEARER"};
// Dropped from the end of a name, along with numbers, before the last word is judged.
constexpr std::array<std::string_view, 11> kIgnoredEndings = {
    "B", "BASE", "PROD", "PRODUCTION", "DEV", "DEVELOPMENT", "TEST", "STAGING", "DEBUG",
    "RELEASE", "LIVE"};
// These count only as the last word of a name with two or more words: DB_PWD is a credential,
// while PWD alone is the working directory.
constexpr std::array<std::string_view, 6> kLastWords = {"KEY", "KEYS", "PASS", "PWD", "PW",
                                                        "SESSION"};
// Its middle word, AUTH, would mark it as a credential, but it holds the path of the agent's
// socket.
constexpr std::string_view kAllowedName = "SSH_AUTH_SOCK";
// Ordinary variables. IsCredential skips the token-shape test for them, and hideEnvValues leaves
// their values readable.
constexpr std::array<std::string_view, 14> kKeptNames = {
    "PATH", "HOME",  "USER",     "LOGNAME", "SHELL",  "TMPDIR", "PWD",
    "OLDPWD", "LANG", "LC_ALL", "LC_CTYPE", "TERM", "EDITOR", "VISUAL"};

template <size_t N>
bool in(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// The patterns, compiled once and only read afterwards.
struct Patterns {
  // Needs a colon between the slashes and the @, so "://user:pw@" matches and "://user@" does not.
  // The user part may be empty.
  RE2 url_credentials{R"(://[^/\s@]*:[^/\s@]+@)"};
  RE2 assignment{R"(\b([A-Za-z_][A-Za-z0-9_]*)=("[^"]*"|'[^']*'|[^\s"']+))"};
  RE2 labelled{
      R"((?i)\b([\w-]*(?:key|token|secret|passw(?:or)?d|credential|auth[\w-]*|cookie))(\s*:\s*)(?:bearer\s+|basic\s+)?("[^"]*"|'[^']*'|[^\s"']+))"};
  RE2 bearer{R"((?i)\bbearer\s+\S+)"};
  // Stripe's secret, publishable and restricted keys; GitHub's token types;
  // GitLab's personal tokens; Slack's tokens. Then GitHub's fine-grained
  // tokens, AWS access key ids (long-term, temporary) and JSON Web Tokens.
  RE2 token_shape{
      R"(\b(?:sk|pk|rk|ghp|gho|ghu|ghs|ghr|glpat|xox[abeoprs])[-_][A-Za-z0-9_-]{8,}\b)"
      R"(|\bgithub_pat_[A-Za-z0-9_]{8,}\b)"
      R"(|\b(?:AKIA|ASIA)[A-Z0-9]{16}\b)"
      R"(|\beyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]*)"};
  // One to 40 characters, starting with a letter or digit, so a version can't begin with a dash or
  // hold spaces.
  RE2 safe_version{R"(^[0-9A-Za-z][0-9A-Za-z.+_-]{0,39}$)"};
  RE2 place_name{R"((?i)(path|home|dir|dirs|root|prefix|sock)$)"};
};

// The local static is built on first use, and the language makes that initialization safe across
// threads.
const Patterns& patterns() {
  static const Patterns p;
  return p;
}

bool contains(const RE2& re, std::string_view text) { return RE2::PartialMatch(text, re); }

// One decoded character: its code point (U+FFFD for an invalid byte) and length.
struct Rune {
  int32_t cp;
  size_t len;
  // Tells an invalid byte from a real U+FFFD in the text, since both have the same cp.
  bool valid;
};
// Needs i below s.size(). An invalid byte has length 1, so loops that advance by len always move
// on.
Rune decode(std::string_view s, size_t i) {
  utf8proc_int32_t cp = 0;
  const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                  static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  if (n <= 0) return {0xFFFD, 1, false};
  return {cp, static_cast<size_t>(n), true};
}

void appendRune(std::string& out, int32_t cp) {
  utf8proc_uint8_t buf[4];
  const auto n = utf8proc_encode_char(cp, buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

// Invalid bytes are copied unchanged, so a malformed name keeps all its bytes. The result can
// differ in length from the input, so positions in one do not fit the other.
std::string upper(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const Rune r = decode(s, i);
    if (r.valid) {
      appendRune(out, utf8proc_toupper(r.cp));
    } else {
      out.push_back(s[i]);
    }
    i += r.len;
  }
  return out;
}

utf8proc_category_t category(int32_t cp) { return utf8proc_category(cp); }

// Relies on utf8proc numbering its letter categories in a row, from LU to LO.
bool isLetter(int32_t cp) {
  const auto c = category(cp);
  return c >= UTF8PROC_CATEGORY_LU && c <= UTF8PROC_CATEGORY_LO;
}
bool isDigit(int32_t cp) { return category(cp) == UTF8PROC_CATEGORY_ND; }
bool isUpper(int32_t cp) { return category(cp) == UTF8PROC_CATEGORY_LU; }
bool isLower(int32_t cp) { return category(cp) == UTF8PROC_CATEGORY_LL; }

// An empty word is not a number; all_of alone would say it was.
bool allDigits(std::string_view w) {
  return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The plain space is the only separator that passes. Other spaces, control and format characters,
// and unassigned code points do not.
bool isPrintable(int32_t cp) {
  if (cp == ' ') return true;
  const auto c = category(cp);
  return (c >= UTF8PROC_CATEGORY_LU && c <= UTF8PROC_CATEGORY_ME) ||  // letters, marks
         (c >= UTF8PROC_CATEGORY_ND && c <= UTF8PROC_CATEGORY_NO) ||  // numbers
         (c >= UTF8PROC_CATEGORY_PC && c <= UTF8PROC_CATEGORY_PO) ||  // punctuation
         (c >= UTF8PROC_CATEGORY_SM && c <= UTF8PROC_CATEGORY_SO);    // symbols
}

// Any failure of stat counts as absent, including a folder that may not be searched.
bool fileOrFolderExists(std::string_view path) {
  struct stat st;
  return ::stat(std::string(path).c_str(), &st) == 0;
}

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
  // An empty search text is found at every position, so the loop below would never end.
  if (what.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(what, pos)) != std::string::npos) {
    text.replace(pos, what.size(), with);
    // Moves past the inserted text, so a replacement that contains what is not replaced again.
    pos += with.size();
  }
}

}  // namespace

// Splits a name at characters that are neither letters nor digits, where a capital follows a small
// letter, and between letters and digits. "dbPass2" gives DB, PASS and 2. A run of capitals is not
// split, so "APIKey" gives the single word APIKEY. Words come back in upper case, and empty ones
// are never added.
std::vector<std::string> nameWords(std::string_view name) {
  std::vector<std::string> words;
  std::string word;
  int32_t prev = -1;  // the previous character of the current word
  auto end_word = [&] {
    if (!word.empty()) words.push_back(upper(word));
    word.clear();
    prev = -1;
  };
  for (size_t i = 0; i < name.size();) {
    const Rune r = decode(name, i);
    const bool letter = r.valid && isLetter(r.cp);
    const bool digit = r.valid && isDigit(r.cp);
    if (!letter && !digit) {
      end_word();
    } else {
      if (prev >= 0) {
        const bool split = (isUpper(r.cp) && isLower(prev)) || (digit && isLetter(prev)) ||
                           (letter && isDigit(prev));
        if (split) end_word();
      }
      word.append(name.substr(i, r.len));
      prev = r.cp;
    }
    i += r.len;
  }
  end_word();
  return words;
}

// Expects an upper-cased name. Bundler keeps a gem server's login under a name built from its
// host, where "__" stands for a dot: BUNDLE_GEMS__EXAMPLE__COM is a credential, BUNDLE_PATH is
// not.
bool bundlerCredential(std::string_view u) {
  if (!u.starts_with("BUNDLE_")) return false;
  std::string rest(u.substr(7));
  // Must come before the search for "__", or the three underscores that stand for a dash would be
  // taken for a separator.
  replaceAll(rest, "___", "-");
  const size_t split = rest.find("__");
  if (split == std::string::npos) return false;
  const std::string head = rest.substr(0, split);
  const std::string tail = rest.substr(split + 2);
  // These heads begin ordinary settings, such as BUNDLE_BUILD__NOKOGIRI, so they count only if a
  // second separator follows and the name can be a host.
  if (head == "GEM" || head == "BUILD" || head == "LOCAL") {
    return tail.find("__") != std::string::npos;
  }
  return true;
}

// Tries the whole-name lists first and splits the name into words only if none of them match.
// DB_PASS_2 gets through those lists, splits into DB, PASS and 2, loses the 2, and matches on
// PASS.
bool credentialName(std::string_view name) {
  const std::string u = upper(name);
  if (in(kCredentialNames, u) || bundlerCredential(u)) return true;
  for (auto p : kCredentialPrefixes) {
    if (u.starts_with(p)) return true;
  }
  for (auto f : kCredentialFragments) {
    if (u.find(f) != std::string::npos) return true;
  }
  for (auto s : kCredentialSuffixes) {
    if (u.ends_with(s)) return true;
  }
  std::vector<std::string> words = nameWords(name);
  for (size_t i = 0; i < words.size(); ++i) {
    if (in(kCredentialWords, words[i])) return true;
    // Catches the pair inside a longer name: API_KEY_FILE has no matching suffix, but its words
    // API and KEY are neighbours.
    if (i > 0 && words[i] == "KEY" && words[i - 1] == "API") return true;
  }
  if (words.size() < 2) return false;
  // Stops with one word left, so words.back() below stays valid.
  while (words.size() >= 2 && (allDigits(words.back()) || in(kIgnoredEndings, words.back()))) {
    words.pop_back();
  }
  return in(kLastWords, words.back());
}

// The order matters. The allowed name wins over everything, and a password in a URL counts under
// any other name, even a kept one. A value starting with "/" is taken as a path, so a folder name
// shaped like a token does not hide the variable.
bool IsCredential(std::string_view name, std::string_view value) {
  if (name == kAllowedName) return false;
  if (credentialName(name)) return true;
  if (contains(patterns().url_credentials, value)) return true;
  if (in(kKeptNames, name)) return false;
  if (value.starts_with("/")) return false;
  return contains(patterns().token_shape, value);
}

EnvMap withoutSecrets(const EnvMap& env) {
  EnvMap out;
  for (const auto& [k, v] : env) {
    if (!IsCredential(k, v)) out.emplace(k, v);
  }
  return out;
}

std::string redactSecrets(std::string_view text) {
  const Patterns& p = patterns();
  std::string s(text);
  RE2::GlobalReplace(&s, p.assignment, R"(\1=<hidden>)");
  RE2::GlobalReplace(&s, p.labelled, R"(\1\2<hidden>)");
  RE2::GlobalReplace(&s, p.bearer, "Bearer <hidden>");
  RE2::GlobalReplace(&s, p.token_shape, "<hidden>");
  RE2::GlobalReplace(&s, p.url_credentials, "://<hidden>@");
  return s;
}

// Decides whether a value is a path worth leaving readable. A place-like name suffices unless the
// variable is a credential; otherwise the path must exist on disk.
bool namesAPlace(std::string_view name, std::string_view value) {
  if (!value.starts_with("/")) return false;
  if (contains(patterns().place_name, name) && !IsCredential(name, value)) return true;
  return fileOrFolderExists(value);
}

std::string hideEnvValues(std::string_view text, const EnvMap& env) {
  std::vector<std::string_view> values;
  for (const auto& [k, v] : env) {
    // Values under 8 bytes are skipped, since replacing a short one such as "1" would blot out
    // unrelated text. The search comes before namesAPlace, so the disk is touched only for values
    // that occur in the text.
    if (v.size() >= 8 && !in(kKeptNames, k) && text.find(v) != std::string_view::npos &&
        !namesAPlace(k, v)) {
      values.push_back(v);
    }
  }
  // Longest first, because one value may contain another. With "abcdefgh" and "abcdefgh-1234",
  // replacing the shorter first would leave "-1234" readable.
  std::stable_sort(values.begin(), values.end(),
                   [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  std::string out(text);
  for (auto v : values) replaceAll(out, v, "<hidden>");
  return out;
}

std::string safeChildLine(std::string_view line, const EnvMap& env) {
  // The cut bounds the work when a child prints one huge line.
  const std::string head(line.substr(0, 65536));
  // Hiding comes before the cut to 200 bytes: a secret cut in half would no longer match and its
  // first part would be shown.
  return cleanText(hideEnvValues(redactSecrets(head), env), 200);
}

// The limit counts bytes and leaves out the "..." added on a cut, so the result can be 3 bytes
// longer. Line breaks, control and format characters and invalid bytes each become "?", which
// keeps the result on one line.
std::string cleanText(std::string_view text, size_t limit) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const Rune r = decode(text, i);
    const bool bad = !r.valid || r.cp == 0xFFFD || r.cp < 0x20 || (r.cp >= 0x7F && r.cp <= 0x9F) ||
                     r.cp == 0x2028 || r.cp == 0x2029 || category(r.cp) == UTF8PROC_CATEGORY_CF;
    const std::string_view piece = bad ? std::string_view("?") : text.substr(i, r.len);
    // Tested before appending and for the whole character, so a cut never splits a UTF-8 sequence.
    if (out.size() + piece.size() > limit) {
      out += "...";
      break;
    }
    out.append(piece);
    i += r.len;
  }
  return out;
}

std::string firstLine(std::string_view bytes) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  auto trim = [&](std::string_view s) {
    const size_t b = s.find_first_not_of(kSpace);
    if (b == std::string_view::npos) return std::string_view();
    return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
  };
  // Trimming everything first skips leading blank lines, and the second trim removes a "\r" before
  // the line break: "\n\n v1 \r\nx" gives "v1". Without a line break the whole text is the line.
  std::string_view s = trim(bytes);
  return std::string(trim(s.substr(0, s.find('\n'))));
}

// Returns the text as one shell word and true, or an empty word and false when it refuses. "/a/b"
// comes back as it is, "/a b" in single quotes. Empty text and text over 1024 bytes are refused.
std::pair<std::string, bool> shellWord(std::string_view text) {
  if (text.empty() || text.size() > 1024) return {"", false};
  bool plain = true;
  for (size_t i = 0; i < text.size();) {
    const Rune r = decode(text, i);
    if (!r.valid || r.cp == '!' || r.cp == '\'' || r.cp == '\\' || !isPrintable(r.cp)) {
      return {"", false};
    }
    // The ASCII test must precede the cast to char, which would cut a larger code point down to a
    // byte that might be in the list.
    const bool safe = (r.cp >= '0' && r.cp <= '9') || (r.cp >= 'a' && r.cp <= 'z') ||
                      (r.cp >= 'A' && r.cp <= 'Z') ||
                      (r.cp < 0x80 &&
                       std::string_view("+,-./:@_").find(static_cast<char>(r.cp)) != std::string_view::npos);
    if (!safe) plain = false;
    i += r.len;
  }
  if (plain) return {std::string(text), true};
  // Single quotes are enough, because the loop has already refused text with an apostrophe, which
  // would end them early.
  return {"'" + std::string(text) + "'", true};
}

bool IsSafeVersion(std::string_view text) { return RE2::FullMatch(text, patterns().safe_version); }

}  // namespace tandrel::toolenv
