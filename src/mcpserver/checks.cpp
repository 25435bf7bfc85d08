// Argument checks, worded for the agent.
#include "mcpserver/checks.h"

#include <re2/re2.h>

#include <algorithm>

#include "agents/textsafe/textsafe.h"
#include <fmt/format.h>

#include "base/format.h"
#include "mcpserver/plain_error.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::mcpserver {

namespace {

// The pattern is compiled on the first call and then shared; the language makes that first use
// sound across threads. One leading character and up to 199 more make 200 at most, all of them
// ASCII.
const RE2& idPattern() {
  static const RE2 re("^[A-Za-z0-9][A-Za-z0-9._:/#@+=-]{0,199}$");
  return re;
}

// The refusal in checkStatuses spells these words out again, so a new status has to be added in
// both places.
constexpr std::string_view kStatuses[] = {"open",         "sent",     "working",   "blocked",
                                          "needs_review", "resolved", "dismissed", "failed"};

// Walks the parts between slashes. "a/b" passes, while "a//b", "/a" and "a/" each have an empty
// part and fail, as does an empty string. start never goes past the end, so substr cannot throw.
bool partsSound(std::string_view s) {
  size_t start = 0;
  for (;;) {
    size_t slash = s.find('/', start);
    std::string_view part = s.substr(start, slash == std::string_view::npos ? s.npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

}  // namespace

bool validUTF8(std::string_view s) {
  while (!s.empty()) {
    text::Decoded d = text::DecodeRune(s);
    // A replacement character that was really written in the text takes three bytes. Size 1 is
    // therefore the sign of a byte that could not be decoded.
    if (d.rune == text::kReplacement && d.size == 1) return false;
    s.remove_prefix(d.size);
  }
  return true;
}

// The pattern alone would let "a/../b" through, since dots and slashes are allowed characters; the
// check of the parts is what stops it.
bool safeID(std::string_view text) {
  return RE2::FullMatch(re2::StringPiece(text.data(), text.size()), idPattern()) &&
         partsSound(text);
}

base::Status checkID(std::string_view name, std::string_view value) {
  if (value.empty()) return base::Fail(plainErrorf("%s is required", name));
  if (!safeID(value)) {
    return base::Fail(
        plainErrorf("%s is not a Tandrel id; pass it exactly as a tool returned it", name));
  }
  return base::Ok();
}

base::Status checkFrameOrScreen(std::string_view frame_id, std::string_view screen_id) {
  // Equal emptiness means both were given or neither was, so one comparison covers both mistakes.
  if (frame_id.empty() == screen_id.empty()) {
    return base::Fail(plainError("pass exactly one of frame_id and screen_id"));
  }
  if (!frame_id.empty()) return checkID("frame_id", frame_id);
  return checkID("screen_id", screen_id);
}

base::Result<int64_t> checkLimit(int64_t limit, int64_t def, int64_t maximum) {
  // Zero stands for a limit that was not given. The default is returned as it is, without being
  // held against the maximum.
  if (limit == 0) return def;
  if (limit < 1 || limit > maximum) {
    return base::Fail(plainErrorf("limit must be 1 to %d", maximum));
  }
  return limit;
}

// The order matters: line ends and outer blanks go first, so they do not count towards the
// maximum, and the UTF-8 check comes before the steps that decode characters. The caller must use
// the returned text, not its input.
base::Result<std::string> checkText(std::string_view name, std::string_view in, int64_t maximum) {
  std::string s;
  s.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // Drops a carriage return just before a newline. One standing alone is kept and meets the
    // character check below.
    if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') continue;
    s += in[i];
  }
  std::string cleaned(text::TrimSpace(s));
  if (cleaned.empty()) return base::Fail(plainErrorf("%s is empty", name));
  if (!validUTF8(cleaned)) return base::Fail(plainErrorf("%s is not valid UTF-8", name));
  const auto count = static_cast<int64_t>(text::RuneCount(cleaned));
  if (count > maximum) {
    return base::Fail(plainErrorf("%s has %d characters; the limit is %d", name, count, maximum));
  }
  for (std::string_view rest = cleaned; !rest.empty();) {
    text::Decoded d = text::DecodeRune(rest);
    if (agents::textsafe::Bad(d.rune)) {
      // The code is padded to four hex digits, so character 7 would read U+0007.
      return base::Fail(plainErrorf("%s holds the control character U+%s; send plain text", name,
                                    fmt::format("{:04X}", static_cast<uint32_t>(d.rune))));
    }
    rest.remove_prefix(d.size);
  }
  return cleaned;
}

// The control check comes before the messages that quote the path, so a path with such characters
// is never echoed back. The length is in bytes, not characters.
base::Status checkRepoPath(std::string_view path) {
  if (path.empty()) return base::Fail(plainError("a file path is empty"));
  if (path.size() > 400) return base::Fail(plainError("a file path is over 400 bytes"));
  // Bytes that are not UTF-8 count as a control character from the start, and the loop is then
  // skipped.
  bool control = !validUTF8(path);
  for (std::string_view rest = path; !control && !rest.empty();) {
    text::Decoded d = text::DecodeRune(rest);
    // The newline is tested by itself, so a path holding one is refused whatever Bad says of it.
    control = d.rune == U'\n' || agents::textsafe::Bad(d.rune);
    rest.remove_prefix(d.size);
  }
  if (control) return base::Fail(plainError("a file path holds a control character"));
  if (path.starts_with('/') || path.find('\\') != path.npos) {
    return base::Fail(plainErrorf(
        "file path %q must be relative to the repository root, with / between folders", path));
  }
  if (!partsSound(path)) {
    return base::Fail(plainErrorf(
        "file path %q must stay inside the repository: no empty, . or .. parts", path));
  }
  return base::Ok();
}

base::Result<std::vector<std::string>> checkFiles(const std::vector<std::string>& files) {
  // The limit is on the list as sent, before repeats are dropped. That also bounds the linear
  // search below.
  if (files.size() > 200) {
    return base::Fail(
        plainErrorf("files lists %d paths; the limit is %d", static_cast<int64_t>(files.size()), 200));
  }
  std::vector<std::string> out;
  for (const std::string& f : files) {
    std::string p(text::TrimSpace(f));
    TRY_STATUS(checkRepoPath(p));
    // Compared after trimming, so " src/a.cpp" and "src/a.cpp" give one entry, at the place of the
    // first.
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
  }
  return out;
}

base::Result<std::vector<std::string>> checkEvidence(const std::vector<std::string>& evidence) {
  if (evidence.size() > 50) {
    return base::Fail(plainErrorf("evidence has %d items; the limit is %d",
                                  static_cast<int64_t>(evidence.size()), 50));
  }
  std::vector<std::string> out;
  for (size_t i = 0; i < evidence.size(); ++i) {
    // The name carries the index, so a fault in the second item reads "evidence[1] is empty". One
    // bad item fails the whole list, and unlike file paths, repeats are kept.
    out.push_back(TRY(checkText(base::Sprintf("evidence[%d]", static_cast<int64_t>(i)),
                                evidence[i], 2000)));
  }
  return out;
}

base::Result<std::vector<std::string>> checkStatuses(const std::vector<std::string>& statuses) {
  // No filter means the statuses that still need attention: all but resolved and dismissed.
  if (statuses.empty()) return std::vector<std::string>{"open", "sent", "working", "blocked",
                                                        "needs_review", "failed"};
  std::vector<std::string> out;
  for (const std::string& s : statuses) {
    if (std::find(std::begin(kStatuses), std::end(kStatuses), s) == std::end(kStatuses)) {
      return base::Fail(plainErrorf(
          "status %q is not a comment status; use one of open, sent, working, blocked, "
          "needs_review, resolved, dismissed, failed",
          s));
    }
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  }
  return out;
}

std::string oneLine(std::string_view in, int64_t maximum) {
  std::string joined;
  std::string_view rest = in;
  bool pending_blank = false;
  while (!rest.empty()) {
    text::Decoded d = text::DecodeRune(rest);
    if (text::IsSpace(d.rune)) {
      // A blank is noted here and written just before the next visible character. Leading and
      // trailing blanks therefore vanish: "  a  b " becomes "a b".
      pending_blank = !joined.empty();
    } else {
      if (pending_blank) joined += ' ';
      pending_blank = false;
      joined.append(rest.substr(0, d.size));
    }
    rest.remove_prefix(d.size);
  }
  if (static_cast<int64_t>(text::RuneCount(joined)) <= maximum) return joined;
  std::string cut;
  std::string_view walk = joined;
  // Keeps one character less than the maximum to leave room for "…". With a maximum of 5, "abc
  // def" is cut to "abc ", trimmed and returned as "abc…".
  for (int64_t n = 0; n < maximum - 1 && !walk.empty(); ++n) {
    text::Decoded d = text::DecodeRune(walk);
    cut.append(walk.substr(0, d.size));
    walk.remove_prefix(d.size);
  }
  std::string trimmed(text::TrimSpace(cut));
  return trimmed + "…";
}

}  // namespace tandrel::mcpserver
