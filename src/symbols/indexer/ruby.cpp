// Ruby constants through the enclosing classes and the one global namespace,
// render calls to view templates, and which blocks of a class body run on a
// record rather than on the class.
#include "paths/paths.h"
#include "symbols/indexer/internal/lookup.h"
#include "symbols/kinds.h"
#include "text/unicode.h"

namespace tandrel::symbols::indexer::resolver {
namespace {

// A call with no receiver, or with `self`, is made on the class whose body is being read. A call
// on another receiver says nothing about that class.
bool rubyBareCall(std::string_view qualifier) {
  qualifier = text::TrimSpace(qualifier);
  return qualifier.empty() || qualifier == "self";
}

bool rubyWithOptions(const LambdaCall& call) {
  return call.Name == "with_options" && rubyBareCall(call.Qualifier);
}

// Whether a block passed to a call of this name runs on a record (1), on
// the class (0), or says nothing (-1).
int onTheRecord(std::string_view name) {
  // Tested before the `validates_` prefix below, which would otherwise match this name and answer
  // 1.
  if (name == "validates_each") return 0;
  if (name.starts_with("before_") || name.starts_with("after_") || name.starts_with("around_") ||
      name == "validate" || name == "validates" || name.starts_with("validates_"))
    return 1;
  if (name == "define_method" || name == "rescue_from") return 1;
  if (name == "included" || name == "class_methods" || name == "class_eval" ||
      name == "class_exec" || name == "scope")
    return 0;
  // Not an answer: the caller goes on to the next call in the chain.
  return -1;
}

// Keeps the templates whose file name has no leading underscore, or the whole list when that would
// leave nothing.
Syms templatesFirst(const Syms& templates) {
  Syms full;
  for (Sym* s : templates)
    if (!paths::Base(s->row->Path).starts_with("_")) full.push_back(s);
  return full.empty() ? templates : full;
}

}  // namespace

// For example `app/views/users/_form.html.erb` loses everything through `/views/`, then its
// extensions and underscore, and gives `users/form`. A partial and a full template of the same
// name therefore share one key.
std::string templateKey(std::string_view path) {
  std::string_view rest = path;
  if (size_t at = path.rfind("/views/"); at != std::string_view::npos)
    rest = path.substr(at + 7);
  else if (path.starts_with("views/"))
    rest = path.substr(6);
  size_t slash = rest.rfind('/');
  std::string_view folder = slash == std::string_view::npos ? "" : rest.substr(0, slash + 1);
  std::string_view file = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  // Cuts at the first dot, so stacked extensions go together; a name that begins with a dot is
  // kept whole.
  if (size_t dot = file.find('.'); dot != std::string_view::npos && dot != 0)
    file = file.substr(0, dot);
  if (file.starts_with("_")) file.remove_prefix(1);
  return std::string(folder) + std::string(file);
}

// `app/controllers/admin/users_controller.rb` gives `admin/users` and true. The slash put in front
// lets a path that starts at `app/` match as well.
std::pair<std::string, bool> controllerViews(std::string_view path) {
  std::string rooted = "/" + std::string(path);
  size_t at = rooted.rfind("/app/controllers/");
  if (at == std::string::npos) return {"", false};
  std::string_view rest = std::string_view(rooted).substr(at + 17);
  constexpr std::string_view kEnd = "_controller.rb";
  if (rest.size() < kEnd.size() || !rest.ends_with(kEnd)) return {"", false};
  return {std::string(rest.substr(0, rest.size() - kEnd.size())), true};
}

// The first call in the chain with a known name decides; if none has one, the block counts as
// running on the class.
bool rubyBlockOnTheRecord(const RefRow& ref) {
  std::vector<LambdaCall> chain = lambdaChain(ref);
  for (size_t i = 0; i < chain.size(); ++i) {
    if (!rubyBareCall(chain[i].Qualifier) &&
        std::none_of(chain.begin() + static_cast<long>(i) + 1, chain.end(), rubyWithOptions))
      continue;  // an explicit receiver's block, unless inside with_options
    if (int answer = onTheRecord(chain[i].Name); answer >= 0) return answer == 1;
  }
  return false;
}

Syms Resolver::rubyConstant(Sym* from, std::string_view path, bool rooted, std::string_view kind) const {
  auto filtered = [&](const Syms& found) {
    Syms fit = kind.empty() ? capped(found) : fitting(kind, capped(found));
    return withoutSelf(std::move(fit), kind, from);
  };
  Syms answer;
  if (!rooted)
    enclosing(from, [&](Sym* d) {
      if (!IsTypeLike(d->row->Kind)) return false;
      // Filtered before the emptiness test, so a scope whose matches are all unfit or the symbol
      // itself does not end the search.
      answer = filtered(byQualifiedName("ruby", {d->row->Qualified, ".", path}));
      return !answer.empty();
    });
  if (!answer.empty()) return answer;
  return filtered(byQualifiedName("ruby", {path}));
}

// Confidence falls with distance: 0.9 in an enclosing type, 0.85 in the same file, 0.7 elsewhere.
void Resolver::resolveRubyConstant(const RefRow& ref, Sym* from, const Decide& decide) {
  bool decided = false;
  enclosing(from, [&](Sym* d) {
    if (!IsTypeLike(d->row->Kind)) return false;
    Syms found = withoutSelf(capped(byQualifiedName("ruby", {d->row->Qualified, ".", ref.Name})),
                             ref.Kind, from);
    // The assignment is meant: it ends the walk and also tells the code below that the reference
    // is settled.
    return decided = decide("syntactic-scope", found, 0.9);
  });
  if (decided) return;
  Syms global = withoutSelf(capped(byQualifiedName("ruby", {ref.Name})), ref.Kind, from);
  Syms same, other;
  for (Sym* s : global) (s->row->Path == ref.Path ? same : other).push_back(s);
  if (decide("syntactic-file", same, 0.85) || decide("syntactic-package", other, 0.7)) return;
  miss(ref, "no-definition", 0);
}

// A bare `form` in `app/controllers/users_controller.rb` or in `app/views/users/edit.html.erb`
// looks up `users/form`. A name with a folder, such as `shared/_menu`, is taken from the views
// root as `shared/menu`.
void Resolver::resolveRender(const RefRow& ref) {
  std::string_view name = ref.Name;
  if (name.starts_with("/")) name.remove_prefix(1);
  auto [views, controller] = controllerViews(ref.Path);
  std::string key;
  if (name.find('/') == std::string_view::npos) {
    std::string folder = controller ? views : paths::Dir(templateKey(ref.Path));
    if (name.starts_with("_")) name.remove_prefix(1);
    key = paths::Join(folder == "." ? "" : folder, name);
  } else {
    key = templateKey("views/" + std::string(name));
  }
  Syms found;
  if (auto it = templates_.find(key); it != templates_.end()) found = it->second;
  // Only a controller prefers full templates; a render from any other file keeps partials and full
  // templates alike.
  if (controller) found = templatesFirst(found);
  if (found.empty()) return miss(ref, "no-definition", 0);
  emit(ref, "render", "syntactic-render", capped(found), 0.8);
}

}  // namespace tandrel::symbols::indexer::resolver
