// Content-Length framing over the streams, and the message records' JSON.
#include "lspserver/conn.h"

#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "base/json_codec.h"

namespace tandrel::lspserver {

TANDREL_JSON_DEFINE(rpcError, (Code, "code"), (Message, "message"))
TANDREL_JSON_DEFINE(message,
                    (JSONRPC, "jsonrpc"),
                    (ID, "id", kOmitEmpty),
                    (Method, "method", kOmitEmpty),
                    (Params, "params", kOmitEmpty),
                    (Result, "result", kOmitEmpty),
                    (Error, "error", kOmitEmpty))

std::string FormatValue(const rpcError& e) { return base::Sprintf("%s (code %d)", e.Message, e.Code); }

const base::Error ErrOverLimit = base::Errorf(
    "a message from the editor is over the limit of %d MB", kMaxBody >> 20);

namespace {

constexpr size_t kBufferSize = 64 * 1024;
// A header block longer than this is no editor's; it is refused rather than kept.
constexpr size_t kMaxHeaderBlock = 1 << 20;

bool tokenChar(unsigned char c) {
  if (c <= ' ' || c >= 0x7f) return false;
  return std::strchr("\"(),/:;<=>?@[\\]{}", c) == nullptr;
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool equalFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A base-10 signed 64-bit integer, sign allowed, nothing else.
std::optional<int64_t> parseInt(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (limit - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return negative ? static_cast<int64_t>(-static_cast<int64_t>(v - 1) - 1)
                  : static_cast<int64_t>(v);
}

}  // namespace

const rpcError* parseFailure(const base::Error& err) { return base::As<rpcError>(err); }

conn::conn(Input& in, Output& out) : in_(&in), out_(&out), buf_(kBufferSize) {}

base::Status conn::fill() {
  if (eof_) return base::Fail(ErrEOF);
  auto n = in_->Read(buf_.data(), buf_.size());
  if (!n) return base::Fail(n.error());
  if (*n == 0) {
    eof_ = true;
    return base::Fail(ErrEOF);
  }
  pos_ = 0;
  end_ = *n;
  return base::Ok();
}

base::Status conn::line(std::string& out) {
  out.clear();
  for (;;) {
    if (pos_ == end_) TRY_STATUS(fill());
    const char* start = buf_.data() + pos_;
    const char* nl = static_cast<const char*>(std::memchr(start, '\n', end_ - pos_));
    const size_t take = nl ? static_cast<size_t>(nl - start) : end_ - pos_;
    out.append(start, take);
    pos_ += take;
    if (nl) {
      ++pos_;
      if (!out.empty() && out.back() == '\r') out.pop_back();
      return base::Ok();
    }
    if (out.size() > kMaxHeaderBlock) {
      return base::Fail(base::Errorf("a header line is over %d bytes", kMaxHeaderBlock));
    }
  }
}

// The raw value of Content-Length; ErrEOF itself when the input ends before the block.
base::Result<std::string> conn::header() {
  std::optional<std::string> length;
  std::string last_key;
  std::string last_value;
  size_t block = 0;
  bool first = true;
  auto finishHeader = [&] {
    if (!length && equalFold(last_key, "Content-Length")) length = last_value;
  };
  for (std::string l;;) {
    const bool nothing_yet = first && pos_ == end_;
    if (base::Status got = line(l); !got) {
      if (nothing_yet && first && l.empty() && base::Is(got.error(), ErrEOF)) {
        return base::Fail(ErrEOF);
      }
      return base::Fail(base::Errorf("read a header: %w", got.error()));
    }
    block += l.size() + 1;
    if (block > kMaxHeaderBlock) {
      return base::Fail(
          base::Errorf("read a header: the header block is over %d bytes", kMaxHeaderBlock));
    }
    if (l.empty()) break;
    if (l.front() == ' ' || l.front() == '\t') {
      if (first) {
        return base::Fail(base::Errorf("read a header: malformed MIME header initial line: %s", l));
      }
      last_value += ' ';
      last_value += trimBlanks(l);
      continue;
    }
    if (!first) finishHeader();
    first = false;
    const size_t colon = l.find(':');
    std::string_view key = colon == std::string::npos ? std::string_view() : std::string_view(l).substr(0, colon);
    if (key.empty() || !std::all_of(key.begin(), key.end(), [](char c) {
          return tokenChar(static_cast<unsigned char>(c));
        })) {
      return base::Fail(base::Errorf("read a header: malformed MIME header line: %s", l));
    }
    last_key = std::string(key);
    last_value = std::string(trimBlanks(std::string_view(l).substr(colon + 1)));
  }
  if (!first) finishHeader();
  return length.value_or(std::string());
}

base::Status conn::readFull(char* dst, size_t n, bool& any) {
  any = false;
  while (n > 0) {
    if (pos_ == end_) {
      if (base::Status got = fill(); !got) {
        if (any && base::Is(got.error(), ErrEOF)) return base::Fail(ErrUnexpectedEOF);
        return got;
      }
    }
    const size_t take = std::min(n, end_ - pos_);
    std::memcpy(dst, buf_.data() + pos_, take);
    pos_ += take;
    dst += take;
    n -= take;
    any = true;
  }
  return base::Ok();
}

base::Status conn::discard(int64_t n) {
  while (n > 0) {
    if (pos_ == end_) TRY_STATUS(fill());
    const size_t take = static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(end_ - pos_)));
    pos_ += take;
    n -= static_cast<int64_t>(take);
  }
  return base::Ok();
}

base::Result<message> conn::read() {
  const std::string raw = TRY(header());
  const std::optional<int64_t> length = parseInt(trimBlanks(raw));
  if (!length || *length < 0) {
    return base::Fail(base::Errorf("read a header: Content-Length %q isn't a length", raw));
  }
  if (*length > kMaxBody) {
    if (base::Status skipped = discard(*length); !skipped) {
      return base::Fail(base::Errorf("skip a message: %w", skipped.error()));
    }
    return base::Fail(ErrOverLimit);
  }
  std::string body(static_cast<size_t>(*length), '\0');
  bool any = false;
  if (base::Status got = readFull(body.data(), body.size(), any); !got) {
    return base::Fail(base::Errorf("read a message: %w", got.error()));
  }
  message m;
  if (base::Status decoded = base::FromJson(body, m); !decoded) {
    rpcError failure{kParseError, "the message isn't JSON: " + decoded.error().Message()};
    std::string text = failure.Message;
    return base::Fail(base::WithPayload(std::move(text), std::move(failure)));
  }
  return m;
}

base::Status conn::write(message m) {
  m.JSONRPC = "2.0";
  auto body = base::ToJson(m);
  if (!body) return base::Fail(base::Errorf("encode a message: %w", body.error()));
  return writeBody(*body);
}

base::Status conn::writeBody(std::string_view body) {
  std::string frame = base::Sprintf("Content-Length: %d\r\n\r\n", body.size());
  frame += body;
  std::lock_guard lock(mu_);
  if (base::Status written = out_->Write(frame); !written) {
    return base::Fail(base::Errorf("write a message: %w", written.error()));
  }
  return base::Ok();
}

base::Status conn::reply(const base::RawJson& id, const base::Result<std::string>& result,
                         const std::optional<rpcError>& failure) {
  message m;
  m.ID = id;
  if (failure) {
    m.Error = failure;
  } else if (!result) {
    m.Error = rpcError{kInternalError, result.error().Message()};
  } else {
    // A result is the server's own compact JSON, so it goes into the frame as
    // it is; only the editor's id is checked and compacted.
    auto id_text = base::ToJson(id);
    if (!id_text) return base::Fail(base::Errorf("encode a message: %w", id_text.error()));
    return writeBody("{\"jsonrpc\":\"2.0\",\"id\":" + *id_text + ",\"result\":" + *result + "}");
  }
  return write(std::move(m));
}

base::Status conn::send(std::string_view method, const base::Result<std::string>& params,
                        std::string id) {
  if (!params) return base::Fail(base::Errorf("encode %s: %w", method, params.error()));
  message m;
  m.Method = std::string(method);
  m.Params.text = *params;
  m.ID.text = std::move(id);
  return write(std::move(m));
}

base::Status conn::notify(std::string_view method, const base::Result<std::string>& params) {
  return send(method, params, "");
}

base::Status conn::ask(std::string_view method, const base::Result<std::string>& params) {
  // The id is taken only once the params encoded, so failed asks use none.
  if (!params) return send(method, params, "");
  return send(method, params, base::Sprintf("\"tandrel-%d\"", nextID_.fetch_add(1) + 1));
}

}  // namespace tandrel::lspserver
