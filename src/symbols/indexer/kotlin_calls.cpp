// Kotlin call fitting and lambda receivers: which same-named callables can
// take a call's argument count, and what the receiver of a lambda around a
// call is. The library knowledge is fixed data made once and only read.
#include <unordered_map>

#include "symbols/indexer/internal/lookup.h"
#include "symbols/kinds.h"
#include "text/unicode.h"

namespace tandrel::symbols::indexer::resolver {
namespace {

using NameSet = std::unordered_set<std::string_view>;

// Splits on single spaces into a set of views. Nothing is copied, so the characters behind `text`
// must outlive the set; the callers pass literals, constexpr strings or the static array in
// knownMembers.
NameSet words(std::string_view text) {
  NameSet out;
  while (!text.empty()) {
    size_t sp = text.find(' ');
    // A leading or doubled space gives an empty piece, which is skipped: "a  b" yields "a" and
    // "b". When no space is left, substr takes the rest and the next line ends the loop.
    if (sp != 0) out.insert(text.substr(0, sp));
    if (sp == std::string_view::npos) break;
    text.remove_prefix(sp + 1);
  }
  return out;
}

// Maps the simple name of a call that takes a lambda to the type the lambda runs on. Each value
// here is also a key of knownMembers, so receiverOfType answers it from fixed data without
// searching the project. A new row with a type that knownMembers lacks would fall through to a
// search by name.
const std::unordered_map<std::string_view, std::string_view>& builderReceivers() {
  // Built on the first call and not freed, so the returned reference stays valid until the process
  // ends.
  static const auto* table = new std::unordered_map<std::string_view, std::string_view>{
      {"buildString", "StringBuilder"},
      {"buildList", "MutableList"},
      {"buildSet", "MutableSet"},
      {"buildMap", "MutableMap"},
      {"buildAnnotatedString", "AnnotatedString.Builder"},
      {"withStyle", "AnnotatedString.Builder"},
      {"sequence", "SequenceScope"},
      {"iterator", "SequenceScope"},
      {"flow", "FlowCollector"},
      {"channelFlow", "ProducerScope"},
      {"callbackFlow", "ProducerScope"},
      {"produce", "ProducerScope"},
      {"launch", "CoroutineScope"},
      {"async", "CoroutineScope"},
      {"coroutineScope", "CoroutineScope"},
      {"supervisorScope", "CoroutineScope"},
      {"withContext", "CoroutineScope"},
      {"runBlocking", "CoroutineScope"},
      {"withTimeout", "CoroutineScope"},
      {"withTimeoutOrNull", "CoroutineScope"},
      {"LaunchedEffect", "CoroutineScope"},
      {"runTest", "TestScope"},
      {"DisposableEffect", "DisposableEffectScope"},
      {"produceState", "ProduceStateScope"},
      {"LazyColumn", "LazyListScope"},
      {"LazyRow", "LazyListScope"},
      {"LazyVerticalGrid", "LazyGridScope"},
      {"LazyHorizontalGrid", "LazyGridScope"},
      {"Canvas", "DrawScope"},
      {"drawBehind", "DrawScope"},
      {"drawWithContent", "ContentDrawScope"},
      {"semantics", "SemanticsPropertyReceiver"},
      {"clearAndSetSemantics", "SemanticsPropertyReceiver"},
      {"Column", "ColumnScope"},
      {"Row", "RowScope"},
      {"Box", "BoxScope"},
      {"BoxWithConstraints", "BoxWithConstraintsScope"},
  };
  return *table;
}

// Maps the callee of a value expression to the type it produces, for code such as
// `mutableListOf<Int>().apply { }`. receiverOfValue asks this table before its capital-letter
// rule; otherwise "ArrayList" would be searched for as a project type instead of being read as
// MutableList.
const std::unordered_map<std::string_view, std::string_view>& factoryTypes() {
  static const auto* table = new std::unordered_map<std::string_view, std::string_view>{
      {"StringBuilder", "StringBuilder"}, {"mutableListOf", "MutableList"},
      {"arrayListOf", "MutableList"},     {"ArrayList", "MutableList"},
      {"mutableSetOf", "MutableSet"},     {"hashSetOf", "MutableSet"},
      {"linkedSetOf", "MutableSet"},      {"HashSet", "MutableSet"},
      {"LinkedHashSet", "MutableSet"},    {"mutableMapOf", "MutableMap"},
      {"hashMapOf", "MutableMap"},        {"linkedMapOf", "MutableMap"},
      {"HashMap", "MutableMap"},          {"LinkedHashMap", "MutableMap"},
  };
  return *table;
}

// Members shared by the collection types, separated by spaces. Adjacent literals are joined by the
// compiler, so each line but the last has to end in a space or two names would fuse into one. Text
// appended to this constant has to begin with a space for the same reason.
constexpr std::string_view kIterable =
    "contains containsAll isEmpty isNotEmpty iterator forEach forEachIndexed map mapNotNull "
    "mapIndexed filter filterNot filterIsInstance any all none count first firstOrNull last "
    "lastOrNull find findLast indexOf lastIndexOf indexOfFirst indexOfLast sumOf maxOf minOf "
    "maxByOrNull minByOrNull sortedBy sortedByDescending sorted groupBy associate associateBy "
    "associateWith flatMap toList toMutableList toSet toMutableSet joinToString take drop "
    "distinct partition fold reduce zip withIndex single singleOrNull elementAt onEach chunked "
    "windowed plus minus add addAll remove removeAll retainAll removeIf clear size";
constexpr std::string_view kScope =
    "launch async cancel ensureActive isActive coroutineContext produce actor";
constexpr std::string_view kDraw =
    "drawRect drawRoundRect drawCircle drawOval drawArc drawLine drawPath drawPoints drawImage "
    "drawText drawOutline drawIntoCanvas inset translate rotate rotateRad scale clipRect "
    "clipPath withTransform toPx toDp roundToPx toSp";

// Maps a receiver type to the member names that a bare call inside its lambda can mean. Keys are
// compared as whole strings, so the nested builder is found under "AnnotatedString.Builder" and
// not under "Builder".
const std::unordered_map<std::string_view, NameSet>& knownMembers() {
  static const auto* table = [] {
    // These joined strings are static because the name sets below keep views into them; a plain
    // local array would leave those views dangling once the initialiser returns. Entries are
    // picked by position, so inserting one means renumbering the uses of texts[0] to texts[4].
    static const std::string texts[] = {
        std::string(kIterable) +
            " set get removeAt removeFirst removeLast removeFirstOrNull removeLastOrNull subList "
            "listIterator sort sortBy sortByDescending sortWith sortDescending shuffle reverse fill "
            "getOrNull getOrElse asReversed lastIndex indices",
        "send trySend trySendBlocking close awaitClose channel isClosedForSend invokeOnClose " +
            std::string(kScope),
        std::string(kScope) +
            " advanceUntilIdle advanceTimeBy runCurrent testScheduler backgroundScope currentTime "
            "testTimeSource",
        "awaitDispose " + std::string(kScope),
        std::string(kDraw) + " drawContent",
    };
    // A type with an empty set, such as BoxScope, still counts as known: receiverOfType returns
    // the empty set for it. Dropping the row would send the lookup to project types instead.
    return new std::unordered_map<std::string_view, NameSet>{
        {"StringBuilder",
         words("append appendLine appendRange insert insertRange delete deleteAt deleteRange "
               "deleteCharAt clear reverse setLength setCharAt set setRange replace indexOf "
               "lastIndexOf substring subSequence toString length capacity ensureCapacity "
               "trimToSize get isEmpty isNotEmpty isBlank isNotBlank first last lines trim contains "
               "startsWith endsWith split repeat")},
        {"MutableList", words(texts[0])},
        {"MutableSet", words(kIterable)},
        {"MutableMap",
         words("put putAll putIfAbsent remove clear get getOrPut getOrDefault getOrElse "
               "containsKey containsValue contains set isEmpty isNotEmpty size keys values entries "
               "forEach compute computeIfAbsent computeIfPresent merge replace replaceAll filter "
               "filterKeys filterValues map mapValues mapKeys mapNotNull any all none count toMap "
               "toMutableMap plus minus")},
        {"AnnotatedString.Builder",
         words("append appendInlineContent addStyle addStringAnnotation addUrlAnnotation addLink "
               "pushStyle pushStringAnnotation pushLink pushUrlAnnotation pushTtsAnnotation pop "
               "withStyle withAnnotation withLink toAnnotatedString length")},
        {"SequenceScope", words("yield yieldAll")},
        {"FlowCollector", words("emit emitAll")},
        {"ProducerScope", words(texts[1])},
        {"CoroutineScope", words(kScope)},
        {"TestScope", words(texts[2])},
        {"DisposableEffectScope", words("onDispose")},
        {"ProduceStateScope", words(texts[3])},
        {"LazyListScope", words("item items itemsIndexed stickyHeader")},
        {"LazyGridScope", words("item items itemsIndexed")},
        {"DrawScope", words(kDraw)},
        {"ContentDrawScope", words(texts[4])},
        {"SemanticsPropertyReceiver",
         words("heading disabled onClick onLongClick invisibleToUser hideFromAccessibility "
               "selectableGroup setText scrollBy scrollToIndex dismiss collapse expand popup dialog "
               "password error requestFocus onImeAction setSelection insertTextAtCursor "
               "performImeAction copyText cutText pasteText")},
        {"ColumnScope", words("AnimatedVisibility")},
        {"RowScope", words("AnimatedVisibility")},
        {"BoxScope", {}},
        {"BoxWithConstraintsScope", {}},
    };
  }();
  return *table;
}

// "a.b.C" gives "C", and a name without a dot comes back whole.
std::string_view afterLastDot(std::string_view s) {
  size_t dot = s.rfind('.');
  return dot == std::string_view::npos ? s : s.substr(dot + 1);
}

// Cuts a default value off a type: "Int = 5" gives "Int". Without '=' find returns npos, so the
// whole trimmed text is kept.
std::string_view beforeEquals(std::string_view s) {
  s = text::TrimSpace(s);
  return text::TrimSpace(s.substr(0, s.find('=')));
}

// Looks for '=' outside brackets. In "@A(x = 1) p: Int" the sign stands at depth 1 and does not
// count. The '>' of an arrow must not lower the depth: in "f: (Int) -> Unit = {}" the depth is
// back at 0 after ')', stays there past "->", and the '=' is found.
bool hasDefault(std::string_view part) {
  int depth = 0;
  for (size_t i = 0; i < part.size(); ++i) {
    char c = part[i];
    if (c == '(' || c == '<' || c == '[' || c == '{') ++depth;
    else if (c == ')' || c == ']' || c == '}') --depth;
    else if (c == '>' && (i == 0 || part[i - 1] != '-')) --depth;
    else if (c == '=' && depth == 0) return true;
  }
  return false;
}

// Takes the parameter name after any modifiers, as "items" from "vararg items".
std::string_view lastWord(std::string_view s) {
  s = text::TrimSpace(s);
  size_t sp = s.find_last_of(" \t");
  return sp == std::string_view::npos ? s : s.substr(sp + 1);
}

}  // namespace

// Turns a parameter list into the range of argument counts it accepts. For "(a: Int, b: Int = 2,
// vararg c: Int)" params is 3, required is 1 and vararg is set. If parenParts fails, the result
// goes back before `known` is set, and argumentsFit then keeps the candidate.
Arity kotlinArity(std::string_view params) {
  Arity a;
  auto [parts, ok] = parenParts(params);
  if (!ok) return a;
  for (std::string_view part : parts) {
    part = text::TrimSpace(part);
    // Blank pieces, such as one after a trailing comma, are not parameters.
    if (part.empty()) continue;
    ++a.params;
    // A vararg accepts zero arguments, so it does not add to `required`.
    if (hasWord(paramHead(part), "vararg"))
      a.vararg = true;
    else if (!hasDefault(part))
      ++a.required;
  }
  a.known = true;
  return a;
}

// Reduces a written type to its simple name: "suspend com.x.Foo<T>? = null" becomes "Foo". The
// default goes first, then annotations and `suspend` in whatever order they come, then the leading
// run of name bytes and dots is read, which stops at '<' or '?'. The result is a view into `type`,
// or empty when there is no name to read.
std::string_view typeHead(std::string_view type) {
  type = beforeEquals(type);
  while (true) {
    if (type.starts_with("@")) {
      // An annotation with nothing after it leaves no type.
      size_t sp = type.find(' ');
      if (sp == std::string_view::npos) return "";
      type = text::TrimSpace(type.substr(sp));
    } else if (type.starts_with("suspend ")) {
      type = text::TrimSpace(type.substr(8));
    } else {
      break;
    }
  }
  // A type that opens with a parenthesis, such as "(Int) -> Unit", has no head name.
  if (type.empty() || type.front() == '(') return "";
  size_t n = 0;
  while (n < type.size() && (isNameByte(static_cast<unsigned char>(type[n])) || type[n] == '.')) ++n;
  std::string_view run = type.substr(0, n);
  // Without this, a run ending in a dot would make afterLastDot return an empty name.
  if (run.ends_with('.')) run.remove_suffix(1);
  return afterLastDot(run);
}

// Finds the receiver in a function type: "suspend CoroutineScope.() -> Unit" is split at ".(" and
// typeHead turns the left part into "CoroutineScope". "() -> Unit" has no ".(" and gives an empty
// view. The arrow is required after the dot, so other text containing ".(" is not taken for a
// function type.
std::string_view receiverOfFunctionType(std::string_view type) {
  type = beforeEquals(type);
  size_t dot = type.find(".(");
  if (dot == std::string_view::npos || dot == 0) return "";
  if (type.find("->", dot) == std::string_view::npos) return "";
  return typeHead(type.substr(0, dot));
}

// Accepts a single identifier: not empty, not starting with a digit, made of name bytes. '$' is
// refused separately, whatever isNameByte says of it.
bool isPlainName(std::string_view text) {
  if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
  for (unsigned char c : text)
    if (c == '$' || !isNameByte(c)) return false;
  return true;
}

// Lists the lambdas around a reference with its own first, followed by OuterLambdas in stored
// order. An empty Lambda gives an empty chain without looking at OuterLambdas.
std::vector<LambdaCall> lambdaChain(const RefRow& ref) {
  std::vector<LambdaCall> chain;
  if (ref.Lambda.empty()) return chain;
  chain.push_back(LambdaCall{ref.Lambda, ref.LambdaQualifier});
  chain.insert(chain.end(), ref.OuterLambdas.begin(), ref.OuterLambdas.end());
  return chain;
}

// Removes candidates that cannot take the call's argument count. The list passes through unchanged
// for references that are not calls, for a negative Args and for languages outside the kotlin
// family. Candidates of other kinds, and those whose parameters could not be read, are kept, so a
// removal rests on a known arity.
Syms Resolver::argumentsFit(const RefRow& ref, Syms candidates) const {
  if (ref.Kind != "call" || ref.Args < 0) return candidates;
  if (family(ref.Language) != "kotlin" || candidates.empty()) return candidates;
  std::erase_if(candidates, [&](Sym* s) {
    const std::string& kind = s->row->Kind;
    if (kind != "method" && kind != "function" && kind != "constructor") return false;
    // The parsed arity is kept on the symbol, so Params is parsed once even if the symbol is a
    // candidate for many calls. This writes through the pointer although the method is const.
    if (!s->takesRead) {
      s->takesRead = true;
      s->takes = kotlinArity(s->row->Params);
    }
    if (!s->takes.known) return false;
    // Kotlin does not let an override restate default values, and those of an `actual` stand on
    // its `expect` declaration. The parameter text here cannot show which arguments may be left
    // out, so the lower bound drops to 0 while the upper bound still holds.
    int64_t required = (hasModifier(*s, "actual") || hasModifier(*s, "override")) ? 0 : s->takes.required;
    // With required 1 and params 3, calls with 1 to 3 arguments fit, while 0 and 4 are removed. A
    // vararg lifts the upper bound.
    return !(ref.Args >= required && (s->takes.vararg || ref.Args <= s->takes.params));
  });
  return candidates;
}

// Decides what `this` is inside the lambda of a call to `name`. The first field of the verdict
// tells the cases apart: 0 when no receiver is found for the name, 1 with a fixed member set, 2
// with project types, 3 when a receiver may exist but its type is not established. The fixed table
// is asked before the project, so a project function named "launch" does not change the answer.
Verdict Resolver::lambdaReceiver(std::string_view name, std::string_view qualifier, Sym* from) {
  qualifier = text::TrimSpace(qualifier);
  // The receiver of `with` is its first argument, which is not among the inputs here.
  if (name == "with") return {3};
  if (name == "run" || name == "apply") {
    // `run` and `apply` without a qualifier, or on `this`, bring no new receiver.
    if (qualifier.empty() || qualifier == "this") return {0};
    return receiverOfValue(qualifier, from);
  }
  const auto& builders = builderReceivers();
  if (auto it = builders.find(name); it != builders.end()) return receiverOfType(it->second);
  std::string type = projectLambdaReceiver(name);
  if (!type.empty()) return receiverOfType(type);
  return {0};
}

// Turns a type name into a verdict, trying the fixed types first and then type-like Kotlin symbols
// of the project with the same last segment.
Verdict Resolver::receiverOfType(std::string_view type) {
  // projectLambdaReceiver answers "?" when same-named functions disagree.
  if (type == "?") return {3};
  const auto& known = knownMembers();
  // The pointer refers into the table that is not freed, so a verdict may hold it without owning
  // it.
  if (auto it = known.find(type); it != known.end()) return {1, &it->second, {}};
  Syms types;
  for (Sym* s : capped(byName("kotlin", afterLastDot(type))))
    if (IsTypeLike(s->row->Kind)) types.push_back(s);
  // No match, or more matches than kEdgesPerTarget, counts as unknown, so a very common type name
  // does not fan out into many edges.
  if (types.empty() || types.size() > kEdgesPerTarget) return {3};
  return {2, nullptr, std::move(types)};
}

// Works out the type of a qualifier from its text. Two shapes are understood: one call that
// reaches to the end of the text, and a bare name that is a parameter of enclosing code.
// Everything else gives 3.
Verdict Resolver::receiverOfValue(std::string_view expr, Sym* from) {
  size_t open = expr.find('(');
  if (open != std::string_view::npos && open > 0 && closesAtEnd(expr, open)) {
    std::string_view callee = expr.substr(0, open);
    // Type arguments come off before the dot is searched for; otherwise "mutableListOf<a.B>" would
    // be cut to "B>" instead of "mutableListOf".
    if (size_t angle = callee.find('<'); angle != std::string_view::npos && angle > 0)
      callee = callee.substr(0, angle);
    callee = afterLastDot(callee);
    const auto& factories = factoryTypes();
    if (auto it = factories.find(callee); it != factories.end()) return receiverOfType(it->second);
    // By Kotlin naming convention a callee with a capital first letter is a constructor, so its
    // name is taken as the type. Only ASCII capitals are tested.
    if (!callee.empty() && callee[0] >= 'A' && callee[0] <= 'Z') return receiverOfType(callee);
    return {3};
  }
  // A plain name is looked up among parameters alone, so a local variable or property ends as 3.
  if (isPlainName(expr)) {
    std::string_view type = parameterType(from, expr);
    return type.empty() ? Verdict{3} : receiverOfType(type);
  }
  return {3};
}

// Reads the lambda receiver from the project's own functions called `name`. A trailing lambda goes
// to the last parameter, so that one's type decides. Functions whose last parameter has no
// receiver type are passed over and do not count as disagreement; two different receivers give
// "?", and none gives an empty string.
std::string Resolver::projectLambdaReceiver(std::string_view name) {
  std::string answer;
  for (Sym* s : capped(byName("kotlin", name))) {
    if (!IsCallable(s->row->Kind)) continue;
    auto [parts, ok] = parenParts(s->row->Params);
    if (!ok) continue;
    std::string_view last;
    // Keeps the last piece that is not blank, so a trailing comma does not hide the lambda
    // parameter.
    for (std::string_view p : parts)
      if (!text::TrimSpace(p).empty()) last = p;
    auto [head, type, colon] = cutParam(last);
    if (!colon) continue;
    std::string_view receiver = receiverOfFunctionType(type);
    if (receiver.empty()) continue;
    if (answer.empty())
      answer = receiver;
    else if (answer != receiver)
      return "?";
  }
  return answer;
}

// Looks for a parameter called `name` on the symbols that enclosing() visits from `from`, and
// returns the simple name of its type, or an empty view. The view points into that symbol's
// Params, so it is valid only as long as the row is unchanged.
std::string_view Resolver::parameterType(Sym* from, std::string_view name) {
  std::string_view answer;
  enclosing(from, [&](Sym* s) {
    auto [parts, ok] = parenParts(s->row->Params);
    if (!ok) return false;
    for (std::string_view p : parts) {
      auto [head, type, colon] = cutParam(p);
      // lastWord drops modifiers, so "vararg items" matches "items".
      if (colon && lastWord(head) == name) {
        answer = typeHead(type);
        return true;
      }
    }
    return false;
  });
  return answer;
}

}  // namespace tandrel::symbols::indexer::resolver
