// The kind families, over every kind the parsing library publishes.
#include "symbols/kinds.h"

#include <gtest/gtest.h>

namespace tandrel::symbols {
namespace {

TEST(Kinds, Families) {
  struct Case {
    const char* kind;
    bool type_like;
    bool callable;
  };
  // The rows fall into three groups: type-like, callable and neither. The last two rows pin that
  // case counts ("Class" is not "class") and that an empty kind belongs to neither family.
  const Case cases[] = {
      {"enum", true, false},        {"actor", true, false},       {"class", true, false},
      {"module", true, false},      {"object", true, false},      {"struct", true, false},
      {"protocol", true, false},    {"extension", true, false},   {"interface", true, false},
      {"macro", false, true},       {"method", false, true},      {"function", false, true},
      {"subscript", false, true},   {"constructor", false, true}, {"property", false, false},
      {"variable", false, false},   {"enum_case", false, false},  {"type_alias", false, false},
      {"template", false, false},   {"constant", false, false},   {"initializer", false, false},
      {"Class", false, false},      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Both predicates run on each row, so a listed kind that is moved to the other family, or
    // added to both, fails here.
    EXPECT_EQ(IsTypeLike(c.kind), c.type_like);
    EXPECT_EQ(IsCallable(c.kind), c.callable);
  }
}

}  // namespace
}  // namespace tandrel::symbols
