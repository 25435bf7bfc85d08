// Records of Swift sources.
#include "rules.h"

namespace tandrel::ts {
namespace {

class SwiftRules final : public Rules {
 public:
  void Enter(Walker&, TSNode, Tag, Frame&) const override {}
};

}  // namespace

const Rules* SwiftRules() {
  static const class SwiftRules rules;
  return &rules;
}

}  // namespace tandrel::ts
