// The comment work loop through the in-process MCP server against the store
// calls it makes, measured in the same run. A claim, reply and submit cycle
// over a fresh comment (lock, history reads, moves, thread entries) against
// CommentHistory, GetComment, SetCommentStatusFrom and AddThreadEntry made
// directly ("ratio", goal at most 1.3); get_comment of a scrolled comment with
// a 500-entry thread against SceneAt, PNG encoding and PutBlob of the same
// picture ("ratio", goal at most 1.3).
#include <benchmark/benchmark.h>

#include <chrono>

#include "base/format.h"
#include "base/json_codec.h"
#include "mcpserver/server.h"
#include "model/now.h"
#include "store/blobs.h"
#include "store/capture/frame_scenes.h"
#include "store/capture/runs.h"
#include "store/capture/testing/capture_fixture.h"
#include "store/collab/comment_status.h"
#include "store/collab/comments.h"
#include "store/store.h"
#include "store_fixture.h"
#include "uiscene/encode.h"

using namespace tandrel;

namespace {

const base::Context kBg = base::Background();
using Clock = std::chrono::steady_clock;
// The id is the one server() sets as Options::Agent, so the floor's moves name the same account as
// the server.
const store::Actor kAgent{"agent", "acc-1"};

// A picture with a pattern, so that its PNG is not trivially small.
std::string picture(int64_t w, int64_t h, int seed) {
  uiscene::Image img = uiscene::Image::New(w, h, uiscene::PixelFormat::kNRGBA);
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      uint8_t* p = img.At(x, y);
      // The casts keep the low byte, so values wrap: with seed 7, x = 300 gives 307, stored as 51.
      // A different seed gives different bytes, which keeps the two tiles of scene() from being
      // the same blob.
      p[0] = static_cast<uint8_t>(x + seed);
      p[1] = static_cast<uint8_t>(y * 3);
      p[2] = static_cast<uint8_t>((x ^ y) + seed);
      p[3] = 255;
    }
  }
  return uiscene::EncodePNG(img).value();
}

// Setup stops at the first failure and leaves its message in err, which both benchmarks check
// before they use the store. The order matters: the picture's hash goes into the run, and the
// evidence and comments name the landed run and its frame.
struct Fixture : bench::StoreFixture {
  std::string frame = "bench/f0";
  std::string scrolled;  // a comment with a 500-entry thread on a scrolled scene

  Fixture() {
    if (!err.empty()) return;
    // The frame's own picture has the scene's size.
    store::Batch run = store::storetest::syntheticRun("bench", 1);
    auto shot = store::PutBlob(kBg, *s, store::BytesReader(picture(390, 844, 7)));
    if (!shot) {
      err = shot.error().Message();
      return;
    }
    run.Frames[0].Frame.Image = model::ImageRef{shot->Hash, 390, 844, 3, false};
    if (auto st = store::storetest::landRun(kBg, *s, store::storetest::makeRun("bench", "web", "native-tap"), run);
        !st) {
      err = st.error().Message();
      return;
    }
    if (auto st = scene(); !st) err = st.error().Message();
  }

  // Builds the scrolled case bottom up: tile blobs, the document that names them by hash, then the
  // comment and its thread. TRY and TRY_STATUS hand the first error back to the constructor.
  base::Status scene() {
    // One scrolling layer of 390 by 844 over two 390 by 1000 tiles.
    std::string tiles;
    for (int i = 0; i < 2; ++i) {
      store::Blob b = TRY(store::PutBlob(kBg, *s, store::BytesReader(picture(390, 1000, i))));
      if (!tiles.empty()) tiles += ",";
      // The tiles start at y = 0 and y = 1000 and together fill the layer's content height of
      // 2000. %q supplies the quotes that JSON needs around the hash.
      tiles += base::Sprintf(R"({"sha256": %q, "x": 0, "y": %d, "w": 390, "h": 1000})", b.Hash, i * 1000);
      TRY_STATUS(evidence(store::kEvidenceSceneTile, "", b.Hash, 0));
    }
    const std::string doc = base::Sprintf(
        R"({"schema": "tandrel.ui-scene/1", "viewport": {"w": 390, "h": 844},
            "layers": [{"id": "page", "box": {"x": 0, "y": 0, "w": 390, "h": 844},
                        "content": {"w": 390, "h": 2000}, "tiles": [%s]}]})",
        tiles);
    store::Blob d = TRY(store::PutBlob(kBg, *s, store::BytesReader(doc)));
    TRY_STATUS(evidence(store::kEvidenceScene, frame, d.Hash, static_cast<int64_t>(doc.size())));
    model::Comment c;
    c.FrameID = frame;
    c.Pin = {0.5, 0.5};
    c.Text = "The total is cut off";
    c.Author = "Ann";
    // The key is the layer's id. At offset 300 the 844-row viewport shows rows 300 to 1143, so it
    // takes 700 rows from the first tile and 144 from the second.
    c.Scroll = {{"page", {0, 300}}};
    scrolled = TRY(store::AddComment(kBg, *s, c)).ID;
    for (int i = 0; i < 500; ++i) {
      // Entries 0, 3, 6 and so on are Ann's, 167 of the 500; the other 333 are Bo's.
      TRY_STATUS(store::AddThreadEntry(kBg, *s, scrolled,
                                       {i % 3 ? "Bo" : "Ann", std::string(300, 'w'), model::Now(), false, ""}));
    }
    return base::Ok();
  }

  base::Status evidence(std::string_view kind, const std::string& frame_id, const std::string& blob,
                        int64_t size) {
    model::Evidence e;
    // The counter runs across calls, so ids stay distinct: e1 and e2 for the tiles, e3 for the
    // document.
    e.ID = "e" + std::to_string(++evidence_);
    e.RunID = "bench";
    e.StepID = "bench/s0";
    e.FrameID = frame_id;
    e.Kind = std::string(kind);
    e.Blob = blob;
    e.SizeBytes = size;
    return store::AddEvidence(kBg, *s, {e});
  }

  // Returns the new comment's id, or an empty one if the add failed. A cycle leaves its comment in
  // needs_review, so a second cycle, whose first move starts from open, needs a new one.
  std::string fresh() {
    model::Comment c;
    c.FrameID = frame;
    c.Pin = {0.5, 0.5};
    c.Text = "The button is cut off";
    c.Author = "Ann";
    auto added = store::AddComment(kBg, *s, c);
    return added ? added->ID : "";
  }

  std::unique_ptr<mcpserver::Server> server() {
    mcpserver::Options o;
    o.Project = {"", std::string(40, 'a'), s->DBPath()};
    o.Agent = "acc-1";
    // Tools and floor work on the same store. The lambda holds this, so the fixture must outlive
    // the server.
    o.Open = [this](const base::Context&, std::string_view) -> base::Result<std::shared_ptr<store::Store>> {
      return s;
    };
    return mcpserver::Server::newServer(std::move(o));
  }

  int evidence_ = 0;
};

Fixture& fixture() {
  // Built on first use and kept for the whole process, so comments from earlier cycles stay in the
  // store while later ones run.
  static Fixture f;
  return f;
}

base::JsonValue args(std::initializer_list<std::pair<const char*, const char*>> kv) {
  base::JsonValue a = base::JsonValue::object();
  for (auto [k, v] : kv) a[k] = v;
  return a;
}

// False means the state is already marked as skipped; the caller must then return, since
// SkipWithError does not leave the benchmark by itself.
bool ok(mcpserver::Server& srv, std::string_view tool, const base::JsonValue& a, benchmark::State& state) {
  auto r = srv.callTool(kBg, tool, a);
  if (r && !r->isError) return true;
  state.SkipWithError(r ? r->text.c_str() : "no such tool");
  return false;
}

// The store calls of one cycle, as the tools make them.
base::Status floorCycle(store::Store& s, const std::string& id) {
  // claim
  TRY(store::CommentHistory(kBg, s, id));
  TRY(store::GetComment(kBg, s, id));
  // This move starts from open and the one under submit starts from working, so the steps cannot
  // be reordered.
  TRY_STATUS(store::SetCommentStatusFrom(kBg, s, id, "open", "working", kAgent));
  TRY(store::CommentHistory(kBg, s, id));
  // reply
  TRY(store::GetComment(kBg, s, id));
  TRY_STATUS(store::AddThreadEntry(kBg, s, id, {"acc-1", "Looking at the layout", model::Now(), false, ""}));
  // submit
  TRY(store::CommentHistory(kBg, s, id));
  TRY(store::GetComment(kBg, s, id));
  TRY_STATUS(store::AddThreadEntry(kBg, s, id, {"acc-1", "**Submitted for review**\n\nDone", model::Now(), false, ""}));
  TRY_STATUS(store::SetCommentStatusFrom(kBg, s, id, "working", "needs_review", kAgent));
  TRY(store::CommentHistory(kBg, s, id));
  return base::Ok();
}

void BM_ClaimReplySubmit(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.err.empty()) {
    state.SkipWithError(f.err.c_str());
    return;
  }
  auto srv = f.server();
  Clock::duration called{0}, floor{0};
  for (auto _ : state) {
    state.PauseTiming();
    // Two comments, because both sides change the status: a goes through the tools, b through
    // floorCycle. Creating them falls outside the library's timer and the t0 to t2 span.
    const std::string a = f.fresh(), b = f.fresh();
    state.ResumeTiming();
    auto t0 = Clock::now();
    if (!ok(*srv, "claim_comment", args({{"id", a.c_str()}}), state) ||
        !ok(*srv, "reply_to_comment", args({{"id", a.c_str()}, {"text", "Looking at the layout"}}), state) ||
        !ok(*srv, "submit_for_review", args({{"id", a.c_str()}, {"summary", "Done"}}), state)) {
      return;
    }
    auto t1 = Clock::now();
    if (auto st = floorCycle(*f.s, b); !st) {
      state.SkipWithError(st.error().Message().c_str());
      return;
    }
    auto t2 = Clock::now();
    called += t1 - t0;
    floor += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["cycle_ms"] = std::chrono::duration<double, std::milli>(called).count() / n;
  state.counters["floor_ms"] = std::chrono::duration<double, std::milli>(floor).count() / n;
  // A ratio of sums, not a mean of ratios: 260 ms called over 200 ms of floor gives 1.3, whatever
  // the iteration count.
  state.counters["ratio"] = static_cast<double>(called.count()) / static_cast<double>(floor.count());
}

void BM_GetCommentScrolled(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.err.empty()) {
    state.SkipWithError(f.err.c_str());
    return;
  }
  auto srv = f.server();
  const base::JsonValue a = args({{"id", f.scrolled.c_str()}});
  // Must equal the scroll stored with the comment, or the floor would draw a different picture
  // from the one the comment asks for.
  const uiscene::State offsets{{"page", {0, 300}}};
  Clock::duration called{0}, floor{0};
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (!ok(*srv, "get_comment", a, state)) return;
    auto t1 = Clock::now();
    auto scene = store::SceneAt(kBg, *f.s, f.frame, offsets);
    if (!scene) {
      state.SkipWithError(scene.error().Message().c_str());
      return;
    }
    auto png = uiscene::EncodePNG(scene->first);
    benchmark::DoNotOptimize(store::PutBlob(kBg, *f.s, store::BytesReader(png.value())));
    auto t2 = Clock::now();
    called += t1 - t0;
    floor += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["call_ms"] = std::chrono::duration<double, std::milli>(called).count() / n;
  state.counters["floor_ms"] = std::chrono::duration<double, std::milli>(floor).count() / n;
  state.counters["ratio"] = static_cast<double>(called.count()) / static_cast<double>(floor.count());
}

}  // namespace

// With no fixed iteration count the library may call the function several times with growing
// counts, and an iteration adds two comments to the shared store.
BENCHMARK(BM_ClaimReplySubmit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetCommentScrolled)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
