// The doctor's records and words, the machine-wide refresh, the doctors of a
// project's scope and of a walk, and the tool check of a project folder.
#include "app/capture/doctor.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "app/capture/capturing.h"
#include "app/root/app.h"
#include "app/root/problem.h"
#include "base/format.h"
#include "base/join.h"
#include "base/json_codec.h"
#include "base/log.h"
#include "gitx/command.h"
#include "paths/paths.h"
#include "toolenv/toolenv.h"

namespace tandrel::app {
namespace {

using namespace std::chrono_literals;

// The machine-wide rows, in the order they are shown.
constexpr std::string_view kDisplayOrder[] = {"git", "java", "adb", toolenv::kIOSCheck, "claude", "codex", "rex"};

// One check id has two names: core for checks a core reports about a walk, tool for checks of the
// tool environment. ToolWords reads the first and toolWords the second.
struct Words {
  std::string_view id, core, tool;
};
// The first row with a matching id wins, and an id without a row is shown as it is, so a new check
// still gets a name.
constexpr Words kWords[] = {
    {"ruby", "Core's Ruby", "Ruby"},
    {"redis", "Redis", "redis"},
    {"postgres", "PostgreSQL", "postgres"},
    {"redis db", "a free Redis database", "redis db"},
    {"rails core", "Rails core", "rails core"},
    {"seed commit", "Seed's commit", "seed commit"},
    {"seed folder", "Seed folder", "seed folder"},
    {"core commit", "Core's commit", "core commit"},
    {"core folder", "Core folder", "core folder"},
    {"network lock", "network lock", "network lock"},
    {"system image", "Android system image", "system image"},
    {"core credentials", "Core's test key", "core credentials"},
    {"git", "Git", "Git"},
    {"rex", "Rex", "Rex"},
    {"adb", "Android SDK", "Android SDK"},
    {"bun", "Bun", "Bun"},
    {"java", "JDK 21", "JDK 21"},
    {"node", "Node", "Node"},
    {"codex", "Codex", "Codex"},
    {"bundle", "Bundler", "Bundler"},
    {"claude", "Claude Code", "Claude Code"},
    {"simctl", "simulators", "simulators"},
    {"gradlew", "./gradlew", "./gradlew"},
    {"quillon", "Quillon", "Quillon"},
    {"emulator", "Android emulator", "Android emulator"},
    {"login-env", "Login shell", "Login shell"},
    {"xcodebuild", "Xcode", "Xcode"},
};

// The left side must match the tool environment's source text exactly; a source not listed here is
// shown unchanged.
constexpr std::pair<std::string_view, std::string_view> kSources[] = {
    {"project", "the project's own"},
    {"JAVA_HOME", "from JAVA_HOME"},
    {"login PATH", "from your login PATH"},
    {"ANDROID_HOME", "from ANDROID_HOME"},
    {"xcode-select", "from xcode-select"},
    {"DEVELOPER_DIR", "from DEVELOPER_DIR"},
    {"Rex app folder", "from the Rex app"},
    {"java_home -v 21", "found by java_home -v 21"},
    {"ANDROID_SDK_ROOT", "from ANDROID_SDK_ROOT"},
    {"~/Android/Sdk", "from the default SDK folder, ~/Android/Sdk"},
    {"local.properties sdk.dir", "from sdk.dir in the project's local.properties"},
    {"rbenv shim in the login PATH", "an rbenv shim in your login PATH"},
    {"launch PATH, no login environment", "from the app's own PATH, since your login shell gave none"},
};

// The full list of checks for decisions. checks is set only when some rows were hidden from Rows,
// so without it Rows is already complete.
const std::vector<DoctorRow>& readiness(const ProjectDoctor& d) { return d.checks ? *d.checks : d.Rows; }

// Tells the two kinds of ProjectDoctor apart by Scope: a tool scope from projectDoctor, or a
// walk's name from walkDoctor. ToolLines uses the answer to pick the wording.
bool isToolScope(std::string_view scope) {
  for (std::string_view s : {"all", "ios", "web", "rails", "agents", "parser", "android"}) {
    if (scope == s) return true;
  }
  return false;
}

}  // namespace

// Differs from toolWords only in the column it reads: "ruby" gives "Core's Ruby" here and "Ruby"
// there.
std::string ToolWords(std::string_view id) {
  for (const Words& w : kWords) {
    if (w.id == id) return std::string(w.core);
  }
  return std::string(id);
}

std::string toolWords(std::string_view id) {
  for (const Words& w : kWords) {
    if (w.id == id) return std::string(w.tool);
  }
  return std::string(id);
}

// Past two names only the first is spelled out, so the caller's order decides which: Git, Bun and
// Node give "Missing Git and 2 more".
std::string missingWords(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  if (names.size() == 1) return "Missing " + names[0];
  if (names.size() == 2) return "Missing " + names[0] + " and " + names[1];
  return base::Sprintf("Missing %s and %d more", names[0], static_cast<int64_t>(names.size() - 1));
}

std::string sourceWords(std::string_view source) {
  for (auto [s, words] : kSources) {
    if (s == source) return std::string(words);
  }
  return std::string(source);
}

DoctorRow rowOf(const toolenv::Check& c) {
  DoctorRow r;
  r.ID = c.ID;
  r.Status = c.Status;
  r.Found = c.Found;
  r.Required = c.Required;
  r.Blocking = c.Blocking;
  r.Disables = c.Disables;
  // A check may come without a Fix, which leaves the three fields at their defaults. Command is
  // true only when the value is a command, not words to read.
  if (c.Fix) {
    r.Fix = c.Fix->Value;
    r.FixCommand = c.Fix->Command;
    r.Command = c.Fix->Kind == "command";
  }
  // Where a tool came from is told only for one that passed; other rows keep Source empty.
  if (c.Status == toolenv::kStatusOK) r.Source = sourceWords(c.Source);
  return r;
}

// Builds the machine-wide rows in two passes: first the listed ids in display order, whatever
// their status, then the other checks that aren't ok. An ok check outside the list gets no row.
Doctor summarize(const toolenv::Report& r) {
  Doctor d;
  d.Ran = true;
  d.OK = r.OK;
  d.Disabled = r.Disabled;
  for (std::string_view id : kDisplayOrder) {
    if (auto [c, found] = r.CheckOf(id); found) d.Rows.push_back(rowOf(c));
  }
  for (const toolenv::Check& c : r.Checks) {
    bool listed = std::find(std::begin(kDisplayOrder), std::end(kDisplayOrder), c.ID) != std::end(kDisplayOrder);
    if (!listed && c.Status != toolenv::kStatusOK) d.Rows.push_back(rowOf(c));
  }
  return d;
}

// Where both lists have an id, the row from base stays and the one from other is dropped, even if
// their statuses differ. The order of the arguments therefore matters.
std::vector<DoctorRow> mergeRows(const std::vector<DoctorRow>& base, const std::vector<DoctorRow>& other) {
  std::vector<DoctorRow> out = base;
  std::set<std::string, std::less<>> ids;
  for (const DoctorRow& r : base) ids.insert(r.ID);
  for (const DoctorRow& r : other) {
    if (!ids.contains(r.ID)) out.push_back(r);
  }
  return out;
}

ProjectDoctor mergeDoctors(const ProjectDoctor& base, const ProjectDoctor& other) {
  // Starting from a copy of base keeps its Scope, which later decides how ToolLines names the
  // rows, and its Disabled.
  ProjectDoctor out = base;
  out.Ran = base.Ran || other.Ran;
  out.OK = base.OK && other.OK;
  out.Rows = mergeRows(base.Rows, other.Rows);
  // If just one side has hidden rows, the other side's Rows stand in as its full list. Otherwise
  // the merged checks would lack that side.
  if (base.checks || other.checks) out.checks = mergeRows(readiness(base), readiness(other));
  return out;
}

// Builds one key for a walk and its options. The zero bytes keep the parts apart, so option "a"
// with value "bc" and option "ab" with value "c" give different keys, and the map's sorted order
// gives equal options the same key.
std::string doctorQuestion(std::string_view walk, const std::map<std::string, std::string>& options) {
  std::string key(walk);
  for (const auto& [name, value] : options) {
    key += '\0';
    key += name;
    key += '\0';
    key += value;
  }
  return key;
}

// The first value is true when nothing blocks, which is also the answer before the doctor has run.
// Missing tools and tools in a bad state are worded apart: Git and Bun missing and Redis with the
// state "isn't running" give "Missing Git and Bun; Redis isn't running".
std::pair<bool, std::string> ProjectDoctor::blocking() const {
  if (!Ran) return {true, ""};
  std::vector<std::string> missing, states;
  for (const DoctorRow& r : readiness(*this)) {
    // A failing check that isn't blocking is left out here, though ToolLines still shows it.
    if (!r.Blocking || r.Status == toolenv::kStatusOK) continue;
    if (!r.State.empty()) {
      states.push_back(ToolWords(r.ID) + " " + r.State);
    } else {
      missing.push_back(ToolWords(r.ID));
    }
  }
  std::vector<std::string> parts;
  if (!missing.empty()) parts.push_back(missingWords(missing));
  if (states.size() == 1) parts.push_back(states[0]);
  if (states.size() > 1) {
    parts.push_back(base::Sprintf("%s and %d more to fix", states[0], static_cast<int64_t>(states.size() - 1)));
  }
  return {parts.empty(), base::Join(parts, "; ")};
}

// Asks about the named tools alone, without regard to Blocking. With no names it falls back on the
// overall OK, and a doctor that hasn't run holds nothing up.
std::pair<bool, std::string> ProjectDoctor::ready(const std::vector<std::string>& tools) const {
  if (!Ran) return {true, ""};
  if (tools.empty()) return OK ? std::pair<bool, std::string>{true, ""} : std::pair<bool, std::string>{false, "Missing a tool"};
  std::map<std::string, const DoctorRow*, std::less<>> byID;
  // Has to read the full list: a passing tool may be hidden from Rows, and looking there would
  // call it missing. The pointers lead into this record's own rows and are used only within the
  // call.
  for (const DoctorRow& r : readiness(*this)) byID.emplace(r.ID, &r);
  std::vector<std::string> missing;
  for (const std::string& id : tools) {
    auto it = byID.find(id);
    // A tool the report says nothing about counts as missing too.
    if (it == byID.end() || it->second->Status != toolenv::kStatusOK) missing.push_back(toolWords(id));
  }
  if (!missing.empty()) return {false, missingWords(missing)};
  return {true, ""};
}

std::vector<ToolLine> toolLines(const std::vector<DoctorRow>& rows, std::string (*name)(std::string_view)) {
  std::vector<ToolLine> out;
  // Two passes over the same rows put the blocking problems first and keep the given order within
  // each group.
  for (bool blocking : {true, false}) {
    for (const DoctorRow& r : rows) {
      if (r.Blocking != blocking || r.Status == toolenv::kStatusOK || r.Status == kStatusOff) continue;
      ToolLine l;
      l.Problem = true;
      l.Blocking = r.Blocking;
      l.Row = r;
      if (!r.State.empty()) {
        l.Words = name(r.ID) + " " + r.State;
      } else {
        // Found is trimmed through a view, without copying it. Blank text or "not found" gives
        // "Ruby not found", while a found but unsuitable version gives "Ruby needs a fix".
        std::string_view found = r.Found;
        while (!found.empty() && std::isspace(static_cast<unsigned char>(found.front()))) found.remove_prefix(1);
        while (!found.empty() && std::isspace(static_cast<unsigned char>(found.back()))) found.remove_suffix(1);
        l.Words = name(r.ID) + (found.empty() || found == "not found" ? " not found" : " needs a fix");
      }
      out.push_back(std::move(l));
    }
  }
  // No problem rows, or no rows at all, gives this one line, so callers test Ran first; otherwise
  // a doctor that never ran would read as ready.
  if (out.empty()) out.push_back(ToolLine{"Ready to capture", false, false, {}});
  return out;
}

std::vector<ToolLine> ProjectDoctor::ToolLines() const {
  if (!Ran) return {};
  return toolLines(Rows, isToolScope(Scope) ? toolWords : ToolWords);
}

std::vector<ToolLine> ProjectTools::ToolLines() const {
  if (!Ran) return {};
  // These rows come from the tool environment, never from a core, so the name is always the
  // tool's.
  return toolLines(Rows, toolWords);
}

// Finds which checks matter to a folder from the files at known places in it. Kinds add up: a
// Gemfile beside a package.json gives ruby, bundle, node and bun.
std::vector<std::string> checksFor(const std::string& folder) {
  struct Marker {
    std::vector<std::string_view> files, checks;
  };
  static const Marker kMarkers[] = {
      {{"gradlew", "settings.gradle.kts", "settings.gradle"}, {"gradlew", "adb", "emulator"}},
      {{"Gemfile", "config/application.rb"}, {"ruby", "bundle"}},
      {{"package.json"}, {"node", "bun"}},
  };
  std::vector<std::string> out;
  for (const Marker& m : kMarkers) {
    for (std::string_view f : m.files) {
      // With the error code, a path that can't be looked at counts as absent instead of throwing.
      std::error_code ec;
      if (std::filesystem::exists(paths::Join(folder, f), ec)) {
        out.insert(out.end(), m.checks.begin(), m.checks.end());
        // One marker file is enough; going on would add the same checks again for a folder with
        // both gradlew and settings.gradle.
        break;
      }
    }
  }
  return out;
}

// The model root's doctors.

void App::RefreshDoctor() {
  // doctor_ is read and changed on the UI thread only: the worker below builds its own report and
  // posts it back.
  assertUI();
  // 1, 2.
  checkRecentTools();
  // Comes after the recent project's check, so that one is still asked for while a machine-wide
  // run is under way. Running keeps a second run from starting.
  if (opts_.NoDoctor || doctor_.Running) return;
  doctor_.Running = true;
  // 3. Always the tool environment's own doctor, with a fresh memory.
  work([this] {
    toolenv::Refresh();
    toolenv::Report report = toolenv::Doctor("all", "");
    std::string git = toolenv::Resolve("git").Path;
    // 4.
    postUI([this, report = std::move(report), git = std::move(git)] {
      doctor_ = summarize(report);
      // Tested when the result lands, not when the work began, because a project may have been
      // opened meanwhile. The git program changes only while no project is open, parked or being
      // opened, so it doesn't change under one.
      if (!git.empty() && git != gitx::Program() && !project_ && !parked_ && Opening.empty()) {
        gitx::SetProgram(git);
      }
    });
  });
}

ProjectDoctor App::scopeDoctor(std::string_view scope, std::string_view root) const {
  toolenv::Report report;
  // A doctor given in the options wins even when NoDoctor is set. With NoDoctor alone the record
  // stays not run, which blocking and ready both let through.
  if (opts_.Doctor) {
    report = opts_.Doctor(scope, root);
  } else if (opts_.NoDoctor) {
    return ProjectDoctor{};
  } else {
    report = toolenv::Doctor(scope, root);
  }
  ProjectDoctor d;
  d.Ran = true;
  d.Scope = std::string(scope);
  d.OK = report.OK;
  d.Disabled = report.Disabled;
  for (const toolenv::Check& c : report.Checks) d.Rows.push_back(rowOf(c));
  return d;
}

ProjectDoctor App::projectDoctor(const coreproc::Core* core, std::string_view root) const {
  // 1.
  std::string scope = "all";
  // No core, or a core with another id, leaves the scope at "all".
  if (core && core->Manifest) {
    const std::string& id = core->Manifest->ID;
    if (id == "rails") scope = "rails";
    if (id == "nextjs") scope = "web";
    if (id == "kotlin-multiplatform") scope = "android";
  }
  // 2, 3. Ok rows of the machine-wide scope and an ok login shell are not shown,
  // nor iOS capture's row: only an iOS target's own check brings it.
  ProjectDoctor d = scopeDoctor(scope, root);
  if (!d.Ran) return d;
  std::vector<DoctorRow> shown;
  for (const DoctorRow& r : d.Rows) {
    // In the "all" scope each passing row is hidden, but in a narrower one only the login shell's,
    // so a Rails project still shows its working Ruby.
    if (r.Status == toolenv::kStatusOK && (scope == "all" || r.ID == "login-env")) continue;
    if (r.ID == kIOSOff) continue;
    shown.push_back(r);
  }
  if (shown.size() != d.Rows.size()) {
    // The full list must move to checks before Rows is replaced. OK stays as the whole report gave
    // it, hidden rows included.
    d.checks = std::move(d.Rows);
    d.Rows = std::move(shown);
  }
  return d;
}

std::optional<app::ProjectTools> App::ProjectTools() const {
  if (!tools_) return std::nullopt;
  // Hands out a copy, so a caller's record doesn't change when the running check lands; it has to
  // ask again.
  return *tools_;
}

void App::checkProjectTools(std::string_view folder, std::string_view name) {
  assertUI();
  // 1.
  std::function<toolenv::Report(std::string_view, std::string_view)> doctor = opts_.Doctor;
  if (!doctor) {
    if (opts_.NoDoctor) return;
    doctor = [](std::string_view scope, std::string_view root) { return toolenv::Doctor(scope, root); };
  }
  // 2, 3.
  if (folder.empty() || (tools_ && tools_->Root == folder && tools_->Running)) return;
  auto check = std::make_shared<app::ProjectTools>();
  check->Root = std::string(folder);
  check->Name = std::string(name);
  check->Running = true;
  tools_ = check;
  // 4, 5. The result lands on its own record, shown or not.
  work([this, check, doctor = std::move(doctor), root = check->Root] {
    toolenv::Report report = doctor("all", root);
    // Looks at the disk, so it is done on the worker and only its result goes to the UI thread.
    std::vector<std::string> wanted = checksFor(root);
    postUI([check, report = std::move(report), wanted = std::move(wanted)] {
      check->Running = false;
      check->Ran = true;
      check->OK = true;
      for (const toolenv::Check& c : report.Checks) {
        // The doctor is asked for everything, but only checks that the folder's files call for
        // become rows. A folder without marker files ends with none and reads as ready.
        if (std::find(wanted.begin(), wanted.end(), c.ID) == wanted.end()) continue;
        check->Rows.push_back(rowOf(c));
        if (c.Blocking) check->OK = false;
      }
    });
  });
}

void App::checkRecentTools() {
  if (recents_.empty()) return;
  const Recent& r = recents_.front();
  std::error_code ec;
  // If the newest recent folder is gone or can't be read, nothing starts and tools_ stays as it
  // was; older recents aren't tried.
  if (!std::filesystem::is_directory(r.Path, ec)) return;
  checkProjectTools(r.Path, r.Name.empty() ? paths::Base(r.Path) : r.Name);
}

// A walk's doctor, asked of its core.
ProjectDoctor Capturing::walkDoctor(const base::Context& ctx, corehost::Session* session, std::string_view walk,
                                    const std::map<std::string, std::string>& options) const {
  const Options& opts = p_.app_->opts_;
  // 1.
  ProjectDoctor d;
  d.Scope = std::string(walk);
  // The record returned here has its Scope but hasn't run, so it blocks nothing. A WalkDoctor in
  // the options is still asked when NoDoctor is set.
  if (opts.NoDoctor && !opts.WalkDoctor) return d;
  // 2.
  base::Result<coreproto::DoctorResult> answer = coreproto::DoctorResult{};
  if (opts.WalkDoctor) {
    answer = opts.WalkDoctor(walk, base::JsonValue(options));
  } else if (!session) {
    // A missing session is an answer that failed, not a doctor that didn't run, so it ends as a
    // blocking row below.
    answer = base::Fail(base::Error("no core session"));
  } else {
    // Puts a limit of three minutes on the core's answer, within the caller's own context. cancel
    // is called on both paths, also when the parameters couldn't be encoded and no call was made.
    auto [limited, cancel] = base::WithTimeout(ctx, 180s);
    coreproto::DoctorParams params{std::string(walk), options};
    base::Result<base::RawJson> raw = base::Fail(base::Error("no parameters"));
    if (auto text = base::ToJson(params)) {
      raw = session->Call(limited, "doctor", base::RawJson{std::move(*text)});
    } else {
      raw = base::Fail(text.error());
    }
    cancel();
    if (!raw) {
      answer = base::Fail(raw.error());
    } else {
      coreproto::DoctorResult res;
      if (auto st = base::FromJson(raw->text, res); !st) {
        answer = base::Fail(st.error());
      } else {
        answer = std::move(res);
      }
    }
  }
  d.Ran = true;
  // 3.
  if (!answer) {
    // Ran is already true, so a core that can't answer holds the walk back instead of passing as
    // unchecked. The error becomes a single blocking row, and its id has no entry in the word
    // table, so it is shown as "doctor".
    base::Log("app", "doctor %s: %v", walk, answer.error());
    d.OK = false;
    DoctorRow r;
    r.ID = "doctor";
    r.Status = "fail";
    r.Found = PlainError(answer.error());
    r.Fix = "The core couldn't say what this walk needs.";
    r.Blocking = true;
    d.Rows.push_back(std::move(r));
    return d;
  }
  // 4.
  d.OK = true;
  for (const coreproto::DoctorCheck& c : answer->Checks) {
    DoctorRow r;
    r.ID = c.Name;
    // Brings a core's "error" to the same "fail" the row above uses; other statuses pass through
    // unchanged.
    r.Status = c.Status == "error" ? "fail" : c.Status;
    r.Found = c.Found;
    r.Required = c.Required;
    r.Fix = c.Fix;
    r.Blocking = c.Blocking;
    // Text such as "isn't running" is a state, not a version. Moved to State, it reads "Redis
    // isn't running" where the row would otherwise say that Redis is missing. Found is cleared
    // explicitly because a moved-from string has no promised content.
    if (r.Status != toolenv::kStatusOK && r.Found.starts_with("isn't ")) {
      r.State = std::move(r.Found);
      r.Found.clear();
    }
    // A failing check that isn't blocking gets its row but leaves OK true.
    if (r.Blocking && r.Status != toolenv::kStatusOK) d.OK = false;
    d.Rows.push_back(std::move(r));
  }
  return d;
}

}  // namespace tandrel::app
