// The texts a step builds: failures with their element hints, server events,
// and where a web "open" goes.
#include "recorder/step.h"

#include <gtest/gtest.h>

#include "recorder/server_attribution.h"

namespace tandrel::recorder {
namespace {

ElementSummary summary(std::string role, std::string name) {
  ElementSummary e;
  e.Role = std::move(role);
  e.Name = std::move(name);
  return e;
}

TEST(FormatStepFailureTest, NamesTheSelectorAndHintsAtWhatIsVisible) {
  const base::Error err("element not found");
  StepInput tap;
  tap.Kind = "tap";
  tap.Selector.emplace();
  tap.Selector->Role = "button";
  tap.Selector->Name = "Save";
  std::vector<ElementSummary> visible = {summary("button", " Cancel "), summary("link", "Home"),
                                         summary("button", "Delete"), summary("button", "  ")};
  EXPECT_EQ(formatStepFailure(err, visible, tap),
            R"(tap [role=button name="Save"]: element not found (visible buttons: "Cancel", "Delete"))");

  StepInput by_text = tap;
  by_text.Selector.emplace();
  by_text.Selector->Text = "Go";
  by_text.Selector->CSS = "#go";
  EXPECT_EQ(formatStepFailure(err, visible, by_text),
            R"(tap [text="Go" css="#go"]: element not found (visible elements: button:"Cancel", link:"Home", button:"Delete"))");

  StepInput no_selector;
  no_selector.Kind = "key";
  EXPECT_EQ(formatStepFailure(err, visible, no_selector), "element not found");
  std::vector<ElementSummary> many;
  for (int i = 0; i < 10; ++i) many.push_back(summary("button", "B" + std::to_string(i)));
  EXPECT_EQ(formatStepFailure(err, many, tap),
            R"(tap [role=button name="Save"]: element not found (visible buttons: "B0", "B1", "B2", "B3", "B4", "B5"))");
}

TEST(FormatServerEventTest, JoinsWhatThePostNames) {
  ServerAttribution a;
  a.Method = "POST";
  a.Path = "/orders";
  a.Status = 201;
  a.Controller = "OrdersController";
  a.Action = "create";
  a.Tables = {"orders", "items"};
  EXPECT_EQ(formatServerEvent({}, a), "POST /orders 201 OrdersController#create tables:orders,items");
  ServerAttribution b;
  b.Path = "/u/hunter2secret";
  b.Action = "show";
  EXPECT_EQ(formatServerEvent({"hunter2secret"}, b), "/u/[redacted] show");
  EXPECT_EQ(formatServerEvent({}, ServerAttribution{}), "");
}

TEST(ResolveURLTest, BaseAllowedAndRefused) {
  auto parsed = weburl::Parse("http://127.0.0.1:3000/app/");
  ASSERT_TRUE(parsed);
  const std::optional<weburl::URL> base = *parsed;
  struct Case {
    std::string text;
    bool with_base;
    std::string want;  // or the error
    bool ok;
  } cases[] = {
      {"", true, "http://127.0.0.1:3000/app/", true},
      {"", false, "open requires url (or session baseUrl)", false},
      {"/settings", true, "http://127.0.0.1:3000/settings", true},
      {"/settings", false, "relative url \"/settings\" requires a session baseUrl", false},
      {"https://api.example.com/x", true, "https://api.example.com/x", true},
      {"https://API.example.com/x", true, "https://API.example.com/x", true},
      {"https://other.example/x", true, "refused navigation to \"other.example\": host is not loopback or approved", false},
      {"http://app.localhost:9/", true, "http://app.localhost:9/", true},
      {"http://u:p@127.0.0.1/", true, "http://u:p@127.0.0.1/", true},
      {"javascript:alert(1)", true, "invalid url \"javascript:alert(1)\"", false},
  };
  for (const Case& c : cases) {
    auto got = resolveURL(c.text, c.with_base ? base : std::optional<weburl::URL>(), {"api.example.com"});
    if (c.ok) {
      ASSERT_TRUE(got) << c.text << ": " << got.error().Message();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error().Message(), c.want);
    }
  }
}

}  // namespace
}  // namespace tandrel::recorder
