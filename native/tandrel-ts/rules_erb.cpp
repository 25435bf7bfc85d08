// Records of ERB templates: one nameless template declaration over the file;
// the Ruby inside is walked by the Ruby rules over the injected parse.
#include "rules.h"

namespace tandrel::ts {
namespace {

class ErbTemplateRules final : public Rules {
 public:
  void Enter(Walker& w, TSNode node, Tag tag, Frame& frame) const override {
    if (tag == tag::kTemplate && frame.decl < 0 && w.out().decls.empty()) {
      frame.decl = w.AddDecl(frame, node, kTemplate, tag::kTemplate, Span{});
    }
  }
};

}  // namespace

const Rules* ErbRules() {
  static const ErbTemplateRules rules;
  return &rules;
}

void CodeRanges(const Walker& w, TSNode root, std::vector<TSRange>& out) {
  // Code nodes sit directly in directives, which sit in the template.
  Walker::ForEachChild(root, [&](TSNode d) {
    Walker::ForEachChild(d, [&](TSNode c) {
      if (w.TagOf(c) == tag::kCode) {
        out.push_back(TSRange{ts_node_start_point(c), ts_node_end_point(c), ts_node_start_byte(c),
                              ts_node_end_byte(c)});
      }
      return true;
    });
    return true;
  });
}

}  // namespace tandrel::ts
