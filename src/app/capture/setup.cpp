// The capture set-up's state and brief: the record's edits, whether the page
// shows, where the capture files go, the brief written for a coding agent,
// its test command and the task file it is carried in.
#include "app/capture/setup.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "agents/textsafe/textsafe.h"
#include "app/capture/capture_setup.h"
#include "app/capture/capturing.h"
#include "app/root/app.h"
#include "app/root/problem.h"
#include "app/root/project.h"
#include "app/root/reading.h"
#include "app/root/words.h"
#include "base/context.h"
#include "base/format.h"
#include "gitx/command.h"
#include "model/now.h"
#include "paths/paths.h"
#include "recorder/config.h"
#include "text/unicode.h"
#include "wording/wording.h"

namespace tandrel::app {

// Splits on newlines by hand: "a", an empty line and " b" give "a" and "b". Text that is empty or
// only white space gives an empty list, which is how writeAgenticBrief knows to leave a section
// out.
std::vector<std::string> ItemsOf(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  // start may equal the size: that pass sees the empty piece after a final newline and drops it.
  // Without a further newline end is the size, so start becomes size + 1 and the loop ends.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text::TrimSpace(text.substr(start, end - start));
    if (!line.empty()) out.emplace_back(line);
    start = end + 1;
  }
  return out;
}

namespace {

void heading(std::string& out, std::string_view title) { out += base::Sprintf("\n## %s\n\n", title); }

void numbered(std::string& out, const std::vector<std::string>& items) {
  for (size_t i = 0; i < items.size(); ++i) out += base::Sprintf("%d. %s\n", i + 1, items[i]);
  out += "\n";
}

// A fenced block marked sh whose fence is longer than any backtick run inside.
std::string shBlock(std::string_view text) {
  size_t longest = 0, run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  // A command without backticks gets the usual three; one that holds a run of four gets a fence of
  // five, so nothing inside can close the block early.
  std::string fence(std::max<size_t>(3, longest + 1), '`');
  return fence + "sh\n" + std::string(text) + "\n" + fence + "\n";
}

// from must not be empty, since an empty string is found at every position and the loop would not
// end. The search goes on after the inserted text, so a replacement that contains from is not
// replaced again.
std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// By the rules of std::filesystem an absolute name replaces dir instead of being appended to it.
std::string joinPath(std::string_view dir, std::string_view name) {
  return (std::filesystem::path(dir) / std::string(name)).string();
}

}  // namespace

// Where the files go.

std::string captureDirIn(std::string_view root_commit, std::string_view written_to, std::string_view folder) {
  if (written_to.empty()) return joinPath(folder, ".tandrel");
  if (written_to == "app") return recorder::SidecarDir(root_commit);
  // Returned as it was entered: a relative path is not resolved against folder here. root_commit
  // matters only to the "app" case above.
  return std::string(written_to);
}

bool hasCaptureConfig(std::string_view folder) {
  struct stat st{};
  // lstat does not follow links, so a link named capture.json counts even when its target is gone.
  // Whether the content reads is not asked here; readSetupConfig does that.
  return ::lstat(joinPath(folder, "capture.json").c_str(), &st) == 0;
}

std::string CaptureSetup::SetupCaptureDir(std::string_view folder) const {
  return captureDirIn(p_.RootCommit, p_.settings.SetupOf.Form.WrittenTo, folder);
}

// Unlike SetupCaptureDir, this keeps the default as the relative .tandrel, so the brief and its
// command hold in whatever folder the agent works. writeAgenticBrief and agenticCheckCommand
// compare against exactly this text, so the three must change together.
std::string CaptureSetup::briefCaptureDir() const {
  if (p_.settings.SetupOf.Form.WrittenTo.empty()) return ".tandrel";
  return captureDirIn(p_.RootCommit, p_.settings.SetupOf.Form.WrittenTo, p_.Root);
}

bool CaptureSetup::SetupCaptureThere() const {
  // An empty Folder means the project itself; CheckSetupAgain and setupPlaceOf fall back in the
  // same way.
  const std::string& folder = p_.settings.SetupOf.Folder.empty() ? p_.Root : p_.settings.SetupOf.Folder;
  return hasCaptureConfig(SetupCaptureDir(folder));
}

// The record.

std::pair<int64_t, int64_t> CaptureSetup::SetupScreens() const {
  if (!p_.snap_.View) return {0, 0};
  return {static_cast<int64_t>(p_.snap_.View->Screens.size()),
          static_cast<int64_t>(p_.snap_.View->Journeys.size())};
}

// The order of the cases decides. The first line hides the page whatever else holds, even when it
// was opened by hand; an open page or an active run then shows it whatever the project has
// captured.
bool CaptureSetup::NeedsSetup() const {
  // 1.
  if (p_.Detecting || p_.settings.SetupOf.Skipped || p_.capturing().Capture.Running || isGuest(p_)) return false;
  // 2 to 4.
  if (setup.open || setupRunActive(p_)) return true;
  const std::string& step = p_.settings.SetupOf.Step;
  // A set-up that is under way stays on the page even after runs have reached the map, so a failed
  // test is not lost from view.
  if (step == "agent" || step == "check") return true;
  // 5.
  bool runs = p_.snap_.View && !p_.snap_.View->Runs.empty();
  return !runs && !p_.capturing().ProjectCapture() && !p_.Core;
}

// The cases run from the strongest to the weakest: nothing to tell, a configuration that does not
// read, files committed on the branch, files only on disk. The first that fits gives the answer,
// so moving one changes what the person is told.
SetupPlace setupPlaceOf(const base::Context& ctx, const Setup& s, std::string_view root, std::string_view root_commit,
                        bool captures, std::string_view unreadable) {
  // The passed test stands until a new test or set-up replaces it: the step
  // moves on (Set Up Capture… goes back to the first page) without it.
  if (!s.Check || !s.Check->Passed || captures) return {};
  // A merged file that does not read is what stands in the way, wherever the set-up was made.
  if (!unreadable.empty()) return {base::Sprintf("This project's capture.json does not read: %s", unreadable), ""};
  // The sentences below name the branch, so a set-up without one, as CarrySetup leaves it, has
  // nothing to say.
  if (s.Branch.empty()) return {};
  const std::filesystem::path folder(s.Folder.empty() ? std::string(root) : s.Folder);
  const std::filesystem::path dir(captureDirIn(root_commit, s.Form.WrittenTo, folder.string()));
  // Read before git is asked because both answers need it: a committed set-up offers the folder
  // only while the files are still on disk, and an uncommitted one exists only through them.
  const bool there = hasCaptureConfig(dir.string());
  // On the branch only when a commit there holds the configuration.
  const std::filesystem::path rel = dir.lexically_relative(folder);
  // Only a folder inside the agent's folder can be part of its commits. With folder /w,
  // /w/.tandrel gives .tandrel and is looked up, while /data/x gives ../data/x and is passed over.
  // An empty rel means the two paths cannot be related.
  if (!rel.empty() && *rel.begin() != "..") {
    // The refs/heads/ prefix keeps a tag of the same name from being picked, and generic_string
    // gives the forward slashes git expects in an object name.
    const std::string object = "refs/heads/" + s.Branch + ":" + (rel / "capture.json").generic_string();
    // cat-file -e only tests that the object exists, so the branch need not be checked out. It
    // runs in root because the worktrees of a repository share their branches.
    if (gitx::Run(ctx, root, {"cat-file", "-e", object})) {
      return {base::Sprintf("Capture is set up on the branch %s. Tandrel uses it once it is in this project.",
                            s.Branch),
              there ? dir.string() : ""};
    }
  }
  // Neither committed nor on disk: the files are gone, and a passed test alone is not worth a
  // message.
  if (!there) return {};
  return {base::Sprintf("Capture is set up in %s, not committed to the branch %s yet. Tandrel uses it once it is "
                        "in this project.",
                        dir.string(), s.Branch),
          dir.string()};
}

SetupPlace readSetupPlace(const base::Context& ctx, const Setup& s, std::string_view root,
                          std::string_view root_commit) {
  bool captures = false;
  std::string unreadable;
  // Discover has three outcomes, kept apart here: a configuration, none at all (an empty optional,
  // so captures stays false), or an error, whose words become unreadable.
  if (auto found = recorder::Discover(root, root_commit)) {
    captures = found->has_value();
  } else {
    unreadable = PlainError(found.error());
  }
  return setupPlaceOf(ctx, s, root, root_commit, captures, unreadable);
}

void CaptureSetup::refreshSetupPlace() {
  p_.app_->assertUI();
  if (p_.closed_) return;
  // This number goes along with the work and comes back to setupPlaced, which uses it to tell
  // whether the answer is still wanted.
  const uint64_t asked = askSetupPlace();
  // The record, root and key are copied into the worker, since git and the disk take time and the
  // record may be edited on the UI side meanwhile. The result goes back through post, so place_ is
  // not written from the worker.
  p_.startMapWorker([this, asked, ctx = p_.ctx_, s = p_.settings.SetupOf, root = p_.Root, key = p_.RootCommit] {
    SetupPlace place = readSetupPlace(ctx, s, root, key);
    p_.post([this, asked, place = std::move(place)]() mutable { setupPlaced(asked, std::move(place)); });
  });
}

void CaptureSetup::setupPlaced(uint64_t asked, SetupPlace place) {
  // Two readings can finish in either order. One whose number is no longer placeAsked_ was
  // overtaken by a newer request and is dropped, so an old answer can't replace a fresh one.
  if (asked == placeAsked_) place_ = std::move(place);
}

// The configuration passed in is not used: the call only signals that something may have changed,
// and readSetupPlace looks for itself.
void CaptureSetup::detected(const std::shared_ptr<const recorder::DiscoveredConfig>&) { refreshSetupPlace(); }

// The setters below go through here, so that a change is saved and the place is read again when it
// could differ. Edits to the brief or to the other form fields start no git work.
void CaptureSetup::editSetup(const std::function<void(app::Setup&)>& change) {
  // The copy must be taken first, because change edits the record in place and the comparison
  // below needs the old values.
  const app::Setup before = p_.settings.SetupOf;
  change(p_.settings.SetupOf);
  p_.saveSettings();
  const app::Setup& s = p_.settings.SetupOf;
  if (s.Step != before.Step || s.Branch != before.Branch || s.Folder != before.Folder ||
      s.Form.WrittenTo != before.Form.WrittenTo || s.Check != before.Check) {
    refreshSetupPlace();
  }
}

void CaptureSetup::SetSetupStep(std::string_view step) {
  editSetup([&](app::Setup& s) { s.Step = std::string(step); });
}

void CaptureSetup::SetSetupForm(std::string_view services, std::string_view sign_in, std::string_view hard,
                                std::string_view journeys, std::string_view never, std::string_view written_to) {
  // The whole form is replaced, so a caller has to pass all six fields, including those that did
  // not change.
  editSetup([&](app::Setup& s) {
    s.Form = SetupForm{std::string(services), std::string(sign_in), std::string(hard),
                       std::string(journeys), std::string(never),   std::string(written_to)};
  });
}

void CaptureSetup::SetSetupBrief(std::string_view text) {
  // Storing blank text brings the generated brief back, since SetupBrief treats white space as no
  // brief.
  editSetup([&](app::Setup& s) { s.Brief = std::string(text); });
}

void CaptureSetup::SkipSetup() {
  setup.open = false;
  // Step, form and brief stay in the record, so ResumeSetup can go on from them.
  editSetup([](app::Setup& s) { s.Skipped = true; });
}

void CaptureSetup::ResumeSetup() {
  // With a configuration or runs present NeedsSetup could answer false, so the page has to be
  // opened by hand here.
  setup.open = p_.capturing().ProjectCapture() || (p_.snap_.View && !p_.snap_.View->Runs.empty());
  // Only a finished set-up goes back to the first page; one at "agent" or "check" goes on where it
  // stood.
  editSetup([](app::Setup& s) {
    s.Skipped = false;
    if (s.Step == "ready") s.Step.clear();
  });
  // The step may stay as it was while the repository moved on (a commit in
  // the agent's worktree, a merge): the page is shown from a fresh reading.
  refreshSetupPlace();
  // Only once detection read it: the demo and a guest have no reading.
  if (!p_.reading || p_.closed_) return;
  p_.startMapWorker([this, ctx = p_.ctx_, root = p_.Root] {
    // The limit keeps a slow folder from holding the worker for longer than needed, and cancel
    // releases the timer once the reading is done.
    auto [limited, cancel] = base::WithTimeout(ctx, std::chrono::seconds(30));
    Reading r = ReadFolder(limited, root);
    cancel();
    // writtenBrief takes Stack and Commit from this reading, so a brief generated after this names
    // the folder as it is now.
    p_.post([this, r = std::move(r)]() mutable { p_.reading = std::move(r); });
  });
}

void CaptureSetup::captureEnded(bool passed) {
  // A failed capture leaves the page as it was, and so does one that passes while a set-up run is
  // still active.
  if (passed && !setupRunActive(p_)) setup.open = false;
  // A capture takes its time: the repository may have moved meanwhile.
  refreshSetupPlace();
}

// Starts the record over for an agent that works in the project folder itself. The agent and
// branch of an earlier run are cleared, so setupPlaceOf can't name a branch this set-up does not
// have.
void CaptureSetup::CarrySetup() {
  editSetup([&](app::Setup& s) {
    s.Step = "agent";
    s.Agent.clear();
    s.Folder = p_.Root;
    s.Branch.clear();
    s.Started = model::Now();
    s.Stopped.clear();
  });
}

// The check's words.

std::string SetupCheck::Words() const {
  if (Passed) {
    return base::Sprintf("Capture passed: %s, %s", wording::Count(Journeys, "run"), wording::Count(States, "step"));
  }
  return "Capture test failed: " + wording::Count(static_cast<int64_t>(Failures.size()), "issue");
}

std::string SetupCheck::JourneyWords() const {
  // With 3 for both fields this reads "3 of 3 runs passed". A Walked of zero means there is no
  // total to set the count against, so the shorter form is used.
  if (Walked >= Journeys && Walked != 0) return base::Sprintf("%d of %s passed", Journeys, wording::Count(Walked, "run"));
  return wording::Count(Journeys, "run") + " passed";
}

// The brief.

std::string writeAgenticBrief(std::string_view capture_dir, const std::vector<std::string>& hosts,
                              const BriefInputs& in) {
  using agents::textsafe::InlineCode;
  // Everything comes from the arguments; no disk or settings are read here. A section whose input
  // is empty is left out with its heading, while the phases, the "Never" list and the test command
  // are always written.
  std::string out;
  // 1, 2.
  out += base::Sprintf("# Set up Tandrel capture for %s\n\n", in.Name);
  out +=
      "Explore this app with Tandrel's built-in recorder so that its screens land on the map live, then "
      "crystallize a fast, repeatable capture script in the project's own language.\n";
  // 3.
  heading(out, "The project");
  // A stack of "A · B" becomes "A, B. " so that it reads as a sentence.
  if (!in.Stack.empty()) out += replaceAll(in.Stack, " · ", ", ") + ". ";
  // The guard makes sure there are seven characters to show; an empty or shorter commit drops the
  // sentence.
  if (in.Commit.size() > 6) out += "Work at commit " + InlineCode(in.Commit.substr(0, 7)) + ". ";
  out +=
      "Read the repository first to find out how it builds, how it starts on test or fixture data, how a test "
      "user signs in, and how its routes and screens are structured.\n";
  // 4.
  heading(out, "Phase 1: Explore and record live");
  out +=
      "Start the app locally on fresh test data and drive its screens through the attached `tandrel` MCP "
      "recording tools (`record_start`, `record_journey`, `record_step`, `record_inspect`, `record_unreached`, "
      "`record_finish`). Every recorded step streams onto the Tandrel Map as you go.\n\n";
  out +=
      "Record every reachable screen and its key states (empty, populated, error, signed out). For native "
      "Swift/iOS apps with `quillon.json` (after running `quillon init --no-agents`), pass `platform: \"ios\"` "
      "to `record_start`: Tandrel then runs Quillon on an isolated headless simulator, and `record_step` "
      "supports `open`, `tap`, `reload`, `wait` and `snapshot`. For other native or mobile apps without a web "
      "interface, write `tandrel.trace/1` traces into `$TANDREL_TRACES_DIR` or ingest them with `tandrel "
      "ingest`. Record screens you cannot reach with `record_unreached` and say why.\n";
  // 5 to 8.
  if (auto items = ItemsOf(in.Form.Services); !items.empty()) {
    heading(out, "Services and dependencies");
    out += "Notes from you (verify against the repo):\n\n";
    numbered(out, items);
  }
  // The order of this array is the order of the sections. It holds pointers into in, so the texts
  // are not copied.
  const std::pair<std::string_view, const std::string*> notes[] = {
      {"Sign-in", &in.Form.SignIn}, {"Hard to reach", &in.Form.Hard}, {"Journeys", &in.Form.Journeys}};
  for (const auto& [title, text] : notes) {
    if (auto items = ItemsOf(*text); !items.empty()) {
      heading(out, title);
      numbered(out, items);
    }
  }
  // 9.
  const std::string dir(capture_dir);
  heading(out, "Phase 2: Crystallize for fast deterministic replay");
  out += "Once the app's key journeys work, save three lightweight files in " + InlineCode(dir) + ":\n\n";
  // The schema name is taken from the recorder's constant, so the brief follows it when it
  // changes.
  out += "1. " + InlineCode(base::Sprintf("%s/%s", dir, "capture.json")) + " — JSON entrypoint (" +
         InlineCode(base::Sprintf("\"schema\": %q", recorder::kCaptureSchema)) + ", " +
         InlineCode("\"kind\": \"web\"") + ", " + InlineCode("\"command\": [...]") + ", " +
         InlineCode("\"diffScoped\": true") + ").\n";
  out += "2. " + InlineCode(base::Sprintf("%s/%s", dir, "CAPTURE.md")) +
         " — a concise one-page playbook: how to start services, seed fixture data, sign in and walk the main "
         "journeys, so that later Heal and Explore sessions stay fast.\n";
  out +=
      "3. A plain script in the project's native language inside " + InlineCode(dir) +
      " (for example `capture.mjs`, `capture.rb`, `capture.py` or `capture.sh`) that starts the app, drives the "
      "journeys against `$TANDREL_RECORDER_URL` (header `Authorization: Bearer $TANDREL_RECORDER_TOKEN`) or "
      "writes standard traces into `.tandrel/traces/`, honours `$TANDREL_AFFECTED_JOURNEYS` when it is set, and "
      "shuts services down cleanly.\n";
  // 10.
  if (capture_dir != ".tandrel") {
    out += "\nBecause the script lives outside the repository, reference it by its absolute path in `command`.\n";
  }
  // 11.
  heading(out, "Never");
  // These three rules stand even when the form field is empty; the person's own entries are added
  // after them.
  std::string never = "Read .env files. Call a production host. Write credentials into committed files.";
  for (const std::string& raw : ItemsOf(in.Form.Never)) {
    std::string entry = raw;
    // The sentence adds its own full stop, so "Billing." gives "Touch Billing." and not two stops.
    if (entry.ends_with('.')) entry.pop_back();
    never += " Touch " + entry + ".";
  }
  out += never + "\n";
  // 12.
  if (!hosts.empty()) {
    std::string list;
    for (const std::string& h : hosts) list += (list.empty() ? "" : ", ") + InlineCode(h);
    out += "\nApproved external hosts for the browser proxy: " + list + ". Loopback hosts are always allowed.\n";
  } else {
    out +=
        "\nThe browser proxy allows loopback hosts only. If the app really needs an external test host, list it "
        "in `allowedHosts` in `capture.json` and ask the user to approve it.\n";
  }
  // 13.
  heading(out, "Test");
  // Built with the same helper and folder as checkCommand, so the line in the brief matches the
  // one given there.
  out += "Test your capture script with:\n\n" + shBlock(agenticCheckCommand(in.Helper, capture_dir)) + "\n";
  out +=
      "When you end your turn with `capture.json` in place, Tandrel runs the capture script against its built-in "
      "recorder to test it and sends any failure back to you automatically. If you need information only the "
      "user knows, ask plainly before writing `capture.json` and end your turn.\n";
  // 14.
  if (!in.Guides.empty()) {
    heading(out, "Read first");
    for (const auto& [title, path] : in.Guides) out += "- " + title + ": " + InlineCode(path) + "\n";
  }
  return out;
}

std::string agenticCheckCommand(std::string_view helper, std::string_view capture_dir) {
  // The project is given as ".", so the line has to be run from the folder the agent works in. An
  // empty helper falls back to the bare name, which the shell then looks up in PATH.
  std::string line = shellWord(helper.empty() ? std::string_view("tandrel") : helper) + " record run --project .";
  // The default folder adds no option. For /tmp/cap the line ends in --config and
  // /tmp/cap/capture.json, passed through shellWord as the helper is.
  if (!capture_dir.empty() && capture_dir != ".tandrel") {
    line += " --config " + shellWord(joinPath(capture_dir, "capture.json"));
  }
  return line;
}

std::string checkPrompt(const SetupCheck& check, std::string_view command) {
  std::string out = "Tandrel tested your capture script and it failed:\n\n";
  for (const std::string& f : check.Failures) out += "- " + f + "\n";
  out += "\nRun this to see the full failure output:\n\n" + shBlock(command) + "\n";
  out += "Fix these issues and end your turn; Tandrel will test again.\n";
  return out;
}

std::string CaptureSetup::writtenBrief() const {
  BriefInputs in;
  in.Name = p_.Name;
  // Without a reading Stack and Commit stay empty, and the brief leaves out the sentences made
  // from them.
  if (p_.reading) {
    in.Stack = p_.reading->Stack;
    in.Commit = p_.reading->Commit;
  }
  in.Form = p_.settings.SetupOf.Form;
  in.Helper = p_.app_->helperPath();
  in.Guides = p_.app_->guides();
  return writeAgenticBrief(briefCaptureDir(), p_.capturing().AllowedHosts(), in);
}

std::string CaptureSetup::SetupBrief() const {
  // An edited brief wins and is returned exactly as stored, so later changes to the form do not
  // reach it until it is cleared.
  if (!text::TrimSpace(p_.settings.SetupOf.Brief).empty()) return p_.settings.SetupOf.Brief;
  return writtenBrief();
}

std::string CaptureSetup::checkCommand() const {
  return agenticCheckCommand(p_.app_->helperPath(), briefCaptureDir());
}

// The guides.

const std::vector<std::pair<std::string, std::string>>& App::guides() {
  if (!guides_ && !opts_.Resources.empty()) {
    // Set even when the guide turns out to be missing, so the disk is asked once and not on each
    // call. Without a resources folder it stays unset.
    guides_.emplace();
    std::string path = Guide("guides/capturing-a-project.md");
    if (!path.empty()) guides_->emplace_back("Capturing a project", path);
  }
  // Static because the function returns a reference, which must outlive the call.
  static const std::vector<std::pair<std::string, std::string>> none;
  return guides_ ? *guides_ : none;
}

std::string App::Guide(std::string_view relative) const {
  if (opts_.Resources.empty()) return "";
  std::string path = joinPath(opts_.Resources, relative);  // slashes are already the separator here
  struct stat st{};
  // An empty answer means the guide is not there, and callers test for that rather than for an
  // error.
  if (::stat(path.c_str(), &st) != 0) return "";
  return path;
}

}  // namespace tandrel::app
