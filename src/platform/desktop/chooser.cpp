/*
 * Turns a request into a list of checked absolute paths by asking one chooser after another.
 * Choose tries the portal first and turns its URIs into paths with PathOfFileURI; if that call
 * fails for whatever reason, it goes on to runZenity, or to the program's own callback when there
 * is no zenity. Answers from all three pass through CheckedAnswer before they are returned.
 * Cancelling is a success with an empty list, so it ends the search instead of opening the next
 * chooser.
 */
#include "platform/desktop/chooser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "base/error.h"
#include "base/format.h"
#include "platform/desktop/bus/bus.h"
#include "procgroup/command.h"

namespace tandrel::platform::desktop {
namespace {

// zenity joins several chosen files with this; file names rarely hold it.
constexpr std::string_view kSeparator = "\x1f";

base::Result<Chosen> runZenity(const std::string& zenity, const ChooserRequest& r) {
  std::vector<std::string> args = {"--file-selection", "--title=" + r.title};
  if (r.folder) args.push_back("--directory");
  if (r.multiple) {
    args.push_back("--multiple");
    args.push_back("--separator=" + std::string(kSeparator));
  }
  if (!r.filter.name.empty()) {
    // Zenity takes a filter as a name, a bar and patterns: "Pictures" with *.png and *.jpg becomes
    // "Pictures | *.png *.jpg".
    std::string f = r.filter.name + " |";
    for (const std::string& p : r.filter.patterns) f += " " + p;
    args.push_back("--file-filter=" + f);
  }
  procgroup::Cmd cmd(zenity, args);
  cmd.stdout_to = procgroup::Output::Capture(1 << 20);
  base::Status ran = cmd.Run();
  if (!ran) {
    if (procgroup::ExitCodeOf(ran.error()) == 1) return Chosen{};  // cancelled
    return base::Fail(ran.error());
  }
  std::string out = cmd.Stdout();
  // Takes off the one line feed zenity ends its output with. Another one before it stays in the
  // path, and CheckedAnswer then refuses it.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  Chosen paths;
  // With "/a", the separator and "/b": the first pass finds the separator at 2 and keeps "/a", the
  // second starts at 3, finds none, keeps "/b" and stops. Empty output gives no paths rather than
  // one empty path.
  for (size_t at = 0; !out.empty();) {
    size_t sep = out.find(kSeparator, at);
    paths.push_back(out.substr(at, sep == std::string::npos ? std::string::npos : sep - at));
    if (sep == std::string::npos) break;
    at = sep + kSeparator.size();
  }
  return paths;
}

}  // namespace

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  // The default folders stand in only for an unset PATH; a PATH that is set but empty finds
  // nothing.
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    const size_t colon = dirs.find(':');
    const std::string dir(dirs.substr(0, colon));
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
    // By convention an empty entry means the current folder; it is passed over here.
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    struct stat st {};
    // stat follows links, so a link to a program counts. The regular-file test keeps out folders,
    // which usually carry the execute bit too.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return "";
}

// One bad path refuses the whole answer, and an empty list passes, which is how a cancelled choice
// gets through.
base::Result<Chosen> CheckedAnswer(const Chosen& paths) {
  for (const std::string& p : paths) {
    if (p.empty() || p.front() != '/') return base::Fail(base::Errorf("%q is not an absolute path", p));
    if (p.find('\n') != std::string::npos || p.find(kSeparator) != std::string::npos)
      return base::Fail(base::Errorf("%q holds a line break", p));
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link whose target is gone still counts as
    // existing.
    if (::lstat(p.c_str(), &st) != 0) return base::Fail(base::Errorf("%s does not exist", p));
  }
  return paths;
}

std::string PathOfFileURI(const std::string& uri) {
  constexpr std::string_view kScheme = "file://";
  if (!uri.starts_with(kScheme)) return "";
  std::string_view rest = std::string_view(uri).substr(kScheme.size());
  if (!rest.starts_with("/")) {
    // "file://localhost/x" names this machine too; another host does not.
    if (!rest.starts_with("localhost/")) return "";
    rest.remove_prefix(std::string_view("localhost").size());
  }
  std::string out;
  for (size_t i = 0; i < rest.size(); ++i) {
    // Decodes only a percent sign with two hex digits after it: "%20" becomes a space, while "%zz"
    // or a "%2" at the end stays as written. Bytes are decoded one by one, so UTF-8 sequences come
    // out whole.
    if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(rest.substr(i + 1, 2)), nullptr, 16));
      // Moves to the second digit; the loop's own step then passes it.
      i += 2;
    } else {
      out += rest[i];
    }
  }
  return out;
}

Chooser::Chooser(bus::Connection* session, ChooserFallback own, std::string zenity)
    : session_(session), own_(std::move(own)), zenity_(std::move(zenity)) {
  // Looked up once, here, so a zenity installed later goes unnoticed by this object. A program
  // named by the caller is taken without a check.
  if (zenity_.empty()) zenity_ = FindOnPath("zenity");
}

base::Result<Chosen> Chooser::Choose(const ChooserRequest& request) {
  Chosen got;
  if (session_) {
    // The portal gets the filter's media types and zenity its patterns. The request's message goes
    // to neither; only own_ receives the whole request.
    bus::PortalFileRequest ask{request.title,       request.button,          request.folder,
                               request.multiple,    request.filter.name,     request.filter.mime_types};
    auto uris = bus::PortalChooseFiles(*session_, ask);
    if (uris) {
      for (const std::string& uri : *uris) {
        std::string path = PathOfFileURI(uri);
        // One URI that is not local fails the choice as a whole, rather than being dropped from
        // the list unnoticed.
        if (path.empty()) return base::Fail(base::Errorf("%q is not a local file", uri));
        got.push_back(std::move(path));
      }
      return CheckedAnswer(got);
    }
    // No portal: the next chooser.
  }
  if (!zenity_.empty()) {
    // A zenity that fails is reported as an error; own_ is used only when zenity_ is empty.
    got = TRY(runZenity(zenity_, request));
  } else if (own_) {
    got = TRY(own_(request));
  } else {
    return base::Fail(base::Error("no file chooser"));
  }
  return CheckedAnswer(got);
}

base::Result<Chosen> Chooser::ChooseFolder(const std::string& title, const std::string& message,
                                           const std::string& button) {
  return Choose({title, message, button, true, false, {}});
}

base::Result<Chosen> Chooser::ChooseFiles(const std::string& title, const std::string& message,
                                          const std::string& button, const FileFilter& filter) {
  return Choose({title, message, button, false, true, filter});
}

}  // namespace tandrel::platform::desktop
