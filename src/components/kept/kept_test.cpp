/*
 * Exercises look resolution, document sharing and the sentence on Android's renderer with
 * hand-made frames and rows, without opening a store. Frames and rows meet through their tree and
 * image strings, so these decide which frames have a document.
 */
#include "base/testing/background.h"
#include "components/kept/kept.h"

#include <gtest/gtest.h>

namespace tandrel::components::kept {
namespace {

using base::testing::kBg;

// Frames made with the default tree and image all share one document, yet each gets its own screen
// id, such as "screen-f1", which the On checks and screen counts rely on.
store::PartFrame frame(std::string id, std::string platform, std::string device, std::string tree = "t",
                       std::string image = "i") {
  store::PartFrame f;
  f.FrameID = std::move(id);
  f.Platform = std::move(platform);
  f.Device = std::move(device);
  f.Tree = std::move(tree);
  f.Image = std::move(image);
  f.ScreenID = "screen-" + f.FrameID;
  return f;
}

// One element with two calls, so Screen and SaveButton are the only names a provider can be asked
// about.
const std::string kButtonDoc =
    R"({"w":400,"h":800,"s":1,"e":[{"c":[{"n":"Screen","f":"a.kt","l":1},{"n":"SaveButton","f":"a.kt","l":9}],"b":[0,0,100,40],"u":-1}]})";

// Both strings carry a size, which LookOf needs to find a preset.
constexpr std::string_view kPhone = "viewport-393x852@3";
constexpr std::string_view kTablet = "viewport-800x1280@2";

TEST(Kept, LooksAreResolved) {
  const std::string phone = LookOf(frame("x", "android", std::string(kPhone))).Device;
  const std::string tablet = LookOf(frame("x", "android", std::string(kTablet))).Device;
  ASSERT_FALSE(phone.empty());
  ASSERT_NE(phone, tablet);
  EXPECT_EQ(LookOf(frame("x", "android", "Pixel 8")).Device, "") << "no size: no device";

  std::vector<store::PartFrame> frames;
  // Three ios frames come before three android ones, a tie that ios wins by being met first. The
  // seventh frame below makes it four to three for android.
  for (int i = 0; i < 3; ++i) frames.push_back(frame("t" + std::to_string(i), "ios", std::string(kTablet)));
  for (int i = 0; i < 3; ++i) frames.push_back(frame("p" + std::to_string(i), "android", std::string(kPhone)));
  EXPECT_EQ(Common(frames), (Look{"ios", tablet})) << "the first look met wins a tie";
  frames.push_back(frame("p3", "android", std::string(kPhone)));
  EXPECT_EQ(Common(frames), (Look{"android", phone}));
  EXPECT_EQ(Common({}), Look{});

  const std::vector<store::Parts> parts = {{"t", "i", 3, kButtonDoc}};
  EXPECT_EQ(Build(kBg, frames, parts, nullptr, "", "", {}, {}).Look, (Look{"android", phone}));
  // Naming the platform overrides the overall majority: only the three ios frames are counted.
  EXPECT_EQ(Build(kBg, frames, parts, nullptr, "ios", "", {}, {}).Look, (Look{"ios", tablet}));
  Loaded none = Build(kBg, frames, parts, nullptr, "web", "", {}, {});
  EXPECT_EQ(none.Look, (Look{"web", ""}));
  EXPECT_TRUE(none.Shown.empty());
  EXPECT_TRUE(none.Index.Components.empty());
}

TEST(Kept, DocumentsAreSharedDecodedOnceAndNamed) {
  // f1 and f2 share a document, f3 has a valid one without elements, f4 has one that does not
  // decode, and f5 has no row. All five have the same look, so only the documents decide which are
  // shown.
  const std::vector<store::PartFrame> frames = {
      frame("f1", "android", "", "t1", "i1"), frame("f2", "android", "", "t1", "i1"),
      frame("f3", "android", "", "t2", "i2"), frame("f4", "android", "", "t3", "i3"),
      frame("f5", "android", "", "t4", "i4")};
  const std::vector<store::Parts> parts = {{"t1", "i1", 3, kButtonDoc},
                                           {"t2", "i2", 3, std::string(kEmptyDocument)},
                                           {"t3", "i3", 3, R"({"w":1,"h":1,"e":[{"c":[],"u":-1}]})"}};
  int asked = 0;
  std::set<std::string> names;
  Provider provider = [&](const base::Context&, const std::set<std::string>& n) -> OwnTest {
    ++asked;
    names = n;
    return [](std::string_view name) { return name == "SaveButton"; };
  };
  Loaded l = Build(kBg, frames, parts, provider, "", "", {{"SaveButton", "chip"}}, {});
  ASSERT_EQ(l.Shown.size(), 3u) << "a document that does not decode and a missing part leave their frames out";
  // Compares the pointers, so it holds only if both frames use the same decoded object.
  EXPECT_EQ(l.Shown[0].Seen, l.Shown[1].Seen);
  EXPECT_TRUE(l.Shown[2].Seen->Elements.empty());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(names, (std::set<std::string>{"Screen", "SaveButton"}));
  EXPECT_EQ(l.Frames.size(), 3u);
  // Screen was among the names asked about, but the test accepts only SaveButton.
  ASSERT_EQ(l.Index.Components.size(), 1u);
  EXPECT_EQ(l.Index.Components[0].Name, "SaveButton");
  EXPECT_EQ(l.Index.Components[0].Kind, "chip") << "the hand-given kind";
  EXPECT_EQ(l.Index.Components[0].Screens, 2);

  Index one = l.On({"screen-f1"});
  ASSERT_EQ(one.Components.size(), 1u);
  EXPECT_EQ(one.Components[0].Screens, 1);
  // An empty set means no screens, not all of them.
  EXPECT_TRUE(l.On({}).Components.empty());
}

TEST(Kept, AndroidRendererSentence) {
  // Only the second frame has the renderer, so the search must go past the first.
  std::vector<store::PartFrame> frames = {frame("f1", "ios-presentation", ""), frame("f2", "ios-presentation", "")};
  frames[1].Renderer = "android-renderer/2";
  const std::vector<store::Parts> parts = {{"t", "i", 3, kButtonDoc}};
  EXPECT_EQ(Build(kBg, frames, parts, nullptr, "", "", {}, {}).Approximate,
            "drawn by Android's renderer (android-renderer/2), not ios-presentation's own: its fonts and controls "
            "are Android's, and no branch only ios takes was drawn");
  // The renderer is still set here; the platform's "android" prefix alone suppresses the sentence.
  for (auto& f : frames) f.Platform = "android-tv";
  EXPECT_EQ(Build(kBg, frames, parts, nullptr, "", "", {}, {}).Approximate, "");
  frames[1].Renderer = "skia";
  for (auto& f : frames) f.Platform = "ios";
  EXPECT_EQ(Build(kBg, frames, parts, nullptr, "", "", {}, {}).Approximate, "");
}

}  // namespace
}  // namespace tandrel::components::kept
