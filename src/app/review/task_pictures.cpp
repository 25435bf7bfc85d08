// Names, stages and finds the picture and photos of a task file.
#include "app/review/task_pictures.h"

#include <re2/re2.h>

#include "app/review/tasks_folder.h"
#include "base/format.h"
#include "text/unicode.h"

namespace tandrel::app {
namespace {

std::string_view withoutMd(std::string_view task) {
  if (task.ends_with(".md")) task.remove_suffix(3);
  return task;
}

}  // namespace

std::string photoExtension(std::string_view mime) {
  // The type reaches a file name and the agents' prompts: only a plain word passes.
  static const re2::RE2 kPlain("[a-z0-9][a-z0-9.+-]{0,15}");
  std::string_view rest = mime;
  if (rest.starts_with("image/")) rest.remove_prefix(6);
  // The pattern allows single dots, so ".." needs its own test. "image/svg+xml" gives ".svg+xml",
  // while "image/JPEG" gives "." because capitals do not match.
  if (!re2::RE2::FullMatch(rest, kPlain) || rest.find("..") != std::string_view::npos) return ".";
  return "." + std::string(rest);
}

// The last extension is cut before the number is read: "4-x.photo-3.png" leaves "4-x.photo-3" and
// the digits "3". The lone "." from photoExtension matters here, since "4-x.photo-3." still counts
// as a photo, while "4-x.photo-3" would lose ".photo-3" as its extension and would not.
bool isPhoto(std::string_view name) {
  std::string_view last = name.substr(name.rfind('/') + 1);
  size_t dot = last.rfind('.');
  std::string_view rest = dot == std::string_view::npos ? last : last.substr(0, dot);
  size_t at = rest.rfind(".photo-");
  if (at == std::string_view::npos) return false;
  std::string_view digits = rest.substr(at + 7);
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

// Stops at the first failure but keeps what was staged before it in the result, so the caller can
// still remove those files. Photos count from 1 in both the names and the error.
stagePhotosResult stagePhotos(const base::Context& ctx, const platform::Root& root, std::string_view task,
                              const std::vector<model::Photo>& photos, const blobReader& read) {
  stagePhotosResult out;
  if (photos.empty()) return out;
  if (base::Status made = mkdirIn(root, "images"); !made) {
    out.status = made;
    return out;
  }
  std::string_view n = withoutMd(task);
  for (size_t i = 0; i < photos.size(); ++i) {
    auto bytes = read(ctx, photos[i].Blob);
    if (!bytes) {
      out.status = base::Fail(base::Errorf("read photo %d: %w", static_cast<int64_t>(i + 1), bytes.error()));
      return out;
    }
    std::string link = base::Sprintf("images/%s.photo-%d%s", n, static_cast<int64_t>(i + 1),
                                     photoExtension(photos[i].Mime));
    auto hidden = stageInRoot(root, link, *bytes);
    if (!hidden) {
      out.status = base::Fail(hidden.error());
      return out;
    }
    // Both lists grow together, after staging succeeded, so links[i] and hidden[i] belong to the
    // same photo.
    out.staged.links.push_back(std::move(link));
    out.staged.hidden.push_back(std::move(*hidden));
  }
  return out;
}

std::vector<std::string> taskPictures(const platform::Root& root, std::string_view task) {
  std::string n(withoutMd(task));
  auto entries = root.ReadDir("images");
  std::vector<std::string> out;
  if (!entries) return out;
  for (const platform::DirEntry& e : *entries) {
    if (e.Dir || e.Link) continue;
    // The dot in ".photo-" keeps similar tasks apart: "4-x" does not pick up "4-x-2.photo-1.png".
    if (e.Name != n + ".png" && !e.Name.starts_with(n + ".photo-")) continue;
    auto st = root.Lstat("images/" + e.Name);
    if (!st || !S_ISREG(st->st_mode)) continue;
    out.push_back("images/" + e.Name);
  }
  return out;
}

// Turns the picture back into its task's name, "images/4-x.png" to "4-x.md", and asks taskPictures
// for that task's files. The picture itself is left out by comparing whole links.
std::vector<std::string> photosOf(const platform::Root& root, std::string_view picture) {
  std::string_view p = picture;
  while (p.size() > 1 && p.ends_with('/')) p.remove_suffix(1);
  std::string last;
  if (p.empty()) {
    last = ".";
  } else if (p == "/") {
    last = "/";
  } else {
    last = std::string(p.substr(p.rfind('/') + 1));
  }
  if (last.ends_with(".png")) last.resize(last.size() - 4);
  std::vector<std::string> out;
  for (std::string& link : taskPictures(root, last + ".md")) {
    if (link != picture) out.push_back(std::move(link));
  }
  return out;
}

// The first image line that is not a photo decides; later ones are not looked at. Its link is used
// when no task file of that name exists, otherwise the task's standard picture is. For "4-b.md", a
// link to "images/5-a.png" is kept if "5-a.md" is absent.
std::string taskPicture(const platform::Root& root, std::string_view task, std::string_view text_in) {
  std::string standard = "images/" + std::string(withoutMd(task)) + ".png";
  for (size_t start = 0; start <= text_in.size();) {
    size_t end = text_in.find('\n', start);
    if (end == std::string_view::npos) end = text_in.size();
    std::string_view line = text::TrimSpace(text_in.substr(start, end - start));
    start = end + 1;
    size_t at = line.find("](images/");
    if (!line.starts_with("![") || at == std::string_view::npos || !line.ends_with(".png)")) continue;
    // Drops the "](" in front and the ")" behind, leaving "images/5-a.png"; the 7 below is the
    // length of "images/".
    std::string_view target = line.substr(at + 2, line.size() - at - 3);
    std::string_view file = target.substr(7);
    if (isPhoto(file)) continue;
    if (target == standard || file == ".png" || file.starts_with('.') ||
        file.find_first_of("/\\()") != std::string_view::npos) {
      return standard;
    }
    std::string other(file.substr(0, file.size() - 4));
    auto st = root.Lstat(other + ".md");
    // Only a definite "does not exist" frees the other picture. Any other look-up error falls back
    // to the standard one.
    if (!st && base::Is(st.error(), base::ErrNotExist)) return std::string(target);
    return standard;
  }
  return standard;
}

}  // namespace tandrel::app
