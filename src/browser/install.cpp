// Installing the pinned Chromium: a staging folder per attempt, the archive
// streamed to disk through libcurl with its SHA-256 computed on the way,
// checked against the pinned digest, unpacked with libarchive (declared sizes
// from the central directory) beneath the staging folder, and renamed into place.
#include "browser/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "base/format.h"
#include "base/random.h"
#include "base/sha256.h"
#include "platform/confined/root.h"
#include "toolenv/resolution.h"
#include "toolenv/toolenv.h"
#include "weburl/url.h"
#include "paths/files.h"

namespace tandrel::browser {

// The platform goes into the path twice, as a folder and inside the file name:
// ".../157.0.8103.78/linux64/chrome-headless-shell-linux64.zip". Ensure recognises the default
// source by comparing URLs with this one, so the string also decides whether the system's chromium
// may be used.
InstallSource InstallSource::Pinned() {
  InstallSource s;
  s.URL = base::Sprintf(
      "https://storage.googleapis.com/chrome-for-testing-public/%s/%s/chrome-headless-shell-%s.zip",
      kChromiumVersion, kChromiumPlatform, kChromiumPlatform);
  // No linux64 archive of the pinned version could be fetched to pin its digest.
  s.SHA256 = "";
  return s;
}

namespace detail {

// The outer folder is the one installDir names and the inner one comes from the archive's own top
// folder. install renames to the first and checks the second, so all three spellings have to
// change together.
std::string installPath(std::string_view cache) {
  return base::Sprintf("%s/chromium-%s-%s/chrome-headless-shell-%s/chrome-headless-shell", cache, kChromiumVersion,
                       kChromiumPlatform, kChromiumPlatform);
}

// Works on text alone and never touches the disk, so symbolic links play no part. "a/../../evil"
// pushes "a", pops it, then keeps the second ".." and gives "../evil", which leaves the escape
// visible for isLocal to refuse.
std::string cleanSlash(std::string_view name) {
  if (name.empty()) return ".";
  bool rooted = name[0] == '/';
  std::vector<std::string_view> out;
  // Kept ".." parts sit at the front of out. Comparing out.size() with this count stops a later
  // ".." from popping one of them, so "../.." stays "../.." instead of collapsing to ".".
  size_t dotdots = 0;  // leading ".." kept in a relative path
  size_t i = 0;
  // The bound includes name.size() because after a trailing slash i equals the size. That last
  // round yields an empty part, which is dropped, and then the loop breaks.
  while (i <= name.size()) {
    size_t slash = name.find('/', i);
    std::string_view part = name.substr(i, slash == std::string_view::npos ? name.npos : slash - i);
    if (part.empty() || part == ".") {
      // dropped
    } else if (part == "..") {
      if (out.size() > dotdots) {
        out.pop_back();
      } else if (!rooted) {
        // Only a relative name keeps its surplus "..". In a rooted one there is nothing above "/",
        // so "/../a" becomes "/a".
        out.push_back(part);
        ++dotdots;
      }
    } else {
      out.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    i = slash + 1;
  }
  std::string r = rooted ? "/" : "";
  for (size_t k = 0; k < out.size(); ++k) {
    if (k > 0) r += '/';
    r += out[k];
  }
  // A relative name that cancels out, such as "a/..", ends as "." and not as an empty string.
  // unpack relies on this to spot entries that mean the folder itself.
  return r.empty() ? "." : r;
}

namespace {

bool isReservedBase(std::string_view name) {
  auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  // Reads three characters without a length check, so callers must test the size first, as both
  // uses below do.
  auto upper3 = [&](std::string_view n) { return std::string{up(n[0]), up(n[1]), up(n[2])}; };
  if (name.size() == 3) {
    std::string u = upper3(name);
    if (u == "CON" || u == "PRN" || u == "AUX" || u == "NUL") return true;
  }
  if (name.size() >= 4) {
    std::string u = upper3(name);
    if (u == "COM" || u == "LPT") {
      if (name.size() == 4 && name[3] >= '1' && name[3] <= '9') return true;
      // The superscript digits take two bytes each in UTF-8, so such a name is five bytes long and
      // misses the four-byte test above. Comparing the whole remainder catches it, while "com0"
      // and "COM10" match neither form and pass.
      std::string_view rest = name.substr(3);
      return rest == "\u00b2" || rest == "\u00b3" || rest == "\u00b9";
    }
  }
  std::string u;
  for (char c : name) u += up(c);
  return u == "CONIN$" || u == "CONOUT$";
}

// A device name, with anything after a dot or colon and trailing spaces ignored.
bool isReservedName(std::string_view part) {
  // "nul.txt" is cut to "nul" and refused. With no dot or colon the cut is npos and the whole part
  // is judged, so "console" stays allowed.
  size_t cut = part.find_first_of(".:");
  std::string_view base = part.substr(0, cut);
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  return isReservedBase(base);
}

}  // namespace

bool isLocal(std::string_view name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  // A colon anywhere is refused, which covers drive forms such as "C:x" whatever follows.
  if (name.find(':') != std::string_view::npos) return false;
  size_t i = 0;
  while (i <= name.size()) {
    // Splits at backslashes as well as slashes, so a device name is found behind either one. Each
    // part is tested, not only the last: "NUL/x" is refused too.
    size_t sep = name.find_first_of("/\\", i);
    std::string_view part = name.substr(i, sep == std::string_view::npos ? name.npos : sep - i);
    if (isReservedName(part)) return false;
    if (sep == std::string_view::npos) break;
    i = sep + 1;
  }
  // Cleaning again makes the answer right for names that were not cleaned first. Testing for "../"
  // with its slash lets a plain file name such as "..data" through.
  std::string cleaned = cleanSlash(name);
  return cleaned != ".." && !cleaned.starts_with("../");
}

}  // namespace detail

namespace {

// stat follows symbolic links, so a link to a browser is judged by its target. A folder fails here
// even though its execute bits are usually set.
base::Status usable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return base::Fail(base::PathErrno("stat", path, errno));
  if (!toolenv::ExecutableFile(path, st.st_mode)) {
    return base::Fail(base::Errorf("%s is not an executable file", path));
  }
  return base::Ok();
}

// The path is made absolute against the current folder and then tidied as text. Links are not
// resolved, so callers get back the path they named and not its target.
base::Result<std::string> absolute(std::string_view path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) return base::Fail(base::ErrnoError(ec.value()));
  return abs.lexically_normal().string();
}

// Every successful lookup and install ends here, so a returned path is absolute and was executable
// when checked. The two error prefixes tell a path that would not resolve from one that is not
// usable.
base::Result<std::string> installedAt(const std::string& candidate) {
  auto abs = absolute(candidate);
  if (!abs) return base::Fail(base::Errorf("resolve Chromium: %w", abs.error()));
  if (auto st = usable(*abs); !st) return base::Fail(base::Errorf("find Chromium: %w", st.error()));
  return *abs;
}

// A path that does not exist counts as removed, since remove_all reports no error for it.
base::Status removeAll(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return base::Fail(base::PathErrno("remove", path, ec.value()));
  return base::Ok();
}

// libcurl is set up once for the process, as it asks.
void curlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Shared by download and the two libcurl callbacks, which cannot return an error of their own.
// They leave the cause in status, save_err or written, and download reads these once the transfer
// has ended.
struct Transfer {
  CURL* curl = nullptr;
  const base::Context* ctx = nullptr;
  std::string dest;
  int64_t limit = 0;
  int64_t written = 0;
  long status = 0;
  int fd = -1;
  base::Sha256 sha;
  std::optional<base::Error> save_err;
};

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  // Zero means the status has not been asked for yet. It is looked up with the first piece of body
  // and kept for the later ones.
  if (t->status == 0) curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->status);
  if (t->status != 200) return 0;  // ends the transfer; the status is the error
  if (t->fd < 0) {
    // The file is opened only once a 200 body arrives, so an error page never creates it. O_EXCL
    // makes an existing file an error instead of overwriting it.
    t->fd = ::open(t->dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (t->fd < 0) {
      t->save_err = base::PathErrno("open", t->dest, errno);
      return 0;
    }
  }
  // At most limit + 1 bytes are kept: one more than the cap tells it was passed.
  int64_t room = t->limit + 1 - t->written;
  // With a limit of 10, 8 bytes written and 5 arriving, room is 3. Three bytes are stored, written
  // becomes 11, and the check below ends the transfer. Room cannot fall below 1, because passing
  // the limit stops any further call.
  size_t take = static_cast<size_t>(std::min<int64_t>(room, static_cast<int64_t>(len)));
  for (size_t off = 0; off < take;) {
    ssize_t w = ::write(t->fd, data + off, take - off);
    if (w < 0) {
      // An interrupted write stored nothing, so the same range is tried again. A short write moves
      // off forward and the loop sends the rest.
      if (errno == EINTR) continue;
      t->save_err = base::PathErrno("write", t->dest, errno);
      return 0;
    }
    off += static_cast<size_t>(w);
  }
  // Hashes the bytes just written and no others, so the digest describes the file on disk without
  // reading it back.
  t->sha.Update(std::string_view(data, take));
  t->written += static_cast<int64_t>(take);
  if (t->written > t->limit) return 0;
  // Any count other than len makes libcurl stop with a write error, which is how the early returns
  // of 0 end the transfer.
  return len;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // Err() holds a value while the context is still live, so the test reads the opposite way to a
  // plain error check. A non-zero return makes libcurl abort, which lets a cancelled context stop
  // a stalled download.
  return t->ctx->Err().has_value() ? 0 : 1;
}

// Streams url into dest (created new) and returns the SHA-256 of what it wrote.
base::Result<std::string> download(const base::Context& parent, const std::string& url, const std::string& dest,
                                   int64_t limit) {
  // The parent's deadline still counts. This adds an upper bound of ten minutes for callers that
  // set none or a later one.
  auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::minutes(10));
  struct Cancel {
    base::CancelFunc f;
    ~Cancel() { f(); }
  } cancel_on_return{cancel};
  auto parsed = weburl::Parse(url);
  if (!parsed) return base::Fail(base::Errorf("request Chromium: %w", parsed.error()));
  // Refused before libcurl starts, with a message that names the scheme. The two protocol options
  // below repeat the limit inside libcurl, where it also covers redirects.
  if (parsed->scheme != "http" && parsed->scheme != "https") {
    return base::Fail(base::Errorf("request Chromium: unsupported protocol scheme %q", parsed->scheme));
  }
  curlGlobalInit();
  Transfer t;
  t.curl = curl_easy_init();
  if (t.curl == nullptr) return base::Fail(base::Error("request Chromium: cannot start a transfer"));
  struct Easy {
    CURL* c;
    ~Easy() { curl_easy_cleanup(c); }
  } easy{t.curl};
  t.ctx = &ctx;
  t.dest = dest;
  t.limit = limit;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(t.curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(t.curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(t.curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(t.curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(t.curl, CURLOPT_MAXREDIRS, 10L);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(t.curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(t.curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(t.curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(t.curl, CURLOPT_WRITEDATA, &t);
  // Progress reporting is off by default, and onProgress would never be called without this.
  curl_easy_setopt(t.curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(t.curl, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(t.curl, CURLOPT_XFERINFODATA, &t);
  if (auto d = ctx.Deadline()) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*d - base::Clock::now()).count();
    // A deadline that has already passed gives zero or less, and libcurl takes 0 as no timeout at
    // all. Raising it to 1 ms makes such a transfer fail at once.
    curl_easy_setopt(t.curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(ms, 1)));
  }
  CURLcode rc = curl_easy_perform(t.curl);
  // onBody does not run for a reply without a body, so the status of an empty 404 is fetched here.
  // It stays 0 when no reply came at all.
  if (t.status == 0) curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.status);
  auto closeFile = [&]() -> std::optional<base::Error> {
    if (t.fd >= 0 && ::close(t.fd) != 0) return base::PathErrno("close", dest, errno);
    t.fd = -1;
    return std::nullopt;
  };
  std::optional<base::Error> close_err = closeFile();
  // These checks run from the most exact cause to the least. A callback that stops the transfer
  // also makes rc a write error, so testing rc first would hide the size limit, the disk error or
  // the HTTP status behind it.
  if (t.written > limit) return base::Fail(base::Error("download Chromium: archive is too large"));
  if (t.save_err || close_err) {
    std::vector<base::Error> errs;
    if (t.save_err) errs.push_back(*t.save_err);
    if (close_err) errs.push_back(*close_err);
    return base::Fail(base::Errorf("save Chromium download: %w", base::Join(errs)));
  }
  if (t.status != 0 && t.status != 200) return base::Fail(base::Errorf("download Chromium: HTTP %d", t.status));
  if (rc != CURLE_OK) {
    // When the context ended the transfer, its own error is wrapped, so callers can tell a
    // cancellation or timeout from a network failure.
    if (auto st = ctx.Err(); !st) return base::Fail(base::Errorf("download Chromium: %w", st.error()));
    std::string why = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    return base::Fail(base::Errorf("download Chromium: %s", why));
  }
  if (t.fd < 0 && t.written == 0) {
    // An empty body still leaves its file.
    int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return base::Fail(base::Errorf("save Chromium download: %w", base::PathErrno("open", dest, errno)));
    ::close(fd);
  }
  return t.sha.HexSum();
}

// Creates every folder of rel (slash-separated, local) beneath root, mode 0700.
base::Status mkdirBeneath(const platform::Root& root, std::string_view rel) {
  std::string done;
  size_t i = 0;
  while (i < rel.size()) {
    size_t slash = rel.find('/', i);
    std::string_view part = rel.substr(i, slash == std::string_view::npos ? rel.npos : slash - i);
    auto dir = root.OpenFile(done.empty() ? "." : done, O_RDONLY | O_DIRECTORY);
    if (!dir) return base::Fail(dir.error());
    std::string name(part);
    // An existing name is accepted, since several entries share the same parents and an archive
    // may list a folder after its files.
    if (::mkdirat(dir->Get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
      return base::Fail(base::PathErrno("mkdir", root.Name() + "/" + done + (done.empty() ? "" : "/") + name, errno));
    }
    done += (done.empty() ? "" : "/") + name;
    // EEXIST is also what a file or a link of that name gives. Lstat does not follow links, so
    // only a real folder passes.
    auto st = root.Lstat(done);
    if (!st) return base::Fail(st.error());
    if (!S_ISDIR(st->st_mode)) {
      return base::Fail(base::PathErrno("mkdir", root.Name() + "/" + done, ENOTDIR));
    }
    if (slash == std::string_view::npos) break;
    i = slash + 1;
  }
  return base::Ok();
}

// The entry names as the zip's central directory holds them, in its order,
// which is the order libarchive reads them in. libarchive turns backslashes
// into slashes, so names are judged by these raw bytes. Empty when the
// directory cannot be read plainly (a ZIP64 archive): libarchive's names serve then.
std::vector<std::string> rawNames(const std::string& zip_path) {
  std::ifstream in(zip_path, std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  int64_t size = in.tellg();
  // The end record is 22 bytes and may be followed by a comment of up to 65535, so it must start
  // within this tail. A smaller file is read whole.
  int64_t tail = std::min<int64_t>(size, 65535 + 22);
  std::string buf(static_cast<size_t>(tail), '\0');
  in.seekg(size - tail);
  in.read(buf.data(), tail);
  auto u16 = [](const std::string& b, size_t at) {
    // The cast to uint8_t matters where char is signed: a byte such as 0x80 would otherwise spread
    // its sign into the upper bits. The low byte comes first, so 0x50 0x4b reads as 0x4b50.
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
  };
  auto u32 = [&](const std::string& b, size_t at) { return u16(b, at) | u16(b, at + 2) << 16; };
  size_t eocd = buf.rfind(std::string("PK\x05\x06", 4));
  if (eocd == std::string::npos || eocd + 22 > buf.size()) return {};
  uint32_t count = u16(buf, eocd + 10);
  uint32_t cd_size = u32(buf, eocd + 12);
  uint32_t cd_offset = u32(buf, eocd + 16);
  // The sum is taken in 64 bits because two 32-bit fields could wrap round. The check also keeps
  // the buffer for the directory from growing beyond the file's own size.
  if (count == 0xffff || cd_offset == 0xffffffff || int64_t{cd_offset} + cd_size > size) return {};
  std::string cd(cd_size, '\0');
  in.seekg(cd_offset);
  in.read(cd.data(), cd_size);
  std::vector<std::string> names;
  size_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Each record has 46 fixed bytes and then three parts of variable length. A jump past the end
    // is caught by this test on the next round, and one bad record discards the whole list, so
    // names are never half read.
    if (at + 46 > cd.size() || u32(cd, at) != 0x02014b50) return {};
    size_t name_len = u16(cd, at + 28), extra = u16(cd, at + 30), comment = u16(cd, at + 32);
    if (at + 46 + name_len > cd.size()) return {};
    names.push_back(cd.substr(at + 46, name_len));
    at += 46 + name_len + extra + comment;
  }
  return names;
}

std::string archiveError(archive* a) {
  const char* s = archive_error_string(a);
  return s ? s : "unknown archive error";
}

base::Result<int64_t> unpackFile(archive* a, archive_entry* entry, const platform::Root& root,
                                 const std::string& name, int64_t remaining) {
  // Only the question of whether anyone may execute the file survives from the archive: 0755
  // becomes 0700 and 0644 becomes 0600. Group, other and set-id bits are dropped.
  mode_t mode = (archive_entry_perm(entry) & 0111) ? 0700 : 0600;
  // O_EXCL turns a second entry of the same name into an error, so a later entry cannot replace a
  // file already unpacked.
  auto fd = root.OpenFile(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  if (!fd) return base::Fail(base::Errorf("create Chromium file: %w", fd.error()));
  std::vector<char> buf(1 << 16);
  int64_t written = 0;
  std::optional<base::Error> err;
  for (;;) {
    la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
    if (n < 0) {
      err = base::Errorf("read %s: %s", name, archiveError(a));
      break;
    }
    if (n == 0) break;
    // Same scheme as in onBody: one byte past the budget is enough to show that it was exceeded.
    // With remaining at 0 an empty file still passes and a single byte fails.
    int64_t take = std::min<int64_t>(n, remaining + 1 - written);
    for (int64_t off = 0; off < take;) {
      ssize_t w = ::write(fd->Get(), buf.data() + off, static_cast<size_t>(take - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        err = base::PathErrno("write", root.Name() + "/" + name, errno);
        break;
      }
      off += w;
    }
    // The break in the write loop leaves only that inner loop, so the error is tested again here
    // to stop reading.
    if (err) break;
    written += take;
    if (written > remaining) break;
  }
  // The descriptor is taken out of its handle and closed by hand because close can report a failed
  // write. That error is joined to an earlier one and does not replace it.
  int fdn = fd->Release();
  if (::close(fdn) != 0) {
    base::Error close_err = base::PathErrno("close", root.Name() + "/" + name, errno);
    err = err ? base::Join({*err, close_err}) : close_err;
  }
  if (err) return base::Fail(base::Errorf("write Chromium file: %w", *err));
  if (written > remaining) return base::Fail(base::Error("unpack Chromium: archive is too large"));
  return written;
}

base::Status unpack(const base::Context& ctx, const std::string& zip_path, const std::string& dest, int64_t limit) {
  archive* a = archive_read_new();
  archive_read_support_format_zip_seekable(a);
  if (archive_read_open_filename(a, zip_path.c_str(), 1 << 16) != ARCHIVE_OK) {
    base::Error err = base::Errorf("open Chromium zip: %s", archiveError(a));
    archive_read_free(a);
    return base::Fail(err);
  }
  // The steps sit in a lambda so that each early return still reaches archive_read_free below.
  auto body = [&]() -> base::Status {
    // A plain mkdir fails if dest exists, so unpacking always begins in an empty folder of its
    // own.
    if (::mkdir(dest.c_str(), 0700) != 0) {
      return base::Fail(base::Errorf("create Chromium folder: %w", base::PathErrno("mkdir", dest, errno)));
    }
    auto root = platform::Root::Open(dest);
    if (!root) return base::Fail(base::Errorf("create Chromium folder: %w", root.error()));
    int64_t written = 0;
    std::vector<std::string> raw_names = rawNames(zip_path);
    for (size_t index = 0;; ++index) {
      // Looked at between entries only, so a cancelled context takes effect once the current file
      // is finished.
      TRY_STATUS(ctx.Err());
      archive_entry* entry = nullptr;
      int r = archive_read_next_header(a, &entry);
      if (r == ARCHIVE_EOF) return base::Ok();
      if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return base::Fail(base::Errorf("open Chromium zip: %s", archiveError(a)));
      const char* read_name = archive_entry_pathname(entry);
      std::string raw = index < raw_names.size() ? raw_names[index] : (read_name ? read_name : "");
      // An entry without a name becomes an empty string, which cleans to "." and is refused below
      // like "a/..".
      std::string name = detail::cleanSlash(raw);
      // The cleaned name is tested for escapes and the raw one for backslashes. Links are refused
      // whatever their target, so no later entry can be written through one.
      if (name == "." || !detail::isLocal(name) || raw.find('\\') != std::string::npos ||
          archive_entry_filetype(entry) == AE_IFLNK) {
        return base::Fail(base::Errorf("unpack Chromium: unsafe path %q", raw));
      }
      int64_t declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
      // The declared size is refused before anything is written. A negative one turns into a huge
      // unsigned number and fails too, while limit - written cannot be negative because unpackFile
      // fails on passing its budget. An unset size counts as 0 and is left to unpackFile's running
      // check.
      if (static_cast<uint64_t>(declared) > static_cast<uint64_t>(limit - written)) {
        return base::Fail(base::Error("unpack Chromium: archive is too large"));
      }
      if (archive_entry_filetype(entry) == AE_IFDIR) {
        if (auto st = mkdirBeneath(*root, name); !st) {
          return base::Fail(base::Errorf("create Chromium folder: %w", st.error()));
        }
        continue;
      }
      size_t slash = name.rfind('/');
      // Archives need not list their folders, so the parents are made from the file's own name.
      if (slash != std::string::npos) {
        if (auto st = mkdirBeneath(*root, name.substr(0, slash)); !st) {
          return base::Fail(base::Errorf("create Chromium folder: %w", st.error()));
        }
      }
      // Adds the bytes really written, not the declared ones, so all entries draw on one budget.
      written += TRY(unpackFile(a, entry, *root, name, limit - written));
    }
  };
  base::Status st = body();
  if (archive_read_free(a) != ARCHIVE_OK) {
    base::Error close_err = base::Error("close Chromium zip: failed");
    if (st) return base::Fail(close_err);
    return base::Fail(base::Join({st.error(), close_err}));
  }
  return st;
}

std::string installDir(std::string_view cache) {
  return base::Sprintf("%s/chromium-%s-%s", cache, kChromiumVersion, kChromiumPlatform);
}

// Steps after the staging folder exists; the caller removes it.
base::Result<std::string> install(const base::Context& ctx, const std::string& cache, const std::string& staging,
                                  const std::function<void(std::string_view)>& progress,
                                  const InstallSource& source) {
  // An empty progress function is allowed and simply skipped. The call comes before the download,
  // so a failed install has already been announced.
  if (progress) progress(base::Sprintf("installing Chromium %s", kChromiumVersion));
  std::string zip = staging + "/browser.zip";
  std::string digest = TRY(download(ctx, source.URL, zip, kDownloadCap));
  // Compared as text, so a pinned digest in the other letter case would not match. Nothing is
  // unpacked before this point.
  if (digest != source.SHA256) {
    return base::Fail(
        base::Errorf("download Chromium: archive checksum %s does not match the pinned %s", digest, source.SHA256));
  }
  std::string content = staging + "/content";
  TRY_STATUS(unpack(ctx, zip, content, kUnpackedCap));
  std::string exe = base::Sprintf("%s/chrome-headless-shell-%s/chrome-headless-shell", content, kChromiumPlatform);
  // Checked while still in staging, so an archive without the browser never reaches the shared
  // folder.
  if (auto st = usable(exe); !st) return base::Fail(base::Errorf("check downloaded Chromium: %w", st.error()));
  // The last point at which a cancelled context stops the install; from here on it is put in
  // place.
  TRY_STATUS(ctx.Err());
  std::string target = installDir(cache);
  // Staging lies inside the cache folder, so the rename stays on one file system and the finished
  // tree appears in a single step. Others see either no install or a whole one.
  if (::rename(content.c_str(), target.c_str()) == 0) return installedAt(detail::installPath(cache));
  // Saved at once, because the lookup that follows makes system calls of its own and would
  // overwrite errno.
  int rename_errno = errno;
  // Another process may have finished the same install first.
  if (auto found = installedAt(detail::installPath(cache))) return found;
  // A folder in the way without a usable executable is broken: set it aside and replace it.
  if (rename_errno == EEXIST || rename_errno == ENOTEMPTY) {
    // Made in the cache folder so that moving the old install into it is again a plain rename. The
    // broken tree is deleted only after it has left the target's name.
    auto aside = paths::MakeTempDir(cache, ".chromium-broken-");
    if (aside) {
      std::string moved = *aside + "/old";
      if (::rename(target.c_str(), moved.c_str()) == 0) {
        (void)removeAll(*aside);
        if (::rename(content.c_str(), target.c_str()) == 0) return installedAt(detail::installPath(cache));
        rename_errno = errno;
      } else {
        (void)removeAll(*aside);
      }
    }
    // Another process may have filled the target while this one was moving things about, and its
    // install serves just as well.
    if (auto found = installedAt(detail::installPath(cache))) return found;
  }
  return base::Fail(
      base::Errorf("install Chromium: %w", base::PathError("rename", content + " " + target, base::ErrnoError(rename_errno))));
}

}  // namespace

// An override is final: when it is not usable its error is returned and neither the cache nor the
// system is tried. When the system's browser fails as well, the error returned is the one about
// the cache path.
base::Result<std::string> Installed(std::string_view cache, std::string_view override_path) {
  if (!override_path.empty()) return installedAt(std::string(override_path));
  auto pinned = installedAt(detail::installPath(cache));
  if (pinned) return pinned;
  toolenv::Resolution r = toolenv::Toolenv::Default().Resolve("chromium");
  if (r.Found()) {
    if (auto debian = installedAt(r.Path)) return debian;
  }
  return pinned;
}

base::Result<std::string> Ensure(const base::Context& ctx, std::string_view cache, std::string_view override_path,
                                 const std::function<void(std::string_view)>& progress,
                                 const InstallSource& source) {
  // An explicit source asks for that archive in the cache folder: only the
  // pinned default falls back to the system's chromium.
  bool pinned = source.URL == InstallSource::Pinned().URL;
  auto found = pinned || !override_path.empty() ? Installed(cache, override_path)
                                                : installedAt(detail::installPath(cache));
  // With an override the result is returned even when it is an error, so a mistyped path never
  // starts a download.
  if (found || !override_path.empty()) return found;
  // Tested before the cache folder is made, so a refused install leaves nothing on disk.
  if (source.SHA256.empty()) {
    return base::Fail(base::Errorf(
        "install Chromium: no checksum is pinned for chrome-headless-shell %s %s; install Debian's chromium "
        "package or pass a browser path",
        kChromiumVersion, kChromiumPlatform));
  }
  std::string cache_dir(cache);
  std::error_code ec;
  std::filesystem::create_directories(cache_dir, ec);
  if (ec) {
    return base::Fail(base::Errorf("create browser cache: %w", base::PathErrno("mkdir", cache_dir, ec.value())));
  }
  ::chmod(cache_dir.c_str(), 0700);
  auto staging = paths::MakeTempDir(cache_dir, ".chromium-");
  if (!staging) return base::Fail(base::Errorf("create browser install: %w", staging.error()));
  // Whatever install returns, the staging folder is removed afterwards. On success its content has
  // been renamed away by then, so only the archive and any leftovers go.
  auto result = install(ctx, cache_dir, *staging, progress, source);
  if (auto st = removeAll(*staging); !st) {
    base::Error rm = base::Errorf("remove browser install staging: %w", st.error());
    // A failed clean-up is reported even when the install itself is in place; the next call will
    // find that install without a download.
    if (result) return base::Fail(rm);
    return base::Fail(base::Join({result.error(), rm}));
  }
  return result;
}

}  // namespace tandrel::browser
