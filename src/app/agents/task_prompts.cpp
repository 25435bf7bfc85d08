// The prompt a card run hands its agent for a batch: each comment as the
// Markdown its task file would hold, the marked screenshot and the photos
// (inside the prompt or as linked files), and the closing frame.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "agents/comment_bundle.h"
#include "agents/pinned_screen.h"
#include "app/agents/run_book.h"
#include "app/review/agents_source.h"
#include "app/review/task_format.h"
#include "app/review/task_input.h"
#include "app/review/task_pictures.h"
#include "app/review/task_write.h"
#include "base/format.h"
#include "base/log.h"
#include "paths/paths.h"
#include "store/collab/blueprint.h"

namespace tandrel::app {

namespace {

constexpr size_t kInlinePhoto = 3500000;

std::string base64(std::string_view in) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of three, so 4 bytes give 8 characters. The digits are then written
  // by index and fill the string exactly.
  out.resize((in.size() + 2) / 3 * 4);
  size_t o = 0, i = 0;
  // Bytes are read as unsigned because a negative char would spread its sign bits over the rest of
  // the 24-bit group.
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  for (; i + 2 < in.size(); i += 3) {
    const uint32_t v = (uint32_t{s[i]} << 16) | (uint32_t{s[i + 1]} << 8) | s[i + 2];
    out[o++] = kDigits[(v >> 18) & 63];
    out[o++] = kDigits[(v >> 12) & 63];
    out[o++] = kDigits[(v >> 6) & 63];
    out[o++] = kDigits[v & 63];
  }
  // One or two bytes are left over. One gives two digits and "==", so "M" becomes "TQ=="; two give
  // three digits and "=", so "Ma" becomes "TWE=".
  if (i < in.size()) {
    const bool two = i + 1 < in.size();
    const uint32_t v = (uint32_t{s[i]} << 16) | (two ? uint32_t{s[i + 1]} << 8 : 0);
    out[o++] = kDigits[(v >> 18) & 63];
    out[o++] = kDigits[(v >> 12) & 63];
    out[o++] = two ? kDigits[(v >> 6) & 63] : '=';
    out[o++] = '=';
  }
  return out;
}

// The slash is let through along with the characters a URL may hold as they are, so the path keeps
// its folders. The ranges are plain ASCII and don't depend on the locale.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string fileURL(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Writes the bytes under the run's picture folder and returns a link to them, replacing a file of
// the same name. Failures are logged and give nullopt, so callers must be ready to go on without
// the image.
std::optional<acp::Content> runner::fileLink(std::string_view name, std::string_view mime, std::string_view bytes) {
  const std::string dir = pictureFolder();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    base::Log("app", "run %s: picture folder: %v", runID, base::Error(ec.message()));
    return std::nullopt;
  }
  const std::string file = paths::Join(dir, name);
  {
    // The inner block closes the stream, and so flushes it, before the file's mode is set and the
    // link is handed out.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      base::Log("app", "run %s: picture file: %v", runID, base::Error("can't write " + file));
      return std::nullopt;
    }
  }
  ::chmod(file.c_str(), 0644);
  acp::Content link;
  link.type = "resource_link";
  link.uri = fileURL(file);
  link.name = std::string(name);
  link.mimeType = std::string(mime);
  return link;
}

// Gives one sentence per epic, in the order the epics first appear, and an empty string when no
// card has one. If cards 3 and 5 share an epic and card 4 has none, there is one sentence, with
// "are". Each starts with a space because it is appended to running text.
std::string epicsLine(const std::vector<GiveCard>& cards) {
  std::vector<std::string> epics;
  for (const GiveCard& c : cards) {
    if (!c.epic.empty() && std::ranges::find(epics, c.epic) == epics.end()) epics.push_back(c.epic);
  }
  std::string out;
  for (const std::string& e : epics) {
    std::vector<int64_t> numbers;
    for (const GiveCard& c : cards) {
      if (c.epic == e) numbers.push_back(c.Number);
    }
    const std::string words = runLabel(numbers);
    out += base::Sprintf(
        " %s %s in the epic `%s`: call `get_epic` with it first, for why the epic is worth doing, what it leaves "
        "out and the path it plans.",
        words, numbers.size() == 1 ? "is" : "are", e);
  }
  return out;
}

// The blueprint may be null, and then its sentence is left out. Each card's number is paired with
// its ID, since the text speaks of numbers and the server knows the comments by ID.
std::string taskFrame(const std::vector<GiveCard>& cards, const store::ProjectBlueprint* blueprint) {
  std::vector<int64_t> numbers;
  for (const GiveCard& c : cards) numbers.push_back(c.Number);
  std::string out = base::Sprintf("You are working on %s of this project through Tandrel.", numberWord(numbers));
  out += " Its MCP server `tandrel` is attached to this session.";
  for (const GiveCard& c : cards) out += base::Sprintf(" Comment %d is `%s` there.", c.Number, c.ID);
  out += epicsLine(cards);
  if (blueprint) {
    out += base::Sprintf(
        " This project follows blueprint `%s` (v%s): call `get_blueprint` first for its commit format, "
        "`AGENTS.md` rules, skills and verification gates.",
        blueprint->BlueprintID, blueprint->Version);
  }
  out += "\n\nIf you need the person's answer, call `ask_person` and end your turn; Tandrel sends you the answer in "
         "this session. ";
  out += "Do not call `submit_for_review`: Tandrel submits when your last pass ends. ";
  out += "Say in your last message what you changed.\n";
  return out;
}

base::Result<std::vector<acp::Content>> runner::taskPrompt(const base::Context& c, const std::vector<GiveCard>& cards,
                                                           bool inside) {
  agentsSource source(st);
  std::vector<acp::Content> items;
  for (size_t k = 0; k < cards.size(); ++k) {
    const GiveCard& card = cards[k];
    auto loaded = agents::LoadComment(c, source, card.ID);
    if (!loaded) return base::Fail(base::Errorf("read comment %d: %w", card.Number, loaded.error()));
    taskInput in = taskInputOf(card.Number, "", *loaded);
    in.Unlinked = unlinkedAreas(c, *st, *loaded);
    // The rule goes before each card but the first; the closing frame brings its own.
    std::string text = (k > 0 ? "---\n\n" : "") + taskBody(in);

    // The marked screenshot.
    std::optional<acp::Content> pic;
    if (loaded->Picture) {
      auto png = loaded->SceneNote.empty() ? agents::PinnedScreen(*loaded->Picture, card.Number, loaded->Comment)
                                           : agents::PlainScreen(*loaded->Picture);
      if (!png) {
        base::Log("app", "run %s: comment %d's picture: %v", runID, card.Number, png.error());
      } else if (inside) {
        pic = imageContent("image/png", base64(*png));
      } else {
        pic = fileLink(base::Sprintf("comment-%d.png", card.Number), "image/png", *png);
      }
    }
    // The sentence must be added before the text is moved into items, and only if there is a
    // picture, because it promises that the very next item is one.
    if (pic) {
      text += inside ? "\nThe picture of this screen, with the comment marked, is attached next."
                     : "\nThe picture of this screen, with the comment marked, is the file linked next.";
    }
    items.push_back(textContent(std::move(text)));
    if (pic) items.push_back(std::move(*pic));

    // The photos, numbered in the comment's order even when one can't be read.
    std::vector<acp::Content> photos;
    // The number comes from the place in the comment's list, so when photo 2 can't be read the
    // files are still named photo-1 and photo-3.
    for (size_t i = 0; i < loaded->Comment.Photos.size(); ++i) {
      const model::Photo& ph = loaded->Comment.Photos[i];
      auto bytes = source.Blob(c, ph.Blob);
      if (!bytes) {
        base::Log("app", "run %s: comment %d's photo %d: %v", runID, card.Number, i + 1, bytes.error());
        continue;
      }
      // The limit is on the raw bytes, and base64 adds a third: 3,500,000 bytes become 4,666,668
      // characters. A larger photo is linked as a file even when images go inside the prompt.
      if (inside && bytes->size() <= kInlinePhoto) {
        photos.push_back(imageContent(ph.Mime, base64(*bytes)));
      } else if (auto link = fileLink(base::Sprintf("comment-%d-photo-%d%s", card.Number, i + 1, photoExtension(ph.Mime)),
                                      ph.Mime, *bytes)) {
        photos.push_back(std::move(*link));
      }
    }
    if (!photos.empty()) {
      items.push_back(textContent("The photos the person attached to the comment come next, in order."));
      for (acp::Content& p : photos) items.push_back(std::move(p));
    }
  }
  std::optional<store::ProjectBlueprint> blueprint;
  // A failed read is treated like a project without a blueprint: the prompt is still built. The
  // copy keeps the value alive for the pointer passed to taskFrame below.
  if (auto read = store::ReadBlueprint(c, *st); read && *read) blueprint = **read;
  items.push_back(textContent("---\n\n" + taskFrame(cards, blueprint ? &*blueprint : nullptr)));
  return items;
}

}  // namespace tandrel::app
