// Records of TypeScript sources.
#include "rules.h"

namespace tandrel::ts {
namespace {

class TypeScriptRules final : public Rules {
 public:
  void Enter(Walker&, TSNode, Tag, Frame&) const override {}
};

}  // namespace

const Rules* TypeScriptRules() {
  static const class TypeScriptRules rules;
  return &rules;
}

}  // namespace tandrel::ts
