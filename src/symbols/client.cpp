// The outline client: a lazily started server, each request answered in
// turn under a time-out that stops the server, one retry when the server
// crashed on its own, and the anchor engine's view of the outlines.
#include "symbols/client.h"

#include <csignal>

#include "base/duration.h"
#include "base/format.h"
#include "base/json.h"
#include "procgroup/command.h"

namespace tandrel::symbols {

namespace {

using namespace std::chrono_literals;

// Looks for a HelperError inside the error. An error of another kind gives false, so OutlineFile
// retries only for failures that markCrashed or the helper code has flagged.
bool crashed(const base::Error& err) {
  const HelperError* h = base::As<HelperError>(err);
  return h != nullptr && h->Crashed;
}

// The helper error with the crash mark set.
base::Error markCrashed(const base::Error& err) {
  // The error must hold a HelperError, as the pointer is dereferenced unchecked; askOnce passes
  // only what the process's Fail returned. The mark goes on a copy, and the error passed in stays
  // as it was.
  HelperError h = *base::As<HelperError>(err);
  h.Crashed = true;
  return MakeHelperError(std::move(h));
}

// Mind the order: stderr_text comes before exit here, but HelperError is filled with exit first.
// Both are strings, so a swap would compile. The final false leaves the crash mark off.
base::Error helperFailure(std::string op, std::string helper, std::string stderr_text,
                          std::string exit, std::optional<base::Error> cause) {
  return MakeHelperError(HelperError{std::move(op), std::move(helper), std::move(exit),
                                     std::move(stderr_text), std::move(cause), false});
}

// Searching resumes after the inserted text, so a replacement that contains the pattern cannot
// loop. The pattern must not be empty, since an empty one matches at every position.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size())) {
    s.replace(i, from.size(), to);
  }
}

}  // namespace

std::chrono::nanoseconds Client::timeout() const {
  return RequestTimeout > 0ns ? RequestTimeout : std::chrono::nanoseconds(kDefaultRequestTimeout);
}

// The caller must hold mu_. The background context keeps the server alive past the request that
// started it. When the start fails, TRY returns before the assignment, so proc_ stays empty and
// the next request tries again.
base::Status Client::startLocked(const std::string& op) {
  if (proc_) return base::Ok();
  proc_ = TRY(StartHelper(base::Background(), op, Helper, {"index", "--serve"}, Env, timeout()));
  return base::Ok();
}

base::Result<std::string> Client::Parser() {
  std::lock_guard lock(mu_);
  TRY_STATUS(startLocked("start"));
  return proc_->Hello().Parser;
}

pid_t Client::PID() {
  std::lock_guard lock(mu_);
  return proc_ ? proc_->PID() : 0;
}

// Waits for a request in progress, because OutlineFile holds mu_ until it has its answer. Clearing
// proc_ means a later request starts a new server.
void Client::Close() {
  std::lock_guard lock(mu_);
  if (proc_) proc_->Stop();
  proc_.reset();
}

// The caller must hold mu_. On any failed exchange the process is moved out of proc_ and dropped,
// as a half-read stream could pair the next request with an old answer.
std::pair<FileOutline, base::Status> Client::askOnce(std::string_view path,
                                                     std::string_view src) {
  const std::string op = "outline " + std::string(path);
  if (auto started = startLocked(op); !started) return {FileOutline{}, started};
  if (proc_->exited()) {
    std::unique_ptr<HelperProcess> ended = std::move(proc_);
    return {FileOutline{}, base::Fail(ended->Fail(op, base::Error("it had ended before the request")))};
  }
  HelperProcess* p = proc_.get();
  // The timer's thread uses the raw pointer, so the process must outlive the timer. That is why
  // stop() comes before any branch below that takes the process out of proc_.
  killTimer timer(timeout(), [p] { p->Kill(); });
  bool cut = false;
  ServeResponse resp;
  base::Status asked = [&]() -> base::Status {
    std::string line =
        TRY(base::ToJson(ServeRequest{std::string(path), static_cast<int64_t>(src.size())}));
    // A request is one JSON line with the byte count, then exactly that many raw bytes. The source
    // may thus hold newlines itself: "a\nb" is sent with size 3.
    line += '\n';
    line.append(src);
    TRY_STATUS(procgroup::WriteAll(p->In(), line));
    auto answer = p->Reader().ReadLine();
    if (!answer) {
      // Only a stream that ended counts as cut. A failed write or an answer that isn't valid JSON
      // leaves it false, and so is not marked as a crash here.
      cut = base::Is(answer.error(), ErrEOF) || base::Is(answer.error(), ErrUnexpectedEOF);
      return base::Fail(answer.error());
    }
    return base::FromJson(*answer, resp);
  }();
  // Tested before the outcome of the exchange: killing the server also makes the read fail, and
  // the time-out is the real cause. An answer that arrived just as the timer fired is dropped too,
  // since its server is gone.
  const bool timed_out = timer.stop();
  if (timed_out) {
    std::unique_ptr<HelperProcess> gone = std::move(proc_);
    return {FileOutline{},
            base::Fail(gone->Fail(op, base::Errorf("no answer in %s",
                                                   base::FormatDuration(timeout()))))};
  }
  if (!asked) {
    std::unique_ptr<HelperProcess> gone = std::move(proc_);
    base::Error err = gone->Fail(op, asked.error());
    // A server killed by this client or by SIGKILL from elsewhere is not marked, so the same file
    // isn't sent straight into the same end again.
    if (cut && !gone->WasKilled() && gone->signal() != SIGKILL) err = markCrashed(err);
    // Returns a plain error in place of the helper error, so crashed() is false and the costly
    // file isn't parsed twice. The outline still carries the state, reason and size.
    if (gone->ExitCode() == kCPUExitStatus) {
      FileOutline o;
      o.Path = std::string(path);
      o.Quality.State = "timed-out";
      o.Quality.Reason = "the parser used up its CPU time";
      o.Quality.Bytes = static_cast<int64_t>(src.size());
      return {o, base::Fail(base::Error("the parser used up its CPU time"))};
    }
    return {FileOutline{}, base::Fail(err)};
  }
  FileOutline o = resp.Outline ? std::move(*resp.Outline) : FileOutline{};
  // The server answered, so it stays in proc_ for the next request; only this file failed, and any
  // outline sent along is kept.
  if (!resp.Error.empty()) return {std::move(o), base::Fail(base::Error(resp.Error))};
  return {std::move(o), base::Ok()};
}

// The lock spans both attempts, so no other request slips in between. The second result is final,
// even if it is another crash.
std::pair<FileOutline, base::Status> Client::OutlineFile(std::string_view path,
                                                         std::string_view src) {
  std::lock_guard lock(mu_);
  auto first = askOnce(path, src);
  if (first.second || !crashed(first.second.error())) return first;
  return askOnce(path, src);
}

base::Result<std::vector<Symbol>> Client::Outline(std::string_view path, std::string_view src) {
  auto [outline, st] = OutlineFile(path, src);
  if (!st) return base::Fail(st.error());
  return outline.Symbols ? std::move(*outline.Symbols) : std::vector<Symbol>{};
}

// Runs a separate process for the one job and never touches proc_ or mu_, so it doesn't wait for
// outline requests.
std::pair<IndexReport, base::Status> Client::Index(const base::Context& ctx, std::string_view dir,
                                                   const IndexOptions& opts) {
  const std::string op = "index " + std::string(dir);
  if (Helper.empty()) {
    return {IndexReport{},
            base::Fail(helperFailure(op, "", "", "", base::Error("no helper path was given")))};
  }
  std::vector<std::string> args{"index", std::string(dir), "--json"};
  // Options left at their empty or zero values add no flag, leaving the choice to the helper. With
  // DB "x.db" and Jobs 4 the arguments end in --json --db x.db --jobs 4.
  if (!opts.DB.empty()) args.insert(args.end(), {"--db", opts.DB});
  if (opts.Rebuild) args.push_back("--rebuild");
  if (opts.Jobs > 0) args.insert(args.end(), {"--jobs", std::to_string(opts.Jobs)});
  procgroup::Cmd cmd(Helper, std::move(args));
  if (!Env.empty()) cmd.env = Env;
  // Shared with the sink, which holds its own reference, so the buffer lives as long as either
  // side needs it.
  auto tail = std::make_shared<StderrTail>();
  cmd.stdout_to = procgroup::Output::Capture();
  cmd.stderr_to = procgroup::Output::Sink([tail](std::string_view b) { tail->Write(b); });
  cmd.ctx = ctx;
  base::Status ran = cmd.Run();
  IndexReport report;
  // Decoded before the run's result is looked at, so a failed run can still return the report it
  // printed. The decoding error counts only when the run succeeded.
  base::Status decoded = base::FromJson(cmd.Stdout(), report);
  if (ran) {
    if (!decoded) {
      return {report, base::Fail(helperFailure(op, Helper, tail->String(), "",
                                               base::Errorf("its report isn't JSON: %w",
                                                            decoded.error())))};
    }
    return {report, base::Ok()};
  }
  // Checked before the exit status, because a cancelled context may end the command and would
  // otherwise be reported as an odd exit.
  if (auto ended = ctx.Err(); !ended) {
    return {report, base::Fail(helperFailure(op, Helper, tail->String(), "", ended.error()))};
  }
  if (auto exit = procgroup::ExitStatusOf(ran.error())) {
    return {report, base::Fail(helperFailure(op, Helper, tail->String(), exit->String(),
                                             std::nullopt))};
  }
  return {report, base::Fail(helperFailure(op, Helper, tail->String(), "", ran.error()))};
}

// Strips the parent's prefix: Parent "Foo" with Qualified "Foo.bar" gives "bar". A symbol without
// a parent keeps its full qualified name, and one whose qualified name lacks the prefix falls back
// to Name, returned before the sharp sign is replaced.
std::string anchorName(const Symbol& s) {
  std::string name;
  if (s.Parent.empty()) {
    name = s.Qualified;
  } else if (s.Qualified.starts_with(s.Parent + ".")) {
    name = s.Qualified.substr(s.Parent.size() + 1);
  } else {
    return s.Name;
  }
  replaceAll(name, "\u266F", "#");
  return name;
}

// Folds kinds together for the anchor engine: "struct" becomes "class", "section" becomes
// "module", and a kind not listed, such as "function", passes through unchanged.
std::string anchorKind(std::string_view kind) {
  for (std::string_view k : {"enum", "actor", "struct", "protocol", "extension"}) {
    if (kind == k) return "class";
  }
  if (kind == "section" || kind == "template") return "module";
  return std::string(kind);
}

anchors::Outliner AnchorOutliner(Outliner outline) {
  return [outline = std::move(outline)](std::string_view path, std::string_view src)
             -> base::Result<std::vector<anchors::Symbol>> {
    auto symbols = outline(path, src);
    if (!symbols) {
      // A helper failure without the crash mark passes through as it is. A crash, or an error
      // about the file itself, is wrapped in ErrNoOutline; both errors are wrapped, so callers can
      // test for either.
      const HelperError* h = base::As<HelperError>(symbols.error());
      if (h != nullptr && !h->Crashed) return base::Fail(symbols.error());
      return base::Fail(base::Errorf("%w: %w", anchors::ErrNoOutline, symbols.error()));
    }
    std::vector<anchors::Symbol> out;
    out.reserve(symbols->size());
    // Each symbol yields exactly one entry in the same order. Skipping or sorting any would make
    // the parent indexes point at the wrong entries.
    for (const Symbol& s : *symbols) {
      out.push_back({anchorName(s), anchorKind(s.Kind), {s.Range.StartLine, s.Range.EndLine},
                     static_cast<int>(s.ParentIndex)});  // an index into one file's outline
    }
    return out;
  };
}

}  // namespace tandrel::symbols
