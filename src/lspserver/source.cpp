// Building the chosen step's code from its attributions.
#include "lspserver/source.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "agents/textsafe/textsafe.h"
#include "base/format.h"
#include "components/index.h"
#include "components/kept/kept.h"
#include "store/capture/attributions.h"
#include "store/capture/runs.h"
#include "store/store.h"

namespace tandrel::lspserver {

// Turns stored attribution rows into two views: the chosen step's lines per file, and a per-file
// record of the rows, commit and functions that ran. The step is rebuilt on request by loadStep
// from the focus set earlier, while file records and component calls are loaded by background
// tasks the first time they are asked for. Askers share one load by holding the same pointer and
// waiting on its ready signal, so a loader fills its object first and raises the signal last. One
// mutex guards the source's mutable members and each file's range cache, and it is released before
// store reads and waits. A new data version drops the cached loads, and the next asker starts
// fresh ones.
model::LineStatus strongerStatus(const model::LineStatus& a, const model::LineStatus& b) {
  if (a == model::kLinePartial || b == model::kLinePartial) return model::LineStatus(model::kLinePartial);
  if (a == model::kLineFull || b == model::kLineFull) return model::LineStatus(model::kLineFull);
  return model::LineStatus(model::kLineRan);
}

std::vector<model::LineHit> mergeHits(std::vector<model::LineHit> sorted,
                                      const std::vector<model::LineHit>& more) {
  for (const model::LineHit& h : more) {
    auto it = std::lower_bound(sorted.begin(), sorted.end(), h.Line,
                               [](const model::LineHit& x, int64_t line) { return x.Line < line; });
    if (it != sorted.end() && it->Line == h.Line) {
      it->Status = strongerStatus(it->Status, h.Status);
    } else {
      sorted.insert(it, h);
    }
  }
  return sorted;
}

std::shared_ptr<const stepCode> stepOf(const std::vector<model::Attribution>& rows,
                                       std::string root, std::string_view repo,
                                       std::string label, editorfocus::Focus focus) {
  auto code = std::make_shared<stepCode>();
  code->root = std::move(root);
  code->focus = std::move(focus);
  code->label = std::move(label);
  for (const model::Attribution& row : rows) {
    // Rows from another repository or without a file have no place in this folder's map, so they
    // are skipped before an entry is created for them.
    if (row.Repo != repo || row.File.empty()) continue;
    stepFile& f = code->files[row.File];
    if (f.commit.empty()) f.commit = row.Commit;
    std::vector<model::LineHit> hits;
    // A line list wins over the row's single line. A row with just a line number counts as a plain
    // ran hit and leaves covered as it was, so readers can tell measured coverage from a mere
    // position. A row with neither still creates the file's entry.
    if (!row.Lines.empty()) {
      hits = row.Lines;
      f.covered = true;
    } else if (row.Line > 0) {
      hits.push_back(model::LineHit{row.Line, model::LineStatus(model::kLineRan)});
    }
    f.lines = mergeHits(std::move(f.lines), hits);
  }
  return code;
}

// Lookups that fail shorten the label instead of raising an error: a missing step gives an empty
// string, and a missing journey or action drops its part.
std::string stepLabel(const base::Context& ctx, store::Store& st, std::string_view step_id) {
  auto step = store::GetStep(ctx, st, step_id);
  if (!step) return "";
  std::vector<std::string> groups;
  if (!step->JourneyID.empty()) {
    auto journey = store::GetJourney(ctx, st, step->JourneyID);
    if (journey && !journey->Name.empty()) groups.push_back(journey->Name);
  }
  if (!step->ActionID.empty()) {
    if (auto action = store::GetAction(ctx, st, step->ActionID)) {
      std::string words;
      // The wording falls back from the target's label to the typed action and then to the kind,
      // taking the first that is not empty; the kind may itself be empty, which the check below
      // handles.
      if (action->Target && !action->Target->Label.empty()) {
        words = action->Target->Label;
      } else if (!action->Semantic.TypedAction.empty()) {
        words = action->Semantic.TypedAction;
      } else {
        words = action->Kind;
      }
      if (!words.empty()) groups.push_back(std::move(words));
    }
  }
  std::string out;
  for (const std::string& g : groups) {
    if (!out.empty()) out += " \u203A ";
    out += g;
  }
  return out;
}

// The first successful call reports a change, because version_ starts unset. When the store or its
// version can't be read, it answers false and leaves the caches alone. The chosen step is not
// rebuilt here; that takes a call to loadStep.
bool source::pollVersion(const base::Context& ctx) {
  auto st = stores_->Get(ctx);
  if (!st) return false;
  auto version = (*st)->DataVersion(ctx);
  if (!version) return false;
  std::lock_guard lock(mu_);
  if (version_ == *version) return false;
  version_ = *version;
  // Loads still running keep their own pointers to the dropped objects, so their waiters are still
  // answered, while later askers get a new load.
  files_.clear();
  calls_ = nullptr;
  return true;
}

base::Status source::loadStep(const base::Context& ctx) {
  // Works on a copy of the focus, so the lock is not held during the store reads, and the finished
  // step carries the very focus it was built from.
  const editorfocus::Focus f = focus();
  if (f.StepID.empty()) {
    setStep(nullptr);
    return base::Ok();
  }
  auto st = stores_->Get(ctx);
  // An unavailable store counts as having no step and clears the old one, whereas a failed
  // attribution read below returns an error and leaves the previous step in place.
  if (!st) {
    setStep(nullptr);
    return base::Ok();
  }
  auto rows = store::StepAttributions(ctx, **st, f.StepID, {});
  if (!rows) return base::Fail(base::Errorf("read the step's code: %w", rows.error()));
  std::string label = stepLabel(ctx, **st, f.StepID);
  setStep(stepOf(*rows, root_, repo_, std::move(label), f));
  return base::Ok();
}

editorfocus::Focus source::focus() {
  std::lock_guard lock(mu_);
  return focus_;
}

void source::setFocus(editorfocus::Focus f) {
  std::lock_guard lock(mu_);
  focus_ = std::move(f);
}

void source::setStep(std::shared_ptr<const stepCode> step) {
  std::lock_guard lock(mu_);
  step_ = std::move(step);
}

std::shared_ptr<const stepCode> source::chosenStep() {
  std::lock_guard lock(mu_);
  return step_;
}

bool generated(std::string_view part) {
  static constexpr std::string_view kMade[] = {"<init>",   "invoke",      "lambda",
                                               "default",  "<clinit>",    "Companion",
                                               "<anonymous>", "invokeSuspend"};
  // An empty part and one made up of digits, such as the 1 in "load$1", count as generated too,
  // which makes declaredPart move on to the part on its left.
  if (part.empty() || part.starts_with("lambda")) return true;
  if (std::find(std::begin(kMade), std::end(kMade), part) != std::end(kMade)) return true;
  return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

namespace {

// The declared part of a symbol, as a view into it; empty when every part is
// made by a compiler.
std::string_view declaredPart(std::string_view symbol) {
  // Text after the first space is dropped, then parts are tried from right to left. For
  // "CartViewModel.checkout$lambda-2" the last part is cut at its dash to "lambda" and rejected,
  // and the next, "checkout", is returned.
  symbol = symbol.substr(0, symbol.find(' '));
  size_t end = symbol.size();
  while (end > 0) {
    const size_t cut = symbol.find_last_of(".#$:/()*", end - 1);
    const size_t start = cut == std::string_view::npos ? 0 : cut + 1;
    std::string_view part = symbol.substr(start, end - start);
    // A dash at the very start is not a suffix, so cutting there is avoided; it would leave
    // nothing of the part.
    const size_t dash = part.find('-');
    if (dash != std::string_view::npos && dash > 0) part = part.substr(0, dash);
    if (!part.empty() && !generated(part)) return part;
    // Stops at the leftmost part; without this, start - 1 would wrap around to a huge index.
    if (start == 0) break;
    end = start - 1;
  }
  return {};
}

}  // namespace

std::string declaredName(std::string_view symbol) { return std::string(declaredPart(symbol)); }

// Walks the rows backwards, so the last row counts as the newest and the first non-empty commit
// met is the one kept; rows of other commits are skipped after that, as their line numbers belong
// to different text. The views in both maps point into the rows, which must stay unchanged until
// the return.
std::pair<std::string, std::vector<function>> functionsOf(
    const std::vector<model::Attribution>& rows) {
  // A file's rows share few symbols: each symbol's function is looked up
  // once, and the rows are only read, never copied.
  constexpr size_t kUnseen = SIZE_MAX;
  constexpr size_t kNoName = SIZE_MAX - 1;
  std::string_view commit;
  std::vector<function> out;
  std::unordered_map<std::string_view, size_t> slotOfSymbol;
  std::unordered_map<std::string_view, size_t> slotOfName;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    const model::Attribution& row = *it;
    if (commit.empty()) {
      commit = row.Commit;
    } else if (row.Commit != commit) {
      continue;
    }
    int64_t from = 0;
    int64_t to = 0;
    if (!row.Lines.empty()) {
      // The line list is not assumed to be sorted, so both ends are searched for.
      from = to = row.Lines.front().Line;
      for (const model::LineHit& h : row.Lines) {
        from = std::min(from, h.Line);
        to = std::max(to, h.Line);
      }
    } else if (row.Line > 0) {
      from = to = row.Line;
    } else {
      continue;
    }
    size_t& slot = slotOfSymbol.try_emplace(row.Symbol, kUnseen).first->second;
    if (slot == kUnseen) {
      const std::string_view name = declaredPart(row.Symbol);
      if (name.empty()) {
        slot = kNoName;
      } else {
        auto [named, added] = slotOfName.try_emplace(name, out.size());
        if (added) out.push_back(function{std::string(name), from, to});
        slot = named->second;
      }
    }
    if (slot == kNoName) continue;
    function& f = out[slot];
    f.from = std::min(f.from, from);
    f.to = std::max(f.to, to);
  }
  std::sort(out.begin(), out.end(),
            [](const function& a, const function& b) { return a.from < b.from; });
  return {std::string(commit), std::move(out)};
}

base::Result<std::shared_ptr<fileCode>> source::code(const base::Context& ctx,
                                                     const std::string& path) {
  std::shared_ptr<fileCode> fc;
  {
    std::lock_guard lock(mu_);
    // Creating the entry and starting its load happen under one lock, so two askers for the same
    // path can't start two loads.
    auto& slot = files_[path];
    if (!slot) {
      slot = std::make_shared<fileCode>();
      slot->src = this;
      auto started = slot;
      bg_.wg->Go([self = shared_from_this(), started, path] { self->readFile(started, path); });
    }
    fc = slot;
  }
  // A load already done is taken without setting up a wait.
  if (!fc->ready.Raised() && base::Select({fc->ready.Case(), ctx.Case()}) != 0) {
    if (base::Status err = ctx.Err(); !err) return base::Fail(err.error());
    return base::Fail(base::ErrCanceled);
  }
  if (fc->err) return base::Fail(*fc->err);
  return fc;
}

// Runs under the background context with a limit of 60 seconds, so an asker that leaves doesn't
// cancel the load. Success and failure both reach the Raise at the end, without which waiters
// would hang until their own contexts end.
void source::readFile(std::shared_ptr<fileCode> fc, std::string path) {
  auto [ctx, cancel] = base::WithTimeout(bg_.ctx, std::chrono::seconds(60));
  auto fail = [&](const base::Error& err) {
    fc->err = base::Errorf("read the code that ran in %s: %w", path, err);
    std::lock_guard lock(mu_);
    auto it = files_.find(path);
    // Removing the failed entry lets the next asker try again. The pointer is compared because the
    // map may have been cleared and refilled meanwhile, and a newer load must not be dropped.
    if (it != files_.end() && it->second == fc) files_.erase(it);
  };
  auto st = stores_->Get(ctx);
  if (!st) {
    fail(st.error());
  } else {
    store::AttributionFilter filter;
    filter.File = path;
    filter.Repo = repo_;
    filter.ExcludeFlags = {"accessor"};
    size_t expected = 0;
    {
      std::lock_guard lock(mu_);
      if (auto it = rowsLoaded_.find(path); it != rowsLoaded_.end()) expected = it->second;
    }
    // Only the rows whose repository is exactly this source's: the own
    // source keeps none that names one.
    auto rows = store::ListRepoAttributions(ctx, **st, filter, expected);
    if (!rows) {
      fail(rows.error());
    } else {
      {
        std::lock_guard lock(mu_);
        rowsLoaded_[path] = rows->size();
      }
      // Has to come before the rows are moved into the file code; the names and commit it returns
      // are copies.
      auto [commit, functions] = functionsOf(*rows);
      fc->rows = std::move(*rows);
      fc->commit = std::move(commit);
      fc->functions = std::move(functions);
    }
  }
  cancel();
  fc->ready.Raise();
}

// Leaves the row counts, the component calls and the known version as they are.
void source::clearFiles() {
  std::lock_guard lock(mu_);
  files_.clear();
}

void addCalls(calls& out, const tandrel::components::Index& index) {
  for (const tandrel::components::Component& c : index.Components) {
    if (!agents::textsafe::Text(c.Name, "._-:$#/<>", 200)) continue;
    const component comp{c.Name,
                         c.Kind,
                         static_cast<int64_t>(c.Places.size()),
                         c.Screens,
                         static_cast<int64_t>(c.States.size()),
                         c.Bare};
    out.byName[c.Name].push_back(comp);
    for (const tandrel::components::Place& place : c.Places) {
      out.byFile[place.File].push_back(called{place.Line, comp});
    }
  }
  for (auto& [file, list] : out.byFile) {
    // The stable sort keeps calls on the same line in the order the index listed them.
    std::stable_sort(list.begin(), list.end(),
                     [](const called& a, const called& b) { return a.line < b.line; });
  }
}

std::shared_ptr<const calls> source::components(const base::Context& ctx) {
  // Null here means a foreign source or an asker whose context ended; a failed load instead gives
  // an object with empty maps and failed set.
  if (!repo_.empty()) return nullptr;
  std::shared_ptr<calls> c;
  {
    std::lock_guard lock(mu_);
    if (!calls_) {
      calls_ = std::make_shared<calls>();
      bg_.wg->Go([self = shared_from_this(), started = calls_] { self->readCalls(started); });
    }
    c = calls_;
  }
  if (!c->ready.Raised() && base::Select({c->ready.Case(), ctx.Case()}) != 0) return nullptr;
  return c;
}

void source::readCalls(std::shared_ptr<calls> c) {
  auto [ctx, cancel] = base::WithTimeout(bg_.ctx, std::chrono::seconds(60));
  namespace kept = tandrel::components::kept;
  auto st = stores_->Get(ctx);
  // A store error is wrapped as a failed load, so both failures take the same branch below.
  auto loaded = st ? kept::LoadAt(ctx, **st, "", "", kept::Stored(**st), "")
                   : base::Result<kept::Loaded>(base::Fail(st.error()));
  if (loaded) {
    addCalls(*c, loaded->Index);
  } else {
    c->failed = true;
    std::lock_guard lock(mu_);
    // Forgets the failed load so the next asker starts another, unless a newer one has already
    // taken its place.
    if (calls_ == c) calls_ = nullptr;
  }
  cancel();
  c->ready.Raise();
}

// Reads rows without a lock, so it must be called after ready is raised.
base::Result<store::Impact> fileCode::screensRan(const base::Context& ctx,
                                                 const store::CodeQuery& q) {
  auto st = src->stores_->Get(ctx);
  if (!st) return base::Fail(base::Errorf("find the screens that ran %s: %w", q.File, st.error()));
  auto got = store::ScreensRunningAmong(ctx, **st, rows, q);
  if (!got) return base::Fail(base::Errorf("find the screens that ran %s: %w", q.File, got.error()));
  return got;
}

base::Result<store::Impact> fileCode::rangeScreens(const base::Context& ctx,
                                                   const std::string& path, int64_t from,
                                                   int64_t to) {
  const std::string key = base::Sprintf("%d-%d", from, to);
  {
    std::lock_guard lock(src->mu_);
    auto it = screens.find(key);
    if (it != screens.end()) return it->second;
  }
  store::CodeQuery q;
  q.File = path;
  q.From = from;
  q.To = to;
  // The lock is free during the query, so two askers may both compute the same range, and the
  // later one overwrites the entry. An error returns here and is not cached.
  auto got = TRY(screensRan(ctx, q));
  std::lock_guard lock(src->mu_);
  screens[key] = got;
  return got;
}

}  // namespace tandrel::lspserver
