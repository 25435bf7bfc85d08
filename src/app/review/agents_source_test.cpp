/*
 * Feeds notFound a wrapped store error, the bare store error and an unrelated one, then checks the
 * message and which sentinels each result matches.
 */
#include "app/review/agents_source.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "store/engine/errors.h"

namespace tandrel::app {
namespace {

TEST(AgentsSource, NotFoundReadsAsBothNotFounds) {
  const base::Error closed = base::Sentinel("store: closed");
  struct Case {
    std::string_view name;
    base::Error err;
    std::string text;
    bool agents_not_found;
  };
  const Case cases[] = {
      {"store not found", base::Errorf("comment %s: %w", "c1", store::ErrNotFound),
       "agents: not found: comment c1: store: not found", true},
      {"bare not found", store::ErrNotFound, "agents: not found: store: not found", true},
      {"other error", base::Errorf("read: %w", closed), "read: store: closed", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Error got = notFound(c.err);
    EXPECT_EQ(got.Message(), c.text);
    EXPECT_EQ(base::Is(got, agents::ErrNotFound), c.agents_not_found);
    // One flag serves both checks: a translated error must match both sentinels, and the unrelated
    // error must match neither.
    EXPECT_EQ(base::Is(got, store::ErrNotFound), c.agents_not_found);
  }
}

}  // namespace
}  // namespace tandrel::app
