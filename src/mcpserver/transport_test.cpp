// The id readers of an oversize message: a head cut anywhere, and a tail read
// from its closing brace back; the program's wire test covers the refusal.
#include "mcpserver/transport.h"

#include <gtest/gtest.h>

namespace tandrel::mcpserver {
namespace {

TEST(IDFromHead, StopsCleanlyInsideACutValue) {
  struct Case {
    std::string_view head;
    std::optional<std::string> id;
    bool valid;
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"x":"aaaa)", "7", true},
      {R"({"method":"x","params":{"a":[1,{"b":"}"}]},"id":"k\"1","x":"a)", R"("k\"1")", true},
      {R"({"id":null,"params":"aaa)", "null", false},
      {R"({"jsonrpc":"2.0","params":{"text":"aaaaaaaaa)", std::nullopt, false},
      {R"({"jsonrpc":"2.0","id":12)", std::nullopt, false},  // the number may go on
      {R"([{"id":1})", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    bool valid = true;
    EXPECT_EQ(idFromHead(c.head, valid), c.id);
    EXPECT_EQ(valid, c.valid);
  }
}

TEST(IDFromTail, ReadsTheLastMembersBackFromTheBrace) {
  struct Case {
    std::string_view tail;
    std::optional<std::string> id;
    bool valid;
  };
  const Case cases[] = {
      {R"(aaaa"}},"id":7})"
       "\n",
       "7", true},
      {R"(aaaa"}},"id":"r-9","jsonrpc":"2.0"})", R"("r-9")", true},
      {R"(aaaa"}},"id":null})", "null", false},
      {R"(aaaa"}},"method":"tools/call"})", std::nullopt, false},
      {R"(aaaa"}})", std::nullopt, false},
      {R"(aaaa)", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    bool valid = true;
    EXPECT_EQ(idFromTail(c.tail, valid), c.id);
    EXPECT_EQ(valid, c.valid);
  }
}

}  // namespace
}  // namespace tandrel::mcpserver
