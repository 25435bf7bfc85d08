// The first prompt of a card run: taskPrompt for 5 cards, each commented on
// a 1170 x 2532 screenshot and carrying two 2 MB photos, against the floor of
// agents::PinnedScreen of each screenshot plus base64 of the marked picture
// and of the photos ("ratio" = prompt / floor; the goal is at most 1.3).
#include <benchmark/benchmark.h>

#include <chrono>

#include "agents/comment_bundle.h"
#include "agents/pinned_screen.h"
#include "app/review/agents_source.h"
#include "app/root/project.h"
#include "app/agents/run_book.h"
#include "app_comments_fixture.h"
#include "app_open.h"
#include "base/random.h"
#include "base/testing/programs.h"
#include "store/blobs.h"
#include "store/collab/comments.h"

using namespace tandrel;

namespace {

using Clock = std::chrono::steady_clock;


// Standard base64 into a buffer sized once.
std::string base64(std::string_view in) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Four digits for every three bytes, rounded up: 5 bytes give (5 + 2) / 3 * 4 = 8. Filling with
  // '=' means the padding is already there, and the code below overwrites only the real digits.
  std::string out((in.size() + 2) / 3 * 4, '=');
  // Read as unsigned, so a byte of 0x80 or more doesn't spread its sign bit over the other digits.
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  char* o = out.data();
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < in.size(); i += 3) {
    const uint32_t v = (uint32_t{s[i]} << 16) | (uint32_t{s[i + 1]} << 8) | s[i + 2];
    *o++ = kDigits[(v >> 18) & 63];
    *o++ = kDigits[(v >> 12) & 63];
    *o++ = kDigits[(v >> 6) & 63];
    *o++ = kDigits[v & 63];
  }
  // One or two bytes are left. "M" gives two digits and keeps two pads (TQ==); "Ma" gives three
  // and keeps one (TWE=).
  if (i < in.size()) {
    const bool two = i + 1 < in.size();
    const uint32_t v = (uint32_t{s[i]} << 16) | (two ? uint32_t{s[i + 1]} << 8 : 0);
    *o++ = kDigits[(v >> 18) & 63];
    *o++ = kDigits[(v >> 12) & 63];
    if (two) *o = kDigits[(v >> 6) & 63];
  }
  return out;
}

// Everything up to the loop is set-up and untimed: store the photos and comments, then load them
// back for the floor. The loop times the prompt and then the floor on the same five cards.
void BM_TaskPrompt(benchmark::State& state) {
  bench::CommentFixture& fx = bench::PhoneShots();
  auto opened = bench::OpenFixture(state, fx.err, fx.repo);
  if (!opened) return;
  app::Project& p = *opened->project;
  const base::Context ctx = base::Background();
  const std::string frame = bench::CommentFixture::S1After(p);
  // Five comments on the screenshot, two 2 MB photos each.
  std::vector<app::GiveCard> cards;
  // The ten photos stay in memory, so the floor pays for encoding them but not for reading them
  // from the store.
  std::vector<std::string> photos;
  // k is also the card's number, so it starts at 1.
  for (int k = 1; k <= 5; ++k) {
    model::Comment c;
    c.FrameID = frame;
    c.Pin = {0.5, 0.4};
    c.Areas = {{0.1 * k, 0.1, 0.2, 0.1}};
    c.Text = "The total is cut off on this phone, card " + std::to_string(k);
    c.Author = "Bench";
    c.Intent = "fix";
    for (int i = 0; i < 2; ++i) {
      // Random content gives each photo its own hash, so the ten don't collapse into one blob.
      std::string bytes(2 << 20, '\0');
      base::RandomBytes({reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()});
      auto blob = store::PutBlob(ctx, *p.Store(), store::BytesReader(bytes));
      if (!blob) {
        state.SkipWithError("a photo wasn't stored");
        return;
      }
      c.Photos.push_back({blob->Hash, "image/jpeg", 3024, 4032, "photo.jpg"});
      // Moved only after PutBlob has read the bytes.
      photos.push_back(std::move(bytes));
    }
    auto stored = store::AddComment(ctx, *p.Store(), c);
    if (!stored) {
      state.SkipWithError("a comment wasn't stored");
      return;
    }
    cards.push_back({stored->ID, k, c.Text, ""});  // the project holds no other comment
  }
  // The floor's input: the loaded pictures and comments, read once.
  app::agentsSource source(p.Store());
  // Filled in the order of cards, and any failure returns, so loaded[k] always belongs to
  // cards[k]; the floor relies on that for the number it passes to PinnedScreen.
  std::vector<agents::CommentBundle> loaded;
  for (const app::GiveCard& c : cards) {
    auto b = agents::LoadComment(ctx, source, c.ID);
    if (!b || !b->Picture) {
      state.SkipWithError("a comment or its screenshot wasn't loaded");
      return;
    }
    loaded.push_back(std::move(*b));
  }
  // A runner with only its store and run id set, on which taskPrompt is called directly.
  auto rn = std::make_shared<app::runner>();
  rn->st = p.Store();
  rn->runID = "bench";
  Clock::duration prompt{}, floor{};
  size_t items = 0, bytes = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto made = rn->taskPrompt(ctx, cards, true);
    auto t1 = Clock::now();
    size_t floor_bytes = 0;
    for (size_t k = 0; k < loaded.size(); ++k) {
      const agents::CommentBundle& b = loaded[k];
      auto png = agents::PinnedScreen(*b.Picture, cards[k].Number, b.Comment);
      if (png) floor_bytes += base64(*png).size();
    }
    // A 2 MiB photo becomes 2,796,204 characters, so the ten add about 26.7 MiB to floor_bytes.
    for (const std::string& ph : photos) floor_bytes += base64(ph).size();
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(floor_bytes);
    if (!made) {
      state.SkipWithError(made.error().Message().c_str());
      return;
    }
    // Taken after both clocks have stopped. These are set afresh each time, not summed, so the
    // counters describe the last prompt.
    items = made->size();
    bytes = 0;
    for (const acp::Content& c : *made) bytes += c.data.size() + c.text.size();
    prompt += t1 - t0;
    floor += t2 - t1;
  }
  bench::RatioCounters(state, "prompt", prompt, floor);
  state.counters["items"] = static_cast<double>(items);
  state.counters["prompt_mb"] = static_cast<double>(bytes) / (1 << 20);
}
BENCHMARK(BM_TaskPrompt)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
