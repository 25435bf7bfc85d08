#include "app/code/call_words.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/same_text.h"
#include "text/ascii.h"
#include "wording/wording.h"

namespace tandrel::app {

namespace {

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

constexpr std::string_view kDot = " · ";

// A whole number written at at, which has room for 20 characters. The
// numbers of a call's words are mostly under 10,000 (counts, statuses,
// milliseconds): those are written inline, digit by digit.
[[gnu::always_inline]] inline char* putNumber(char* at, int64_t n) {
  if (uint64_t(n) >= 10000) return std::to_chars(at, at + 20, n).ptr;
  const auto v = unsigned(n);
  if (v < 10) {
    at[0] = char('0' + v);
    return at + 1;
  }
  if (v < 100) {
    at[0] = char('0' + v / 10);
    at[1] = char('0' + v % 10);
    return at + 2;
  }
  if (v < 1000) {
    at[0] = char('0' + v / 100);
    at[1] = char('0' + v / 10 % 10);
    at[2] = char('0' + v % 10);
    return at + 3;
  }
  at[0] = char('0' + v / 1000);
  at[1] = char('0' + v / 100 % 10);
  at[2] = char('0' + v / 10 % 10);
  at[3] = char('0' + v % 10);
  return at + 4;
}

void appendNumber(std::string& out, int64_t n) {
  char buf[24];
  out.append(buf, size_t(putNumber(buf, n) - buf));
}

void appendStatuses(std::string& out, const ServerCall& c) {
  for (size_t i = 0; i < c.Statuses.size(); ++i) {
    if (i) out += ", ";
    appendNumber(out, c.Statuses[i]);
  }
}

// The nearest whole number, halves to even, as nearbyint gives it, for a
// finite time below 2^63, without the library call (which saves and
// restores the floating-point state): below 2^52, adding and taking away
// 2^52 drops the fraction through the addition's own rounding, and from
// 2^52 on every double is whole already.
inline int64_t wholeMs(double ms) {
  constexpr double kWhole = 4503599627370496.0;  // 2^52
  if (!(std::fabs(ms) < kWhole)) return int64_t(ms);
  return int64_t(ms >= 0 ? (ms + kWhole) - kWhole : (ms - kWhole) + kWhole);
}

// "12 ms", rounded as "%.0f" rounds.
void appendMs(std::string& out, double ms) {
  if (!std::isfinite(ms)) {
    out += base::Sprintf("%.0f ms", ms);
    return;
  }
  // Below 2^63 the nearest whole number, halves to even, is exact: what
  // "%.0f" prints.
  if (std::fabs(ms) < 9.0e18) {
    appendNumber(out, wholeMs(ms));
  } else {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, ms, std::chars_format::fixed, 0);
    out.append(buf, size_t(r.ptr - buf));
  }
  out += " ms";
}

}  // namespace

std::string EndpointName(const ServerCall& c) {
  std::string out;
  PutEndpointName(out, c);
  return out;
}

void PutEndpointName(std::string& out, const ServerCall& c) {
  if (!c.Operation.empty()) {
    out = c.Operation;
    return;
  }
  if (!c.Path.empty()) {
    // Method and path, the whole trimmed, in one allocation.
    const size_t size = c.Method.size() + 1 + c.Path.size();
    out.resize_and_overwrite(size, [&](char* at, size_t) {
      at = base::PutText(at, c.Method);
      *at++ = ' ';
      base::PutText(at, c.Path);
      return size;
    });
    if (std::string_view kept = text::TrimASCIISpace(out); kept.size() != out.size()) out = std::string(kept);
    return;
  }
  out.reserve(c.Controller.size() + 1 + c.Action.size());
  out.append(c.Controller).append("#").append(c.Action);
}

std::string callWords(const ServerCall& c) {
  std::string out;
  auto part = [&] {
    if (!out.empty()) out += kDot;
  };
  if (c.Requests > 1) {
    out += "×";
    appendNumber(out, c.Requests);
  }
  if (!c.Statuses.empty()) {
    part();
    appendStatuses(out, c);
  }
  if (c.Ms > 0) {
    part();
    appendMs(out, c.Ms);
  }
  if (!c.Written.empty()) {
    part();
    out += "writes";
  }
  return out;
}

// Statuses past this many, or a time of 9e18 ms or more, take the long way.
constexpr size_t kPlacedStatuses = 16;

size_t RequestsWordsRoom(const ServerCall& c) {
  if (c.Statuses.size() > kPlacedStatuses || c.Ms >= 9.0e18) return 0;
  // Each number at most 20 characters, the dots 4 bytes, the separators 2.
  return 20 + 4 + 22 * c.Statuses.size() + 4 + 20 + 3;
}

char* PutRequestsWords(char* at, const ServerCall& c) {
  at = putNumber(at, c.Requests);
  auto dot = [&] {
    std::memcpy(at, kDot.data(), kDot.size());
    at += kDot.size();
  };
  if (!c.Statuses.empty()) {
    dot();
    for (size_t i = 0; i < c.Statuses.size(); ++i) {
      if (i) {
        at[0] = ',';
        at[1] = ' ';
        at += 2;
      }
      at = putNumber(at, c.Statuses[i]);
    }
  }
  if (c.Ms > 0) {
    dot();
    at = putNumber(at, wholeMs(c.Ms));
    std::memcpy(at, " ms", 3);
    at += 3;
  }
  return at;
}

void AppendRequestsWords(std::string& out, const ServerCall& c) {
  // The usual call's words are written on the stack and appended at once.
  if (RequestsWordsRoom(c) > 0) {
    char buf[20 + 4 + 22 * kPlacedStatuses + 4 + 20 + 3];
    out.append(buf, size_t(PutRequestsWords(buf, c) - buf));
    return;
  }
  appendNumber(out, c.Requests);
  if (!c.Statuses.empty()) {
    out += kDot;
    appendStatuses(out, c);
  }
  if (c.Ms > 0) {
    out += kDot;
    appendMs(out, c.Ms);
  }
}

std::string RequestsWords(const ServerCall& c) {
  std::string out;
  out.reserve(24 + 5 * c.Statuses.size());
  AppendRequestsWords(out, c);
  return out;
}

std::string RanWords(const StepCalls& s) {
  char buf[2 * (wording::kCountRoom + 4) + kDot.size()];
  char* at = wording::PutCount(buf, s.Files, "file");
  at = base::PutText(at, kDot);
  at = wording::PutCount(at, s.Lines, "line");
  // Appended rather than made at its size: the text then takes the block
  // the words took when they were appended part by part.
  std::string out;
  out.append(buf, size_t(at - buf));
  return out;
}

std::string LateWords(const StepCalls& s) {
  if (s.late == 0) return "";
  std::vector<std::string> names;
  for (const ServerCall& c : s.Late) names.push_back(c.Name());
  return base::Sprintf("%s for an earlier step: %s", wording::Count(s.late, "late answer"), joined(names, ", "));
}

std::string JoinWords(const StepCalls& s) {
  if (s.Served == 0) return "None answered during this step";
  std::string out = "Joined: ";
  out.reserve(64);
  if (s.Unsure == 0 && s.ByWindow == 0 && s.ByID == s.requests) {
    appendNumber(out, s.ByID);
    out += " of ";
    appendNumber(out, s.requests);
    out += " by id";
    return out;
  }
  const size_t head = out.size();
  auto part = [&](int64_t n, std::string_view words) {
    if (n <= 0) return;
    if (out.size() > head) out += ", ";
    appendNumber(out, n);
    out += words;
  };
  part(s.ByID, " by id");
  part(s.ByWindow, " by time alone");
  part(s.Unsure, " maybe an earlier step's");
  part(s.Asserted, " from the step's asserted server events");
  // Served, but nothing tied to the step: none of its requests by id.
  if (out.size() == head) {
    appendNumber(out, 0);
    out += " of ";
    appendNumber(out, s.requests);
    out += " by id";
  }
  return out;
}

}  // namespace tandrel::app
