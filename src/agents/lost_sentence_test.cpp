/*
 * Feeds LostSentence error messages and checks that a well-formed sentence comes back unchanged,
 * while messages that break its rules, the empty one included, give the fixed sentence.
 */
#include "agents/lost_sentence.h"

#include <gtest/gtest.h>

#include "base/format.h"

namespace tandrel::agents {
namespace {

TEST(LostSentence, OwnSentenceOrTheFixedOne) {
  constexpr std::string_view kFixed = "This screen's scene can't be read now.";
  struct Case {
    std::string_view msg;
    std::string_view want;
  };
  const Case cases[] = {
      {"The capture kept no layers for this frame.", "The capture kept no layers for this frame."},
      {"store: scene of f_1: not found", kFixed},
      {"the scene is gone.", kFixed},
      {"Two lines.\nHere.", kFixed},
      {"A \"quoted\" word.", kFixed},
      {"A `code` word.", kFixed},
      {"No full stop", kFixed},
      {"", kFixed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg);
    // The message goes in as an argument, so its own characters are not read as a format.
    EXPECT_EQ(LostSentence(base::Errorf("%s", c.msg)), c.want);
  }
}

}  // namespace
}  // namespace tandrel::agents
