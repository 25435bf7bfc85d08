// The outline builder: names and qualified names, lines, parameters with
// comments blanked, modifiers, export marks, quality and raw references.
#include "symbols/indexer/outline.h"

#include <openssl/evp.h>

#include <algorithm>
#include <map>
#include <set>

#include "base/format.h"
#include "base/hex.h"
#include "symbols/indexer/kotlin_repair.h"
#include "treesitter/language.h"

namespace tandrel::symbols::indexer {

namespace {

using treesitter::Language;

// UTF-8 continuation bytes have the form 10xxxxxx: 0xA9 & 0xC0 is 0x80 and counts, while 'a' (0x40
// after the mask) and the lead byte 0xC3 (0xC0) do not.
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The bytes a character starting with c takes, 1 for a byte that starts none.
size_t charLength(unsigned char c) {
  // Tested from the longest form down, because a longer form's lead byte also passes the lower
  // bounds: 0xE2 must return 3 before the 0xC0 test sees it.
  if (c >= 0xF0) return 4;
  if (c >= 0xE0) return 3;
  if (c >= 0xC0) return 2;
  return 1;
}

// The result is at most limit bytes. s[limit] is the first byte to go; if it continues a
// character, the cut moves back to that character's lead byte. One ASCII byte followed by two-byte
// characters, cut at 512, has a continuation at index 512 and so keeps 511 bytes.
std::string cutTo(std::string_view s, size_t limit) {
  if (s.size() <= limit) return std::string(s);
  size_t i = limit;
  while (i > 0 && continuation(static_cast<unsigned char>(s[i]))) --i;
  return std::string(s.substr(0, i));
}

// A character cut off at the end is dropped.
std::string dropCutTail(std::string_view s) {
  // A four-byte character that lost its end leaves at most three bytes, so three steps back are
  // enough to find its lead byte.
  for (size_t k = 1; k <= 3 && k <= s.size(); ++k) {
    const auto c = static_cast<unsigned char>(s[s.size() - k]);
    if (continuation(c)) continue;
    // k is the number of bytes present from the lead byte on. "a\xE2\x80" reaches 0xE2 at k = 2,
    // needs 3 and loses both bytes; "\xC3\xA9" needs 2, has 2 and stays.
    if (c >= 0xC0 && charLength(c) > k) return std::string(s.substr(0, s.size() - k));
    break;
  }
  return std::string(s);
}

bool space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// White space runs become one blank; none at either end.
std::string collapseSpace(std::string_view s) {
  std::string out;
  bool pending = false;
  for (char c : s) {
    if (space(c)) {
      // The blank is owed rather than written, and only once there is text before it. It goes out
      // just ahead of the next visible character, so " a \n b " gives "a b" with nothing at either
      // end.
      pending = !out.empty();
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    out += c;
  }
  return out;
}

std::string blankComments(std::string_view text, bool hash_comments) {
  if (text.find('/') == std::string_view::npos && text.find('#') == std::string_view::npos) {
    return std::string(text);
  }
  std::string s(text);
  size_t i = 0;
  // Moves the shared index i, so the main loop resumes right after the blanked stretch.
  auto blankUntil = [&](size_t end) {
    for (; i < end && i < s.size(); ++i) s[i] = ' ';
  };
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"' || c == '\'' || c == '`') {
      ++i;
      while (i < s.size() && s[i] != c && s[i] != '\n') i += s[i] == '\\' ? 2 : 1;
      ++i;
    } else if (hash_comments && c == '#') {
      blankUntil(s.find('\n', i) == std::string::npos ? s.size() : s.find('\n', i));
    } else if (!hash_comments && c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      blankUntil(s.find('\n', i) == std::string::npos ? s.size() : s.find('\n', i));
    } else if (!hash_comments && c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      const size_t close = s.find("*/", i + 2);
      blankUntil(close == std::string::npos ? s.size() : close + 2);
    } else {
      ++i;
    }
  }
  return s;
}

std::string baseName(std::string_view path) {
  // An empty path gives ".", "a/b/" gives "b", and a path of slashes alone gives "/".
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Names a declaration whose own name is empty: first by node type, then a template by its file,
// and last by whether it is the default export.
std::string fallbackName(const treesitter::Decl& d, std::string_view path) {
  static const std::map<std::string_view, std::string_view> names = {
      {"getter", "get"},
      {"setter", "set"},
      {"companion_object", "Companion"},
      {"init_declaration", "init"},
      {"anonymous_initializer", "init"},
      {"deinit_declaration", "deinit"},
      {"secondary_constructor", "constructor"},
      {"subscript_declaration", "subscript"},
  };
  if (auto it = names.find(d.NodeType); it != names.end()) return std::string(it->second);
  if (d.NodeType == "template") {
    std::string base = baseName(path);
    const size_t dot = base.find('.');
    // Cuts at the first dot, so "show.html.erb" becomes "show". A dot at index 0 is left alone,
    // since cutting there would leave no name: ".env.erb" stays whole.
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base;
  }
  return d.DefaultExport ? "default" : "<anonymous>";
}

std::string symbolName(const treesitter::Decl& d, std::string_view path) {
  std::string_view name = d.Name;
  // At least two bytes are needed, or a lone quote would count as both ends. A name that is just a
  // pair of quotes becomes empty here and takes the fallback name below.
  if (name.size() > 1 && (name.front() == '"' || name.front() == '\'' || name.front() == '`') &&
      name.back() == name.front()) {
    name = name.substr(1, name.size() - 2);
  }
  std::string out = cut512(name);
  return out.empty() ? fallbackName(d, path) : out;
}

// The search goes on behind the inserted text, so a replacement is not scanned again. `from` must
// not be empty, as an empty text is found at every position.
std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

std::string segment(std::string_view receiver, std::string_view name) {
  std::string recv;
  if (!receiver.empty() && receiver != "self") {
    // Cuts type arguments and the like off the receiver: "Foo<T>" with "bar" gives "Foo.bar".
    // Searching from index 1 keeps a receiver that opens with one of these characters from being
    // cut to nothing.
    const size_t cut = receiver.find_first_of("<?( ", 1);
    recv = cut512(replaceAll(std::string(receiver.substr(0, cut)), "::", "."));
  }
  std::string seg = recv.empty() ? std::string(name) : recv + "." + std::string(name);
  // '#' separates path, qualified name and ordinal in a symbol key such as "A.kt#A.f#1", so a '#'
  // within a name is swapped for U+266F.
  seg = replaceAll(std::move(seg), "#", "\u266F");
  std::ranges::replace(seg, '\n', ' ');
  return seg;
}

std::string shortAttr(std::string_view attr) {
  // Drops the arguments: "@Get(x)" becomes "@Get". A parenthesis in first place doesn't cut.
  const size_t paren = attr.find('(', 1);
  return cutTo(collapseSpace(attr.substr(0, paren)), 80);
}

symbols::Quality quality(const treesitter::File& f, int64_t recovered, int64_t repaired) {
  const treesitter::Stats& s = f.Stats;
  symbols::Quality q;
  q.State = "ok";
  q.Bytes = s.SrcBytes;
  q.Nodes = s.Nodes;
  q.ErrorNodes = s.ErrorNodes;
  q.MissingNodes = s.MissingNodes;
  q.InjectedBytes = s.InjectedBytes;
  q.InjectedErrorNodes = s.InjectedErrorNodes;
  q.InjectedMissingNodes = s.InjectedMissingNodes;
  q.InjectedErrorBytes = s.InjectedErrorBytes;
  // Both sums are capped at the source size, which keeps the score from going below 0. ErrorBytes
  // leaves injected errors out, but the score counts them: 1000 bytes with 50 in error, 30
  // repaired and 20 injected in error report 80 error bytes and a score of 0.9.
  q.ErrorBytes = std::min(s.SrcBytes, s.ErrorBytes + repaired);
  q.Score = s.SrcBytes == 0
                ? 1.0
                : 1 - static_cast<double>(std::min(s.SrcBytes, s.ErrorBytes + repaired +
                                                                   s.InjectedErrorBytes)) /
                          static_cast<double>(s.SrcBytes);
  // Recovered declarations set the flag too, so a file that needed repair still shows that its
  // parse had trouble.
  q.HasError = s.HasError || s.InjectedErrorNodes > 0 || s.InjectedMissingNodes > 0 ||
               recovered > 0;
  q.SymbolsInErr = std::ranges::count_if(f.Decls, [](const auto& d) { return d.InError; });
  q.Recovered = recovered;
  return q;
}

// Makes one symbol per declaration, in the same order. ParentIndex and the references' FromIndex
// are positions in that order, so nothing may be left out or sorted here.
std::vector<Symbol> makeSymbols(const treesitter::File& f, std::string_view path) {
  std::vector<Symbol> out;
  out.reserve(f.Decls.size());
  std::map<std::string, int64_t, std::less<>> seen;
  const std::string language = treesitter::String(f.Language);
  const bool hash = f.Language == Language::kRuby || f.Language == Language::kErb;
  for (size_t i = 0; i < f.Decls.size(); ++i) {
    const treesitter::Decl& d = f.Decls[i];
    Symbol s;
    s.Name = symbolName(d, path);
    s.Kind = d.Kind;
    s.NodeType = d.NodeType;
    s.NameStart = d.NameStart;
    s.NameEnd = d.NameEnd;
    s.ParamCount = d.ParamCount;
    s.Static = d.Static;
    s.Exported = d.Exported;
    s.InError = d.InError;
    s.Language = language;
    const treesitter::Range& r = d.Range;
    s.Range.StartLine = r.StartRow + 1;
    s.Range.EndLine = r.EndCol > 0 || r.EndRow <= r.StartRow ? r.EndRow + 1 : r.EndRow;
    s.Range.StartCol = r.StartCol;
    s.Range.EndCol = r.EndCol;
    s.Range.StartByte = r.StartByte;
    s.Range.EndByte = r.EndByte;
    s.ParentIndex = d.Parent;
    s.Receiver = dropCutTail(d.Receiver);
    const std::string seg = segment(s.Receiver, s.Name);
    // Only a parent at a lower index is already in `out` with its qualified name built. For others
    // the segment stands alone.
    if (d.Parent >= 0 && d.Parent < static_cast<int64_t>(i)) {
      const Symbol& parent = out[static_cast<size_t>(d.Parent)];
      s.Parent = parent.Qualified;
      const std::string joined = parent.Qualified + "." + seg;
      // Past 2048 bytes the symbol shares its parent's qualified name, and the ordinal below tells
      // the two apart. This keeps deep nesting from growing names without end.
      s.Qualified = joined.size() <= 2048 ? joined : parent.Qualified;
    } else {
      s.Qualified = seg;
    }
    // Counts earlier symbols with the same qualified name: the first A.f gets 0, the second 1.
    s.Ordinal = seen[s.Qualified]++;
    // Comments go first, while the line breaks that end them still exist. With white space
    // collapsed first, one // would blank all the parameters after it.
    s.Params = collapseSpace(blankComments(d.Params, hash));
    // The ellipsis marks an incomplete list; readParamNames looks for it and then reports the
    // names as not whole.
    if (d.ParamsCut) s.Params = dropCutTail(s.Params) + "\u2026";
    for (const std::string& a : d.Attrs) s.Modifiers.push_back(shortAttr(a));
    if (d.Exported) s.Modifiers.emplace_back("export");
    if (d.DefaultExport) s.Modifiers.emplace_back("default");
    if (d.BlockLocal) s.Modifiers.emplace_back("block-local");
    out.push_back(std::move(s));
  }
  return out;
}

// Applies exports stated apart from the declaration, matching by name, to symbols makeSymbols has
// already built.
void markExports(const treesitter::File& f, std::vector<Symbol>& symbols) {
  std::map<std::string, bool, std::less<>> exported;  // name -> a default export
  for (const treesitter::Ref& r : f.Refs) {
    if (r.Kind != "export" || r.From != -1) continue;
    // A new entry starts as false. Once one export of the name is a default, later plain exports
    // of it don't undo that.
    bool& dflt = exported[r.Name];
    dflt = dflt || r.Default || r.Alias == "default";
  }
  for (Symbol& s : symbols) {
    if (s.ParentIndex != -1) continue;
    auto it = exported.find(s.Name);
    if (it == exported.end()) continue;
    if (!s.Exported) {
      s.Exported = true;
      s.Modifiers.emplace_back("export");
    }
    // makeSymbols may have added "default" already, hence the check against a second one.
    if (it->second && !s.HasModifier("default")) s.Modifiers.emplace_back("default");
  }
}

int64_t flagsOf(const treesitter::Ref& r, const std::set<std::string, std::less<>>& locals) {
  int64_t flags = 0;
  if (r.InError) flags |= kRefInError;
  if (r.Wildcard) flags |= kRefWildcard;
  if (r.Relative) flags |= kRefRelative;
  if (r.Implicit) flags |= kRefImplicit;
  if (r.Default) flags |= kRefDefault;
  if (r.Reexport) flags |= kRefReexport;
  // A qualified name is not looked up among the locals: with x in the set, x() is marked local and
  // a.x() is not. The set covers the whole file, not one scope.
  if (((r.Kind == "call" || r.Kind == "reference") && r.Qualifier.empty() &&
       locals.contains(r.Name)) ||
      (r.Kind == "import" && r.Local)) {
    flags |= kRefLocal;
  }
  if (r.Kind == "import" && r.Module) flags |= kRefModule;
  return flags;
}

}  // namespace

std::string cut512(std::string_view s) { return cutTo(s, 512); }

// Drops up to three leading continuation bytes, but only if a byte that is no continuation
// follows; otherwise the text is returned as it is. "\xA9tail" gives "tail", while "\xA9" alone
// stays.
std::string trimPartialHead(std::string_view s) {
  size_t n = 0;
  while (n < 3 && n < s.size() && continuation(static_cast<unsigned char>(s[n]))) ++n;
  if (n > 0 && n < s.size() && !continuation(static_cast<unsigned char>(s[n]))) s.remove_prefix(n);
  return std::string(s);
}

std::string ParserString(const treesitter::Library& lib) {
  return base::Sprintf("%s;indexer=%d", lib.Version(), kIndexerVersion);
}

// The limits themselves are allowed: 100000 declarations pass, 100001 don't. Declarations are
// checked first, so they are the ones named when both counts are over.
std::string tooManyRecords(const treesitter::File& file) {
  if (static_cast<int64_t>(file.Decls.size()) > kMaxDecls) {
    return base::Sprintf("%d symbols is over the %d limit", file.Decls.size(), kMaxDecls);
  }
  if (static_cast<int64_t>(file.Refs.size()) > kMaxRefs) {
    return base::Sprintf("%d references is over the %d limit", file.Refs.size(), kMaxRefs);
  }
  return "";
}

bool looksBinary(std::string_view src) {
  return src.substr(0, kBinaryProbe).find('\0') != std::string_view::npos;
}

std::string BlobHash(std::string_view content) {
  // A git blob id is the SHA-1 of a header, a NUL and the content. For "abc" the header is "blob
  // 3".
  const std::string head = base::Sprintf("blob %d", content.size());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_DigestInit_ex(md, EVP_sha1(), nullptr);
  EVP_DigestUpdate(md, head.data(), head.size() + 1);  // with its terminating NUL
  EVP_DigestUpdate(md, content.data(), content.size());
  EVP_DigestFinal_ex(md, digest, &len);
  EVP_MD_CTX_free(md);
  return base::LowerHex(std::span<const uint8_t>(digest, len));
}

Built build(std::string_view path, std::string_view src, treesitter::File file) {
  int64_t recovered = 0, repaired = 0;
  if (file.Language == Language::kKotlin) {
    // Runs before quality and makeSymbols, which take in its results. Other languages leave both
    // counts at 0.
    std::tie(recovered, repaired) = repairKotlin(src, file, 0);
  }
  Built out;
  FileOutline& o = out.Outline;
  o.Path = std::string(path);
  o.Language = treesitter::String(file.Language);
  o.Quality = quality(file, recovered, repaired);
  o.Symbols = makeSymbols(file, path);
  markExports(file, *o.Symbols);

  // Locals and calls are gathered in a pass of their own, so a use listed ahead of its local is
  // still flagged, and a lambda's call is found wherever it stands in the list.
  std::set<std::string, std::less<>> locals;
  std::map<int64_t, size_t> calls;  // by NameStart
  const bool lookups = file.Language == Language::kKotlin || file.Language == Language::kRuby ||
                       file.Language == Language::kErb;
  for (size_t i = 0; i < file.Refs.size(); ++i) {
    const treesitter::Ref& r = file.Refs[i];
    if (r.Kind == "local") locals.insert(r.Name);
    if (lookups && r.Kind == "call") calls[r.NameStart] = i;
  }
  for (const treesitter::Ref& r : file.Refs) {
    // Locals serve only for the flags and packages only for the outline; neither becomes a raw
    // reference.
    if (r.Name.empty() || r.Kind == "local") continue;
    if (r.Kind == "package") {
      o.Package = r.Name;
      continue;
    }
    RawRef raw;
    raw.FromIndex = r.From;
    raw.Kind = r.Kind;
    raw.Name = cut512(r.Name);
    raw.Alias = cut512(r.Alias);
    raw.Lambda = cut512(r.Lambda);
    raw.Qualifier = trimPartialHead(r.Qualifier);
    raw.LambdaQualifier = trimPartialHead(r.LambdaQualifier);
    raw.Line = r.Row + 1;
    raw.Col = r.Col;
    raw.Args = r.Args;
    raw.Flags = flagsOf(r, locals);
    if (lookups) {
      const treesitter::Ref* cur = &r;
      // Climbs from a reference to the call its lambda belongs to, then to that call's own lambda.
      // In a { b { c() } }, c carries b as Lambda, the call b carries a, so OuterLambdas is just
      // a. The cap of 16 also ends a chain that runs in a circle.
      while (!cur->Lambda.empty() && raw.OuterLambdas.size() < 16) {
        auto it = calls.find(cur->LambdaStart);
        if (it == calls.end()) break;
        const treesitter::Ref& call = file.Refs[it->second];
        if (call.Lambda.empty() || &call == cur) break;
        raw.OuterLambdas.push_back({cut512(call.Lambda), trimPartialHead(call.LambdaQualifier)});
        cur = &call;
      }
    }
    out.Refs.push_back(std::move(raw));
  }
  return out;
}

namespace {

// Symbols stays unset here, which differs from an outline with an empty symbol list. No blob id is
// computed either.
Outlined withoutLanguage(std::string_view path, std::string_view src) {
  Outlined out;
  out.Outline.Path = std::string(path);
  out.Outline.Quality.State = "ok";
  out.Outline.Quality.Score = 1.0;
  out.Outline.Quality.Bytes = static_cast<int64_t>(src.size());
  return out;
}

}  // namespace

Outlined OutlineWith(const treesitter::Library& lib, std::string_view path, std::string_view src) {
  const auto lang = treesitter::LanguageForPath(path);
  if (!lang) return withoutLanguage(path, src);
  Outlined out;
  FileOutline& o = out.Outline;
  o.Path = std::string(path);
  // Writes only the quality, so the path, language and blob id set before it survive in the
  // outline.
  auto skipped = [&](std::string state, std::string reason) {
    o.Quality.State = std::move(state);
    o.Quality.Reason = std::move(reason);
    o.Quality.Bytes = static_cast<int64_t>(src.size());
  };
  o.Language = treesitter::String(*lang);
  if (static_cast<int64_t>(src.size()) > kMaxSource) {
    return Oversized(path, static_cast<int64_t>(src.size()));
  }
  if (looksBinary(src)) {
    o.Blob = BlobHash(src);
    skipped("binary", "it holds a NUL byte");
    return out;
  }
  auto parsed = lib.Parse(*lang, src, std::chrono::nanoseconds(0), 0, 0);
  // A parse can fail outright or come back carrying a limit; both are handled as one error from
  // here on.
  std::optional<base::Error> limit;
  if (!parsed) {
    limit = parsed.error();
  } else if (parsed->Limit) {
    limit = *parsed->Limit;
  }
  if (limit) {
    if (base::Is(*limit, treesitter::ErrParseTimeout)) {
      skipped("timed-out", "the parser used up its CPU time");
    } else if (base::Is(*limit, treesitter::ErrMemoryLimit)) {
      skipped("over-memory", "the parser passed its memory limit");
    } else {
      // For other errors even the path and language are cleared, and Err alone tells what
      // happened.
      out.Outline = FileOutline{};
    }
    out.Err = base::Fail(*limit);
    return out;
  }
  if (std::string reason = tooManyRecords(parsed->File); !reason.empty()) {
    skipped("too-large", reason);
    out.Err = base::Fail(base::Error(reason));
    return out;
  }
  Built built = build(path, src, std::move(parsed->File));
  out.Outline = std::move(built.Outline);
  out.Refs = std::move(built.Refs);
  // Set after the outline is moved in, since that assignment would overwrite an earlier value.
  out.Outline.Blob = BlobHash(src);
  return out;
}

// Doesn't compare size with the limit itself: for a path with a language it reports "too-large"
// whatever the size, so callers check first.
Outlined Oversized(std::string_view path, int64_t size) {
  Outlined out;
  FileOutline& o = out.Outline;
  o.Path = std::string(path);
  o.Quality.Bytes = size;
  const auto lang = treesitter::LanguageForPath(path);
  if (!lang) {
    o.Quality.State = "ok";
    o.Quality.Score = 1.0;
    return out;
  }
  o.Language = treesitter::String(*lang);
  o.Quality.State = "too-large";
  o.Quality.Reason = base::Sprintf("%d bytes is over the %d limit", size, kMaxSource);
  out.Err = base::Fail(base::Error(o.Quality.Reason));
  return out;
}

Outlined OutlineFile(std::string_view path, std::string_view src) {
  // Asked before the library is fetched, so a file without a language gets its "ok" outline even
  // where the library can't be had.
  if (!treesitter::LanguageForPath(path)) return withoutLanguage(path, src);
  const auto& lib = treesitter::Default();
  if (!lib) {
    Outlined out;
    out.Err = base::Fail(lib.error());
    return out;
  }
  return OutlineWith(*lib, path, src);
}

}  // namespace tandrel::symbols::indexer
