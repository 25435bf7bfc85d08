// One re-anchoring: the blob check, then six stages in a fixed order (line
// map, quote in the tracked files, quote anywhere, the origin symbol, symbols
// of the same name, the best window of a tracked file). Private to the thread
// that runs it; the snapshot it reads belongs to the engine.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "anchors/engine.h"
#include "anchors/internal/line_filter.h"
#include "anchors/internal/quote.h"
#include "anchors/internal/similarity.h"
#include "anchors/internal/snapshot.h"
#include "anchors/internal/source_file.h"
#include "gitx/diff.h"
#include "gitx/repo.h"

namespace tandrel::anchors::internal {

// How many leading and trailing path segments agree.
int PathAffinity(std::string_view a, std::string_view b);
// Hunks turning one file's lines into another's, numbered as git numbers them.
std::vector<gitx::Hunk> LineHunks(const File& old_file, const File& new_file);
// Of the tree entries holding the origin blob, the one nearest the origin path.
const gitx::TreeEntry* RenamedBlob(const std::vector<gitx::TreeEntry>& tree, std::string_view blob,
                                   std::string_view path);

class Cascade {
 public:
  Cascade(Engine& e, const model::Anchor& a, model::AnchorOrigin origin,
          std::shared_ptr<Snapshot> target);
  base::Result<Location> run(const base::Context& ctx);

 private:
  using Found = base::Result<std::optional<Location>>;

  struct Base {
    std::string commit;
    std::string path;
    model::LineRange rng;
    bool exact = false;
    bool blob = false;
    bool current = false;
    std::shared_ptr<const gitx::LineMap> lm;
  };
  struct View {
    bool known = false;
    std::optional<LineFilter> fresh, home, in_place;
    int kept = 0;
    const LineFilter* freshFilter() const { return fresh ? &*fresh : nullptr; }
  };
  struct Hit {
    std::shared_ptr<File> f;
    int start = 0;
  };
  struct Places {
    bool seeded = false;
    int lines = 0;
    std::vector<Hit> exact;
  };
  struct HitScore {
    bool same_name = false;
    int context = 0;
    int affinity = 0;
  };

  // The cascade's own view of a file's outline: the first failure is kept and
  // every later call gives no symbols.
  const std::vector<SymbolNode>& symbols(File& f);
  Location at(std::string_view state, std::string_view stage, const File& f, int start, int size,
              double similarity) const;
  Location keepingLength(std::string_view stage, const std::string& path, int start) const;
  // A held-aside quote guess: "stale", keeping the origin length.
  Location guessAt(std::string_view stage, const std::string& path, int start) const;
  std::string_view placeState(const std::string& path, int start) const;

  // Outer steps.
  Found stageBlob(const base::Context& ctx);
  base::Status loadQuote(const base::Context& ctx);
  base::Result<Location> runFile(const base::Context& ctx);

  // Bases and the line-map stage.
  std::pair<std::vector<Base>, std::string> baseCandidates() const;
  base::Status loadBases(const base::Context& ctx);
  base::Result<std::optional<Base>> mapBase(const base::Context& ctx, Base cand);
  base::Status track(const base::Context& ctx, const std::vector<std::string>& paths);
  base::Status loadBlobBase(const base::Context& ctx);
  Found stageLineMap(const base::Context& ctx);

  // Quote stages.
  Found stageQuoteFile(const base::Context& ctx);
  Found stageQuoteRepo(const base::Context& ctx);
  base::Status splitStarts(const base::Context& ctx, File& f, const std::vector<int>& starts,
                           std::vector<int>& vouched, std::vector<int>& others);
  int pickInFile(File& f, const std::vector<int>& starts);
  bool tiedInFile(File& f, const std::vector<int>& starts, int picked);
  int neighboursWithText(const File& f, int start) const;
  bool sameSymbol(File& f, int start);
  base::Result<const Places*> places(const base::Context& ctx);
  base::Result<bool> rareText(const base::Context& ctx);
  base::Status splitHits(const base::Context& ctx, const Places& p, std::vector<Hit>& vouched,
                         std::vector<Hit>& others);
  base::Result<std::vector<Hit>> provenWithoutABase(const base::Context& ctx, const Places& p,
                                                    const std::vector<Hit>& hits);
  HitScore hitScore(const Hit& h);
  Hit pickInRepo(const std::vector<Hit>& hits);
  bool tiedInRepo(const std::vector<Hit>& hits, const Hit& picked);

  // Fuzzy stages.
  Found stageSymbolFuzzy(const base::Context& ctx);
  Found stageNameFuzzy(const base::Context& ctx);
  Found stageFileFuzzy(const base::Context& ctx);
  Found fuzzyResult(const base::Context& ctx, std::string_view stage, File& f, int start, int size,
                    bool needs_none, double x);
  void weakFromOldLines(std::string_view stage, File& f, const SymbolNode& node);
  void holdWeak(Location loc);
  Window scoreInSymbol(const File& f, const SymbolNode& node, const LineFilter* filter) const;
  base::Result<std::vector<SymbolRef>> nameCandidates(const base::Context& ctx, bool container);
  Window nameScore(File& f, const SymbolNode& node);
  bool isOtherOverload(const base::Context& ctx, File& f, const SymbolNode& node);
  const Window& scoreInFile(File& f);

  // Identity and corroboration.
  View& view(const File& f);
  View makeView(const File& f) const;
  base::Result<bool> vouched(const base::Context& ctx, File& f, int start);
  base::Result<bool> corroborated(const base::Context& ctx, File& f, int start, int size, double x);
  base::Result<bool> neighboursAgree(const base::Context& ctx, const File& f, int start, int size);
  base::Result<bool> rareHere(const base::Context& ctx, File& f, int start, int size);
  bool inOtherOldFunction(File& f, int start, int size);
  const model::SymbolPath* ownFunction() const;
  std::string ownName() const;
  std::optional<SymbolNode> enclosingAt(File& f, int start, int size);
  bool inOwnFunction(File& f, int start, int size);
  base::Result<bool> stillHome(const base::Context& ctx);
  std::optional<int> ownFunctionMoved(const base::Context& ctx, File& f, int start);
  std::optional<SymbolNode> findSymbol(const base::Context& ctx, File& f);
  const std::set<std::string>& otherOverloads(const base::Context& ctx);

  Engine& e_;
  const Config& cfg_;
  const model::Anchor& anchor_;
  const model::AnchorOrigin origin_;  // its path unquoted
  std::shared_ptr<Snapshot> target_;
  WorkQuote quote_;
  std::vector<Base> bases_;
  std::vector<std::shared_ptr<File>> texts_;
  std::vector<std::shared_ptr<File>> tracked_;
  std::shared_ptr<File> sym_file_;
  std::optional<SymbolNode> sym_node_;
  double sym_score_ = 0;
  std::optional<Location> weak_;
  std::optional<Location> guess_;
  std::map<const File*, View> views_;
  std::map<const File*, Window> scores_;
  std::optional<Places> places_;
  std::optional<std::set<std::string>> overloads_;
  std::optional<base::Error> outline_err_;
  std::optional<base::Error> names_short_;
};

}  // namespace tandrel::anchors::internal
