// The plan line, the plan sections and what a capture declares.
#include "ui/sheets/plan.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "ui/fw/controls/selectable.h"
#include "ui/sheets/kit.h"
#include "ui/sheets/words.h"
#include "ui/theme/kit.h"
#include "ui/theme/one_line_text.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"
#include "wording/wording.h"
#include "paths/paths.h"

namespace tandrel::ui::sheets {
namespace {

// Turns a capture's plan into words and then into sheet sections. planLineOf reduces the plan to a
// lock phrase, a database phrase and a list of places, and planLine::text fits these into one or
// two lines by a width test from the caller. For the full view, sharedOf finds the environment and
// git settings that several commands repeat, sharedParts::command prints each command with
// placeholders for them, and planSections lists the commands first and the shared parts below. The
// helpers work on plain strings and read no files.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
// Only "~" itself or "~/" counts as home; a name such as "~bob" is not taken as a path.
bool isPath(std::string_view s) { return startsWith(s, "/") || s == "~" || startsWith(s, "~/"); }
bool spansLines(std::string_view s) { return s.find_first_of("\t\r\n") != std::string_view::npos; }

// The place of an entry: the part before " (" trimmed.
std::string placeOf(std::string_view entry) { return trimmed(entry.substr(0, entry.find(" ("))); }
// Stops at one character, so "/" stays "/" instead of becoming empty.
std::string withoutTrailingSlash(std::string_view s) {
  while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}
std::string homeDir() {
  // getenv gives null when HOME is unset, and a std::string must not be built from null.
  const char* h = std::getenv("HOME");
  return h ? h : "";
}

// Keeps empty pieces, and text without the separator comes back as one piece. sep must not be
// empty, or start would never advance.
std::vector<std::string> split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t at = s.find(sep); at != std::string_view::npos; at = s.find(sep, start)) {
    out.emplace_back(s.substr(start, at - start));
    start = at + sep.size();
  }
  out.emplace_back(s.substr(start));
  return out;
}
std::string joined(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? std::string(sep) : "") + items[i];
  return out;
}

}  // namespace

// Strictly inside: a folder is not under itself. The slash is checked at the folder's end, so
// "/home/ana" holds "/home/ana/src" but not "/home/anabel".
bool under(std::string_view path, std::string_view folder) {
  // Every other absolute path lies under the root.
  if (folder == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > folder.size() + 1 && startsWith(path, folder) && path[folder.size()] == '/';
}

// Reduces the entries to the outermost folders, in order of first appearance, followed by the
// places that are not paths. No kept path lies under another kept path, and the loop restores that
// rule after each entry.
std::vector<std::string> placesOf(const std::vector<std::string>& places) {
  const std::string home = homeDir();
  std::vector<std::string> kept, others;
  for (const std::string& entry : places) {
    const std::string p = placeOf(entry);
    if (p.empty()) continue;
    if (!isPath(p)) {
      // Words that name no path cannot contain one another, so only exact repeats are dropped.
      if (std::find(others.begin(), others.end(), p) == others.end()) others.push_back(p);
      continue;
    }
    // The trailing slash goes first, so that "/a/" and "/a" compare as the same folder.
    const std::string path = paths::TildePath(withoutTrailingSlash(p), home);
    bool inside = false;
    for (const std::string& k : kept) inside = inside || k == path || under(path, k);
    if (inside) continue;
    // A wider folder takes the position of the first kept path inside it, and the rest inside it
    // are dropped. With "/a/b", "/c" and "/a/d" kept, "/a" gives "/a" and "/c".
    auto first = std::find_if(kept.begin(), kept.end(), [&](const std::string& k) { return under(k, path); });
    if (first == kept.end()) {
      kept.push_back(path);
      continue;
    }
    *first = path;
    std::vector<std::string> next;
    for (const std::string& k : kept)
      if (!under(k, path)) next.push_back(k);
    kept = std::move(next);
  }
  std::vector<std::string> out;
  // A path with a tab or line break is shell-quoted instead of shortened, so it cannot break the
  // line it is shown on.
  for (const std::string& k : kept) out.push_back(spansLines(k) ? oneLine(k) : shortPath(k, home));
  for (const std::string& o : others) out.push_back(oneLine(o));
  return out;
}

// Gives a long and a short phrase for the same fact, so that text can fall back to the short one.
// With 2 of 5 steps locked they are "Network lock on 2 of 5 steps" and "Lock on 2 of 5 steps".
std::pair<std::string, std::string> lockWords(const CapturePlan& plan) {
  const std::size_t n = plan.Commands.size();
  std::size_t l = 0;
  for (const PlanCommand& c : plan.Commands) l += c.Locked ? 1 : 0;
  // A lock that no step uses counts as none, and so do locked steps in a plan that names no lock.
  if (trimmed(plan.Lock).empty() || l == 0) return {"No network lock", "No network lock"};
  if (l == n) return {"Network locked to this computer", "Network locked"};
  const std::string of = std::to_string(l) + " of " + std::to_string(n) + " steps";
  return {"Network lock on " + of, "Lock on " + of};
}

std::string lockedWords(const CapturePlan& plan) {
  if (trimmed(plan.Lock).empty()) return "";
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  std::size_t locked = 0;
  for (std::size_t i = 0; i < plan.Commands.size(); ++i) {
    if (!plan.Commands[i].Locked) continue;
    ++locked;
    // Ranges hold step numbers from 1 while i counts from 0, so a range ending at i ends with the
    // step just before this one. Locked steps at 0, 1 and 3 give 1–2 and 4.
    if (!ranges.empty() && ranges.back().second == i) ranges.back().second = i + 1;
    else ranges.push_back({i + 1, i + 1});
  }
  if (ranges.empty()) return "";
  if (ranges.size() == 1 && ranges[0].first == 1 && ranges[0].second == plan.Commands.size())
    return "Every step runs under the network lock.";
  std::vector<std::string> words;
  for (const auto& [a, b] : ranges) words.push_back(a == b ? std::to_string(a) : std::to_string(a) + "–" + std::to_string(b));
  // Counts steps, not ranges: the single range 2–3 still needs the plural.
  if (locked == 1) return "Step " + andList(words) + " runs under the network lock.";
  return "Steps " + andList(words) + " run under the network lock.";
}

// Reads the indented lines after "permissions:" as a key column 11 characters wide and a value. "
// untrusted  none" trims to "untrusted  none" and splits into "untrusted" and "none".
std::vector<std::pair<std::string, std::string>> declaredRows(const std::vector<std::string>& declared) {
  static constexpr std::string_view kBeforeTrust = " (what may run before you trust a project)";
  std::vector<std::pair<std::string, std::string>> out;
  bool after = false;
  for (const std::string& line : declared) {
    if (!after) {
      after = trimmed(line) == "permissions:";
      continue;
    }
    if (!startsWith(line, "  ")) continue;
    const std::string t = trimmed(line);
    // With nothing past the key column there is no value to show, so the line is left out.
    if (t.size() <= 11) continue;
    std::string value = trimmed(std::string_view(t).substr(11));
    // The explanation is cut off so that declaredValue can compare the bare word, such as
    // "limited".
    if (value.size() >= kBeforeTrust.size() && value.ends_with(kBeforeTrust)) value.resize(value.size() - kBeforeTrust.size());
    out.push_back({trimmed(std::string_view(t).substr(0, 11)), value});
  }
  return out;
}

std::string declaredLabel(std::string_view key) {
  if (key == "core") return "Id";
  if (key == "exec") return "Runs programs";
  if (key == "untrusted") return "Runs before trust";
  return theme::Capitalized(key);
}

std::string declaredPlaces(std::string_view value) {
  // Only a whole item is replaced; a longer path that merely begins with "$OUT" stays as it is.
  std::vector<std::string> parts = split(value, ", ");
  for (std::string& p : parts) {
    if (p == "$OUT") p = "its capture folder";
    else if (p == "$CACHE") p = "its cache";
  }
  return joined(parts, ", ");
}

std::string declaredValue(std::string_view key, std::string_view value) {
  if (key == "network" && value == "toolchain") return "Toolchain downloads";
  if (key == "untrusted" && value == "limited") return "Checks only";
  if (key == "untrusted" && value == "none") return "Nothing";
  // Must come before the general words below, since a list of places needs its variables replaced;
  // "none" is let through to be capitalised there.
  if (key == "writes" && value != "none") return declaredPlaces(value);
  if (value == "none" || value == "any" || value == "not stated") return theme::Capitalized(value);
  return std::string(value);
}

// Takes the first "writes" row that names a place. The variables are left unreplaced, because
// planLineOf compares against "$CACHE" and "$OUT".
std::vector<std::string> declaredWrites(const std::vector<std::string>& declared) {
  for (const auto& [k, v] : declaredRows(declared))
    if (k == "writes" && !v.empty() && v != "none") return split(v, ", ");
  return {};
}

planLine planLineOf(const CapturePlan& plan, std::string_view cache_dir, const std::vector<std::string>& declared_writes) {
  const std::string cache = cache_dir.empty() ? "" : withoutTrailingSlash(cache_dir);
  std::vector<std::string> writes;
  for (const std::string& w : plan.Writes) {
    // The run folder and anything in the cache are left out: the line always names the cache
    // itself, and listing them would make it look as if more were written.
    if (startsWith(w, "the run folder")) continue;
    const std::string p = withoutTrailingSlash(placeOf(w));
    if (!cache.empty() && (p == cache || under(p, cache))) continue;
    writes.push_back(w);
  }
  planLine line;
  line.places = placesOf(writes);
  // The declaration is used only when the plan names no place of its own, so the two lists are
  // never mixed.
  if (line.places.empty()) {
    std::vector<std::string> declared;
    for (const std::string& d : declared_writes)
      if (d != "$CACHE" && d != "$OUT") declared.push_back(d);
    line.places = placesOf(declared);
  }
  std::tie(line.longLock, line.shortLock) = lockWords(plan);
  if (const std::size_t n = plan.Databases.size(); n > 0) {
    line.hasDatabases = true;
    line.databases = (n == 1 ? std::string("1") : wording::Number(static_cast<int64_t>(n))) + " throwaway database" +
                     (n > 1 ? "s" : "");
  }
  return line;
}

std::string planLine::writes(std::size_t k) const {
  // "only" is dropped when there are databases, since those are written as well.
  if (places.empty()) return hasDatabases ? "writes Tandrel's cache" : "writes only Tandrel's cache";
  // k is the number of places spelled out; the rest become a count. With 5 places and k = 2 the
  // list ends in "3 more".
  k = std::min(k, places.size());
  std::vector<std::string> list = {"Tandrel's cache"};
  list.insert(list.end(), places.begin(), places.begin() + static_cast<std::ptrdiff_t>(k));
  if (k < places.size()) list.push_back(std::to_string(places.size() - k) + " more");
  return "writes " + andList(list);
}

std::string planLine::text(const FitTest& fits) const {
  const std::size_t n = places.size();
  // Cutting the lock phrase is tried before breaking the line, so every place stays named for as
  // long as one line can hold them.
  for (const std::string* lock : {&longLock, &shortLock}) {
    std::string one = dotted({*lock, databases, writes(n)});
    if (fits(one)) return one;
  }
  std::string first = dotted({longLock, databases});
  if (!fits(first)) first = dotted({shortLock, databases});
  // On two lines, places are given up one at a time from the end. The loop stops at 1, because k
  // is unsigned and the case of 0 is the fallback below, returned without a fit test.
  for (std::size_t k = n; k >= 1; --k) {
    std::string two = first + "\n" + theme::Capitalized(writes(k));
    if (fits(two)) return two;
  }
  return first + "\n" + theme::Capitalized(writes(0));
}

std::string planLine::help(const CapturePlan& plan, std::string_view shown) const {
  const std::string all = dotted({longLock, databases.empty() ? "" : databases + ", dropped afterwards", writes(places.size())});
  if (const std::string locked = lockedWords(plan); !locked.empty()) return all + ". " + locked;
  // Empty when the shown text already says everything. With databases the two always differ, as
  // only the help says they are dropped afterwards.
  return all == shown ? "" : all + ".";
}

std::string envWord(std::string_view entry) {
  // Splits at the first "=", so a value may hold more of them. Only the value is quoted; a quoted
  // name would no longer be an assignment to the shell.
  const auto eq = entry.find('=');
  if (eq == std::string_view::npos) return std::string(entry);
  return std::string(entry.substr(0, eq + 1)) + theme::ShellQuote(entry.substr(eq + 1));
}

// First the entries with a value, then the bare names, each in its original order. Only the first
// kind can be written in front of a command.
std::pair<std::vector<std::string>, std::vector<std::string>> envWords(const std::vector<std::string>& env) {
  std::pair<std::vector<std::string>, std::vector<std::string>> out;
  for (const std::string& e : env) (e.find('=') == std::string::npos ? out.second : out.first).push_back(envWord(e));
  return out;
}

// Ordinary text passes through unquoted; quotes appear only when a tab or line break has to be
// made visible.
std::string oneLine(std::string_view text) { return spansLines(text) ? theme::ShellQuote(text) : std::string(text); }

std::vector<std::string> gitSettings(const std::vector<std::string>& argv) {
  if (argv.size() <= 2 || lastElement(argv[0]) != "git") return {};
  std::vector<std::string> out;
  // Reads "-c" pairs only while they directly follow the program, and only with a value present,
  // so the result has an even length. "git -c a=1 -c b=2 status" gives four words; a "-c" after
  // the subcommand is not a setting.
  for (std::size_t i = 1; i + 1 < argv.size() && argv[i] == "-c"; i += 2) {
    out.push_back(argv[i]);
    out.push_back(argv[i + 1]);
  }
  return out;
}

// Finds the run of leading settings worth showing once: the one most lists begin with, and the
// longest among equals. If two lists hold a=1 and b=2 and a third only a=1, the answer is a=1 with
// a count of 3. Fewer than two lists give nothing.
std::vector<std::string> sharedStart(const std::vector<std::vector<std::string>>& settings) {
  auto beginsWith = [](const std::vector<std::string>& s, const std::vector<std::string>& start) {
    return s.size() >= start.size() && std::equal(start.begin(), start.end(), s.begin());
  };
  std::vector<std::string> best;
  std::size_t best_count = 0;
  for (std::size_t i = 0; i < settings.size(); ++i)
    for (std::size_t j = i + 1; j < settings.size(); ++j) {
      std::size_t n = 0;
      // Compares whole pairs, so the shared part never ends between "-c" and its value.
      while (n + 1 < settings[i].size() && n + 1 < settings[j].size() && settings[i][n] == settings[j][n] &&
             settings[i][n + 1] == settings[j][n + 1])
        n += 2;
      if (n == 0) continue;
      std::vector<std::string> start(settings[i].begin(), settings[i].begin() + static_cast<std::ptrdiff_t>(n));
      std::size_t count = 0;
      // Counted over all the lists, since a start found from two of them may open others too.
      for (const auto& s : settings) count += beginsWith(s, start) ? 1 : 0;
      if (count > best_count || (count == best_count && start.size() > best.size())) {
        best = std::move(start);
        best_count = count;
      }
    }
  return best;
}

sharedParts sharedOf(const CapturePlan& plan) {
  sharedParts out;
  // A vector rather than a map keeps the order of first appearance, so a tie goes to the set seen
  // first.
  std::vector<std::pair<std::vector<std::string>, int>> counts;
  std::vector<std::vector<std::string>> git;
  for (const PlanCommand& c : plan.Commands) {
    if (std::vector<std::string> words = envWords(c.Env).first; !words.empty()) {
      auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& e) { return e.first == words; });
      if (it == counts.end()) counts.push_back({std::move(words), 1});
      else ++it->second;
    }
    if (std::vector<std::string> g = gitSettings(c.Argv); !g.empty()) git.push_back(std::move(g));
  }
  // Starting at 1 means a set must occur at least twice to be shared; one used by a single command
  // stays with that command.
  int best = 1;
  for (const auto& [words, n] : counts)
    if (n > best) {
      best = n;
      out.env = words;
    }
  out.git = sharedStart(git);
  bool device = false;
  // One variable with this prefix is enough to change both the heading and the placeholder, which
  // must keep matching so that a reader can find what the placeholder stands for.
  for (const std::string& w : out.env) device = device || startsWith(w, "ANDROID_");
  out.heading = device ? "Device environment" : "Shared environment";
  out.placeholder = device ? "<device environment>" : "<shared environment>";
  return out;
}

std::pair<std::string, std::vector<std::string>> sharedParts::command(const PlanCommand& c) const {
  static constexpr std::string_view kGoOn = " \\\n  ";
  std::string text = theme::ShellWords(c.Argv);
  if (!git.empty()) {
    const std::vector<std::string> own = gitSettings(c.Argv);
    // A command is shortened only if it begins with the whole shared run. Any further settings of
    // its own remain in rest and are printed after the placeholder.
    if (own.size() >= git.size() && std::equal(git.begin(), git.end(), own.begin())) {
      text = theme::ShellQuote(c.Argv[0]) + " <read settings>";
      const std::vector<std::string> rest(c.Argv.begin() + static_cast<std::ptrdiff_t>(1 + git.size()), c.Argv.end());
      if (!rest.empty()) text += std::string(kGoOn) + theme::ShellWords(rest);
    }
  }
  auto [words, names] = envWords(c.Env);
  // The environment placeholder needs an exact match, order included; a command with even one
  // extra variable prints its full list. Bare names go back to the caller separately, as they have
  // no value to print.
  if (!env.empty() && words == env) text = "env " + placeholder + std::string(kGoOn) + text;
  else if (!words.empty()) text = "env " + joined(words, kGoOn) + std::string(kGoOn) + text;
  // Added last so that the folder change stands on a line of its own above the whole command.
  if (!c.Cwd.empty()) text = "cd " + theme::ShellQuote(c.Cwd) + "\n" + text;
  return {text, names};
}

void planSections(fw::Ui& ui, const CaptureWalk* walk) {
  // The pointer tests must come before the reference below is taken. Without commands nothing is
  // drawn, even if the plan has notes or places.
  if (!walk || !walk->Plan || walk->Plan->Commands.empty()) return;
  const CapturePlan& plan = *walk->Plan;
  const sharedParts shared = sharedOf(plan);
  group(ui, "capture-plan", "Commands", [&](card& c) {
    if (const std::string locked = lockedWords(plan); !locked.empty())
      noteRow(ui, c, "capture-plan-locked-row", [&] { theme::Muted(ui, locked).key = "capture-plan-locked"; });
    for (std::size_t i = 0; i < plan.Commands.size(); ++i) {
      const PlanCommand& cmd = plan.Commands[i];
      const std::string n = std::to_string(i);
      // This row is a plain column rather than one of the kit's row builders, so it has to ask for
      // its own separator and be counted by hand.
      c.next(ui, c.padX);
      fw::Style s;
      s.padding = fw::Edges(7, c.padX);
      s.Gap(4);
      ui.Column("capture-plan-" + n, s, [&] {
        // Titles count from 1, like the numbers in lockedWords, while the keys count from 0.
        ui.Text({}, std::to_string(i + 1) + ". " + cmd.What, theme::TextOf(12, 500, theme::For(ui).Text), shrinks());
        const auto [text, names] = shared.command(cmd);
        codeIn(ui, "capture-plan-argv-" + n, text);
        if (!names.empty())
          fw::Selectable(ui, ui.Text("capture-plan-named-" + n,
                                     "It also sets " + joined(names, "; ") + ".",
                                     theme::TextOf(11, 400, theme::For(ui).TextBody), shrinks()));
      });
    }
    for (std::size_t i = 0; i < plan.Notes.size(); ++i)
      noteRow(ui, c, "", [&] {
        fw::Selectable(ui, ui.Text("capture-plan-note-" + std::to_string(i), plan.Notes[i],
                                   theme::TextOf(11, 400, theme::For(ui).TextBody), shrinks()));
      });
  });
  auto section = [&](std::string_view key, std::string_view heading, std::string_view block,
                     const std::vector<std::string>& lines) {
    // A list with no entries leaves out its heading too.
    if (lines.empty()) return;
    codeSection(ui, key, heading, block, joined(lines, "\n"));
  };
  // f is a plain function pointer, and that type is what picks the text version of oneLine over
  // the kit's node version.
  auto each = [](const std::vector<std::string>& in, std::string (*f)(std::string_view)) {
    std::vector<std::string> out;
    for (const std::string& s : in) out.push_back(f(s));
    return out;
  };
  section("capture-plan-shared-env-section", shared.heading, "capture-plan-shared-env", shared.env);
  std::vector<std::string> git_lines;
  // shared.git alternates option and value, hence the step of 2: each line shows one complete
  // setting.
  for (std::size_t i = 0; i + 1 < shared.git.size(); i += 2)
    git_lines.push_back(theme::ShellQuote(shared.git[i]) + " " + theme::ShellQuote(shared.git[i + 1]));
  section("capture-plan-git-settings-section", "Git's read settings", "capture-plan-git-settings", git_lines);
  section("capture-plan-databases-section", "Databases (dropped afterwards)", "capture-plan-databases",
          each(plan.Databases, oneLine));
  section("capture-plan-env-section", "Environment", "capture-plan-env", each(plan.Env, envWord));
  // Either the explanation or the lock itself is enough for the group, and each is tested again
  // inside so that a missing one adds no empty element.
  if (!trimmed(plan.Lock).empty() || !plan.LockWords.empty()) {
    group(ui, "capture-plan-network", "Network", [&](card& c) {
      noteRow(ui, c, "capture-plan-network-row", [&] {
        if (!plan.LockWords.empty())
          fw::Selectable(ui, ui.Text("capture-plan-lock-words", plan.LockWords,
                                     theme::TextOf(12, 400, theme::For(ui).TextBody), shrinks()));
        if (const std::string lock = trimmed(plan.Lock); !lock.empty()) codeIn(ui, "capture-plan-lock", lock);
      });
    });
  }
  section("capture-plan-reads-section", "Reads", "capture-plan-reads", each(plan.Reads, oneLine));
  section("capture-plan-writes-section", "Writes", "capture-plan-writes", each(plan.Writes, oneLine));
  if (!plan.Teardown.empty()) {
    group(ui, "capture-plan-afterwards", "Afterwards", [&](card& c) {
      noteRow(ui, c, "capture-plan-teardown", [&] {
        for (std::size_t i = 0; i < plan.Teardown.size(); ++i)
          fw::Selectable(ui, ui.Text("capture-plan-teardown-" + std::to_string(i),
                                     "• " + plan.Teardown[i], theme::TextOf(12, 400, theme::For(ui).TextBody),
                                     shrinks()));
      });
    });
  }
}

}  // namespace tandrel::ui::sheets
