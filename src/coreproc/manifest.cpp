// Reading tandrel-core.toml: the file checks, the TOML decoding into the
// record (wrong types refused with their position, unknown keys noted in
// document order), the package tables and the record's accessors.
#include "coreproc/manifest.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <fmt/format.h>
#include <sstream>
#include <toml++/toml.h>

#include "base/format.h"
#include "base/json_codec.h"
#include "coreproc/display.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "text/utf8.h"

namespace tandrel::coreproc {

// Turns the text of tandrel-core.toml into a Manifest and a list of problems. LoadManifest checks
// and reads the file, ParseManifest parses it with toml++ and gives each top-level key to
// decodeTop, and one Decoder, shared by the nested handlers, gathers the first type fault and the
// unknown keys. A syntax error or type fault yields one problem and no manifest. Otherwise the
// manifest comes back even when validation found errors, so its presence alone doesn't mean it is
// valid. The name tables serve lookups through isIn and listings through sortedList.
TANDREL_JSON_DEFINE(Problem, (Field, "field"), (Message, "message"), (Fix, "fix", kOmitEmpty),
                    (Warning, "warning", kOmitEmpty))
TANDREL_JSON_DEFINE(AppRequirement, (Compatible, "compatible", kOmitEmpty))
TANDREL_JSON_DEFINE(ContainsRule, (Glob, "glob"), (Text, "text"))
TANDREL_JSON_DEFINE(DetectRules, (AnyFiles, "anyFiles", kOmitEmpty),
                    (AllFiles, "allFiles", kOmitEmpty), (Contains, "contains", kOmitEmpty))
TANDREL_JSON_DEFINE(RunSpec, (Command, "command", kOmitEmpty),
                    (Platforms, "platforms", kOmitEmpty))
TANDREL_JSON_DEFINE(DeclaredCapabilities, (Provides, "provides", kOmitEmpty),
                    (Joins, "joins", kOmitEmpty), (Settings, "settings", kOmitEmpty),
                    (Rig, "rig", kOmitEmpty))
TANDREL_JSON_DEFINE(DeclaredPermissions, (Exec, "exec", kOmitEmpty),
                    (Network, "network", kOmitEmpty), (Writes, "writes", kOmitEmpty),
                    (Secrets, "secrets", kOmitEmpty),
                    (UntrustedProject, "untrustedProject", kOmitEmpty))
TANDREL_JSON_DEFINE(Target, (ID, "id"), (Name, "name", kOmitEmpty), (Device, "device"),
                    (Data, "data"), (Input, "input", kOmitEmpty), (Needs, "needs", kOmitEmpty))
TANDREL_JSON_DEFINE(Manifest, (Schema, "schema"), (ID, "id"), (Name, "name", kOmitEmpty),
                    (Version, "version"), (Publisher, "publisher", kOmitEmpty),
                    (Protocol, "protocol", kOmitEmpty), (Level, "level"), (App, "app"),
                    (Detect, "detect"), (Run, "run"), (Commands, "commands", kOmitEmpty),
                    (Capabilities, "capabilities"), (Permissions, "permissions"),
                    (Requires, "requires", kOmitEmpty), (Targets, "targets", kOmitEmpty))

// --- problems and tables ---

std::string Problem::String() const {
  // An empty Field drops the prefix and an empty Fix drops the ending, so a problem with only a
  // message prints as that message.
  std::string out = Field.empty() ? Message : Field + ": " + Message;
  if (!Fix.empty()) out += " Fix: " + Fix;
  return out;
}

bool HasError(std::span<const Problem> problems) {
  // A problem is an error unless marked as a warning, so an empty list or one of warnings alone
  // gives false.
  return std::any_of(problems.begin(), problems.end(), [](const Problem& p) { return !p.Warning; });
}

namespace {

// The sizes in these tables are written by hand. An extra name fails to compile, but a size left
// too large would add empty names, and isIn would then accept an empty string.
constexpr std::array<std::string_view, 9> kKnownVerbs = {
    "detect", "doctor", "discover", "capture", "attribute", "index", "verify", "prepareWorktree", "open"};
constexpr std::array<std::string_view, 4> kJobVerbs = {"capture", "attribute", "index", "verify"};
// These are the job verbs without capture. IsJoin accepts no verb outside this table, whatever a
// manifest lists.
constexpr std::array<std::string_view, 3> kJoinableVerbs = {"attribute", "index", "verify"};
constexpr std::array<std::string_view, 7> kLevel2Calls = {
    "capture/plan", "capture/way", "mirror/input", "mirror/frame", "mirror/display", "mirror/clipboard", "mirror/jump"};
// The nine verbs followed by the seven level 2 calls, sixteen in all. It repeats both tables by
// hand, so a name added to either has to be added here as well.
constexpr std::array<std::string_view, 16> kKnownCapabilities = {
    "detect", "doctor", "discover", "capture", "attribute", "index", "verify", "prepareWorktree", "open",
    "capture/plan", "capture/way", "mirror/input", "mirror/frame", "mirror/display", "mirror/clipboard", "mirror/jump"};
constexpr std::array<std::string_view, 12> kArgvPlaceholders = {
    "{core}", "{root}", "{outDir}", "{journey}", "{target}", "{device}",
    "{commit}", "{scope}", "{mode}", "{file}", "{line}", "{path}"};
constexpr std::array<std::string_view, 5> kTargetDevices = {"host-jvm", "emulator", "simulator", "browser", "mac"};
constexpr std::array<std::string_view, 2> kTargetDataKinds = {"fixture", "local-core"};
constexpr std::array<std::string_view, 4> kKnownSettings = {"crawl", "browser", "devices", "shards"};

}  // namespace

// The spans point at constexpr arrays with static storage, so callers may keep them for the life
// of the program.
std::span<const std::string_view> knownVerbs() { return kKnownVerbs; }
std::span<const std::string_view> jobVerbs() { return kJobVerbs; }
std::span<const std::string_view> joinableVerbs() { return kJoinableVerbs; }
std::span<const std::string_view> level2Calls() { return kLevel2Calls; }
std::span<const std::string_view> knownCapabilities() { return kKnownCapabilities; }
std::span<const std::string_view> argvPlaceholders() { return kArgvPlaceholders; }
std::span<const std::string_view> targetDevices() { return kTargetDevices; }
std::span<const std::string_view> targetDataKinds() { return kTargetDataKinds; }
std::span<const std::string_view> knownSettings() { return kKnownSettings; }

// Compares exactly, case included: "Capture" is not found where "capture" is.
bool isIn(std::span<const std::string_view> table, std::string_view name) {
  return std::find(table.begin(), table.end(), name) != table.end();
}

// Sorts a copy of the views, so the table keeps its own order. The settings table gives "browser,
// crawl, devices, shards".
std::string sortedList(std::span<const std::string_view> table) {
  std::vector<std::string_view> names(table.begin(), table.end());
  std::sort(names.begin(), names.end());
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out;
}

// Accepts 1 to 64 bytes of lowercase ASCII letters, digits, dots, underscores and hyphens,
// starting with a letter or digit. "web-1.2" passes, while ".web" and "Web" don't.
bool isID(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  auto lowerOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!lowerOrDigit(text[0])) return false;
  return std::all_of(text.begin() + 1, text.end(),
                     [&](char c) { return lowerOrDigit(c) || c == '.' || c == '_' || c == '-'; });
}

// --- accessors ---

const Target* Manifest::FindTarget(std::string_view id) const {
  // The first match wins when ids repeat. The pointer is into Targets, so changing that vector or
  // destroying the manifest can leave it dangling; null means no such target.
  for (const Target& t : Targets) {
    if (t.ID == id) return &t;
  }
  return nullptr;
}

bool Manifest::IsJoin(std::string_view verb) const {
  // Three conditions hold together: level 2, a verb that can be joined at all, and the manifest
  // listing it. A manifest that lists capture under joins still gets false for it.
  return Level == 2 && isIn(joinableVerbs(), verb) &&
         std::find(Capabilities.Joins.begin(), Capabilities.Joins.end(), verb) !=
             Capabilities.Joins.end();
}

const std::string& Manifest::DisplayName() const { return Name.empty() ? ID : Name; }

// An argv for this platform replaces the general one as a whole; the two are not merged. An empty
// platform list falls back to Run.Command, which may itself be empty. The reference is into the
// manifest.
const Argv& Manifest::Command() const {
  auto it = Run.Platforms.find(std::string(kPlatformKey));
  if (it != Run.Platforms.end() && !it->second.empty()) return it->second;
  return Run.Command;
}

// --- decoding ---

namespace {

// A value of the wrong type, with where it stands.
struct TypeFault {
  std::string message;
  toml::source_region where;
};

// A key path part as TOML writes it: bare when it can be, else quoted.
std::string keyPart(std::string_view k) {
  // A dot is not a bare character, so a key that contains one is quoted and can't be mistaken for
  // two path parts. An empty key is quoted too.
  bool bare = !k.empty() && std::all_of(k.begin(), k.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
  return bare ? std::string(k) : base::Quote(k);
}

// The words complete the message in Decoder::wrong, as in "id must be a string, and it is an
// integer".
std::string_view typeName(const toml::node& n) {
  switch (n.type()) {
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a float";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time: return "a date or time";
    case toml::node_type::array: return "an array";
    case toml::node_type::table: return "a table";
    default: return "nothing";
  }
}

// Carries the state of one decoding run. The typed readers leave their output untouched on a
// mismatch and record a fault instead of stopping, so decoding runs on and the caller must look at
// fault before it uses any decoded value.
class Decoder {
 public:
  std::optional<TypeFault> fault;
  // Keys no field took, with where each stands, to be put in document order.
  std::vector<std::pair<toml::source_position, std::string>> unknown;

  void wrong(const toml::node& n, const std::string& path, std::string_view want) {
    // Keeps the first fault met, so later mismatches can't overwrite the position that gets
    // reported.
    if (fault) return;
    fault = TypeFault{base::Sprintf("%s must be %s, and it is %s", path, want, typeName(n)),
                      n.source()};
  }

  void str(const toml::node& n, const std::string& path, std::string& out) {
    if (auto v = n.as_string()) {
      out = v->get();
    } else {
      wrong(n, path, "a string");
    }
  }
  void integer(const toml::node& n, const std::string& path, int64_t& out) {
    if (auto v = n.as_integer()) {
      out = v->get();
    } else {
      wrong(n, path, "an integer");
    }
  }
  void boolean(const toml::node& n, const std::string& path, bool& out) {
    if (auto v = n.as_boolean()) {
      out = v->get();
    } else {
      wrong(n, path, "a boolean");
    }
  }
  void strings(const toml::node& n, const std::string& path, std::vector<std::string>& out) {
    const toml::array* a = n.as_array();
    if (!a) return wrong(n, path, "an array of strings");
    // Replaces what the list held, defaults included, once the value is known to be an array.
    out.clear();
    for (const toml::node& e : *a) {
      // Each element is checked by itself, so a number inside run.command is reported at its own
      // position, under the array's path.
      out.emplace_back();
      str(e, path, out.back());
    }
  }
  // The entries of a table, each handed to `field`; false when it took none.
  template <class F>
  void table(const toml::node& n, const std::string& path, F field) {
    const toml::table* t = n.as_table();
    if (!t) return wrong(n, path, "a table");
    // The handler returns true for a key it recognises, even when the value had the wrong type. A
    // mistyped known key is thus a fault and isn't listed as unknown as well.
    for (auto&& [k, v] : *t) {
      std::string sub = path + "." + keyPart(k.str());
      if (!field(k.str(), v, sub)) noteUnknown(k, v, sub);
    }
  }
  template <class F>
  void tables(const toml::node& n, const std::string& path, F entry) {
    const toml::array* a = n.as_array();
    if (!a) return wrong(n, path, "an array of tables");
    // Elements aren't checked here; the callers' handlers pass each one to table, which refuses an
    // element that is not a table.
    for (const toml::node& e : *a) entry(e);
  }

  // A key no field takes, and every key below it.
  void noteUnknown(const toml::key& k, const toml::node& v, const std::string& path) {
    // Both the key and its descendants are listed: an unknown table foo holding bar gives "foo"
    // and "foo.bar".
    unknown.emplace_back(k.source().begin, path);
    noteBelow(v, path);
  }
  void noteBelow(const toml::node& v, const std::string& path) {
    if (const toml::table* t = v.as_table()) {
      for (auto&& [k2, v2] : *t) noteUnknown(k2, v2, path + "." + keyPart(k2.str()));
    } else if (const toml::array* a = v.as_array()) {
      // Array elements add no index to the path, so the same unknown key in two elements gives the
      // same path twice, told apart by position.
      for (const toml::node& e : *a) noteBelow(e, path);
    }
  }
};

// Converts recursively and keeps the nesting; an empty table or array stays an object or array,
// not null.
base::JsonValue toJson(const toml::node& n) {
  if (const toml::table* t = n.as_table()) {
    base::JsonValue obj = base::JsonValue::object();
    for (auto&& [k, v] : *t) obj[std::string(k.str())] = toJson(v);
    return obj;
  }
  if (const toml::array* a = n.as_array()) {
    base::JsonValue arr = base::JsonValue::array();
    for (const toml::node& e : *a) arr.push_back(toJson(e));
    return arr;
  }
  if (auto s = n.as_string()) return s->get();
  if (auto i = n.as_integer()) return i->get();
  // A float that isn't finite fails this test and falls through to the text form below.
  if (auto f = n.as_floating_point(); f && std::isfinite(f->get())) return f->get();
  if (auto b = n.as_boolean()) return b->get();
  // Dates, times and inf or nan (no JSON number holds them): their TOML text.
  std::ostringstream os;
  n.visit([&](auto&& v) { os << v; });
  return os.str();
}

void decodeTarget(Decoder& d, const toml::node& n, const std::string& path, Target& t) {
  d.table(n, path, [&](std::string_view k, const toml::node& v, const std::string& sub) {
    // The comma runs the reader, which returns nothing, and then yields true to mark the key as
    // taken. The other handlers use the same form.
    if (k == "id") return d.str(v, sub, t.ID), true;
    if (k == "name") return d.str(v, sub, t.Name), true;
    if (k == "device") return d.str(v, sub, t.Device), true;
    if (k == "data") return d.str(v, sub, t.Data), true;
    if (k == "input") return d.str(v, sub, t.Input), true;
    if (k == "needs") return d.strings(v, sub, t.Needs), true;
    return false;
  });
}

void decodeArgvMap(Decoder& d, const toml::node& n, const std::string& path,
                   std::map<std::string, Argv>& out) {
  d.table(n, path, [&](std::string_view k, const toml::node& v, const std::string& sub) {
    // Any key is accepted here because the names are the map's own data, so this never reports an
    // unknown key.
    d.strings(v, sub, out[std::string(k)]);
    return true;
  });
}

bool decodeTop(Decoder& d, std::string_view k, const toml::node& v, Manifest& m) {
  // The path starts with the key itself, and the nested handlers extend it, as in
  // "detect.contains.glob".
  const std::string path = keyPart(k);
  if (k == "schema") return d.integer(v, path, m.Schema), true;
  if (k == "id") return d.str(v, path, m.ID), true;
  if (k == "name") return d.str(v, path, m.Name), true;
  if (k == "version") return d.str(v, path, m.Version), true;
  if (k == "publisher") return d.str(v, path, m.Publisher), true;
  if (k == "protocol") return d.integer(v, path, m.Protocol), true;
  if (k == "level") return d.integer(v, path, m.Level), true;
  if (k == "app") {
    d.table(v, path, [&](std::string_view k2, const toml::node& v2, const std::string& sub) {
      return k2 == "compatible" ? (d.str(v2, sub, m.App.Compatible), true) : false;
    });
    return true;
  }
  if (k == "detect") {
    d.table(v, path, [&](std::string_view k2, const toml::node& v2, const std::string& sub) {
      // The TOML key has an underscore while the JSON name of the same field is anyFiles. Renaming
      // one doesn't change the other.
      if (k2 == "any_files") return d.strings(v2, sub, m.Detect.AnyFiles), true;
      if (k2 == "all_files") return d.strings(v2, sub, m.Detect.AllFiles), true;
      if (k2 != "contains") return false;
      d.tables(v2, sub, [&](const toml::node& e) {
        // The reference stays valid while this entry is decoded, since the next emplace_back comes
        // only after the handler has returned.
        ContainsRule& r = m.Detect.Contains.emplace_back();
        d.table(e, sub, [&](std::string_view k3, const toml::node& v3, const std::string& sub3) {
          if (k3 == "glob") return d.str(v3, sub3, r.Glob), true;
          if (k3 == "text") return d.str(v3, sub3, r.Text), true;
          return false;
        });
      });
      return true;
    });
    return true;
  }
  if (k == "run") {
    d.table(v, path, [&](std::string_view k2, const toml::node& v2, const std::string& sub) {
      if (k2 == "command") return d.strings(v2, sub, m.Run.Command), true;
      if (k2 == "platforms") return decodeArgvMap(d, v2, sub, m.Run.Platforms), true;
      return false;
    });
    return true;
  }
  if (k == "commands") return decodeArgvMap(d, v, path, m.Commands), true;
  if (k == "capabilities") {
    d.table(v, path, [&](std::string_view k2, const toml::node& v2, const std::string& sub) {
      if (k2 == "provides") return d.strings(v2, sub, m.Capabilities.Provides), true;
      if (k2 == "joins") return d.strings(v2, sub, m.Capabilities.Joins), true;
      if (k2 == "settings") return d.strings(v2, sub, m.Capabilities.Settings), true;
      if (k2 == "rig") return d.boolean(v2, sub, m.Capabilities.Rig), true;
      return false;
    });
    return true;
  }
  if (k == "permissions") {
    DeclaredPermissions& p = m.Permissions;
    d.table(v, path, [&](std::string_view k2, const toml::node& v2, const std::string& sub) {
      if (k2 == "exec") return d.strings(v2, sub, p.Exec), true;
      if (k2 == "network") return d.str(v2, sub, p.Network), true;
      if (k2 == "writes") return d.strings(v2, sub, p.Writes), true;
      if (k2 == "secrets") return d.strings(v2, sub, p.Secrets), true;
      if (k2 == "untrusted_project") return d.str(v2, sub, p.UntrustedProject), true;
      return false;
    });
    return true;
  }
  if (k == "requires") {
    // Checked here because the contents are kept as JSON text and don't go through Decoder::table.
    // Keys inside requires are therefore not reported as unknown.
    if (!v.as_table()) return d.wrong(v, path, "a table"), true;
    // An empty table leaves the field as it was, as though the key were absent. Text that can't be
    // produced becomes "null".
    if (!v.as_table()->empty()) m.Requires.text = base::ToJson(toJson(v)).value_or("null");
    return true;
  }
  if (k == "targets" || k == "rigs") {
    // The old and new names fill separate lists, so ParseManifest can tell afterwards whether both
    // were used.
    std::vector<Target>& list = k == "targets" ? m.Targets : m.OldTargets;
    d.tables(v, path, [&](const toml::node& e) { decodeTarget(d, e, path, list.emplace_back()); });
    return true;
  }
  return false;
}

// The text with each tab taken to the next multiple of 8 columns.
std::string expandTabs(std::string_view line) {
  std::string out;
  size_t col = 0;
  while (!line.empty()) {
    text::Decoded c = text::DecodeRune(line);
    if (line[0] == '\t') {
      // A tab at column 3 adds five spaces to reach 8, and one at column 8 adds eight to reach 16,
      // so a tab takes up at least one column.
      size_t to = (col / 8 + 1) * 8;
      out.append(to - col, ' ');
      col = to;
    } else {
      out.append(line.substr(0, c.size));
      // Counts one column for each decoded character, however many bytes it takes.
      ++col;
    }
    line.remove_prefix(c.size);
  }
  return out;
}


// The reader's long description: the message, the position, the lines up to
// the faulty one and carets under the faulty span.
std::string describe(std::string_view text, std::string_view message,
                     const toml::source_region& where) {
  // Positions count from 1. The floor of 1 keeps a zero position from underflowing the index
  // arithmetic below.
  const size_t line = std::max<size_t>(where.begin.line, 1);
  const size_t col = std::max<size_t>(where.begin.column, 1);
  size_t len = 1;
  // The end column is exclusive: a span from 9 to 12 has length 3 and prints as "column 9-11". A
  // span over several lines, or an empty one, gets a single caret.
  if (where.end.line == where.begin.line && where.end.column > where.begin.column) {
    len = where.end.column - where.begin.column;
  }
  std::vector<std::string_view> lines;
  // The bound includes text.size(), so empty text gives one empty line and text ending in a
  // newline gives a last empty one. An error at the very end of the text then still has a line to
  // show.
  for (size_t i = 0; i <= text.size();) {
    size_t nl = std::min(text.find('\n', i), text.size());
    lines.push_back(text.substr(i, nl - i));
    i = nl + 1;
  }
  // A line number outside the text gives an empty line instead of reading past the vector.
  auto lineAt = [&](size_t n) { return n >= 1 && n <= lines.size() ? lines[n - 1] : std::string_view(); };

  std::string out = base::Sprintf("toml: error: %s\n\n", message);
  out += len == 1 ? base::Sprintf("At line %d, column %d:\n\n", line, col)
                  : base::Sprintf("At line %d, column %d-%d:\n\n", line, col, col + len - 1);
  for (size_t n = line >= 2 ? line - 2 : 1; n < line; ++n) {
    if (n >= 1) out += fmt::format("{:7d} | {}\n", n, expandTabs(lineAt(n)));
  }
  std::string_view faulty = lineAt(line);
  out += fmt::format("{:7d} | {}\n", line, expandTabs(faulty));
  // The carets stand under the span as the expanded line shows it.
  std::string_view before = faulty;
  size_t bytes = 0;
  // Turns the column, counted in characters, into a byte offset by stepping over col - 1
  // characters, stopping at the end of the line.
  for (size_t i = 1; i < col && bytes < before.size(); ++i) {
    bytes += text::DecodeRune(before.substr(bytes)).size;
  }
  // Ten is the width of the line number and its bar, seven plus three. For a fault at column 2
  // after one leading tab, the tab expands to eight, so the carets start after eighteen spaces.
  out += std::string(10 + text::RuneCount(expandTabs(before.substr(0, bytes))), ' ') + std::string(len, '^');
  return out;
}

// The description quotes the manifest's own text, so it is escaped before it goes into a message.
// The result is an error, not a warning.
Problem invalidToml(std::string description) {
  return {std::string(kManifestFile), "not valid TOML: " + escapeForDisplay(description, true),
          "Correct the line it names.", false};
}

}  // namespace

ManifestRead ParseManifest(std::string_view text) {
  toml::table doc;
  try {
    doc = toml::parse(text);
  } catch (const toml::parse_error& e) {
    return {std::nullopt, {invalidToml(describe(text, e.description(), e.source()))}};
  }

  Manifest m;
  Decoder d;
  DefinedKeys defined;
  // A toml++ table iterates in key order, not in document order. With mistyped values for both
  // version and id, the fault kept is the one for id, wherever it stands in the file.
  for (auto&& [k, v] : doc) {
    // Recorded before decoding, so it holds every top-level key that is present, unknown ones and
    // "rigs" included. The decoded record alone can't tell an absent key from one that was set to
    // the default.
    defined.insert(std::string(k.str()));
    if (!decodeTop(d, k.str(), v, m)) d.noteUnknown(k, v, keyPart(k.str()));
  }
  // Comes before the unknown keys are reported, so a type fault is returned as the only problem
  // and the half-filled record is dropped.
  if (d.fault) return {std::nullopt, {invalidToml(describe(text, d.fault->message, d.fault->where))}};

  ManifestRead out;
  std::stable_sort(d.unknown.begin(), d.unknown.end(), [](const auto& a, const auto& b) {
    return std::pair(a.first.line, a.first.column) < std::pair(b.first.line, b.first.column);
  });
  for (const auto& [pos, path] : d.unknown) {
    out.problems.push_back({escapeForDisplay(path, false),
                            "this build doesn't know this key and ignores it.",
                            "Check its spelling if you meant it to do something.", true});
  }
  // The new name wins when both are present, and the old one stands in only when Targets is empty.
  // Either way there is a warning, not an error.
  if (!m.OldTargets.empty()) {
    if (!m.Targets.empty()) {
      out.problems.push_back({"rigs",
                              "[[rigs]] is the old name of [[targets]]. The manifest has both, so "
                              "[[rigs]] is left out.",
                              "Move what it declares into [[targets]].", true});
    } else {
      m.Targets = std::move(m.OldTargets);
      out.problems.push_back({"rigs", "[[rigs]] is the old name of [[targets]], and is read as it.",
                              "Rename the table to [[targets]].", true});
    }
    // Empties the old list in both cases, so targets under the old name don't stay in the finished
    // record.
    m.OldTargets.clear();
  }
  // Runs after the old name is settled, so validation sees the final Targets. The set of defined
  // keys isn't adjusted and still holds "rigs" in that case.
  for (Problem& p : validate(m, defined)) out.problems.push_back(std::move(p));
  for (Problem& p : validateShownText(m)) out.problems.push_back(std::move(p));
  // Moved last, because both validations read m.
  out.manifest = std::move(m);
  return out;
}

ManifestRead LoadManifest(std::string_view folder) {
  const std::string file = paths::Join(folder, kManifestFile);
  const std::string field(kManifestFile);
  struct stat st;
  // stat follows symbolic links, so a link to a regular file passes. If stat fails, nothing is
  // reported here and the read below supplies the error.
  if (::stat(file.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      return {std::nullopt, {{field, "it is not a regular file.", "Make it a plain text file.", false}}};
    }
    // A file of exactly the limit is accepted.
    if (st.st_size > kManifestLimit) {
      return {std::nullopt,
              {{field, base::Sprintf("it is %d bytes, and a manifest can be at most %d.",
                                     static_cast<int64_t>(st.st_size), kManifestLimit),
                "A manifest is a short text file. Keep everything else beside it.", false}}};
    }
  }
  // The limit is passed again because the file can change between the stat and this read.
  base::Result<std::string> bytes = paths::ReadRegularFile(file, kManifestLimit);
  if (!bytes) {
    // A missing manifest gets advice on creating one. Other read errors keep their own message
    // with an empty Fix, which Problem::String leaves out.
    if (base::Is(bytes.error(), base::ErrNotExist)) {
      return {std::nullopt,
              {{field, base::Sprintf("no manifest in %s.", folder),
                "Create tandrel-core.toml with at least schema = 1, id, version and level.", false}}};
    }
    return {std::nullopt, {{field, bytes.error().Message(), "", false}}};
  }
  ManifestRead out = ParseManifest(*bytes);
  if (!out.manifest) return out;
  // These checks need the folder, so they run here and not in ParseManifest, which sees text
  // alone. Their problems follow those from parsing.
  for (Problem& p : out.manifest->validateFiles(folder)) out.problems.push_back(std::move(p));
  return out;
}

}  // namespace tandrel::coreproc
