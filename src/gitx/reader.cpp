// The persistent object reader and its batch child.
#include "gitx/reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <thread>

#include "base/format.h"
#include "base/log.h"
#include "base/scope_exit.h"
#include "gitx/command.h"
#include "gitx/pipes.h"
#include "gitx/reading.h"
#include "gitx/repo.h"
#include "procgroup/command.h"

namespace tandrel::gitx {

namespace detail {

// One batch child and its pipes.
struct BatchProc {
  // The members go away in reverse order, so the buffered reader goes before the source it refers
  // to, and the source before the descriptor whose number it was given. Keep that order when
  // adding a member.
  std::unique_ptr<procgroup::Cmd> cmd;
  procgroup::UniqueFd stdin_fd;
  procgroup::UniqueFd stdout_fd;
  std::unique_ptr<PipeSource> source;
  std::unique_ptr<BufferedReader> stdout_reader;
  std::shared_ptr<TailBuffer> stderr_tail;

  // A child that has already finished is no error.
  base::Status Kill() {
    base::Status st = cmd->Kill();
    // A late kill is ordinary here: the context's end, a time limit, abort() and Close() can each
    // stop the same child, and whichever comes second finds it finished.
    if (!st && base::Is(st.error(), procgroup::ErrProcessDone)) return base::Ok();
    return st;
  }
};

}  // namespace detail

// Accepts exactly two spaces. For "ab12 blob 7", a is 4 and b is 9, giving id "ab12", type "blob"
// and size "7". A reply such as "HEAD:a b missing" also has two spaces but fails on the characters
// of its id.
std::optional<Object> ParseBatchHeader(std::string_view line) {
  size_t a = line.find(' ');
  if (a == std::string_view::npos) return std::nullopt;
  size_t b = line.find(' ', a + 1);
  if (b == std::string_view::npos || line.find(' ', b + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view id = line.substr(0, a), type = line.substr(a + 1, b - a - 1),
                   size = line.substr(b + 1);
  if (id.empty()) return std::nullopt;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  if (type != "tag" && type != "commit" && type != "blob" && type != "tree") return std::nullopt;
  if (size.empty()) return std::nullopt;
  // from_chars would take a minus sign for a signed type, so digits are checked first. Size is
  // therefore never negative, which the casts to size_t in ReadBatchReply rely on.
  for (char c : size) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  Object o;
  auto [p, ec] = std::from_chars(size.data(), size.data() + size.size(), o.Size);
  // A run of digits too large for int64_t, such as 9223372036854775808, ends here with an error
  // code and makes the whole header invalid.
  if (ec != std::errc() || p != size.data() + size.size()) return std::nullopt;
  o.ID = id;
  o.Type = type;
  return o;
}

base::Result<Object> ReadBatchReply(BufferedReader& r, std::string_view name, int64_t limit) {
  std::string line;
  bool ended = false;
  TRY(r.ReadLine(line, std::string::npos, &ended));
  // Covers a header cut short as well as a pipe that closed before sending a byte, since ReadLine
  // leaves ended false in both.
  if (!ended) return base::Fail(ErrUnexpectedEOF);

  std::optional<Object> obj = ParseBatchHeader(line);
  if (!obj) {
    // Such a reply is a single line with no content after it, so the stream already stands at the
    // next reply and the child can be kept.
    if (line.ends_with(" missing") || line.ends_with(" ambiguous")) {
      return base::Fail(base::Errorf("%w: %s", ErrNotFound, name));
    }
    return base::Fail(base::Errorf("unexpected reply %q", line));
  }
  // Content of exactly limit bytes is still read. With a limit of 100, an object of 101 bytes is
  // skipped by discarding 102, the last being the newline after the content.
  if (obj->Size > limit) {
    // Read through and drop the content, so the child stays in step.
    TRY_STATUS(r.Discard(static_cast<size_t>(obj->Size) + 1));
    base::Error too_large = base::Errorf("%w: %s is %d bytes", ErrTooLarge, name, obj->Size);
    return base::Fail(base::WithPayload(too_large.Message(), *obj, {ErrTooLarge}));
  }
  std::string data(static_cast<size_t>(obj->Size), '\0');
  TRY_STATUS(r.ReadFull(data.data(), data.size()));
  char last = TRY(r.ReadByte());
  // Without this newline the position in the stream is unknown. The error is neither ErrNotFound
  // nor ErrTooLarge, so Read() replaces the child.
  if (last != '\n') return base::Fail(base::Errorf("no newline after %s", name));
  obj->Data = std::move(data);
  return *obj;
}

namespace {

constexpr int64_t kDefaultMaxBytes = 64 << 20;
constexpr std::chrono::seconds kDefaultTimeout{60};
constexpr std::chrono::seconds kCloseWait{2};

// Joins the errors that are there; none when there are none.
base::Status joinErrors(std::vector<base::Status> parts) {
  std::vector<base::Error> errs;
  for (auto& p : parts) {
    if (!p) errs.push_back(p.error());
  }
  if (errs.empty()) return base::Ok();
  return base::Fail(base::Join(std::move(errs)));
}

// Waits for cmd up to d; nullopt when it is still running then.
std::optional<base::Status> waitFor(procgroup::Cmd& cmd, base::Clock::duration d,
                                    std::jthread& waiter, base::Status& result) {
  // On nullopt the thread still runs and still refers to cmd and result, so the caller must keep
  // both alive, join waiter, and read result only after that.
  base::Signal done;
  waiter = std::jthread([&cmd, &result, done] {
    result = cmd.Wait();
    done.Raise();
  });
  if (!done.WaitFor(d)) return std::nullopt;
  waiter.join();
  return result;
}

}  // namespace

// Puts the single token into the channel; without it the first request would wait for a turn
// nobody could give.
Reader::Reader(std::string dir) : dir_(std::move(dir)) { turn_.TrySend(true); }

Reader::~Reader() { (void)Close(); }

std::unique_ptr<Reader> NewReader(std::string dir) {
  return std::make_unique<Reader>(std::move(dir));
}

base::Status Reader::takeTurn(const base::Context& ctx,
                              std::optional<base::Clock::time_point> limit) {
  // A free token is taken without looking at ctx, so success does not mean that ctx still runs.
  // Read() checks that itself afterwards.
  if (turn_.TryRecv()) return base::Ok();
  std::optional<bool> token;
  int got = base::Select({turn_.RecvCase(&token), ctx.Case()}, limit);
  if (got == 0) return base::Ok();
  if (got == 1) return ctx.Err();
  return base::Fail(base::ErrDeadlineExceeded);
}

void Reader::giveTurn() { turn_.TrySend(true); }

int Reader::Starts() {
  std::lock_guard lock(mu_);
  return starts_;
}

base::Result<Reader::Proc> Reader::child() {
  // The lock is held through start(), which writes proc_ and starts_ without locking. Close()
  // therefore either sees the new child or has set closed_ before one could be started.
  std::lock_guard lock(mu_);
  if (closed_) return base::Fail(ErrReaderClosed);
  if (proc_) return proc_;
  return start();
}

base::Result<Reader::Proc> Reader::start() {
  auto p = std::make_shared<detail::BatchProc>();
  p->stderr_tail = std::make_shared<detail::TailBuffer>();
  std::vector<std::string> args = detail::pinned();
  args.insert(args.end(), {"cat-file", "--batch"});
  // Started plainly: the child belongs to no request and lives until killed or closed.
  p->cmd = std::make_unique<procgroup::Cmd>(Program(), std::move(args));
  p->cmd->dir = dir_;
  p->cmd->env = Env();
  p->cmd->stdin_from = procgroup::Input::Pipe();
  p->cmd->stdout_to = procgroup::Output::Pipe();
  p->cmd->stderr_to =
      procgroup::Output::Sink([tail = p->stderr_tail](std::string_view b) { tail->Write(b); });
  // A failed start leaves proc_ and starts_ as they were, so Starts() counts only children that
  // ran.
  if (base::Status st = p->cmd->Start(); !st) {
    return base::Fail(base::Errorf("git cat-file --batch in %s: %w", dir_, st.error()));
  }
  p->stdin_fd = p->cmd->StdinPipe();
  // Non-blocking, so that a write into a full pipe waits under the request's limits.
  ::fcntl(p->stdin_fd.Get(), F_SETFL, ::fcntl(p->stdin_fd.Get(), F_GETFL) | O_NONBLOCK);
  p->stdout_fd = p->cmd->StdoutPipe();
  // The callback gets a plain pointer because the BatchProc owns the source that holds the
  // callback; a shared_ptr here would be a cycle that keeps the child's record alive forever.
  detail::BatchProc* raw = p.get();
  p->source = std::make_unique<detail::PipeSource>(
      p->stdout_fd.Get(), base::Background(), [raw, dir = dir_] {
        if (auto st = raw->Kill(); !st) {
          base::Log("git", "stop cat-file in %s: %v", dir, st.error());
        }
      });
  p->stdout_reader = std::make_unique<BufferedReader>(*p->source, BufferedReader::kDefaultSize);
  proc_ = p;
  ++starts_;
  return p;
}

base::Result<Object> Reader::request(const base::Context& ctx, const Proc& p,
                                     std::string_view name) {
  // The kill arrangements: the context's end (its deadline is watched by the
  // pipe reads, with the request's own time limit).
  auto timeout = Timeout > std::chrono::nanoseconds::zero()
                     ? std::chrono::duration_cast<base::Clock::duration>(Timeout)
                     : std::chrono::duration_cast<base::Clock::duration>(kDefaultTimeout);
  // Holds a shared_ptr, unlike the source's own callback, so the record outlives abort() dropping
  // proc_ while this callback exists.
  auto stop = [p, dir = dir_] {
    if (auto st = p->Kill(); !st) base::Log("git", "stop cat-file in %s: %v", dir, st.error());
  };
  auto reg = ctx.OnDone(stop);
  const auto deadline = base::Clock::now() + timeout;
  p->source->SetLimits(ctx, deadline);
  // Runs on every return, so a child kept for later requests is not left with this request's
  // context or an expired deadline.
  base::ScopeExit clear([source = p->source.get()] {
    source->SetLimits(base::Background(), std::nullopt);
  });

  std::string line(name);
  line += '\n';
  // The earlier limit wins: with 5 s left on the context and a 60 s timeout, the write is given 5
  // s.
  auto write_until = ctx.Deadline() ? std::min(*ctx.Deadline(), deadline) : deadline;
  TRY_STATUS(detail::WriteAll(p->stdin_fd.Get(), line, write_until, [&] {
    (void)ctx.Err();  // noticing the context's deadline runs its kill
    stop();
  }));

  return ReadBatchReply(*p->stdout_reader, name, MaxBytes > 0 ? MaxBytes : kDefaultMaxBytes);
}

base::Status Reader::abort(const Proc& p) {
  base::Status killed = p->Kill();
  base::Status waited = p->cmd->Wait();
  {
    std::lock_guard lock(mu_);
    // Unless the dead child is dropped, the next child() call would hand it out again.
    if (proc_ == p) proc_.reset();
  }
  return joinErrors({killed, waited});
}

base::Result<Object> Reader::Read(const base::Context& ctx, std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) {
    return base::Fail(base::Errorf("%w: unreadable name %q", ErrNotFound, name));
  }
  std::string resolved;
  // name becomes a view into resolved, which is why resolved is declared outside this block and
  // must last until the loop ends.
  if (name.find_first_of("\n\r") != std::string_view::npos) {
    // One line per request: a name with line breaks is resolved to its id first.
    resolved = TRY(RevParse(ctx, dir_, name));
    name = resolved;
  }
  TRY_STATUS(takeTurn(ctx));
  base::ScopeExit give_back([this] { giveTurn(); });

  base::Error last = ErrReaderClosed;
  // A child may have died since its last request, which shows only on use, so a second attempt
  // gets a fresh one. Each attempt has its own full Timeout: at 200 ms, a hanging git costs about
  // 400 ms.
  for (int attempt = 0; attempt < 2; ++attempt) {
    TRY_STATUS(ctx.Err());
    Proc p = TRY(child());
    auto got = request(ctx, p, name);
    // These two errors come after the reply was consumed to its end, so the child stays. After any
    // other error the position in its output is uncertain and it is stopped.
    if (got || base::Is(got.error(), ErrNotFound) || base::Is(got.error(), ErrTooLarge)) return got;
    base::Status aborted = abort(p);
    // When the caller's context has ended there is no retry, and its error is returned in place of
    // the read error that the kill caused.
    if (auto ended = ctx.Err(); !ended) {
      return base::Fail(joinErrors({ended, aborted}).error());
    }
    base::Error cause = joinErrors({base::Status(base::Fail(got.error())), aborted}).error();
    last = base::Errorf("git cat-file --batch in %s: %w: %s", dir_, cause,
                        detail::trimSpace(p->stderr_tail->String()));
  }
  return base::Fail(last);
}

base::Result<Object> Reader::ReadPath(const base::Context& ctx, std::string_view revision,
                                      std::string_view path) {
  // The size limit applies before the type check, so an oversized object is ErrTooLarge whatever
  // its type.
  Object obj = TRY(Read(ctx, std::string(revision) + ":" + std::string(path)));
  if (obj.Type != "blob") {
    return base::Fail(base::Errorf("%w: %s:%s is a %s", ErrNotFound, revision, path, obj.Type));
  }
  return obj;
}

base::Result<std::string> Reader::ResolveCommit(const base::Context& ctx,
                                                std::string_view revision) {
  // Git peels an annotated tag because of the suffix, so the header carries the commit's id, not
  // the tag's. The commit's content is read too and counts against MaxBytes.
  Object obj = TRY(Read(ctx, std::string(revision) + "^{commit}"));
  return obj.ID;
}

base::Status Reader::Close() {
  Proc noted;
  {
    std::lock_guard lock(mu_);
    if (closed_ && !proc_) return base::Ok();
    // Set before waiting for the turn: from here child() refuses queued reads and the second
    // attempt of a running one, so no new child can appear.
    closed_ = true;
    noted = proc_;
  }
  // A request in flight gets 2 s; then its child is killed and it gives the turn back.
  base::Status first_kill;
  if (!takeTurn(base::Background(), base::Clock::now() + kCloseWait)) {
    // The kill makes the running request fail, and its retry is refused, so the turn comes back
    // and the next wait needs no limit. noted keeps the record alive even if abort() drops proc_
    // first.
    if (noted) first_kill = noted->Kill();
    (void)takeTurn(base::Background());
  }
  base::ScopeExit give_back([this] { giveTurn(); });

  Proc p;
  {
    std::lock_guard lock(mu_);
    p = std::move(proc_);
  }
  // The interrupted request may have removed the child through abort() already.
  if (!p) return first_kill;

  // Closing the input ends a healthy batch child.
  base::Status input_closed = base::Ok();
  // Release() gives up ownership first, so the descriptor is not closed a second time by its
  // holder. EINTR is not retried, because on Linux the number is already free and may belong to
  // another file.
  if (int fd = p->stdin_fd.Release(); fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
    input_closed = base::Fail(base::PathErrno("close", "|1", errno));
  }
  std::jthread waiter;
  base::Status result;
  if (auto ended = waitFor(*p->cmd, kCloseWait, waiter, result)) {
    return joinErrors({first_kill, input_closed, *ended});
  }
  // The kill lets the Wait() in the thread return. result may be read only after the join.
  base::Status second_kill = p->Kill();
  waiter.join();
  return joinErrors({first_kill, input_closed, second_kill, result});
}

}  // namespace tandrel::gitx
