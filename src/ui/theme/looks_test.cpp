// Prose settings per set, preview links and code link words.
#include "ui/theme/looks.h"

#include <gtest/gtest.h>

#include "ui/fw/testing/harness.h"

namespace tandrel::ui::theme {
namespace {

// Compares prose settings by address as well as by value, because sharing one table entry is part
// of the contract and equal copies would not show it. The link and label tests run tables of
// inputs through the public functions and check what reaches the settings, the toasts or the
// finished node.
TEST(Looks, ProseSettingsPerSet) {
  fw::MarkdownSettings fresh;
  EXPECT_EQ(&ProseMarkdown(Set(SetName::LightGround), fresh), &ProseMarkdown(Set(SetName::Light), fresh));
  EXPECT_EQ(&ProseMarkdown(Set(SetName::DarkGlass), fresh), &fresh);
  const fw::MarkdownSettings& dark = ProseMarkdown(Set(SetName::Dark), fresh);
  EXPECT_EQ(dark.font_size, 14);
  EXPECT_EQ(dark.headings[4].color, Set(SetName::Dark).TextMuted);
  EXPECT_EQ(ToHex(dark.code.tokens[13]), 0xF2A19BFFu);
  // 0x52 is 82, and 82 × 0.6 = 49.2 is stored as 49, which is 0x31.
  EXPECT_EQ(ToHex(dark.code.selection_unfocused), 0x4C8DFF31u);  // 0x52 × 0.6
}

TEST(Looks, FollowPreviewLink) {
  struct Case {
    std::string_view name;
    std::string target;
    bool followed;
  };
  // 220 characters, longer than the 120 the toast text is clipped to.
  const std::string long_url = "https://example.com/" + std::string(200, 'a');
  const Case cases[] = {{"anchor", "#usage", true}, {"web page", long_url, false}, {"empty", "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New settings for each case, so the version counts from 0 and a followed link leaves exactly
    // 1.
    fw::MarkdownSettings s;
    fw::Toasts toasts;
    EXPECT_EQ(FollowPreviewLink(s, c.target, toasts), c.followed);
    EXPECT_EQ(s.anchor, c.followed ? c.target : "");
    EXPECT_EQ(s.anchor_version, c.followed ? 1u : 0u);
    EXPECT_EQ(toasts.size(), c.followed ? 0u : 1u);
  }
}

TEST(Looks, CodeLinkWords) {
  struct Case {
    std::string_view name, chip_name, path;
    int line;
    std::string label, tooltip;
  };
  const Case cases[] = {
      {"line 0", "", "src/app/main.go", 0, "main.go", "src/app/main.go"},
      {"with line and name", "Run", "src/app/main.go", 12, "Run · main.go:12", "src/app/main.go:12"},
            // The tip is drawn, so marked; the label is read out as stored.
      {"zero-width space", "", "src/ma\u200Bin.go", 3, "ma\u200Bin.go:3", "src/ma⟦U+200B⟧in.go:3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string label, tooltip;
    fw::testing::Harness h([&](fw::Ui& ui) {
      // The empty action also takes the path where CodeButton puts in a handler that does nothing.
      fw::Node& n = CodeLink(ui, c.chip_name, c.path, c.line, "", {});
      label = fw::testing::Describe(n).label;
      tooltip = fw::testing::Describe(n).tooltip;
    });
    h.Step();
    EXPECT_EQ(label, c.label);
    EXPECT_EQ(tooltip, c.tooltip);
  }
}

}  // namespace
}  // namespace tandrel::ui::theme
