// The quick envelope reader: a strict skip over ASCII JSON values.
#include "coreproto/envelope.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/json_codec.h"

namespace tandrel::coreproto {

namespace {

class scanner {
 public:
  explicit scanner(std::string_view s) : s_(s) {}

  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool eat(char c) {
    space();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool atEnd() {
    space();
    return i_ == s_.size();
  }
  size_t pos() const { return i_; }
  std::string_view slice(size_t from) const { return s_.substr(from, i_ - from); }

  // A string with its quotes; `plain` is false when it holds an escape.
  bool string(bool& plain) {
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    plain = true;
    for (++i_; i_ < s_.size(); ++i_) {
      auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20 || c >= 0x80) return false;  // control characters refused, non-ASCII left to the decoder
      if (c == '\\') {
        plain = false;
        if (++i_ >= s_.size()) return false;
        char e = s_[i_];
        if (e == 'u') {
          for (int k = 0; k < 4; ++k) {
            if (++i_ >= s_.size() || !isHex(s_[i_])) return false;
          }
          // Surrogates need pairing rules the decoder owns.
          std::string_view hex = s_.substr(i_ - 3, 4);
          if ((hex[0] == 'd' || hex[0] == 'D') && std::string_view("89abAB89ABcdefCDEF").find(hex[1]) != std::string_view::npos) return false;
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
      }
    }
    return false;
  }

  bool number() {
    size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    if (i_ >= s_.size()) return false;
    if (s_[i_] == '0') {
      ++i_;
    } else if (s_[i_] >= '1' && s_[i_] <= '9') {
      while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
    } else {
      return false;
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (i_ >= s_.size() || !isDigit(s_[i_])) return false;
      while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= s_.size() || !isDigit(s_[i_])) return false;
      while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
    }
    // A number beyond a double's range is the decoder's to refuse.
    if (i_ - start > 15 || s_.substr(start, i_ - start).find_first_of("eE") != std::string_view::npos) {
      std::string text(s_.substr(start, i_ - start));
      if (!std::isfinite(std::strtod(text.c_str(), nullptr))) return false;
    }
    return true;
  }

  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  // Any value, checked and passed over.
  bool value(int depth = 0) {
    space();
    if (i_ >= s_.size() || depth > 64) return false;
    switch (s_[i_]) {
      case '{': {
        ++i_;
        if (eat('}')) return true;
        do {
          space();
          bool plain;
          if (!string(plain) || !eat(':') || !value(depth + 1)) return false;
        } while (eat(','));
        return eat('}');
      }
      case '[': {
        ++i_;
        if (eat(']')) return true;
        do {
          if (!value(depth + 1)) return false;
        } while (eat(','));
        return eat(']');
      }
      case '"': {
        bool plain;
        return string(plain);
      }
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

 private:
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  static bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  std::string_view s_;
  size_t i_ = 0;
};

// The params, checked as value() checks them, noting their top-level
// "jobId" on the way: its text when it is the one such member and a plain
// string, empty when there is none or it is no string; unset when a repeated
// member or an escape leaves the answer to a full parser.
bool paramsValue(scanner& sc, std::string_view line, std::optional<std::string>& job_id) {
  sc.space();
  job_id = std::string();
  if (sc.pos() >= line.size() || line[sc.pos()] != '{') return sc.value();
  if (!sc.eat('{')) return false;
  if (sc.eat('}')) return true;
  int found = 0;
  bool sure = true;
  do {
    sc.space();
    size_t key_at = sc.pos();
    bool plain;
    if (!sc.string(plain)) return false;
    if (!plain) sure = false;  // an escaped key may spell the name
    const bool ours = sc.slice(key_at) == R"("jobId")";
    if (!sc.eat(':')) return false;
    sc.space();
    size_t at = sc.pos();
    if (ours && at < line.size() && line[at] == '"') {
      bool plain_value;
      if (!sc.string(plain_value)) return false;
      if (!plain_value) sure = false;
      std::string_view v = sc.slice(at);
      job_id = std::string(v.substr(1, v.size() - 2));
    } else {
      if (!sc.value(1)) return false;
      if (ours) job_id = std::string();
    }
    if (ours) found++;
  } while (sc.eat(','));
  if (!sc.eat('}')) return false;
  if (!sure || found > 1) job_id.reset();
  return true;
}

enum member { kJSONRPC, kID, kMethod, kParams, kResult, kError, kOther };

member memberOf(std::string_view key) {
  using base::json_detail::FoldEqual;
  if (FoldEqual(key, "jsonrpc")) return kJSONRPC;
  if (FoldEqual(key, "id")) return kID;
  if (FoldEqual(key, "method")) return kMethod;
  if (FoldEqual(key, "params")) return kParams;
  if (FoldEqual(key, "result")) return kResult;
  if (FoldEqual(key, "error")) return kError;
  return kOther;
}

}  // namespace

bool readEnvelopeFast(std::string_view line, Wire& w) {
  scanner sc(line);
  w.ParamsJobID = std::string();  // no params: no job id
  if (!sc.eat('{')) return false;
  bool seen[kOther] = {};
  if (!sc.eat('}')) {
    do {
      sc.space();
      size_t key_at = sc.pos();
      bool plain;
      if (!sc.string(plain) || !plain) return false;
      std::string_view key = sc.slice(key_at);
      key = key.substr(1, key.size() - 2);
      if (!sc.eat(':')) return false;
      member m = memberOf(key);
      if (m != kOther) {
        if (seen[m]) return false;  // a repeated member: the decoder's rules
        seen[m] = true;
      }
      sc.space();
      size_t at = sc.pos();
      if (m == kJSONRPC || m == kMethod) {
        // Plain strings only; anything else (null, a number, escapes) is the decoder's.
        if (!sc.string(plain) || !plain) return false;
        std::string_view v = sc.slice(at);
        (m == kJSONRPC ? w.JSONRPC : w.Method).assign(v.substr(1, v.size() - 2));
        continue;
      }
      if (m == kParams ? !paramsValue(sc, line, w.ParamsJobID) : !sc.value()) return false;
      std::string_view raw = sc.slice(at);
      switch (m) {
        case kID:
          w.ID.text.assign(raw);
          break;
        case kParams:
          w.Params.text.assign(raw);
          break;
        case kResult:
          w.Result.text.assign(raw);
          break;
        case kError: {
          if (raw == "null") break;
          RPCError e;
          if (!base::FromJson(raw, e)) return false;
          w.Error = std::move(e);
          break;
        }
        default:
          break;
      }
    } while (sc.eat(','));
    if (!sc.eat('}')) return false;
  }
  return sc.atEnd();
}

}  // namespace tandrel::coreproto
