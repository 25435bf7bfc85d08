// Deleting comments and journeys and storing photos from the command line:
// one JSON line per action. Comments' task files go to the real trash.
#include "delete_actions.h"

#include <openssl/sha.h>

#include <algorithm>
#include <chrono>

#include "answers.h"
#include "app/review/comments_ops.h"
#include "app/root/project.h"
#include "base/json_codec.h"
#include "paths/files.h"
#include "platform/trash/trash.h"

namespace tandrel::appdrive {

using base::JsonValue;
using namespace std::chrono_literals;

namespace {

// Lower-case hex, two digits per byte with the high half first: byte 0xAF gives "a" (10) then "f"
// (15). The 32 bytes of the digest make 64 characters.
std::string sha256(std::string_view bytes) {
  unsigned char sum[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), sum);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : sum) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

}  // namespace

// Names outside the list give nullopt before the project is looked at, so a caller can offer the
// action elsewhere. For its own names it answers with a line even on failure. act must hold at
// least the name.
std::optional<JsonValue> DeleteActions::Run(const std::vector<std::string>& act) {
  static const std::vector<std::string> kNames = {"delete-comments", "delete-waits", "delete-journeys",
                                                  "store-photos",    "paste-photo",  "photo"};
  const std::string& name = act[0];
  if (std::find(kNames.begin(), kNames.end(), name) == kNames.end()) return std::nullopt;
  auto p = app_.Project();
  if (!p) return failed(name, "no project is open");
  const std::vector<std::string> args(act.begin() + 1, act.end());
  // Runs the loop until done, then until the reload the operation asked for.
  auto wait = [&](const bool& done, std::string_view what, int64_t before) -> base::Status {
    // done is taken by reference so the loop sees the callback set it; before is a value the
    // caller read earlier. An error in the first wait returns at once, without waiting for a
    // reload.
    TRY_STATUS(loop_.RunUntil([&] { return done; }, what, 700s));
    // Err and Closed are tested too, because after a failed reload or a closed project the version
    // may not rise and the wait would last its full 70 seconds.
    return loop_.RunUntil([&] { return p->Version > before || !p->Err.empty() || p->Closed(); }, "the reload", 70s);
  };
  // The photos are listed whatever the status, so a failure's line can carry both a list and an
  // error.
  auto photosLine = [&](const std::vector<model::Photo>& photos, const base::Status& st) {
    JsonValue list = JsonValue::array();
    for (const model::Photo& ph : photos) list.push_back(asJson(ph));
    JsonValue out{{"action", name}, {"ok", st.has_value()}, {"photos", list}};
    if (!st) out["error"] = st.error().Message();
    return out;
  };

  if (name == "delete-waits") return JsonValue{{"action", name}, {"ok", true}, {"why", p->comments().DeleteWaits()}};
  if (name == "delete-comments") {
    bool done = false;
    app::CommentsDeleted got;
    base::Status st = base::Ok();
    // Read before the deletion starts, so a reload that lands before the callback still counts as
    // newer.
    int64_t before = p->Version;
    // The trash is handed in as a function, so this caller decides where the task files go.
    p->comments().DeleteComments(
        args, [](std::string_view path) { return platform::trash::MoveToTrash(std::string(path)); },
        [&](app::CommentsDeleted d, base::Status s) {
          got = d;
          st = s;
          done = true;
        });
    if (auto w = wait(done, "the comments' deletion", before); !w) return failed(name, w.error().Message());
    JsonValue out{{"action", name}, {"ok", st.has_value()}, {"comments", got.Comments}, {"tasks", got.Tasks},
                  {"left", got.Left}};
    if (!st) out["error"] = st.error().Message();
    return out;
  }
  if (name == "delete-journeys") {
    bool done = false;
    app::JourneysDeleted got;
    base::Status st = base::Ok();
    int64_t before = p->Version;
    p->comments().DeleteJourneys(args, [&](app::JourneysDeleted d, base::Status s) {
      got = d;
      st = s;
      done = true;
    });
    // A refusal reloads nothing.
    if (done && !st) before = -1;
    // A refusal that has already called back left before at -1, which a version of 0 or more
    // exceeds, so this returns at once. Otherwise the reload has to pass the version read above.
    if (auto w = wait(done, "the journeys' deletion", before); !w) return failed(name, w.error().Message());
    JsonValue out{{"action", name}, {"ok", st.has_value()}, {"journeys", got.Journeys}, {"freed", got.Freed}};
    if (!st) out["error"] = st.error().Message();
    return out;
  }
  if (name == "store-photos" || name == "paste-photo") {
    bool done = false;
    std::vector<model::Photo> photos;
    base::Status st = base::Ok();
    auto took = [&](std::vector<model::Photo> got, base::Status s) {
      photos = std::move(got);
      st = s;
      done = true;
    };
    if (name == "store-photos") {
      p->comments().StorePhotos(args, took);
    } else {
      if (args.empty()) return failed(name, "paste-photo needs a FILE");
      // The file is read before anything is stored, so an unreadable one ends the action here with
      // the reader's message.
      auto bytes = paths::ReadRegularFile(args[0], 64 << 20);
      if (!bytes) return failed(name, bytes.error().Message());
      p->comments().StorePastedPhoto(std::move(*bytes), took);
    }
    // Runs the loop directly rather than through wait: these two actions end with their callback
    // and expect no reload.
    if (auto w = loop_.RunUntil([&] { return done; }, "the photos", 70s); !w) return failed(name, w.error().Message());
    return photosLine(photos, st);
  }
  // photo HASH
  if (args.empty()) return failed(name, "photo needs a HASH");
  // The one name left is photo. The answer gives the size and hash in place of the bytes, enough
  // to compare the stored photo with a file.
  auto bytes = p->comments().Photo(args[0]);
  if (!bytes) return failed(name, bytes.error().Message());
  return JsonValue{{"action", name}, {"ok", true}, {"size", bytes->size()}, {"sha256", sha256(*bytes)}};
}

}  // namespace tandrel::appdrive
