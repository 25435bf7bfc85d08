// The outline records' JSON and the symbol keys.
#include "symbols/outline.h"

#include <algorithm>

#include "base/json_codec.h"

namespace tandrel::symbols {

// Each entry ties a field to its JSON name. None here has kOmitEmpty, so a range keeps all six
// numbers even when they are 0.
TANDREL_JSON_DEFINE(Range, (StartLine, "startLine"), (EndLine, "endLine"),
                    (StartCol, "startCol"), (EndCol, "endCol"), (StartByte, "startByte"),
                    (EndByte, "endByte"))

TANDREL_JSON_DEFINE(Symbol, (Name, "name"), (Kind, "kind"), (Range, "range"),
                    (Parent, "parent", kOmitEmpty), (ParentIndex, "parentIndex"),
                    (Qualified, "qualified"), (Ordinal, "ordinal", kOmitEmpty),
                    (NodeType, "nodeType"), (Language, "language"), (NameStart, "nameStart"),
                    (NameEnd, "nameEnd"), (Params, "params", kOmitEmpty),
                    (ParamCount, "paramCount"), (Receiver, "receiver", kOmitEmpty),
                    (Modifiers, "modifiers", kOmitEmpty), (Static, "static", kOmitEmpty),
                    (Exported, "exported", kOmitEmpty), (InError, "inError", kOmitEmpty))

TANDREL_JSON_DEFINE(Quality, (State, "state"), (Reason, "reason", kOmitEmpty), (Score, "score"),
                    (Bytes, "bytes"), (Nodes, "nodes"), (HasError, "hasError", kOmitEmpty),
                    (ErrorNodes, "errorNodes", kOmitEmpty),
                    (MissingNodes, "missingNodes", kOmitEmpty),
                    (ErrorBytes, "errorBytes", kOmitEmpty),
                    (SymbolsInErr, "symbolsInError", kOmitEmpty),
                    (Recovered, "recovered", kOmitEmpty),
                    (InjectedBytes, "injectedBytes", kOmitEmpty),
                    (InjectedErrorNodes, "injectedErrorNodes", kOmitEmpty),
                    (InjectedMissingNodes, "injectedMissingNodes", kOmitEmpty),
                    (InjectedErrorBytes, "injectedErrorBytes", kOmitEmpty))

TANDREL_JSON_DEFINE(FileOutline, (Path, "path"), (Language, "language"),
                    (Blob, "blob", kOmitEmpty), (Package, "package", kOmitEmpty),
                    (Symbols, "symbols", kEmptyAsArray), (Quality, "quality"))

bool Symbol::HasModifier(std::string_view modifier) const {
  // Compares whole modifiers, so "exp" does not match a stored "export"; a symbol without
  // modifiers gives false.
  return std::ranges::find(Modifiers, modifier) != Modifiers.end();
}

// The path comes from the caller because a Symbol does not hold the file it belongs to.
std::string Symbol::Key(std::string_view path) const { return MakeKey(path, Qualified, Ordinal); }

std::string MakeKey(std::string_view path, std::string_view qualified, int64_t ordinal) {
  std::string key;
  // The 8 spare bytes hold two "#" and an ordinal of up to six digits; a longer one only makes the
  // string grow.
  key.reserve(path.size() + qualified.size() + 8);
  key.append(path).append("#").append(qualified);
  // all_of is true for an empty range, so the empty test must stay: without it, an empty name with
  // ordinal 0 would give "a.ts##0" instead of "a.ts#".
  const bool digits = !qualified.empty() && std::ranges::all_of(qualified, [](char c) {
    return c >= '0' && c <= '9';
  });
  // A name of digits keeps its ordinal even at 0: "42" gives "a.ts#42#0", while "4a" gives
  // "a.ts#4a" and "A.run" with ordinal 1 gives "a.ts#A.run#1".
  if (ordinal > 0 || digits) key.append("#").append(std::to_string(ordinal));
  return key;
}

}  // namespace tandrel::symbols
