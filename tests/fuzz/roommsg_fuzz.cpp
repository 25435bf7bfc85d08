// Arbitrary bytes as one message of the room server, as a guest receives it
// (the first byte picks the protocol's binary form when even, its text form
// when odd, which the fuzzer's dictionary reaches more easily). Each kind is
// taken the way the guest takes it: the welcome's and roster's people and a
// tick's presences into the people list, refusals and endings made safe to
// show, and a change's rows applied to a guest's copy of a project.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/text_format.h>

#include "base/context.h"
#include "fuzz_support.h"
#include "rooms/proto/session.pb.h"
#include "rooms/people/people.h"
#include "store/session/copy.h"

using namespace tandrel;
namespace v1 = tandrel::rooms::v1;
namespace people = tandrel::rooms::people;

namespace {

struct World {
  fuzz::Scratch scratch;
  std::shared_ptr<store::Store> copy;
  std::vector<people::Person> list;
  World() {
    auto s = store::OpenCopy(base::Background(), scratch.Root() + "/copy.db", scratch.Root() + "/blobs",
                             [](const base::Context&, std::string_view, const auto&) -> base::Status {
                               return base::Fail(base::Error("no blobs while fuzzing"));
                             });
    if (!s) __builtin_trap();
    copy = std::move(*s);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World w;
  if (size < 1) return 0;
  v1::ServerMsg msg;
  const bool text = data[0] & 1;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (text) {
    google::protobuf::TextFormat::Parser parser;
    parser.AllowPartialMessage(true);
    if (!parser.ParseFromString(std::string(rest), &msg)) return 0;
  } else if (!msg.ParseFromArray(rest.data(), static_cast<int>(rest.size()))) {
    return 0;
  }

  std::vector<people::Person> list = w.list;
  if (msg.has_welcome()) {
    const v1::Welcome& wel = msg.welcome();
    (void)people::oneLine(wel.id(), 256), (void)people::oneLine(wel.session(), 40);
    (void)people::oneLine(wel.project(), 120);
    std::vector<const v1::Person*> roster;
    for (const auto& p : wel.people()) roster.push_back(&p);
    list = people::withRoster(list, roster);
  } else if (msg.has_roster()) {
    std::vector<const v1::Person*> roster;
    for (const auto& p : msg.roster().people()) roster.push_back(&p);
    list = people::withRoster(list, roster);
  } else if (msg.has_tick()) {
    std::vector<const v1::Seen*> seen;
    for (const auto& s : msg.tick().seen()) seen.push_back(&s);
    list = people::withTick(list, seen);
  } else if (msg.has_refused()) {
    (void)people::Words(msg.refused().words());
  } else if (msg.has_ended()) {
    (void)people::Words(msg.ended().words());
  } else if (msg.has_result()) {
    (void)people::Words(msg.result().refused());
  } else if (msg.has_change()) {
    std::vector<store::LiveRow> rows;
    for (const auto& r : msg.change().rows()) {
      store::LiveRow row{r.table(), r.key(), std::nullopt};
      if (!r.doc().empty()) row.Doc = r.doc();
      rows.push_back(std::move(row));
    }
    (void)store::ApplyChanges(base::Background(), *w.copy, rows);
  }
  for (const auto& p : list) {
    if (p.Name.size() > 40 * 4 || p.ID.size() > 256 * 4) __builtin_trap();  // cut to their lengths
  }
  // The list stays small from one input to the next.
  if (list.size() <= 64) w.list = std::move(list);
  return 0;
}
