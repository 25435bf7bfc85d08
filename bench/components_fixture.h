// A store of captured frames whose trees and screenshots are given as pairs
// of blob contents, for the component benchmarks: frame i shows pair
// i % pairs, and the frames are spread over runs of one android look.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "components/seen.h"
#include "store/blobs.h"
#include "store/capture/frame_parts.h"
#include "store/capture/ingest.h"
#include "store/capture/testing/capture_fixture.h"
#include "store_fixture.h"

namespace tandrel::bench {

// A screen of buttons, rows and texts named after a few components, each with a look.
inline std::string SyntheticDocument(int p, int elements) {
  components::Seen seen;
  seen.W = 390;
  seen.H = 844;
  static const char* const kNames[] = {"SaveButton", "ProfileRow", "TitleText", "SearchField", "HomeTab",
                                       "FilterChip", "AvatarPicture", "InfoCard", "TopBar", "ShareSheet"};
  // Element 0 is the screen itself and has no parent (Up = -1). Every other element names element
  // 0 as its parent, so the tree is one level deep.
  for (int j = 0; j < elements; ++j) {
    components::Element e;
    const std::string screen = "Screen" + std::to_string(p % 50);
    // Adding p shifts the names from one document to the next: j = 9 is TitleText in document 3
    // (12 % 10 = 2) and FilterChip in document 6.
    e.Name = j == 0 ? screen : kNames[(j + p) % 10];
    e.File = "src/" + e.Name + ".kt";
    e.Line = 10 + j % 7;
    e.Calls = {{screen, "src/" + screen + ".kt", 1}};
    // The screen's own call is already in the list, so only the other elements add a second entry
    // for themselves.
    if (j > 0) e.Calls.push_back({e.Name, e.File, e.Line});
    // Rows are 40 apart and are not cut to the screen: j = 20 covers 800 to 836, while j = 22
    // starts at 880, below the screen's height of 844.
    e.Bounds = j == 0 ? model::Rect{0, 0, 390, 844} : model::Rect{16, 40.0 * j, 358, 36};
    e.Up = j == 0 ? -1 : 0;
    components::Look look;
    look.W = static_cast<int64_t>(e.Bounds.W);
    look.H = static_cast<int64_t>(e.Bounds.H);
    look.Filled = j % 3 == 0;
    // The casts keep the colour within a byte: red wraps to 0 at j = 64, and blue repeats after
    // 256 documents.
    look.Fill = {static_cast<uint8_t>(j * 4), 0x66, static_cast<uint8_t>(p % 256), 255};
    look.Ink = {0x11, 0x11, 0x11, 255};
    // Cycles through the radii 0, 4, 8 and 12.
    look.Radius = j % 4 * 4;
    look.Lines = j % 2;
    e.Look = look;
    seen.Elements.push_back(std::move(e));
  }
  auto text = components::Encode(seen);
  // A document that cannot be encoded becomes the empty document, so the caller gets a string in
  // either case and no error.
  return text ? *text : std::string(components::kEmptyDocument);
}

// Usable only while err is empty after construction; on a failure hashes may be partly filled and
// frames stays empty.
struct ComponentsStore : StoreFixture {
  std::vector<std::pair<std::string, std::string>> hashes;  // tree and picture blob of each pair
  std::vector<store::PartFrame> frames;

  // Prepares the blobs of all pairs, lands the runs one after another, then lists the frames.
  // Needs runs of at least 1, which is a divisor, and at least one pair when there are frames,
  // since the pair is picked by a remainder.
  ComponentsStore(const std::vector<std::pair<std::string, std::string>>& pairs, int frame_count, int runs,
                  int64_t picture_w, int64_t picture_h) {
    if (!err.empty()) return;
    const base::Context ctx = base::Background();
    std::vector<store::BlobRow> blobs;
    for (const auto& [tree, picture] : pairs) {
      auto t = store::PrepareBlob(*s, store::BytesReader(tree));
      auto p = store::PrepareBlob(*s, store::BytesReader(picture));
      if (!t || !p) {
        err = (t ? p.error() : t.error()).Message();
        return;
      }
      // Kept in the order of pairs, so hashes[p] belongs to pairs[p]; the choice of a frame's pair
      // and the derived store rely on it.
      hashes.emplace_back(t->Blob.Hash, p->Blob.Hash);
      blobs.push_back(*t);
      blobs.push_back(*p);
    }
    // Rounded up so that no frame is left over: 201 frames in 2 runs gives 101 per run, and the
    // second run stops at 100 because n has reached frame_count.
    const int per_run = (frame_count + runs - 1) / runs;
    // n counts frames across all runs, while i starts again in each run. The first run that fails
    // to land ends the loop.
    for (int r = 0, n = 0; r < runs && err.empty(); ++r) {
      const std::string run = "run" + std::to_string(r);
      store::Batch b;
      // The first run brings every blob; later runs only name the hashes, so run 0 has to land
      // before them.
      if (r == 0) b.Blobs = blobs;
      b.Journeys.push_back(store::storetest::makeJourney("j", "Journey"));
      std::string before;
      for (int i = 0; i < per_run && n < frame_count; ++i, ++n) {
        const auto& [tree, picture] = hashes[static_cast<size_t>(n) % hashes.size()];
        const std::string step = run + "/s" + std::to_string(i), frame = run + "/f" + std::to_string(i);
        store::storetest::FrameSpec want{frame, run, step, "after"};
        // Names repeat every 200 frames: frame 205 claims app.s5, as frame 5 does.
        want.claim = "app.s" + std::to_string(n % 200);
        want.name = "Screen " + std::to_string(n % 200);
        want.image = picture;
        store::FrameInput in = store::storetest::makeFrame(want);
        // The size comes from the caller and is not read from the blob, whose content may be a
        // short text and no picture at all.
        in.Frame.Image->W = picture_w;
        in.Frame.Image->H = picture_h;
        in.Frame.Tree = model::TreeRef{tree, "tandrel.tree/1", 0};
        b.Frames.push_back(std::move(in));
        b.Steps.push_back(store::storetest::makeStep({step, run, i + 1, "j", before, frame, "Save"}));
        // Chains the steps of a run: the frame after one step is the frame before the next. The
        // first step of each run has an empty before.
        before = frame;
      }
      auto landed = store::storetest::landRun(ctx, *s, store::storetest::makeRun(run, "android", "native-tap"), b);
      if (!landed) err = landed.error().Message();
    }
    if (!err.empty()) return;
    auto listed = store::PartFrames(ctx, *s);
    if (listed) {
      frames = std::move(*listed);
    } else {
      err = listed.error().Message();
    }
  }
};

// A look whose frames share `pairs` read pictures, each with its parts holding
// a SyntheticDocument of `elements` elements.
struct SyntheticPartsStore : ComponentsStore {
  std::vector<store::Parts> parts;

  SyntheticPartsStore(int pairs, int elements, int frame_count, int runs)
      : ComponentsStore(namedPairs(pairs), frame_count, runs, 1170, 2532) {
    // Must come before the loop: after a failure in the base, hashes can be shorter than pairs.
    if (!err.empty()) return;
    for (int p = 0; p < pairs; ++p) {
      const auto& [tree, picture] = hashes[static_cast<size_t>(p)];
      // The parts are keyed by the same tree and picture hashes the frames carry, which is how
      // frames sharing a pair share its parts.
      parts.push_back({tree, picture, components::kSeenVersion, SyntheticDocument(p, elements)});
    }
    if (auto st = store::PutParts(base::Background(), *s, parts); !st) err = st.error().Message();
  }

 private:
  // Static because it runs to make the base's argument, before this object exists. The number in
  // each text keeps the blobs distinct.
  static std::vector<std::pair<std::string, std::string>> namedPairs(int n) {
    std::vector<std::pair<std::string, std::string>> out;
    for (int p = 0; p < n; ++p) out.emplace_back("tree " + std::to_string(p), "image " + std::to_string(p));
    return out;
  }
};

}  // namespace tandrel::bench
