// tandrel-updatedrive drives the update manager with the Linux engine as the
// update sheet will, for end-to-end tests and developers: options, then
// actions each after "--". It prints every snapshot the change callback gets
// and every action's result as one JSON line, and {"quit":true} when the
// engine asks the application to quit.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/duration.h"
#include "base/json.h"
#include "updater/engine_linux.h"
#include "updater/feed.h"
#include "updater/manager.h"
#include "updater/settings.h"

namespace {

using namespace tandrel;
using namespace tandrel::updater;

// Parses options, then groups of words that each form an action, builds the engine and the manager
// from them, and runs the actions in order on the main thread. Change snapshots, quit requests and
// action results all leave through one print function, whose lock keeps every JSON line whole when
// callbacks come from other threads. A failed action is reported in its result line and the next
// one still runs. Wrong usage ends the process at once with status 2, even after earlier actions
// have taken effect.
std::mutex out_mu;

// Text and newline go out under one lock, so two threads cannot mix their lines. The flush matters
// when stdout is a pipe, which is fully buffered: without it a reader could wait for a line
// already written.
void printLine(const std::string& line) {
  std::lock_guard<std::mutex> lk(out_mu);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void writeSnapshot(base::JsonWriter& w, const Snapshot& s) {
  w.BeginObject();
  w.Key("status");
  // Status goes out as a number, the same one the wait action compares with.
  w.Int(s.Status);
  w.Key("mode");
  w.Int(s.Mode);
  w.Key("currentVersion");
  w.String(s.CurrentVersion);
  w.Key("version");
  w.String(s.Version);
  w.Key("notes");
  w.String(s.Notes);
  w.Key("date");
  w.String(FormatTime(s.Date));
  w.Key("downloaded");
  w.Int(s.Downloaded);
  w.Key("total");
  w.Int(s.Total);
  w.Key("manualReason");
  w.String(s.ManualReason);
  w.Key("downloadURL");
  w.String(s.DownloadURL);
  w.Key("err");
  w.String(s.Err);
  w.Key("prefs");
  // Raw inserts the text without quoting or escaping it, so EncodePrefs has to return complete
  // JSON.
  w.Raw(EncodePrefs(s.Prefs));
  w.Key("canAutoDownload");
  w.Bool(s.CanAutoDownload);
  w.Key("canInstall");
  w.Bool(s.CanInstall);
  w.Key("hasAttention");
  w.Bool(s.HasAttention());
  w.EndObject();
}

// Nests the object under a "snapshot" key, which lets a reader tell it from result lines, which
// have "action", and from the quit line.
std::string snapshotLine(const Snapshot& s) {
  std::string out;
  base::JsonWriter w(out);
  w.BeginObject();
  w.Key("snapshot");
  writeSnapshot(w, s);
  w.EndObject();
  return out;
}

std::string resultLine(const std::string& action, const base::Status& st) {
  std::string out;
  base::JsonWriter w(out);
  w.BeginObject();
  w.Key("action");
  w.String(action);
  w.Key("ok");
  w.Bool(st.has_value());
  // "error" is present only when "ok" is false.
  if (!st) {
    w.Key("error");
    w.String(st.error().Message());
  }
  w.EndObject();
  return out;
}

// Callers rely on this not returning: durationArg, for one, reads its result right after the
// check. std::exit does not destroy main's locals, so the manager's Stop in main is not reached
// this way.
[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr,
               "tandrel-updatedrive: %s\n"
               "usage: tandrel-updatedrive [--feed URL] [--site URL] [--key BASE64] [--ca FILE] [--version V]\n"
               "  [--cache DIR] [--data DIR] [--production] [--elevator PROGRAM] [--executable PATH]\n"
               "  [--first-delay D] [--interval D] [--retry D] [-- ACTION ARGS...]...\n"
               "actions: start, check, install, cancel, skip, relaunch, auto-checks on|off,\n"
               "  auto-downloads on|off, wait STATUS [TIMEOUT], snapshot, notes, sleep MS\n",
               why.c_str());
  std::exit(2);
}

std::chrono::nanoseconds durationArg(const std::string& text) {
  auto d = base::ParseDuration(text);
  if (!d) usage("bad duration " + text + ": " + d.error().Message());
  return *d;
}

bool onOff(const std::vector<std::string>& args) {
  // The count is tested first, so args[1] is read only when it exists. args[0] is the action's own
  // name.
  if (args.size() != 2 || (args[1] != "on" && args[1] != "off")) usage(args[0] + " takes on or off");
  return args[1] == "on";
}

}  // namespace

int main(int argc, char** argv) {
  EngineOptions eo;
  ManagerOptions mo;
  mo.CurrentVersion = "0.0.0";
  std::string ca;
  std::vector<std::vector<std::string>> actions;
  int i = 1;
  // Moves the i that the option loop uses, so the loop's own step then passes the value. The next
  // word is taken whatever it is: in "--feed -- check" the feed becomes "--".
  auto value = [&](const std::string& name) -> std::string {
    if (i + 1 >= argc) usage(name + " needs a value");
    return argv[++i];
  };
  for (; i < argc; ++i) {
    std::string a = argv[i];
    // Leaves i on the separator, which the second loop needs in order to open the first group.
    if (a == "--") break;
    if (a == "--feed") {
      eo.Feed = value(a);
    } else if (a == "--site") {
      eo.Site = value(a);
    } else if (a == "--key") {
      eo.Key = value(a);
    } else if (a == "--ca") {
      ca = value(a);
    } else if (a == "--version") {
      mo.CurrentVersion = value(a);
    } else if (a == "--cache") {
      eo.CacheDir = value(a);
    } else if (a == "--data") {
      mo.DataDir = value(a);
    } else if (a == "--production") {
      eo.Production = true;
    } else if (a == "--elevator") {
      eo.Elevator = value(a);
    } else if (a == "--executable") {
      eo.Executable = value(a);
    } else if (a == "--first-delay") {
      mo.FirstCheckDelay = durationArg(value(a));
    } else if (a == "--interval") {
      mo.CheckInterval = durationArg(value(a));
    } else if (a == "--retry") {
      mo.RetryDelay = durationArg(value(a));
    } else {
      usage("unknown option " + a);
    }
  }
  // Since this loop starts on a "--" or does not run, a group exists before any word is added to
  // it. For example, "-- start -- wait 3 5s" gives two groups: "start", and "wait", "3", "5s".
  for (; i < argc; ++i) {
    if (std::string(argv[i]) == "--") {
      actions.emplace_back();
    } else {
      actions.back().push_back(argv[i]);
    }
  }
  if (!ca.empty()) eo.Client = Client{ca, std::chrono::milliseconds(30000)};
  if (eo.CacheDir.empty()) usage("--cache is required");
  eo.Quit = [] { printLine("{\"quit\":true}"); };
  // Tests whether --site was given, not whether its value is empty.
  if (eo.Site) mo.DownloadPage = DownloadPage(*eo.Site);
  mo.Engine = NewPlatformEngine(eo);
  // The callback is set before the manager is built from these options, so it is in place before
  // any action runs.
  mo.OnChange = [](const Snapshot& s) { printLine(snapshotLine(s)); };
  Manager m(mo);

  for (const auto& args : actions) {
    // Two separators in a row, or one at the end, produce such a group.
    if (args.empty()) usage("an empty action");
    const std::string& a = args[0];
    // Only relaunch and wait can replace this. For check or install, "ok" therefore means that the
    // call returned, not that the update work succeeded; use wait to learn the outcome.
    base::Status st = base::Ok();
    if (a == "start") {
      m.Start();
    } else if (a == "check") {
      m.CheckNow();
    } else if (a == "install") {
      m.Install();
    } else if (a == "cancel") {
      m.Cancel();
    } else if (a == "skip") {
      m.SkipVersion();
    } else if (a == "relaunch") {
      st = m.Relaunch();
    } else if (a == "auto-checks") {
      m.SetAutomaticChecks(onOff(args));
    } else if (a == "auto-downloads") {
      m.SetAutomaticDownloads(onOff(args));
    } else if (a == "wait") {
      if (args.size() < 2 || args.size() > 3) usage("wait STATUS [TIMEOUT]");
      // atoi gives 0 for a word that is not a number, so such a word waits for status 0.
      int want = std::atoi(args[1].c_str());
      auto timeout = args.size() == 3 ? durationArg(args[2]) : std::chrono::nanoseconds(std::chrono::seconds(30));
      // The steady clock keeps the deadline right if the system time is changed meanwhile.
      auto until = std::chrono::steady_clock::now() + timeout;
      // Polls every 10 ms, so a status that comes and goes between two looks can be missed.
      while (m.Snapshot().Status != want && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      // Reads the status afresh, so one reached right at the deadline still counts.
      if (m.Snapshot().Status != want) {
        st = base::Fail(base::Error("timed out waiting for status " + args[1] + "; it is " +
                                    std::to_string(m.Snapshot().Status)));
      }
    } else if (a == "snapshot") {
      printLine(snapshotLine(m.Snapshot()));
    } else if (a == "notes") {
      std::string out;
      base::JsonWriter w(out);
      w.BeginObject();
      w.Key("notes");
      w.BeginArray();
      for (const NoteLine& line : ParseNotes(m.Snapshot().Notes)) {
        w.BeginObject();
        w.Key("kind");
        w.Int(line.Kind);
        w.Key("text");
        w.String(line.Text);
        w.EndObject();
      }
      w.EndArray();
      w.EndObject();
      printLine(out);
    } else if (a == "sleep") {
      if (args.size() != 2) usage("sleep MS");
      // Blocks only this thread; snapshots arriving on another one are still printed. Text that is
      // not a number gives 0, hence no pause.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(args[1].c_str())));
    } else {
      usage("unknown action " + a);
    }
    // Comes after the action, so snapshots raised while it ran may be printed ahead of its result.
    printLine(resultLine(a, st));
  }
  m.Stop();
  // The status is 0 even if actions failed, so a caller has to read "ok" in the result lines.
  return 0;
}
