/*
 * Reads a core's output from a file descriptor, cuts it into lines and passes on only those shaped
 * like JSON-RPC messages. stoppableFd supplies the bytes and lets another thread end a blocked
 * read through an eventfd. stdoutGate pulls from its source, judges each line and loops until one
 * passes; Read serves the same admitted lines as bytes through a pending copy. Too long a line or
 * too much rejected text sets a lasting fault, which ends the stream on the next turn of the loop.
 */
#include "corehost/gate.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/format.h"
#include "coreproc/display.h"
#include "coreproto/envelope.h"

namespace tandrel::corehost {

std::string sampleOf(std::string_view line) {
  if (line.size() <= kSampleBytes) return coreproc::escapeForDisplay(line, false);
  // The limit counts raw bytes before escaping, so the returned text can be longer than
  // kSampleBytes.
  return coreproc::escapeForDisplay(line.substr(0, kSampleBytes), false) + "...";
}

// The descriptor is borrowed: the destructor closes only the eventfd. If creating that failed,
// wake_ is negative and Read polls fd_ alone.
stoppableFd::stoppableFd(int fd) : fd_(fd), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

stoppableFd::~stoppableFd() {
  if (wake_ >= 0) ::close(wake_);
}

void stoppableFd::stop() {
  // The flag is set before the wake-up, so a Read roused by the eventfd finds it true.
  stopped_.store(true);
  if (wake_ >= 0) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
  }
}

base::Result<size_t> stoppableFd::Read(std::span<char> buf) {
  for (;;) {
    if (stopped_.load()) return base::Fail(coreproto::ErrClosedPipe);
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    int n = ::poll(fds, wake_ >= 0 ? 2 : 1, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::Errorf("read core stdout: %w", base::ErrnoError(errno)));
    }
    // Stopping wins over bytes already waiting in the pipe.
    if (stopped_.load()) return base::Fail(coreproto::ErrClosedPipe);
    // A hang-up also sets revents, so it goes on to read(), which gives what is left and then 0
    // for the end.
    if (fds[0].revents == 0) continue;
    ssize_t got = ::read(fd_, buf.data(), buf.size());
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return base::Fail(base::Errorf("read core stdout: %w", base::ErrnoError(errno)));
    }
    return static_cast<size_t>(got);
  }
}

stdoutGate::stdoutGate(coreproto::Source& in, std::function<void(std::string_view, bool)> note)
    : in_(in), note_(std::move(note)) {}

// The hooks are plain fields without a lock, so set them before reading starts.
void stdoutGate::setHooks(std::function<void()> idle, std::function<void()> end) {
  idle_ = std::move(idle);
  end_ = std::move(end);
}

std::string stdoutGate::fault() const {
  if (!faulted_.load()) return "";
  return *std::atomic_load(&fault_);
}

base::Status stdoutGate::setFault(std::string reason) {
  // The first reason is kept. It is stored before the flag, so another thread that sees faulted_
  // true finds fault_ set.
  if (!faulted_.load()) {
    std::atomic_store(&fault_, std::make_shared<const std::string>(reason));
    faulted_.store(true);
  }
  return base::Fail(base::Errorf("%s", fault()));
}

base::Result<std::string_view> stdoutGate::readLine() {
  // A huge line's storage is not kept for the lines after it.
  if (next_.capacity() > kKeptLineStorage) std::string().swap(next_);
  next_.clear();
  for (;;) {
    if (pos_ < len_) {
      const char* start = buf_.get() + pos_;
      const size_t avail = len_ - pos_;
      const char* nl = static_cast<const char*>(std::memchr(start, '\n', avail));
      const size_t take = nl ? static_cast<size_t>(nl - start) + 1 : avail;
      pos_ += take;
      // A line lying whole in the buffer is returned without a copy. One split as "a" and "b\n" is
      // appended to next_ in two turns instead.
      if (nl && next_.empty()) return std::string_view(start, take);
      next_.append(start, take);
      // Exactly 64 MiB still passes, line feed included; one byte more is a fault.
      if (static_cast<int64_t>(next_.size()) > kStdoutLineLimit) {
        return base::Fail(
            setFault(base::Sprintf("it wrote more than %d MB on stdout with no newline", kStdoutLineLimit >> 20))
                .error());
      }
      if (nl) return std::string_view(next_);
      continue;
    }
    if (!buf_) buf_ = std::make_unique<char[]>(kPipeBuffer);
    pos_ = 0;
    len_ = 0;
    // The buffer is used up here, so the hook runs just before a read that may block.
    if (idle_) idle_();
    base::Result<size_t> n = in_.Read(std::span<char>(buf_.get(), kPipeBuffer));
    if (!n) return base::Fail(n.error());
    // Text after the last line feed is not given out when the stream ends.
    if (*n == 0) return base::Fail(coreproto::ErrEOF);
    len_ = *n;
  }
}

namespace {

// An exact key wins; otherwise "JSONRPC" matches "jsonrpc". Only the key is lowered, so name must
// be lower case. The pointer lives as long as obj.
const nlohmann::json* member(const nlohmann::json& obj, std::string_view name) {
  auto exact = obj.find(std::string(name));
  if (exact != obj.end()) return &*exact;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& k = it.key();
    if (k.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < k.size() && same; ++i) same = std::tolower((unsigned char)k[i]) == name[i];
    if (same) return &*it;
  }
  return nullptr;
}

std::string_view trimSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// 0: not a candidate; 1: a candidate without "2.0"; 2: plainly JSON-RPC 2.0.
// `w` keeps the envelope and `decoded` is set when the quick reader took it.
int envelopeKind(std::string_view line, coreproto::Wire& w, bool& decoded) {
  decoded = false;
  if (line.empty() || line.front() != '{') return 0;
  // The common shape is read without a document; the quick reader declines
  // every line whose answer would need the full rules below.
  if (coreproto::readEnvelopeFast(line, w)) {
    if (w.Method.empty() && w.ID.text.empty()) return 0;
    decoded = true;
    return w.JSONRPC == "2.0" ? 2 : 1;
  }
  // With exceptions off, malformed text gives a discarded value instead of throwing.
  nlohmann::json doc = nlohmann::json::parse(line, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return 0;
  const nlohmann::json* version = member(doc, "jsonrpc");
  // Null counts as absent here and for method and error; another wrong type makes the line junk.
  if (version && !version->is_null() && !version->is_string()) return 0;
  const nlohmann::json* method = member(doc, "method");
  if (method && !method->is_null() && !method->is_string()) return 0;
  const nlohmann::json* error = member(doc, "error");
  if (error && !error->is_null() && !error->is_object()) return 0;
  const nlohmann::json* id = member(doc, "id");
  bool has_method = method && method->is_string() && !method->get_ref<const std::string&>().empty();
  // Only the presence of id is tested, so a null id is enough on this path, while
  // {"jsonrpc":"2.0"} alone is junk.
  if (!has_method && !id) return 0;
  if (version && version->is_string() && version->get_ref<const std::string&>() == "2.0") return 2;
  return 1;
}

}  // namespace

bool stdoutGate::admit(std::string_view raw, coreproto::Wire& w, bool& decoded) {
  std::string_view line = trimSpace(raw);
  switch (envelopeKind(line, w, decoded)) {
    case 2:
      return true;
    case 1:
      note_(line, false);
      return true;
    default:
      break;
  }
  decoded = false;
  note_(line, true);
  // The raw size counts, so a blank line adds its line feed. The total is never reset, and the
  // fault it raises is picked up by ReadLine's loop.
  junk_bytes_ += static_cast<int64_t>(raw.size());
  if (junk_bytes_ > kStdoutJunkLimit) {
    (void)setFault(base::Sprintf("it wrote more than %d MB on stdout that isn't JSON-RPC", kStdoutJunkLimit >> 20));
  }
  return false;
}

base::Result<std::string_view> stdoutGate::ReadLine(coreproto::Wire& w, bool& decoded) {
  decoded = false;
  for (;;) {
    // Tested on every turn because admit may have set the fault while rejecting the previous line.
    if (faulted_.load()) {
      if (end_) end_();
      return base::Fail(base::Errorf("%s", fault()));
    }
    base::Result<std::string_view> line = readLine();
    if (!line) {
      if (end_) end_();
      return line;
    }
    // The untrimmed line is returned, a view that the next readLine call invalidates.
    if (admit(*line, w, decoded)) return line;
    // A declined line's partial envelope is not the next line's.
    w = coreproto::Wire{};
  }
}

bool stdoutGate::TakeDecoded(std::string_view line, coreproto::Wire& w) {
  // Only the whole of the line last given out, and only once.
  if (!pending_decoded_ || pending_pos_ != pending_.size() || line != pending_) return false;
  // The envelope is moved out, so a second request for the same line must be refused.
  pending_decoded_ = false;
  w = std::move(pending_wire_);
  return true;
}

// A 100-byte line read with a 64-byte buffer comes out as 64 and then 36 bytes; the call after
// that fetches the next line.
base::Result<size_t> stdoutGate::Read(std::span<char> buf) {
  if (pending_pos_ >= pending_.size()) {
    if (pending_.capacity() > kKeptLineStorage) std::string().swap(pending_);
    // ReadLine expects an empty envelope, and the last one may never have been taken.
    pending_wire_ = coreproto::Wire{};
    std::string_view line = TRY(ReadLine(pending_wire_, pending_decoded_));
    // Copied because the line may be handed out over several calls, beyond the life of the view.
    pending_.assign(line);
    pending_pos_ = 0;
  }
  size_t n = std::min(buf.size(), pending_.size() - pending_pos_);
  std::copy_n(pending_.data() + pending_pos_, n, buf.data());
  pending_pos_ += n;
  return n;
}

}  // namespace tandrel::corehost
