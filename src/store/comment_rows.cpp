// A direct reader of the combined comment row: one pass over the text, no
// value tree, every field read straight into the records. It accepts only
// text it reads exactly as the standard decoder would and refuses the rest,
// which the standard decoder then reads (or reports).
#include "store/comment_rows.h"

#include <array>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <map>
#include <optional>

#include "base/format.h"
#include "base/json_codec.h"
#include "store/actors.h"

namespace tandrel::store::detail {

TANDREL_JSON_DEFINE(combinedRow, (d, "d"), (n, "n"), (s, "s"), (f, "f"), (p, "p"), (j, "j"),
                    (t, "t"), (a, "a"))

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool eat(char c) {
    ws();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool null() { return literal("null"); }
  bool atEnd() {
    ws();
    return p_ == end_;
  }

  bool string(std::string& out) {
    if (!eat('"')) return false;
    out.clear();
    while (true) {
      const char* start = p_;
      while (p_ < end_ && plain(*p_)) ++p_;
      out.append(start, p_);
      if (p_ == end_) return false;
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        start = p_;
        while (p_ < end_ && static_cast<unsigned char>(*p_) >= 0x80) ++p_;
        std::string_view run(start, static_cast<size_t>(p_ - start));
        if (utf8Count(run) < 0) return false;
        out.append(run);
        continue;
      }
      ++p_;  // the backslash
      if (!escape(out)) return false;
    }
  }

  bool boolean(bool& out) {
    if (literal("true")) {
      out = true;
      return true;
    }
    if (literal("false")) {
      out = false;
      return true;
    }
    return false;
  }

  bool integer(int64_t& out) {
    bool whole = false;
    std::string_view tok = number(whole);
    if (tok.empty() || !whole) return false;
    auto [end, ec] = std::from_chars(tok.data(), tok.data() + tok.size(), out);
    return ec == std::errc() && end == tok.data() + tok.size();
  }

  // Whole numbers go through the integer types first, as the standard
  // decoder's parser does, so "-0" reads as 0.
  bool real(double& out) {
    bool whole = false;
    std::string_view tok = number(whole);
    if (tok.empty()) return false;
    const char* b = tok.data();
    const char* e = b + tok.size();
    if (whole) {
      int64_t i = 0;
      if (auto r = std::from_chars(b, e, i); r.ec == std::errc() && r.ptr == e) {
        out = static_cast<double>(i);
        return true;
      }
      uint64_t u = 0;
      if (auto r = std::from_chars(b, e, u); r.ec == std::errc() && r.ptr == e) {
        out = static_cast<double>(u);
        return true;
      }
    }
    auto r = std::from_chars(b, e, out);
    return r.ec == std::errc() && r.ptr == e;
  }

 private:
  // Bytes a string holds as they are: printable ASCII but the quote and the backslash.
  static constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
    return t;
  }();
  static bool plain(char ch) { return kPlain[static_cast<unsigned char>(ch)]; }

  void ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  bool literal(std::string_view word) {
    ws();
    if (static_cast<size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  static long utf8Count(std::string_view s) { return store::detail::utf8Count(s); }

  bool hex4(char32_t& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_++;
      out <<= 4;
      if (c >= '0' && c <= '9') {
        out |= static_cast<char32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        out |= static_cast<char32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        out |= static_cast<char32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  bool escape(std::string& out) {
    if (p_ == end_) return false;
    switch (*p_++) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case '/':
        out += '/';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    char32_t r = 0;
    if (!hex4(r)) return false;
    if (r >= 0xDC00 && r <= 0xDFFF) return false;
    if (r >= 0xD800 && r <= 0xDBFF) {
      char32_t low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      r = 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00);
    }
    appendUTF8(out, r);
    return true;
  }

  static void appendUTF8(std::string& out, char32_t r) {
    if (r < 0x80) {
      out += static_cast<char>(r);
    } else if (r < 0x800) {
      out += static_cast<char>(0xC0 | (r >> 6));
      out += static_cast<char>(0x80 | (r & 0x3F));
    } else if (r < 0x10000) {
      out += static_cast<char>(0xE0 | (r >> 12));
      out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (r & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (r >> 18));
      out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (r & 0x3F));
    }
  }

  // The token of one JSON number; whole when it has neither fraction nor exponent.
  std::string_view number(bool& whole) {
    ws();
    const char* b = p_;
    auto digits = [&] {
      const char* s = p_;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      return p_ > s;
    };
    if (p_ < end_ && *p_ == '-') ++p_;
    if (p_ < end_ && *p_ == '0') {
      ++p_;
    } else if (!digits()) {
      return {};
    }
    whole = true;
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      whole = false;
      if (!digits()) return {};
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      whole = false;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits()) return {};
    }
    return {b, static_cast<size_t>(p_ - b)};
  }

  const char* p_;
  const char* end_;
};

// Calls field(index) for each key of an object, the index of the key among
// keys; an unknown or repeated key refuses the text. Keys mostly come in the
// list's order, so the search starts after the key before.
template <class F>
bool object(Reader& r, std::initializer_list<std::string_view> keys, F&& field) {
  if (!r.eat('{')) return false;
  if (r.eat('}')) return true;
  const std::string_view* names = keys.begin();
  const size_t n = keys.size();
  std::string key;
  uint64_t seen = 0;
  size_t next = 0;
  do {
    if (!r.string(key) || !r.eat(':')) return false;
    size_t i = next;
    size_t tried = 0;
    while (tried < n && names[i] != key) {
      i = i + 1 == n ? 0 : i + 1;
      ++tried;
    }
    if (tried == n || (seen >> i & 1)) return false;
    seen |= uint64_t{1} << i;
    next = i + 1 == n ? 0 : i + 1;
    if (!field(static_cast<int>(i))) return false;
  } while (r.eat(','));
  return r.eat('}');
}

template <class F>
bool array(Reader& r, F&& element) {
  if (r.null()) return true;
  if (!r.eat('[')) return false;
  if (r.eat(']')) return true;
  do {
    if (!element()) return false;
  } while (r.eat(','));
  return r.eat(']');
}

// null leaves a field as it is, as the standard decoder does; every record
// here is read fresh and no key repeats, so that equals its other null rules.
bool str(Reader& r, std::string& out) { return r.null() || r.string(out); }
bool real(Reader& r, double& out) { return r.null() || r.real(out); }
bool integer(Reader& r, int64_t& out) { return r.null() || r.integer(out); }
bool boolean(Reader& r, bool& out) { return r.null() || r.boolean(out); }

bool strings(Reader& r, std::vector<std::string>& out) {
  return array(r, [&] { return str(r, out.emplace_back()); });
}

bool point(Reader& r, model::Point& out) {
  if (r.null()) return true;
  return object(r, {"x", "y"}, [&](int i) { return real(r, i == 0 ? out.X : out.Y); });
}

bool rect(Reader& r, model::Rect& out) {
  if (r.null()) return true;
  double* fields[] = {&out.X, &out.Y, &out.W, &out.H};
  return object(r, {"x", "y", "w", "h"}, [&](int i) { return real(r, *fields[i]); });
}

bool pin(Reader& r, model::Pin& out) {
  if (r.null()) return true;
  return object(r, {"x", "y"}, [&](int i) { return real(r, i == 0 ? out.X : out.Y); });
}

bool photo(Reader& r, model::Photo& out) {
  if (r.null()) return true;
  return object(r, {"blob", "mime", "w", "h", "name"}, [&](int i) {
    switch (i) {
      case 0:
        return str(r, out.Blob);
      case 1:
        return str(r, out.Mime);
      case 2:
        return integer(r, out.W);
      case 3:
        return integer(r, out.H);
      default:
        return str(r, out.Name);
    }
  });
}

bool element(Reader& r, std::optional<model::CommentElement>& out) {
  if (r.null()) return true;
  model::CommentElement& e = out.emplace();
  return object(r, {"role", "label", "path", "sourceCallSite", "untrusted"}, [&](int i) {
    switch (i) {
      case 0:
        return str(r, e.Role);
      case 1:
        return str(r, e.Label);
      case 2:
        return str(r, e.Path);
      case 3:
        return str(r, e.SourceCallSite);
      default:
        return boolean(r, e.Untrusted);
    }
  });
}

bool threadEntry(Reader& r, model::ThreadEntry& out) {
  if (r.null()) return true;
  return object(r, {"author", "text", "at", "byCollaborator", "authorId"}, [&](int i) {
    switch (i) {
      case 0:
        return str(r, out.Author);
      case 1:
        return str(r, out.Text);
      case 2:
        return str(r, out.At);
      case 3:
        return boolean(r, out.ByCollaborator);
      default:
        return str(r, out.AuthorID);
    }
  });
}

bool thread(Reader& r, std::vector<model::ThreadEntry>& out) {
  return array(r, [&] { return threadEntry(r, out.emplace_back()); });
}

bool scroll(Reader& r, std::map<std::string, model::Point>& out) {
  if (r.null()) return true;
  if (!r.eat('{')) return false;
  if (r.eat('}')) return true;
  std::string key;
  do {
    if (!r.string(key) || !r.eat(':')) return false;
    auto [it, fresh] = out.try_emplace(key);
    if (!fresh || !point(r, it->second)) return false;
  } while (r.eat(','));
  return r.eat('}');
}

bool comment(Reader& r, model::Comment& c) {
  if (r.null()) return true;
  return object(
      r, {"id",       "frameId", "screenId", "journeyId", "stepId",  "pin",       "areas",
          "scroll",   "box",     "text",     "photos",    "element", "intent",    "type",
          "severity", "author",  "authorId", "thread",    "status",  "createdAt", "editedAt"},
      [&](int i) {
        switch (i) {
          case 0:
            return str(r, c.ID);
          case 1:
            return str(r, c.FrameID);
          case 2:
            return str(r, c.ScreenID);
          case 3:
            return str(r, c.JourneyID);
          case 4:
            return str(r, c.StepID);
          case 5:
            return pin(r, c.Pin);
          case 6:
            return array(r, [&] { return rect(r, c.Areas.emplace_back()); });
          case 7:
            return scroll(r, c.Scroll);
          case 8:
            return r.null() || rect(r, c.Box.emplace());
          case 9:
            return str(r, c.Text);
          case 10:
            return array(r, [&] { return photo(r, c.Photos.emplace_back()); });
          case 11:
            return element(r, c.Element);
          case 12:
            return str(r, c.Intent);
          case 13:
            return str(r, c.Type);
          case 14:
            return str(r, c.Severity);
          case 15:
            return str(r, c.Author);
          case 16:
            return str(r, c.AuthorID);
          case 17:
            return thread(r, c.Thread);
          case 18:
            return str(r, c.Status);
          case 19:
            return str(r, c.CreatedAt);
          default:
            return str(r, c.EditedAt);
        }
      });
}

}  // namespace

bool readCombinedRow(std::string_view text, combinedRow& out) {
  Reader r(text);
  bool ok = object(r, {"d", "n", "s", "f", "p", "j", "t", "a"}, [&](int i) {
    switch (i) {
      case 0:
        return comment(r, out.d);
      case 1:
        return integer(r, out.n);
      case 2:
        return str(r, out.s);
      case 3:
        return str(r, out.f);
      case 4:
        return str(r, out.p);
      case 5:
        return str(r, out.j);
      case 6:
        return thread(r, out.t);
      default:
        return strings(r, out.a);
    }
  });
  return ok && r.atEnd();
}

base::Result<combinedRow> decodeCombinedRow(std::string_view text) {
  combinedRow row;
  if (readCombinedRow(text, row)) return row;
  row = combinedRow{};
  if (auto st = base::FromJson(text, row); !st) {
    return base::Fail(base::Errorf("store: bad row: %w", st.error()));
  }
  return row;
}

}  // namespace tandrel::store::detail
