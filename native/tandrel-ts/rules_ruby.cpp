// Records of Ruby sources.
#include "rules.h"

namespace tandrel::ts {
namespace {

class RubyRules final : public Rules {
 public:
  void Enter(Walker&, TSNode, Tag, Frame&) const override {}
};

}  // namespace

const Rules* RubyRules() {
  static const class RubyRules rules;
  return &rules;
}

}  // namespace tandrel::ts
