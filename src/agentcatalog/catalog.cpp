// The catalog's records, lookups, patterns and the checks every reader shares.
#include "agentcatalog/catalog.h"

#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/format.h"
#include "base/json_codec.h"
#include "text/unicode.h"
#include "text/utf8.h"
#include "toolenv/resolution.h"

namespace tandrel::agentcatalog {

namespace {

// Covers C0 (0x00 to 0x1F), DEL (0x7F) and C1 (0x80 to 0x9F). Tab and line feed count as controls
// too, so both the checks and the display cleaning treat them alike.
bool isControl(char32_t r) { return r <= 0x1F || (r >= 0x7F && r <= 0x9F); }

// Drops control characters and writes invalid bytes as U+FFFD.
std::string dropControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const auto d = text::DecodeRune(s);
    if (!isControl(d.rune)) {
      // An invalid byte decodes to the replacement rune, so the rune is written out in place of
      // the raw byte. This keeps the result valid UTF-8, which cut relies on.
      if (d.rune == text::kReplacement) {
        text::AppendRune(out, d.rune);
      } else {
        out.append(s.substr(0, d.size));
      }
    }
    s.remove_prefix(d.size);
  }
  return out;
}

// Cuts a valid UTF-8 text at `max` bytes without breaking a character, then "…".
std::string cut(std::string s, size_t max) {
  if (s.size() <= max) return s;
  // s is longer than max here, so s[end] is a real byte: the first one to be dropped. With max 80
  // and a two-byte character at 79 and 80, s[80] is a continuation byte, end moves to 79 and the
  // whole character goes. The "…" comes on top of max.
  size_t end = max;
  // Step back over continuation bytes of a character the cut broke.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  s.resize(end);
  return s + "…";
}

}  // namespace

std::pair<Agent, bool> Catalog::Find(std::string_view id) const {
  for (const auto& a : Agents) {
    if (a.ID == id) return {a, true};
  }
  // The placeholder has an empty Reason, so its Startable() is true; callers must look at the bool
  // first.
  return {Agent{}, false};
}

std::string Catalog::RefusedHelp() const {
  std::string out;
  for (const auto& r : Refused) {
    if (!out.empty()) out += '\n';
    out += r.Name + ": " + r.Reason;
  }
  return out;
}

Finder SearchPathFinder() {
  return [](std::string_view name) -> base::Result<std::string> {
    // PATH is read at each call, not when the finder is made. An unset PATH is searched as an
    // empty one.
    const char* path = std::getenv("PATH");
    std::string found = toolenv::LookPath(name, path ? path : "");
    if (found.empty()) {
      return base::Fail(base::Errorf("exec: %q: executable file not found in $PATH", name));
    }
    return found;
  };
}

base::Result<std::string> findProgram(const Finder& finder, std::string_view name) {
  // Calling an empty std::function would throw, hence the test.
  return finder ? finder(name) : SearchPathFinder()(name);
}

std::string builder::commandReason(std::string_view command) const {
  bool found = true;
  if (command.find('/') == std::string_view::npos) {
    found = findProgram(finder, command).has_value();
  } else if (command.starts_with('/')) {
    const std::string path(command);
    struct stat st {};
    // stat follows symbolic links, so a link to a program passes. The regular-file test is needed
    // because X_OK on a folder only means that it may be searched.
    found = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
  }
  return found ? "" : "Its command " + clean(command) + " isn't found";
}

std::vector<std::string> launchLine(std::string_view program, std::string_view kind,
                                    std::string_view package, const std::vector<std::string>& args) {
  std::vector<std::string> argv{std::string(program)};
  // "-y" answers npx's install prompt and must stand before the package, as what follows the
  // package goes to the package's own program. Kind npx, package "p" and argument "--acp" give:
  // program, "-y", "p", "--acp".
  if (kind == kNpx) argv.emplace_back("-y");
  argv.emplace_back(package);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

bool IsPlainID(std::string_view s) {
  // One leading character plus up to 63 more makes the limit of 64. The static pattern is compiled
  // once, on first use.
  static const RE2 re("^[a-z0-9][a-z0-9._-]{0,63}$");
  return RE2::FullMatch(s, re);
}

bool IsEnvName(std::string_view s) {
  static const RE2 re("^[A-Za-z_][A-Za-z0-9_]{0,127}$");
  return RE2::FullMatch(s, re);
}

bool IsPlainName(std::string_view s) {
  static const RE2 re("^[A-Za-z0-9][A-Za-z0-9._+-]{0,63}$");
  return RE2::FullMatch(s, re);
}

base::Status checkTexts(const std::vector<std::string_view>& texts) {
  for (std::string_view t : texts) {
    // The limit counts bytes, not characters: 1024 pass, 1025 fail.
    if (t.size() > kMaxText) return base::Fail(base::Errorf("a value is longer than %d bytes", kMaxText));
    for (std::string_view s = t; !s.empty();) {
      const auto d = text::DecodeRune(s);
      // An invalid byte reads as U+FFFD, which is no control character.
      if (isControl(d.rune)) return base::Fail(base::Error("a value holds a control character"));
      s.remove_prefix(d.size);
    }
  }
  return base::Ok();
}

base::Result<EnvTable> checkLaunch(const std::vector<std::string_view>& fixed,
                                   const std::vector<std::string>& args, const EnvTable& env) {
  std::vector<std::string_view> texts(fixed);
  // Fixed texts and arguments share one text check, but only args count towards kMaxArgs below.
  // Text faults are reported before a count that is too high.
  texts.insert(texts.end(), args.begin(), args.end());
  TRY_STATUS(checkTexts(texts));
  if (args.size() > kMaxArgs) return base::Fail(base::Errorf("it has more than %d arguments", kMaxArgs));
  return checkEnv(env);
}

base::Result<EnvTable> checkEnv(const EnvTable& env) {
  if (env.size() > kMaxEnv) {
    return base::Fail(base::Errorf("it has more than %d environment variables", kMaxEnv));
  }
  for (const auto& [name, value] : env) {
    if (!IsEnvName(name)) {
      return base::Fail(base::Errorf("environment name %q isn't a plain identifier", clean(name)));
    }
    // Only the value needs this check: the name pattern already rules out control characters and
    // names over 128 bytes.
    TRY_STATUS(checkTexts({value}));
  }
  return env;
}

base::Result<OptionTable> checkOptions(const std::map<std::string, base::JsonValue>& options) {
  if (options.size() > kMaxOptions) {
    return base::Fail(base::Errorf("it has more than %d options", kMaxOptions));
  }
  OptionTable out;
  for (const auto& [name, value] : options) {
    // A switch has no text of its own, so only its name is checked.
    if (value.is_boolean()) {
      TRY_STATUS(checkTexts({name}));
      out.emplace(name, value.get<bool>());
    } else if (value.is_string()) {
      const auto& text = value.get_ref<const std::string&>();
      TRY_STATUS(checkTexts({name, text}));
      out.emplace(name, text);
    } else {
      // Numbers, null, lists and objects end here, and one of them fails the whole table instead
      // of being skipped.
      return base::Fail(base::Errorf("option %q isn't text or a switch", clean(name)));
    }
  }
  return out;
}

std::string clean(std::string_view s) { return cut(dropControls(s), 80); }

std::string cleanText(std::string_view s, size_t max_bytes) {
  // Controls go first, so that blanks they were hiding are trimmed too: "\x01 hi" becomes " hi",
  // then "hi". Cutting last spends the byte limit on visible text only.
  return cut(std::string(text::TrimSpace(dropControls(s))), max_bytes);
}

void builder::refuse(std::string name, std::string reason) {
  catalog.Refused.push_back(Refusal{std::move(name), std::move(reason)});
}

void builder::replace(Agent a) {
  // The erase must come before the move, since the lambda still reads a.ID. A replaced agent loses
  // its old place and ends up last.
  std::erase_if(catalog.Agents, [&](const Agent& x) { return x.ID == a.ID; });
  catalog.Agents.push_back(std::move(a));
}

}  // namespace tandrel::agentcatalog
