/*
 * Turns entries of the components index into the rows and text the component commands print, and
 * checks the flags they share. Entries are first copied into plain output structs, whose JSON
 * names are fixed by the definitions at the top, and the text is then printed from those structs.
 * Text from the captured app is made printable only at that last step, so the structs hold it as
 * captured. A separate deadline object gives the slow reading of pictures its own time and renews
 * the command's limit afterwards.
 */
#include "cli/components_view.h"

#include <algorithm>
#include <chrono>
#include <tuple>

#include "base/format.h"
#include "base/json_codec.h"
#include "cli/inspect_project.h"
#include "components/kept/read.h"
#include "components/kinds.h"
#include "components/look_row.h"
#include "coreproc/display.h"
#include "gitx/repo.h"

namespace tandrel::cli {

TANDREL_JSON_DEFINE(findOut, (key, "key"), (what, "what"), (components, "components"),
                    (looks, "looks", kOmitEmpty), (words, "words", kOmitEmpty),
                    (intended, "intended", kOmitEmpty))
TANDREL_JSON_DEFINE(stateFromApp, (untrusted, "untrusted"), (screen, "screen", kOmitEmpty),
                    (words, "words", kOmitEmpty))
TANDREL_JSON_DEFINE(stateOut, (screens, "screens"), (w, "w"), (h, "h"), (line, "line", kOmitEmpty),
                    (filled, "filled"), (fill, "fill"), (ink, "ink", kOmitEmpty),
                    (outlined, "outlined", kOmitEmpty), (edge, "edge", kOmitEmpty),
                    (radius, "radius", kOmitEmpty), (picture, "picture", kOmitEmpty),
                    (frameId, "frameId"), (box, "box"), (screenshot, "screenshot", kOmitEmpty),
                    (code, "code", kOmitEmpty), (fromApp, "fromApp"))
TANDREL_JSON_DEFINE(placeOut, (file, "file"), (line, "line"), (screens, "screens"))

bool checkLookAndKind(std::string_view command, std::string_view platform, std::string_view device,
                      std::string_view kind, stickyWriter& err) {
  if (!device.empty() && platform.empty()) {
    err.Printf("tandrel %s: --device requires --platform\n", command);
    return false;
  }
  if (kind.empty()) return true;
  // An empty kind has already passed as "no filter". The match is exact, so "Button" is refused.
  // The message below spells the kinds out by hand, so a kind added to KindOrder must be added
  // there too.
  if (std::find(components::KindOrder.begin(), components::KindOrder.end(), kind) !=
      components::KindOrder.end()) {
    return true;
  }
  err.Printf(
      "tandrel %s: kind must be one of button, row, field, checkbox, tab, chip, text, picture, card, bar "
      "or sheet\n",
      command);
  return false;
}

// Only 1 takes the singular: 0 gives "0 states", 1 gives "1 state".
std::string countOf(int64_t n, std::string_view one, std::string_view many) {
  return base::Sprintf("%d %s", n, n == 1 ? one : many);
}

std::string formatLook(const components::kept::Look& look) {
  if (!look.Device.empty()) return look.Platform + " " + look.Device;
  if (!look.Platform.empty()) return look.Platform;
  return "(any)";
}

// The suffix makes git resolve a tag to the commit it points at. When that fails the revision
// comes back as given, so a caller can still name it in its message.
std::string commitOf(const base::Context& ctx, std::string_view repo, std::string_view revision) {
  if (repo.empty() || revision.empty()) return std::string(revision);
  auto commit = gitx::RevParse(ctx, repo, std::string(revision) + "^{commit}");
  if (!commit) return std::string(revision);
  return *commit;
}

pictureDeadline::pictureDeadline() { std::tie(ctx_, cancel_) = base::WithTimeout(base::Background(), kInspectLimit); }

std::optional<int64_t> pictureDeadline::read(store::Store& st, std::string_view command, stickyWriter& err) {
  // Starts from Background and not from ctx_, so the reading is not cut short by the command's
  // much tighter deadline.
  auto [reading, stop_reading] = base::WithTimeout(base::Background(), std::chrono::minutes(15));
  auto n = components::kept::ReadLeft(reading, st, nullptr);
  stop_reading();
  if (!n) {
    err.Printf("tandrel %s: read the pictures: %v\n", command, n.error());
    return std::nullopt;
  }
  // Reached only when the reading succeeded; after a failure the old deadline goes on running. The
  // old context is cancelled before it is replaced, so a copy taken before this call is no longer
  // usable.
  cancel_();
  std::tie(ctx_, cancel_) = base::WithTimeout(base::Background(), kInspectLimit);
  return *n;
}

findOut findOf(const components::Index& index, const components::Find& f) {
  findOut out;
  out.key = index.FindKey(f);
  out.what = f.What;
  out.looks = f.Looks;
  out.words = f.Words;
  out.intended = f.Intended;
  for (int64_t c : f.Components) {
    // A find refers to components by index; one outside the list is skipped and the remaining
    // names are kept.
    if (c >= 0 && static_cast<size_t>(c) < index.Components.size()) {
      out.components.push_back(index.Components[static_cast<size_t>(c)].Name);
    }
  }
  return out;
}

std::vector<findOut> findRows(const components::Index& index) {
  std::vector<findOut> out;
  for (const components::Find& f : index.Finds) out.push_back(findOf(index, f));
  return out;
}

void printFind(stickyWriter& out, const findOut& f) {
  std::string names;
  for (size_t i = 0; i < f.components.size(); ++i) {
    if (i) names += ", ";
    names += f.components[i];
  }
  std::string tail;
  for (const std::string& w : f.words) tail += " " + base::Quote(coreproc::DisplayLine(w));
  if (f.looks > 0) tail += base::Sprintf(" looks=%d", f.looks);
  // The key line is indented by 18 columns, 2 + 14 + 2, to line up under the names. Changing the
  // width of the first column means changing that indent.
  out.Printf("  %-14s  %s%s\n                  key %s\n", f.what, coreproc::DisplayLine(names), tail,
             coreproc::DisplayLine(f.key));
}

// FillLookRow sets the size and colour fields and the rest is set here. The screenshot and code
// fields stay unset, and so out of the JSON, unless a caller fills them.
stateOut stateRow(const components::State& s) {
  stateOut out;
  components::FillLookRow(out, s);
  out.frameId = s.FrameID;
  out.box = {s.Bounds.X, s.Bounds.Y, s.Bounds.W, s.Bounds.H};
  out.fromApp.screen = s.ScreenName;
  out.fromApp.words = s.Words;
  return out;
}

// Gives, for example, "100x40 fill #3366cc ink #3366cc  android-1/s0/after"; parts the state does
// not have are skipped, and two blanks set off the frame id.
std::string lookWords(const stateOut& s) {
  std::string out = base::Sprintf("%dx%d", s.w, s.h);
  if (s.line > 0) out += base::Sprintf(" line %d", s.line);
  if (s.filled) out += " fill " + s.fill;
  if (!s.ink.empty()) out += " ink " + s.ink;
  if (s.outlined) out += " edge " + s.edge;
  if (s.radius > 0) out += base::Sprintf(" corners %d", s.radius);
  if (s.picture) out += " picture";
  return out + "  " + coreproc::DisplayLine(s.frameId);
}

std::vector<placeOut> placeRows(const std::vector<components::Place>& places) {
  std::vector<placeOut> out;
  out.reserve(places.size());
  for (const components::Place& p : places) out.push_back({p.File, p.Line, p.Screens});
  return out;
}

}  // namespace tandrel::cli
