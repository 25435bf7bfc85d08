// The line connection: reading and dispatching lines, calls and their answers,
// the outgoing queue, and the agent's error objects as one sentence.
#include "acp/conn.h"

#include <charconv>
#include <cstring>

#include "base/format.h"
#include "acp/members.h"
#include "base/json_codec.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::acp {

// data is left out of the written object when it has no text, so a refusal without details has
// just code and message.
TANDREL_JSON_DEFINE(RPCError, (code, "code"), (message, "message"), (data, "data", kOmitEmpty))

// A message as read: every member may be missing.
struct envelope {
  // Kept as JSON text so that an answer can repeat the agent's id exactly, be it a string or a
  // number such as 1.50.
  base::RawJson id;
  std::string method;
  base::RawJson params;
  base::RawJson result;
  std::optional<RPCError> error;
};
TANDREL_JSON_DEFINE(envelope,
                    (id, "id"),
                    (method, "method"),
                    (params, "params"),
                    (result, "result"),
                    (error, "error"))

namespace {

constexpr size_t kReadBuffer = 65536;
constexpr size_t kMaxDetail = 240;
// Error data longer than this is not parsed at all; its first kLongDataHead bytes are cleaned and
// shown as plain text.
constexpr size_t kMaxData = 65536;
constexpr size_t kLongDataHead = 960;

bool asciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Trimmed by the Unicode white-space class, as the issue messages are.
bool blank(std::string_view s) {
  while (!s.empty()) {
    text::Decoded d = text::DecodeRune(s);
    if (!text::IsSpace(d.rune)) return false;
    s.remove_prefix(d.size);
  }
  return true;
}

std::string trimSpace(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    text::Decoded d = text::DecodeRune(s.substr(begin));
    if (!text::IsSpace(d.rune)) break;
    begin += d.size;
  }
  // The scan runs forward because characters are decoded from their first byte. end moves only
  // past characters that are not white space, so inner spaces stay: " a b " gives begin 1 and end
  // 4, hence "a b". Text of white space alone leaves end at begin and gives an empty string.
  size_t end = begin;
  for (size_t i = begin; i < s.size();) {
    text::Decoded d = text::DecodeRune(s.substr(i));
    i += d.size;
    if (!text::IsSpace(d.rune)) end = i;
  }
  return std::string(s.substr(begin, end - begin));
}

// A base-10 signed 64-bit integer and nothing else.
std::optional<int64_t> parseID(std::string_view s) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  // from_chars stops at the first character that does not fit, so the whole text must have been
  // used: "1.50" stops at the point and is refused. A number too large for 64 bits is reported
  // through ec.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts are needed because std::tolower is undefined for negative values, which a plain
    // char above 0x7F can have.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// A path element as the default text form writes it: 0, a, true.
std::string pathElement(const base::JsonValue& v) {
  if (v.is_string()) return v.get<std::string>();
  // Numbers go through double, so whole numbers beyond 2^53 may come out rounded.
  if (v.is_number()) return base::Sprintf("%v", v.get<double>());
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_null()) return "<nil>";
  return v.dump();
}

}  // namespace

std::string_view trimLine(std::string_view s) {
  while (!s.empty() && asciiSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && asciiSpace(s.back())) s.remove_suffix(1);
  return s;
}

// --- the agent's error as a sentence ---

std::string RPCError::Error() const {
  std::string s = base::Sprintf("the agent refused: %s (code %d)", message, code);
  std::string detail = formatRPCData(data.text);
  // Without a usable detail the sentence ends after the code. With code 5, message "no" and data
  // "why" it reads: the agent refused: no (code 5): why.
  if (!detail.empty()) s += ": " + detail;
  return s;
}

base::Error AsError(const RPCError& e) { return base::WithPayload(e.Error(), e); }

std::string cleanRPCDetail(std::string_view s) {
  // Bad bytes become "?" (one per run), control characters spaces.
  std::string clean;
  clean.reserve(s.size());
  bool in_bad = false;
  while (!s.empty()) {
    text::Decoded d = text::DecodeRune(s);
    // The decoder's replacement rune alone does not prove a bad byte, since the agent may have
    // sent U+FFFD itself. That character takes three bytes and is kept, while a run such as FF FE
    // becomes one "?".
    const bool bad = d.rune == text::kReplacement && d.size == 1 &&
                     !(s.size() >= 3 && s.substr(0, 3) == "\xEF\xBF\xBD");
    if (bad) {
      if (!in_bad) clean += '?';
      in_bad = true;
    } else {
      in_bad = false;
      // Covers the control characters below the space, DEL and the range 0x80 to 0x9F. The spaces
      // put in their place are merged by the next pass, so a newline and a tab in a row end up as
      // one space.
      if (d.rune <= 0x1F || (d.rune >= 0x7F && d.rune <= 0x9F)) {
        clean += ' ';
      } else {
        clean.append(s.substr(0, d.size));
      }
    }
    s.remove_prefix(d.size);
  }
  // Single spaces between the pieces, none at the ends.
  std::string out;
  std::string_view rest = clean;
  bool pending_space = false;
  while (!rest.empty()) {
    text::Decoded d = text::DecodeRune(rest);
    if (text::IsSpace(d.rune)) {
      // A space is remembered only once there is text before it and written only when more text
      // follows, which drops white space at both ends.
      pending_space = !out.empty();
    } else {
      if (pending_space) out += ' ';
      pending_space = false;
      out.append(rest.substr(0, d.size));
    }
    rest.remove_prefix(d.size);
  }
  if (out.size() > kMaxDetail) {
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to where that
    // character starts. If a three-byte character fills bytes 239 to 241, the cut moves from 240
    // to 239 and the character is dropped whole. The "…" comes on top of the limit.
    size_t cut = kMaxDetail;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    out += "…";
  }
  return out;
}

std::string formatRPCIssues(std::string_view data) {
  base::JsonValue list;
  // An empty result tells formatRPCData that this is no list of issues, and it goes on to other
  // readings.
  if (!base::FromJson(data, list) || !list.is_array()) return "";
  std::vector<std::string> items;
  for (const base::JsonValue& issue : list) {
    if (issue.is_null()) continue;
    // One entry of the wrong kind rejects the whole list, whereas a null entry is just skipped.
    if (!issue.is_object()) return "";
    std::vector<std::string> path;
    std::string message;
    for (auto it = issue.begin(); it != issue.end(); ++it) {
      // Keys match in any letter case, so an object may hold several that fit. The last one
      // visited wins, which is why path is cleared before it is filled; a null value leaves the
      // earlier one in place.
      if (equalFold(it.key(), "path")) {
        if (it->is_null()) continue;
        if (!it->is_array()) return "";
        path.clear();
        for (const base::JsonValue& e : *it) path.push_back(pathElement(e));
      } else if (equalFold(it.key(), "message")) {
        if (it->is_null()) continue;
        if (!it->is_string()) return "";
        message = it->get<std::string>();
      }
    }
    std::string m = trimSpace(message);
    // An issue without a message is dropped here, so it does not count towards the "+N more" below
    // either.
    if (m.empty()) continue;
    if (path.empty()) {
      items.push_back(m);
    } else {
      std::string joined;
      // The path ["a", 0] with the message "bad" gives "a.0: bad".
      for (size_t i = 0; i < path.size(); ++i) joined += (i ? "." : "") + path[i];
      items.push_back(joined + ": " + m);
    }
  }
  // Five issues become the first three and "+2 more". The number left out must be taken before the
  // resize.
  if (items.size() > 3) {
    const size_t more = items.size() - 3;
    items.resize(3);
    items.push_back(base::Sprintf("+%d more", more));
  }
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "; " : "") + items[i];
  return cleanRPCDetail(out);
}

std::string formatRPCData(std::string_view data) {
  data = trimLine(data);
  if (data.empty() || data == "null") return "";
  // The size is tested before parsing, so a very large value costs no more than cleaning its head.
  if (data.size() > kMaxData) return cleanRPCDetail(data.substr(0, kLongDataHead));
  base::JsonValue v;
  const bool parsed = base::FromJson(data, v).has_value();
  if (parsed && v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    // Blank text ends the search with no detail, so an empty pair of quotes is never shown.
    return blank(s) ? "" : cleanRPCDetail(s);
  }
  // Tried before the object keys. An empty result means either no list or a list without a single
  // message, and both fall through to the text of the data itself.
  if (std::string issues = formatRPCIssues(data); !issues.empty()) return issues;
  if (parsed && v.is_object()) {
    // The order is the preference. A member that is no string or is blank is passed over:
    // {"details":" ","message":"no"} gives "no".
    for (std::string_view key : {"details", "message", "error"}) {
      auto it = v.find(std::string(key));
      if (it != v.end() && it->is_string() && !blank(it->get_ref<const std::string&>())) {
        return cleanRPCDetail(it->get_ref<const std::string&>());
      }
    }
  }
  std::string compact;
  base::JsonWriter w(compact);
  w.Raw(data);
  // If the writer fails on the data, the text is cleaned as it came, so that data which is not
  // JSON still shows up in the sentence.
  if (w.Finish()) return cleanRPCDetail(compact);
  return cleanRPCDetail(data);
}

// --- the connection ---

conn::conn(readFunc r, handlers h) : r_(std::move(r)), h_(std::move(h)), buf_(kReadBuffer) {}

base::Result<std::string_view> conn::readLine() {
  line_.clear();
  for (;;) {
    // The buffer is refilled only when all of it has been handed out, since a read overwrites it
    // from the start. That is also why a returned view does not outlive the next call.
    if (pos_ == end_) {
      if (eof_) {
        if (!line_.empty()) return std::string_view(line_);
        return base::Fail(ErrEndOfOutput);
      }
      size_t n = TRY(r_(buf_.data(), buf_.size()));
      pos_ = 0;
      end_ = n;
      if (n == 0) {
        // Remembered so that the next call reports the end without reading again. Text left
        // without a newline is returned first, as the last line.
        eof_ = true;
        if (!line_.empty()) return std::string_view(line_);
        return base::Fail(ErrEndOfOutput);
      }
    }
    const char* start = buf_.data() + pos_;
    const auto* nl = static_cast<const char*>(std::memchr(start, '\n', end_ - pos_));
    const size_t take = nl ? static_cast<size_t>(nl - start) + 1 : end_ - pos_;
    // Checked before anything is appended, so line_ never grows past the limit even when the agent
    // sends no newline at all. The error makes serve return.
    if (line_.size() + take > kMaxLine) {
      return base::Fail(base::Errorf("a line from the agent is over the limit of %d MB",
                                     kMaxLine >> 20));
    }
    pos_ += take;
    // A whole line inside the buffer is handed out without a copy.
    if (nl && line_.empty()) return std::string_view(start, take);
    // Reached when a line runs past the end of the buffer. With full reads, a line of 100000 bytes
    // starting at the front is gathered as 65536 and then 34464 bytes.
    line_.append(start, take);
    if (nl) return std::string_view(line_);
  }
}

// The plain text of a message by its spans; anything else by the general decoder.
static bool decodeEnvelope(std::string_view line, envelope& env) {
  // The indexes into m below follow this order, so a new key belongs at the end.
  static constexpr std::string_view kKeys[] = {"id", "method", "params", "result", "error"};
  std::string_view m[std::size(kKeys)];
  if (!findMembers(line, kKeys, m)) return base::FromJson(line, env).has_value();
  env.id.text = m[0];
  env.params.text = m[2];
  env.result.text = m[3];
  // A member of the wrong type fails the whole message, as it does in the general decoder.
  if (!m[1].empty() && !base::FromJson(m[1], env.method)) return false;
  if (!m[4].empty() && !base::FromJson(m[4], env.error)) return false;
  return true;
}

base::Status conn::serve() {
  for (;;) {
    std::string_view line = TRY(readLine());
    // The line may point into the read buffer, so it must be dealt with completely before the next
    // readLine.
    TRY_STATUS(dispatch(line));
  }
}

base::Status conn::dispatch(std::string_view line) {
  std::string_view t = trimLine(line);
  // Blank lines are passed over without counting as noise.
  if (t.empty()) return base::Ok();
  envelope env;
  // Text that does not start an object is sorted out before any decoding. Noise is counted and
  // reading goes on, since an agent may print other things on its output.
  if (t.front() != '{' || !decodeEnvelope(t, env)) {
    noteNoise(t);
    return base::Ok();
  }
  // An id of null is treated like a missing one, so a message with a method and a null id is a
  // notification.
  const bool has_id = !env.id.text.empty() && env.id.text != "null";
  // The method is looked at first, so a message that has one is never taken for an answer, even if
  // it carries a result as well.
  if (!env.method.empty() && has_id) {
    // A request with an oversized id is neither handed on nor answered, because the answer would
    // have to repeat the id.
    if (env.id.text.size() > kMaxRequestID) {
      noteNoise(t);
      return base::Ok();
    }
    if (h_.request) return h_.request(env.id.text, env.method, env.params.text);
  } else if (!env.method.empty()) {
    if (h_.notify) h_.notify(env.method, env.params.text);
  } else if (has_id && (!env.result.text.empty() || env.error)) {
    // The result and the error have been moved away by the time answer returns false, but t still
    // points at the line itself and can be reported.
    if (!answer(env.id.text, std::move(env.result.text), std::move(env.error))) noteNoise(t);
  } else {
    noteNoise(t);
  }
  return base::Ok();
}

void conn::noteNoise(std::string_view line) {
  noise_.fetch_add(1);
  if (h_.noise) h_.noise(line);
}

bool conn::answer(std::string_view id_text, std::string result, std::optional<RPCError> err) {
  std::optional<int64_t> id = parseID(id_text);
  if (!id) return false;
  callRef c;
  {
    std::lock_guard lock(mu_);
    auto it = pending_.find(*id);
    if (it == pending_.end()) return false;
    // Taking the entry out under the lock settles who ends the call. A second answer with the same
    // id finds nothing and becomes noise, and a forget that comes later returns false, which tells
    // call that a reply is on its way.
    c = std::move(it->second);
    pending_.erase(it);
  }
  // Run after the lock is released, so the hook may use the connection, and before the reply is
  // handed over, so its effects are in place when the waiting caller wakes. An error answer skips
  // it.
  if (c->hook && !err) c->hook(result);
  // The slot has room for one reply and the entry is already gone from the table, so no other
  // answer can have filled it.
  c->slot.TrySend(reply{std::move(result), std::move(err)});
  return true;
}

namespace {

void writeParams(base::JsonWriter& w, std::string_view json) {
  // Empty text is not valid JSON, so it is written as null and the member is still present.
  if (json.empty()) {
    w.Null();
  } else {
    w.Raw(json);
  }
}

base::Result<std::string> requestLine(std::optional<int64_t> id, std::string_view method,
                                      std::string_view params) {
  std::string line;
  base::JsonWriter w(line);
  w.BeginObject();
  w.Key("jsonrpc");
  w.String("2.0");
  // Without an id the line is a notification, to which JSON-RPC sends no answer.
  if (id) {
    w.Key("id");
    w.Int(*id);
  }
  w.Key("method");
  w.String(method);
  w.Key("params");
  writeParams(w, params);
  w.EndObject();
  TRY_STATUS(w.Finish());
  line += '\n';
  return line;
}

base::Result<std::string> responseLine(std::string_view id, std::optional<std::string_view> result,
                                       const std::optional<RPCError>& err) {
  std::string line;
  base::JsonWriter w(line);
  w.BeginObject();
  w.Key("jsonrpc");
  w.String("2.0");
  w.Key("id");
  // Written as the JSON text that came with the request, quotes included if it was a string.
  w.Raw(id);
  // An absent result leaves the member out, as an error answer needs, while a present but empty
  // one is written as null.
  if (result) {
    w.Key("result");
    writeParams(w, *result);
  }
  if (err) {
    w.Key("error");
    WriteJson(w, *err);
  }
  w.EndObject();
  TRY_STATUS(w.Finish());
  line += '\n';
  return line;
}

}  // namespace

base::Status conn::send(const base::Context& ctx, std::string line) {
  bool sent = false;
  // Waits while the queue is full, until there is room, the context ends or the connection fails.
  // The returned number is the position in this list, so the checks below depend on its order.
  const int which = base::Select({out_.SendCase(std::move(line), &sent), ctx.Case(), done_.Case()});
  if (which == 0 && sent) return base::Ok();
  if (which == 1) return base::Fail(ctx.Err().error());
  // A status converts to false when it holds an error, so this returns the connection's recorded
  // failure.
  if (auto e = Err(); !e) return e;
  return base::Fail(base::Error("the outgoing queue is closed"));
}

base::Result<callRef> conn::start(const base::Context& ctx, std::string_view method,
                                  std::string_view params,
                                  std::function<void(const std::string&)> hook) {
  auto c = std::make_shared<pendingCall>();
  c->hook = std::move(hook);
  {
    std::lock_guard lock(mu_);
    // Tested under the same lock that fail takes, so once a failure is recorded no new call enters
    // the table.
    if (err_) return base::Fail(*err_);
    c->id = ++nextID_;
    // Entered before the line is sent, because the reading thread may receive the answer before
    // send returns. An answer without an entry would count as noise.
    pending_[c->id] = c;
  }
  // The lambda catches the early return of TRY, so that every failure passes through the forget
  // below.
  base::Status sent = [&]() -> base::Status {
    std::string line = TRY(requestLine(c->id, method, params));
    return send(ctx, std::move(line));
  }();
  if (!sent) {
    // No answer will come for a request that was not sent, so its entry would otherwise stay in
    // the table.
    forget(c);
    return base::Fail(base::Errorf("send %s: %w", method, sent.error()));
  }
  return c;
}

base::Result<std::string> conn::wait(const callRef& c, std::string_view method,
                                     const base::SelectCase& stop) {
  std::optional<reply> r;
  const int which = base::Select({stop, done_.Case(), c->slot.RecvCase(&r)});
  // The call stays in the pending table here; the caller has to remove it with forget.
  if (which == 0) return base::Fail(ErrStoppedWaiting);
  if (which == 1) {
    // The failure may be seen first although the answer has already arrived, for instance when the
    // agent replies and exits. An answer in the slot is preferred to the connection's error.
    r = c->slot.TryRecv();
    if (!r) return base::Fail(base::Errorf("%s: %w", method, Err().error()));
  }
  if (r->err) return base::Fail(base::Errorf("%s: %w", method, AsError(*r->err)));
  return std::move(r->result);
}

bool conn::forget(const callRef& c) {
  std::lock_guard lock(mu_);
  return pending_.erase(c->id) > 0;
}

base::Result<std::string> conn::call(const base::Context& ctx, std::string_view method,
                                     std::string_view params,
                                     std::function<void(const std::string&)> hook) {
  callRef c = TRY(start(ctx, method, params, std::move(hook)));
  base::Result<std::string> r = wait(c, method, ctx.Case());
  if (r || !base::Is(r.error(), ErrStoppedWaiting)) return r;
  // True means that the reading thread had not taken the call, so the cancellation stands and an
  // answer arriving later counts as noise.
  if (forget(c)) return base::Fail(base::Errorf("%s: %w", method, ctx.Err().error()));
  // The answer is being delivered at this moment: its slot is filled without waiting.
  std::optional<reply> late = c->slot.Recv();
  if (late->err) return base::Fail(base::Errorf("%s: %w", method, AsError(*late->err)));
  return std::move(late->result);
}

base::Status conn::notify(const base::Context& ctx, std::string_view method,
                          std::string_view params) {
  base::Status sent = [&]() -> base::Status {
    std::string line = TRY(requestLine(std::nullopt, method, params));
    return send(ctx, std::move(line));
  }();
  // Success means only that the line is in the queue, not that the agent has received it.
  if (!sent) return base::Fail(base::Errorf("send %s: %w", method, sent.error()));
  return base::Ok();
}

base::Status conn::respond(const base::Context& ctx, std::string_view id,
                           std::string_view result) {
  std::string line = TRY(responseLine(id, result, std::nullopt));
  return send(ctx, std::move(line));
}

base::Status conn::answerNow(std::string_view id, std::optional<std::string_view> result,
                             std::optional<RPCError> err) {
  std::string line = TRY(responseLine(id, result, err));
  // Handlers run on the reading thread, where waiting for room would stop the reading as well. A
  // full queue of 256 lines is therefore an error at once.
  if (!out_.TrySend(std::move(line))) return base::Fail(ErrAgentNotReading);
  return base::Ok();
}

base::Status conn::writeLoop(const writeFunc& write, const base::Signal& halt) {
  for (;;) {
    std::optional<std::string> line;
    // When halt is chosen, lines still in the queue are left unwritten.
    if (base::Select({halt.Case(), out_.RecvCase(&line)}) == 0) return base::Ok();
    if (!line) return base::Ok();
    // The failure is only returned; recording it with fail is up to the caller.
    TRY_STATUS(write(*line));
  }
}

void conn::fail(base::Error err) {
  std::lock_guard lock(mu_);
  if (err_) return;
  // Stored before the signal is raised, because a thread woken by done_ reads Err at once and wait
  // takes its error without checking that there is one.
  err_ = std::move(err);
  done_.Raise();
}

base::Status conn::Err() const {
  std::lock_guard lock(mu_);
  if (err_) return base::Fail(*err_);
  return base::Ok();
}

}  // namespace tandrel::acp
