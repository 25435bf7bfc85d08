// Records of Kotlin sources.
#include "rules.h"

namespace tandrel::ts {
namespace {

class KotlinRules final : public Rules {
 public:
  void Enter(Walker&, TSNode, Tag, Frame&) const override {}
};

}  // namespace

const Rules* KotlinRules() {
  static const class KotlinRules rules;
  return &rules;
}

}  // namespace tandrel::ts
