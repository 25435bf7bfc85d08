// The recent-projects list, its file and the glance at a listed store.
#include "app/root/recents.h"

#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdlib>

#include "app/root/saves.h"
#include "base/context.h"
#include "base/format.h"
#include "base/json_codec.h"
#include "base/log.h"
#include "paths/paths.h"
#include "store/capture/glance.h"

namespace tandrel::app {

TANDREL_JSON_DEFINE(Recent, (Path, "path"), (Name, "name"), (RootCommit, "rootCommit"),
                    (OpenedAt, "openedAt"))

std::vector<Recent> loadRecents(const std::string& file) {
  auto content = savedFile(file, "recents");
  if (!content) return {};
  std::vector<Recent> list;
  if (auto st = base::FromJson(*content, list); !st) {
    base::Log("app", "recents: %v", st.error());
    return {};
  }
  return list;
}

namespace {

// An empty list is written as [], not null.
struct RecentList {
  const std::vector<Recent>* list;
};
// The writer is shared with whatever is written around this value, so its setting is put back
// afterwards.
void WriteJson(base::JsonWriter& w, const RecentList& r) {
  bool saved = w.EmptyAsArray();
  w.SetEmptyAsArray(true);
  base::WriteJson(w, *r.list);
  w.SetEmptyAsArray(saved);
}

// The text is 20 characters for a four-digit year, which fits the buffer with its closing zero.
// Fractions of a second are not written.
std::string utcSeconds(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

void saveRecents(const std::string& file, const std::vector<Recent>& list) {
  saveJSON(file, "recents", RecentList{&list});
}

// The new entry goes in first and the old one for that path is skipped, so its name, commit and
// time are replaced, not merged. With 12 other projects listed, the result is 13 long for a moment
// and the last, oldest one is cut.
std::vector<Recent> rememberIn(const std::vector<Recent>& list, std::string_view path,
                               std::string_view name, std::string_view root_commit,
                               std::chrono::system_clock::time_point now) {
  std::vector<Recent> out;
  out.push_back({std::string(path), std::string(name), std::string(root_commit), utcSeconds(now)});
  for (const Recent& r : list) {
    if (r.Path != path) out.push_back(r);
  }
  if (out.size() > kMaxRecents) out.resize(kMaxRecents);
  return out;
}

std::string realPath(std::string_view path) {
  std::string p(path);
  // With a null buffer realpath allocates the result itself, so it is copied and then released
  // with free.
  if (char* real = ::realpath(p.c_str(), nullptr)) {
    std::string out(real);
    std::free(real);
    return out;
  }
  return paths::Clean(path);
}

std::string recentRootCommit(const std::string& file, std::string_view path) {
  std::string real = realPath(path);
  for (const Recent& r : loadRecents(file)) {
    // The text comparison comes first and spares resolving the entry when it already matches. The
    // first match in list order is returned, even if its commit is empty.
    if (r.Path == path || realPath(r.Path) == real) return r.RootCommit;
  }
  return "";
}

std::optional<Glance> GlanceOf(const Recent& r) {
  if (r.RootCommit.empty()) return std::nullopt;
  // Starts from the background context, so the five seconds are the only limit on the lookup.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::seconds(5));
  auto got = store::GlanceAt(ctx, paths::ProjectDB(r.RootCommit));
  cancel();
  if (!got) return std::nullopt;
  Glance g;
  g.Commit = got->Commit;
  // A time that does not parse falls back to the clock's epoch and does not discard the rest of
  // the glance.
  g.At = parseRFC3339(got->Time).value_or(std::chrono::system_clock::time_point{});
  g.Comments = got->OpenComments;
  return g;
}

// stat follows links, so a link whose target is gone counts as missing, as does any other failure
// to reach the path.
bool Missing(const Recent& r) {
  struct stat st;
  return ::stat(r.Path.c_str(), &st) != 0;
}

// Reads the fixed columns up to the seconds first, then an optional fraction, then the zone, which
// must end the text.
std::optional<std::chrono::system_clock::time_point> parseRFC3339(std::string_view s) {
  // Gives none when the range runs past the end or holds anything but digits, so signs and spaces
  // are refused.
  auto digits = [&](size_t at, size_t n) -> std::optional<int> {
    if (at + n > s.size()) return std::nullopt;
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2), hour = digits(11, 2),
       minute = digits(14, 2), second = digits(17, 2);
  // The seconds end at column 19, so a length of 20 is the least that leaves room for a zone. The
  // digit and length tests come before the separators are indexed, which keeps those accesses in
  // range.
  if (!year || !month || !day || !hour || !minute || !second || s.size() < 20 || s[4] != '-' ||
      s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' || s[16] != ':') {
    return std::nullopt;
  }
  using namespace std::chrono;
  year_month_day ymd{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                     std::chrono::day(static_cast<unsigned>(*day))};
  // ok() refuses days that the month lacks, such as 30 February. Second 60 is let through for leap
  // seconds and carries over in the sum below: 23:59:60 becomes 00:00:00 of the next day.
  if (!ymd.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  size_t at = 19;
  nanoseconds frac{0};
  if (at < s.size() && s[at] == '.') {
    size_t start = ++at;
    int64_t ns = 0;
    while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) {
      // A tenth digit is refused, which keeps ns below one second.
      if (at - start >= 9) return std::nullopt;
      ns = ns * 10 + (s[at] - '0');
      ++at;
    }
    if (at == start) return std::nullopt;
    // Scales the digits to nanoseconds: ".5" gives 5, multiplied by ten eight times to
    // 500,000,000.
    for (size_t n = at - start; n < 9; ++n) ns *= 10;
    frac = nanoseconds(ns);
  }
  minutes offset{0};
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z') && at + 1 == s.size()) {
  } else if (at + 6 == s.size() && (s[at] == '+' || s[at] == '-') && s[at + 3] == ':') {
    auto oh = digits(at + 1, 2), om = digits(at + 4, 2);
    if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
    offset = hours(*oh) + minutes(*om);
    if (s[at] == '-') offset = -offset;
  } else {
    return std::nullopt;
  }
  // The offset is subtracted because the text holds local time: 12:00 at +02:00 is 10:00 UTC.
  auto t = sys_days(ymd) + hours(*hour) + minutes(*minute) + seconds(*second) - offset;
  return time_point_cast<system_clock::duration>(t + frac);
}

}  // namespace tandrel::app
