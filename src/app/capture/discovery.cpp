// Crawl results kept in the project's data folder, their words, and the flows
// kept in each core's recipe file.
#include "app/capture/discovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>

#include <nlohmann/json.hpp>

#include "app/capture/capturing.h"
#include "app/root/pending.h"
#include "app/root/project.h"
#include "app/root/reading.h"
#include "base/format.h"
#include "base/join.h"
#include "base/json_codec.h"
#include "base/log.h"
#include "lod/thumbs.h"
#include "lod/tier.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "platform/confined/root.h"
#include "rooms/guest/guest.h"
#include "rooms/preview/preview.h"
#include "store/blobs.h"
#include "wording/wording.h"

namespace tandrel::app {

// Keeps crawl results as JSON files in the project's data folder, and the flows a person picks
// from them in one recipe file per core. keepDiscovery writes a result, LatestDiscovery loads the
// last one by name that parses, and KeepFlows rewrites the recipe from a result and the chosen
// ids. Flows are recognised by id or by a path of walk, role and canonical taps, so the same taps
// still match when white space or member order differs. A core's name becomes a file name, so the
// methods that read or write recipes check it first.
TANDREL_JSON_DEFINE(FoundFlow, (ID, "id"), (Name, "name"), (Intent, "intent"), (Depth, "depth"), (Ends, "ends"),
                    (Picture, "picture", kOmitEmpty), (Area, "area", kOmitEmpty), (Taps, "taps"),
                    (Who, "who", kOmitEmpty), (Role, "role", kOmitEmpty))
TANDREL_JSON_DEFINE(CrawlBudgetOf, (Depth, "depth"), (Steps, "steps"), (Seconds, "seconds"))
TANDREL_JSON_DEFINE(CrawlUsed, (Steps, "steps"), (Seconds, "seconds"), (Depth, "depth"))
TANDREL_JSON_DEFINE(Discovery, (Schema, "schema"), (Walk, "walk"), (Name, "name"), (Run, "run"),
                    (Commit, "commit"), (Home, "home"), (StoppedBy, "stoppedBy"), (LoadBefore, "loadBefore"),
                    (LoadAfter, "loadAfter"), (Flows, "flows"), (Budget, "budget"), (Used, "used"),
                    (Screens, "screens"), (Denied, "denied"), (Left, "left"), (Unreached, "unreached"),
                    (Core, "core", kOmitEmpty))
TANDREL_JSON_DEFINE(KeptRecipe, (ID, "id"), (Name, "name"), (Intent, "intent", kOmitEmpty), (From, "from"),
                    (Run, "run", kOmitEmpty), (Commit, "commit", kOmitEmpty), (KeptAt, "keptAt", kOmitEmpty),
                    (Taps, "taps"), (Role, "role", kOmitEmpty), (Area, "area", kOmitEmpty))
TANDREL_JSON_DEFINE(Recipe, (Schema, "schema"), (Core, "core"), (Walks, "walks", kEmptyAsArray))

namespace {

// A whole file, or its error.
base::Result<std::string> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::Fail(base::Errorf("read %s: %s", path, std::strerror(errno)));
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The canonical form of one JSON value: white space dropped, object members
// sorted by their decoded key bytes, numbers and strings as written. False on
// anything that is not JSON.
class canon {
 public:
  explicit canon(std::string_view s) : s_(s) {}
  // Appends one value to out and leaves i_ just past it. After false, out may hold half a value
  // and has to be dropped.
  bool value(std::string& out) {
    ws();
    if (i_ >= s_.size()) return false;
    char c = s_[i_];
    if (c == '{') return object(out);
    if (c == '[') return array(out);
    if (c == '"') return string(out, nullptr);
    // Numbers, true, false and null run to the next delimiter and are copied as written, so 1 and
    // 1.0 stay different. canonicalTaps has the whole text checked as JSON before it comes here.
    size_t start = i_;
    while (i_ < s_.size() && std::string_view(",]} \t\r\n").find(s_[i_]) == std::string_view::npos) ++i_;
    out.append(s_.substr(start, i_ - start));
    return i_ > start;
  }
  bool end() {
    ws();
    return i_ == s_.size();
  }

 private:
  void ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
  }
  bool string(std::string& out, std::string* decoded) {
    // The token keeps its quotes. The scan below steps over a backslash together with the
    // character after it, so an escaped quote does not end the string; a step past the end is
    // caught by the size test.
    size_t start = i_++;
    while (i_ < s_.size() && s_[i_] != '"') i_ += s_[i_] == '\\' ? 2 : 1;
    if (i_ >= s_.size()) return false;
    ++i_;
    std::string_view token = s_.substr(start, i_ - start);
    out.append(token);
    if (decoded) {
      auto j = nlohmann::json::parse(token, nullptr, false);
      if (!j.is_string()) return false;
      *decoded = j.get<std::string>();
    }
    return true;
  }
  bool object(std::string& out) {
    ++i_;
    std::map<std::string, std::string> members;  // decoded key to "key":value
    ws();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      out += "{}";
      return true;
    }
    for (;;) {
      ws();
      if (i_ >= s_.size() || s_[i_] != '"') return false;
      std::string member, key;
      if (!string(member, &key)) return false;
      ws();
      if (i_ >= s_.size() || s_[i_++] != ':') return false;
      member += ':';
      if (!value(member)) return false;
      // A repeated key replaces the earlier member: {"a":1,"a":2} becomes {"a":2}.
      members[key] = std::move(member);
      ws();
      if (i_ < s_.size() && s_[i_] == ',') {
        ++i_;
        // The next round insists on a quote, so a comma before the closing brace fails.
        continue;
      }
      if (i_ < s_.size() && s_[i_] == '}') {
        ++i_;
        break;
      }
      return false;
    }
    out += '{';
    bool first = true;
    for (auto& [k, m] : members) {
      if (!first) out += ',';
      first = false;
      out += m;
    }
    out += '}';
    return true;
  }
  bool array(std::string& out) {
    ++i_;
    out += '[';
    ws();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      out += ']';
      return true;
    }
    // Elements keep their order, because in an array the order carries meaning.
    for (bool first = true;; first = false) {
      if (!first) out += ',';
      if (!value(out)) return false;
      ws();
      if (i_ < s_.size() && s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < s_.size() && s_[i_] == ']') {
        ++i_;
        break;
      }
      return false;
    }
    out += ']';
    return true;
  }
  std::string_view s_;
  size_t i_ = 0;
};

// The name is joined into a path under the recipes folder. Refusing separators and a leading dot
// keeps names such as "../x" from reaching outside it, and rules out hidden files.
bool plainCoreName(std::string_view core) {
  return !core.empty() && core.front() != '.' && core.find('/') == std::string_view::npos &&
         core.find('\\') == std::string_view::npos;
}

}  // namespace

// Turns { "b": 1, "a": 2 } into {"a":2,"b":1}. An empty result means there is nothing to compare
// by: bad JSON, a bare scalar, or an empty object or array.
std::string canonicalTaps(std::string_view taps) {
  if (!nlohmann::json::accept(taps)) return "";
  std::string out;
  canon c(taps);
  if (!c.value(out) || !c.end()) return "";
  // out.front() is valid here, since a successful value() has appended at least one character.
  if (out == "{}" || out == "[]" || (out.front() != '{' && out.front() != '[')) return "";
  return out;
}

// The NUL bytes keep the parts apart, so walk "a" with role "bc" cannot equal walk "ab" with role
// "c". Flows without usable taps get "", which callers must skip, or all such flows would match
// each other.
std::string pathOfFlow(std::string_view walk, std::string_view role, const base::RawJson& taps) {
  std::string t = canonicalTaps(taps.text);
  if (t.empty()) return "";
  return std::string(walk) + '\0' + std::string(role) + '\0' + t;
}

// Rounds more coarsely as times grow: tens of seconds with a floor of 10, then minutes, then half
// hours. So 4 gives "10 s", 89 gives "90 s", 90 gives "2 min", 5399 gives "90 min" and 5400 gives
// "1.5 h".
std::string aboutDuration(int64_t s) {
  auto round = [](double v) { return static_cast<int64_t>(std::llround(v)); };
  if (s < 90) return base::Sprintf("%d s", std::max<int64_t>(10, round(s / 10.0) * 10));
  if (s < 5400) return base::Sprintf("%d min", round(s / 60.0));
  double h = round(s / 1800.0) / 2.0;
  return base::Sprintf("%g h", h);
}

std::string localStamp(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  long off = tm.tm_gmtoff;
  if (off == 0) return std::string(buf) + "Z";
  char sign = off < 0 ? '-' : '+';
  // The sign is taken off first so that hours and minutes both divide as positive numbers: -12600
  // becomes "-03:30".
  off = std::labs(off);
  return base::Sprintf("%s%c%02d:%02d", buf, sign, static_cast<int64_t>(off / 3600),
                       static_cast<int64_t>(off % 3600 / 60));
}

std::string Discovery::Words() const {
  std::vector<std::string> parts;
  int64_t secs = static_cast<int64_t>(std::floor(Used.Seconds + 0.5));
  parts.push_back((Used.Steps == 1 ? std::string("1 tap") : wording::Number(Used.Steps) + " taps") + " in " +
                  aboutDuration(secs));
  parts.push_back(wording::Count(static_cast<int64_t>(Screens.size()), "screen"));
  // Other values of StoppedBy add no words.
  if (StoppedBy == "time" || StoppedBy == "steps") parts.push_back("stopped at its budget");
  if (StoppedBy == "cancelled") parts.push_back("stopped early");
  return base::Join(parts, " · ");
}

base::Result<std::vector<std::string>> filesEndingIn(const std::string& folder, std::string_view suffix) {
  std::vector<std::string> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) {
    // A folder that does not exist yet is an empty list, not an error.
    if (ec == std::errc::no_such_file_or_directory) return out;
    return base::Fail(base::Errorf("list %s: %s", folder, ec.message()));
  }
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return base::Fail(base::Errorf("list %s: %s", folder, ec.message()));
    std::string name = it->path().filename().string();
    if (name.starts_with(".") || !name.ends_with(suffix)) continue;
    std::error_code sec;
    // symlink_status looks at the entry itself, so a link is skipped even when it points to a
    // regular file, as is an entry whose status cannot be read.
    if (!std::filesystem::is_regular_file(it->symlink_status(sec))) continue;
    out.push_back(std::move(name));
  }
  // Directory order is unspecified; callers depend on this sort when they take the last name.
  std::sort(out.begin(), out.end());
  return out;
}

base::Result<Discovery> parseDiscovery(std::string_view bytes) {
  Discovery d;
  if (auto st = base::FromJson(bytes, d); !st) return base::Fail(base::Errorf("what the crawl found: %w", st.error()));
  if (d.Schema != kDiscoverySchema && d.Schema != "ostmere.discovery/1") {
    return base::Fail(base::Errorf("what the crawl found has schema %q, not %q", d.Schema, kDiscoverySchema));
  }
  // An empty core is let through here and refused by KeepFlows. A name that is present must be
  // plain, because it later picks the recipe file.
  if (!d.Core.empty() && !plainCoreName(d.Core)) {
    return base::Fail(base::Errorf("what the crawl found names the core %q", d.Core));
  }
  return d;
}

base::Result<ReadDiscovery> readDiscovery(const std::string& folder) {
  std::vector<std::string> names = TRY(filesEndingIn(folder, ".discovery.json"));
  // No result file is a success with an empty ReadDiscovery, so callers have to check for that.
  if (names.empty()) return ReadDiscovery{};
  platform::Root root = TRY(platform::Root::Open(folder));
  auto bytes = readPlain(root, names.back(), kDiscoveryReadLimit);
  // Errors are stored in out rather than returned, so that the root is closed on every path from
  // here on.
  base::Result<ReadDiscovery> out = ReadDiscovery{};
  if (!bytes) {
    out = base::Fail(bytes.error());
  } else if (auto d = parseDiscovery(*bytes); !d) {
    out = base::Fail(d.error());
  } else {
    out = ReadDiscovery{std::make_shared<const Discovery>(std::move(*d)), std::move(*bytes)};
  }
  if (auto closed = root.Close(); !closed) {
    // A failed close turns a good read into an error; after a failed read, both errors are
    // reported together.
    if (out) return base::Fail(closed.error());
    return base::Fail(base::Errorf("%v; %v", out.error(), closed.error()));
  }
  return out;
}

// Edits the raw JSON instead of writing a Discovery back, so members that Discovery does not
// define survive. Any "core" already there is replaced.
base::Result<std::string> withCore(std::string_view raw, std::string_view core) {
  auto j = nlohmann::json::parse(raw, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    return base::Fail(base::Errorf("what the crawl found: %s", j.is_discarded() ? "not JSON" : "not a JSON object"));
  }
  j["core"] = std::string(core);
  return j.dump();  // std::map members: key order
}

std::string discoveryDir(std::string_view key) { return paths::Join(paths::ProjectDir(key), "discovery"); }

// The same non-empty run must always give the same name, because forgetDiscoveries rebuilds it to
// find the file. Without a run the local time serves as the name.
std::string discoveryName(std::string_view run) {
  if (run.empty()) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dt%H%M%S", &tm);
    return std::string(buf) + ".json";
  }
  std::string name;
  for (size_t i = 0; i < run.size(); ++i) {
    if (run[i] == '/') {
      name += '_';
    } else if (run.substr(i, 2) == "..") {
      // A pair of dots becomes one underscore and a single dot stays: "a/../b" gives "a___b.json",
      // "v1.2" gives "v1.2.json".
      name += '_';
      ++i;
    } else {
      name += run[i];
    }
  }
  return name + ".json";
}

std::string RecipeFile(std::string_view key, std::string_view core) {
  return paths::Join(paths::ProjectDir(key), "recipes", std::string(core) + ".json");
}

// The recipe comes back even beside an error: KeptFlows and keptBy log the error and go on with
// whatever it holds, while KeepFlows stops.
std::pair<Recipe, base::Status> readRecipe(const std::string& path) {
  Recipe r;
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) {
    // No file means that nothing has been kept yet, so an empty recipe is a good answer.
    if (errno == ENOENT) return {r, base::Ok()};
    return {r, base::Status(base::Fail(base::Errorf("the recipe %s: %s", path, std::strerror(errno))))};
  }
  // A link or a FIFO is never opened: reading a FIFO would wait for a writer.
  if (!S_ISREG(st.st_mode)) {
    return {r, base::Status(base::Fail(base::Errorf("the recipe %s is not a regular file", path)))};
  }
  auto content = readWhole(path);
  if (!content) return {r, base::Status(base::Fail(content.error()))};
  if (auto dec = base::FromJson(*content, r); !dec) {
    return {r, base::Status(base::Fail(base::Errorf("the recipe %s: %w", path, dec.error())))};
  }
  return {r, base::Ok()};
}

std::shared_ptr<const Discovery> LatestDiscovery(const Project& p) {
  if (!validProjectKey(p.RootCommit)) return nullptr;
  const std::string dir = discoveryDir(p.RootCommit);
  auto names = filesEndingIn(dir, ".json");
  if (!names) {
    base::Log("app", "what the crawls found: %v", names.error());
    return nullptr;
  }
  auto root = platform::Root::Open(dir);
  if (!root) return nullptr;
  std::shared_ptr<const Discovery> out;
  // Goes from the greatest name down and stops at the first file that parses, so one bad file does
  // not hide the others. The names decide what counts as latest, not the files' times.
  for (auto it = names->rbegin(); it != names->rend() && !out; ++it) {
    auto bytes = readPlain(*root, *it, kDiscoveryReadLimit);
    if (!bytes) {
      base::Log("app", "what a crawl found: %v", bytes.error());
      continue;
    }
    if (auto d = parseDiscovery(*bytes)) out = std::make_shared<const Discovery>(std::move(*d));
  }
  (void)root->Close();
  return out;
}

base::Status Capturing::keepDiscovery(const Discovery& d, std::string_view raw) {
  if (!validProjectKey(p_.RootCommit)) return base::Fail(base::Error("project has no root commit"));
  std::string bytes = TRY(withCore(raw, d.Core));
  const std::string dir = discoveryDir(p_.RootCommit);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return base::Fail(base::Errorf("make %s: %s", dir, ec.message()));
  // A second result for the same run replaces the first. Mode 0600 leaves the file to its owner
  // alone.
  return paths::WriteFileAtomic(paths::Join(dir, discoveryName(d.Run)), bytes, 0600);
}

// Counts the core in use as well as any other core whose detection matched the project.
bool Capturing::hasCore(std::string_view core) const {
  if (p_.Core && p_.Core->Manifest && p_.Core->Manifest->ID == core) return true;
  for (const coreproc::Detection& d : p_.Detections) {
    if (d.Result.Matched && d.CoreID == core) return true;
  }
  return false;
}

// Returns ids from both sides: those of recipe entries kept from this walk, and those of this
// crawl's flows that have the same path. If a flow was kept as "f3" and is now found as "f7" with
// the same role and taps, both ids are in the set.
std::set<std::string> Capturing::KeptFlows(const Discovery* d) const {
  std::set<std::string> out;
  if (!d || d->Core.empty() || !plainCoreName(d->Core)) return out;
  auto [recipe, st] = readRecipe(RecipeFile(p_.RootCommit, d->Core));
  if (!st) base::Log("app", "kept flows: %v", st.error());
  std::set<std::string> paths;
  for (const KeptRecipe& k : recipe.Walks) {
    if (k.From != d->Walk) continue;
    out.insert(k.ID);
    if (std::string p = pathOfFlow(k.From, k.Role, k.Taps); !p.empty()) paths.insert(std::move(p));
  }
  for (const FoundFlow& f : d->Flows) {
    if (std::string p = pathOfFlow(d->Walk, f.Role, f.Taps); !p.empty() && paths.contains(p)) out.insert(f.ID);
  }
  return out;
}

std::set<std::string> Capturing::keptBy(std::string_view core) const {
  std::set<std::string> out;
  if (core.empty() || !plainCoreName(core)) return out;
  auto [recipe, st] = readRecipe(RecipeFile(p_.RootCommit, core));
  if (!st) base::Log("app", "kept flows: %v", st.error());
  // Unlike KeptFlows this takes the flows of all walks, not just those of one crawl's.
  for (const KeptRecipe& k : recipe.Walks) out.insert(k.ID);
  return out;
}

base::Status Capturing::KeepFlows(const Discovery* d, const std::vector<std::string>& chosen) {
  // 1-5.
  if (isGuest(p_)) {
    return base::Fail(base::Error("Requires a local project. Leave this shared session and open the project locally."));
  }
  if (!d) return base::Fail(base::Error("no crawl to keep flows from"));
  // hasCore below reads the detections, which may not be complete while detection is running.
  if (p_.Detecting) return base::Fail(base::Error("still finding this project's cores: try again in a moment"));
  if (d->Core.empty()) {
    return base::Fail(
        base::Error("this crawl didn't note the core that ran it: run Discover flows again to keep its flows"));
  }
  if (!plainCoreName(d->Core) || !hasCore(d->Core)) {
    return base::Fail(base::Errorf("the crawl was the %s core's, which doesn't fit this project now", d->Core));
  }
  if (!validProjectKey(p_.RootCommit)) return base::Fail(base::Error("project has no root commit"));
  // 6.
  const std::string file = RecipeFile(p_.RootCommit, d->Core);
  auto [old, st] = readRecipe(file);
  // Must stop on an unreadable recipe: going on would write a new file over it and lose the flows
  // already kept.
  TRY_STATUS(st);
  // 7. This crawl's flows leave the recipe, found again by id or by path.
  std::set<std::string> ids, paths;
  for (const FoundFlow& f : d->Flows) {
    ids.insert(f.ID);
    if (std::string p = pathOfFlow(d->Walk, f.Role, f.Taps); !p.empty()) paths.insert(std::move(p));
  }
  Recipe next;
  next.Schema = std::string(kRecipeSchema);
  next.Core = d->Core;
  for (KeptRecipe& k : old.Walks) {
    if (k.From == d->Walk) {
      std::string p = pathOfFlow(k.From, k.Role, k.Taps);
      // Matching entries are dropped whether or not they are chosen again, which is how a flow
      // gets unkept: with an empty chosen list all of this crawl's flows leave the recipe. Entries
      // of other walks, and flows of this walk that this crawl did not find, stay.
      if (ids.contains(k.ID) || (!p.empty() && paths.contains(p))) continue;
    }
    next.Walks.push_back(std::move(k));
  }
  // 8.
  const std::string at = localStamp(std::time(nullptr));
  // Ids that the crawl did not find are ignored and repeated ones count once; the flows are added
  // in the crawl's order, not in the order chosen.
  std::set<std::string> wanted(chosen.begin(), chosen.end());
  for (const FoundFlow& f : d->Flows) {
    if (!wanted.contains(f.ID)) continue;
    // The values are given by position, so this list has to follow the order of KeptRecipe's
    // members.
    next.Walks.push_back(KeptRecipe{f.ID, f.Name, f.Intent, d->Walk, d->Run, d->Commit, at, f.Taps, f.Role, f.Area});
  }
  // 9.
  std::string text = TRY(base::ToJsonIndent(next, "", "  "));
  std::error_code ec;
  std::filesystem::create_directories(paths::Dir(file), ec);
  if (ec) return base::Fail(base::Errorf("make %s: %s", paths::Dir(file), ec.message()));
  return paths::WriteFileAtomic(file, text, 0600);
}

base::Result<std::string> Capturing::FlowPicture(std::string_view hash, int64_t width, int64_t max_bytes) const {
  // Capital hex digits are refused so that a picture has a single spelling, as its hash names its
  // files.
  if (!paths::IsBlobHash(hash) || hash.find_first_of("ABCDEF") != std::string_view::npos) {
    return base::Fail(base::Errorf("no picture %q", hash));
  }
  // Thumbnails are named by the picture's hash, whichever project made them.
  for (lod::Tier t : lod::kThumbTiers) {
    // The first tier that is wide enough and readable wins, so kThumbTiers has to run from narrow
    // to wide for this to be the narrowest.
    if (t.Width() < width) continue;
    auto bytes = paths::ReadRegularFile(lod::ThumbPath(hash, t), max_bytes);
    // A missing, empty or failed thumbnail is no error; the search moves on to wider ones and then
    // to the picture itself.
    if (bytes && !bytes->empty()) return std::move(*bytes);
  }
  if (p_.guest) return guestPicture(hash, width, max_bytes);
  return paths::ReadRegularFile(paths::BlobPath(paths::BlobDir(p_.RootCommit), hash), max_bytes);
}

base::Result<std::string> Capturing::guestPicture(std::string_view hash, int64_t width, int64_t max_bytes) const {
  // A guest keeps the room's pictures in the room copy's folders: the
  // previews the room sends at the map's widths, and the originals the copy
  // fetches into its own blob folder. Each is asked of the room only when
  // it is not kept yet.
  auto [ctx, cancel] = base::WithTimeout(p_.ctx_, std::chrono::seconds(30));
  // The narrowest preview at least width wide; past the widest, the original.
  int tier = 0;
  while (tier < 3 && int64_t(rooms::preview::tierWidth(tier)) < width) ++tier;
  // The loop above leaves tier at 3 when no preview is wide enough, which skips straight to the
  // original.
  if (tier < 3) {
    auto path = p_.guest->Preview(ctx, hash, tier);
    // A failure to get the path is carried into bytes, so one check below covers both the request
    // and the read.
    auto bytes = path ? paths::ReadRegularFile(*path, max_bytes) : base::Result<std::string>(base::Fail(path.error()));
    if (bytes && !bytes->empty()) return std::move(*bytes);
    if (!bytes) base::Log("app", "picture %s at %d: %v", hash, rooms::preview::tierWidth(tier), bytes.error());
  }
  // Reached also when the preview failed or was empty. It runs under the same context, so it has
  // only what the preview request left of the 30 seconds.
  auto path = store::BlobPath(ctx, *p_.st_, hash);
  cancel();
  if (!path) return base::Fail(path.error());
  return paths::ReadRegularFile(*path, max_bytes);
}

// Works from the run names alone and reads no file. A run without a stored result is passed over
// quietly, other failures are logged, and the loop goes on to the next run.
void Capturing::forgetDiscoveries(const std::vector<std::string>& runs) {
  if (!validProjectKey(p_.RootCommit)) return;
  const std::string dir = discoveryDir(p_.RootCommit);
  for (const std::string& run : runs) {
    std::error_code ec;
    std::filesystem::remove(paths::Join(dir, discoveryName(run)), ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      base::Log("app", "forget what crawl %s found: %s", run, ec.message());
    }
  }
  std::error_code ec;
  // remove does not delete a folder with files in it, so the results of other runs stay; that
  // failure is expected and ec is not looked at.
  std::filesystem::remove(dir, ec);  // only when empty
}

}  // namespace tandrel::app
