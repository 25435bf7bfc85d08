// The project read model: the one load statement whose thirteen columns SQLite
// assembles as JSON text, the decoding of its sections, and the assembly of
// walks, borrowed steps, screens and comments through hash-map joins.
#include "store/capture/project_view.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <unordered_set>

#include "base/format.h"
#include "base/json_codec.h"
#include "store/capture/derive.h"
#include "store/engine/docs.h"
#include "store/capture/runs.h"
#include "store/internal/comment_rows.h"
#include "store/internal/raw.h"
#include "store/internal/rows.h"
#include "store/store.h"

namespace tandrel::store {

namespace detail {

// One step as the load statement gives it.
struct viewStepRow {
  // The fields are the short keys the steps column writes: d is the step's doc, a the doc of its
  // action, c its counters. The SQL puts the word null where a step has no action or counters, so
  // the object stays valid JSON.
  model::Step d;
  std::optional<model::Action> a;
  std::map<std::string, int64_t> c;
  int64_t r = 0;  // 1 for a replay source
};
// These keys have to match the ones spelled out in the kSteps column. That column also has to keep
// "d" first, because kRowBoundary finds the rows by it.
TANDREL_JSON_DEFINE(viewStepRow, (d, "d"), (a, "a"), (c, "c"), (r, "r"))

}  // namespace detail

namespace {

using detail::combinedRow;
using detail::viewStepRow;

// Marks a step that a walk borrowed through a replay path. A stored step that already carries this
// group is not borrowed again.
constexpr std::string_view kReplayGroup = "replay";
// Issues of this kind are attached to the step they name as its ChainBreaks; the others stay only
// in the view's issue list.
constexpr std::string_view kChainMismatch = "chain-mismatch";

}  // namespace

namespace {

// The one row the project is loaded from; a section's number in an error is
// its place after the project column.
enum class load {
  kProject,
  kJourneys,
  kRuns,
  kSteps,
  kFrames,
  kScreens,
  kEdges,
  kComments,
  kRoutes,
  kShownFrames,
  kIssues,
  kAttributions,
  kVerdicts,
};

// The load's columns; `steps_also` and `frames_also` narrow the two big
// sections further (each a condition starting with AND, or nothing).
RowShape<load> shapeOf(std::string_view steps_also, std::string_view frames_also) {
  using std::string;
  // Each column is a scalar subquery, so the load gives one row even from empty tables. In SQLite
  // a NULL in a || chain makes the whole text NULL and group_concat skips it, which would silently
  // lose the row; hence coalesce(..., 'null') or json_quote around whatever may be absent.
  // Likewise coalesce(frame_id, '') in the step conditions: NULL NOT IN a non-empty list is NULL,
  // and a step without that frame would vanish. The narrowing texts land behind an existing WHERE,
  // which is why they begin with AND.
  return RowShape<load>{
      {load::kProject, "(SELECT doc FROM projects ORDER BY no LIMIT 1)"},
      {load::kJourneys,
       "(SELECT group_concat('{\"d\":' || j.doc || ',\"n\":' || json_quote(j.authored_name) ||"
       " ',\"s\":' || json_quote(j.status) || '}', ',' ORDER BY j.no) FROM journeys j)"},
      {load::kRuns,
       "(SELECT group_concat('{\"d\":' || r.doc || ',\"s\":' || json_quote(r.status) ||"
       " ',\"t\":' || json_quote(r.trace_blob) || ',\"j\":' || json_quote(" +
           string(kRunJourneySQL) + ") || '}', ',' ORDER BY r.no) FROM runs r)"},
      // Steps whose frames are both at or below the mark.
      {load::kSteps,
       "(SELECT group_concat('{\"d\":' || s.doc || ',\"a\":' || coalesce(a.doc, 'null') ||"
       " ',\"c\":' || coalesce(s.counters, 'null') || ',\"r\":' ||"
       " (s.id IN (SELECT step_id FROM replay_sources)) || '}', ',' ORDER BY s.run_id, s.seq,"
       " s.no)"
       " FROM steps s LEFT JOIN actions a ON a.id = s.action_id"
       " WHERE coalesce(s.frame_before_id, '') NOT IN"
       " (SELECT id FROM frames WHERE no > (SELECT high_water FROM derive_state))"
       " AND coalesce(s.frame_after_id, '') NOT IN"
       " (SELECT id FROM frames WHERE no > (SELECT high_water FROM derive_state))" +
           string(steps_also) + ")"},
      {load::kFrames,
       "(SELECT group_concat('{\"d\":' || f.doc || ',\"s\":' || json_quote(fs.screen_id) ||"
       " '}', ',' ORDER BY f.no) FROM frames f LEFT JOIN frame_screen fs ON fs.frame_id = f.id"
       " WHERE f.no <= (SELECT high_water FROM derive_state)" +
           string(frames_also) + ")"},
      {load::kScreens, "(SELECT group_concat(doc, ',' ORDER BY first_frame) FROM screens)"},
      {load::kEdges, "(SELECT group_concat(doc, ',' ORDER BY no) FROM edges)"},
      {load::kComments,
       "(SELECT group_concat('{\"d\":' || c.doc || ',\"n\":' || c.no ||"
       " ',\"s\":' || json_quote(c.status) || ',\"f\":' || json_quote(fs.screen_id) ||"
       " ',\"p\":' || json_quote(c.step_id) || ',\"j\":' || json_quote(c.journey_id) ||"
       " ',\"t\":' || coalesce((SELECT '[' || group_concat(t.doc, ',' ORDER BY t.no) || ']'"
       " FROM comment_thread t WHERE t.comment_id = c.id), 'null') ||"
       " ',\"a\":' || (SELECT json_group_array(an.current ->> '$.state' ORDER BY an.no)"
       " FROM anchors an WHERE an.comment_id = c.id) || '}', ',' ORDER BY c.no)"
       " FROM comments c LEFT JOIN frame_screen fs ON fs.frame_id = c.frame_id)"},
      {load::kRoutes, string(kDeclaredRoutesSQL)},
      // Read only when some route is declared.
      {load::kShownFrames,
       "CASE WHEN EXISTS (SELECT 1 FROM routes) THEN " + string(kShownFramesSQL) + " END"},
      {load::kIssues,
       "(SELECT group_concat(json_object('runId', run_id, 'stepId', step_id, 'frameId',"
       " frame_id, 'kind', kind, 'detail', detail, 'at', at), ',' ORDER BY no) FROM run_issues)"},
      // Attribution counts by step id.
      {load::kAttributions,
       "(SELECT json_group_object(step_id, n) FROM (SELECT s.step_id, sum(a.c) AS n"
       " FROM attr_steps s JOIN (SELECT step_no, count(*) AS c FROM attributions"
       " GROUP BY step_no) a ON a.step_no = s.no GROUP BY s.step_id))"},
      {load::kVerdicts, string(kRouteVerdictsSQL)},
  };
}

const RowShape<load>& loadShape() {
  // Built on first use and then shared; initialising a function-local static is thread-safe.
  static const RowShape<load> shape = shapeOf("", "");
  return shape;
}

}  // namespace

const std::string& detail::loadProjectSQL() {
  static const std::string sql = "SELECT " + loadShape().Select();
  return sql;
}

namespace {

// A list section; its failure names the section's place.
template <class T>
base::Status section(int n, std::string_view text, std::vector<T>& out) {
  // The text is the bare rows joined by commas, without the enclosing brackets, as group_concat
  // leaves them.
  if (auto st = unmarshalList(text, out); !st) {
    return base::Fail(base::Errorf("store: load project, section %d: %w", n, st.error()));
  }
  return base::Ok();
}

// Rows of the steps and frames sections each open with {"d": and a string
// never holds an unescaped quote, so `},{"d":` marks a boundary between rows.
// A cut in a wrong place only makes a piece fail to decode, and then the
// whole section is decoded as one.
constexpr std::string_view kRowBoundary = "},{\"d\":";
// 4 MiB, the text size at which a section starts to be split.
constexpr size_t kPieceBytes = 4 << 20;
// With the caller decoding one piece itself, this bounds a section to three extra threads per
// pass.
constexpr size_t kMaxPieces = 4;

std::vector<std::string_view> rowPieces(std::string_view text) {
  // A text under 4 MiB gives one piece; 10 MiB gives 10 / 4 + 1 = 3, with cuts sought from one
  // third and two thirds of the way in; from 12 MiB on it is four.
  const size_t n = std::min(kMaxPieces, text.size() / kPieceBytes + 1);
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t k = 1; k < n; ++k) {
    // The search starts no earlier than the last cut: one very long row can push that cut past the
    // next even share, and searching from before it would give overlapping pieces.
    size_t cut = text.find(kRowBoundary, std::max(start, text.size() * k / n));
    // No boundary from here to the end, so the remainder is left to a single last piece and fewer
    // than n come out.
    if (cut == std::string_view::npos) break;
    // cut is at the closing brace of a row. That brace stays with this piece (cut + 1), and the
    // next piece starts behind the comma (cut + 2), so both are well-formed row lists without a
    // stray separator.
    pieces.push_back(text.substr(start, cut + 1 - start));
    start = cut + 2;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

size_t rowsIn(std::string_view piece) {
  // One more row than there are boundaries, so the piece must not be empty. The count is
  // provisional: an object nested in a row could contain the same characters, and readRowsInto
  // then refuses the piece because the count does not fit.
  size_t rows = 1;
  for (size_t at = piece.find(kRowBoundary); at != std::string_view::npos; at = piece.find(kRowBoundary, at + 1)) {
    ++rows;
  }
  return rows;
}

// Exactly `count` rows of a piece, read where the text lies into their places
// from `first`; false when the piece holds another count or needs the
// general decoder.
template <class T>
bool readRowsInto(std::string_view piece, T* first, size_t count) {
  using base::ReadJsonDirect;
  base::JsonCursor c(piece);
  for (size_t k = 0; k < count; ++k) {
    // Rows after the first must be preceded by a comma. On any false return the rows read so far
    // stay half filled in the caller's list, and the caller clears them.
    if (k > 0 && !c.Comma()) return false;
    if (!ReadJsonDirect(c, first[k])) return false;
  }
  // Text left over means the count was too low, which has to fail here or rows would be lost
  // unnoticed.
  return c.AtEnd();
}

// A large list section decoded in pieces side by side.
template <class T>
base::Status bigSection(int n, std::string_view text, std::vector<T>& out) {
  // Tries three ways in turn: rows read straight into a list of the final size, then each piece
  // decoded to its own list and joined, then the whole text through section(). Each fallback
  // begins from scratch, so a bad cut costs time but not correctness, and an error reported comes
  // from the whole section with its number.
  const std::vector<std::string_view> pieces = rowPieces(text);
  if (pieces.size() == 1) return section(n, text, out);
  // Decided at compile time: a row type without a direct reader has only the two slower ways.
  if constexpr (base::json_detail::HasDirectReader<T>) {
    // The rows counted first, so that each piece is read straight into its
    // place: a bracketed copy of each piece, lists grown by doubling and a
    // final join would touch as many fresh pages again as the rows do.
    std::vector<size_t> counts(pieces.size());
    {
      // The inner scope is the synchronisation: a jthread joins when destroyed, so all counts are
      // written before the sums below read them. Each worker writes just its own element, and
      // piece 0 is handled on the calling thread.
      std::vector<std::jthread> workers;
      for (size_t i = 1; i < pieces.size(); ++i) workers.emplace_back([&, i] { counts[i] = rowsIn(pieces[i]); });
      counts[0] = rowsIn(pieces[0]);
    }
    // Running sums of the counts: pieces of 3, 5 and 2 rows start at 0, 3 and 8, with a total of
    // 10.
    std::vector<size_t> starts(pieces.size());
    size_t total = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
      starts[i] = total;
      total += counts[i];
    }
    out.clear();
    // Sized before any reader starts, since the workers hold pointers into the list and growing it
    // would move the rows under them.
    out.resize(total);
    // char and not bool, because vector<bool> packs its elements into shared words and workers
    // writing neighbouring flags would race.
    std::vector<char> placed(pieces.size());
    {
      std::vector<std::jthread> workers;
      for (size_t i = 1; i < pieces.size(); ++i) {
        // The ranges from starts[i] for counts[i] rows do not overlap, so the readers need no
        // lock.
        workers.emplace_back([&, i] { placed[i] = readRowsInto(pieces[i], out.data() + starts[i], counts[i]); });
      }
      placed[0] = readRowsInto(pieces[0], out.data(), counts[0]);
    }
    if (std::all_of(placed.begin(), placed.end(), [](char ok) { return ok != 0; })) return base::Ok();
    // Some piece was refused; whatever the others placed is dropped before the general decoder
    // starts over.
    out.clear();
  }
  std::vector<std::vector<T>> parts(pieces.size());
  std::vector<base::Status> read(pieces.size());
  {
    std::vector<std::jthread> workers;
    for (size_t i = 1; i < pieces.size(); ++i) {
      workers.emplace_back([&, i] { read[i] = unmarshalList(pieces[i], parts[i]); });
    }
    read[0] = unmarshalList(pieces[0], parts[0]);
  }
  // One failed piece discards them all. It may be an unlucky cut or truly bad text, and only
  // decoding the whole section tells which.
  if (!std::all_of(read.begin(), read.end(), [](const base::Status& st) { return st.has_value(); })) {
    return section(n, text, out);
  }
  size_t total = 0;
  for (const auto& p : parts) total += p.size();
  out.reserve(total);
  // Appended in piece order, which keeps the ORDER BY of the SQL.
  for (auto& p : parts) std::move(p.begin(), p.end(), std::back_inserter(out));
  return base::Ok();
}

bool failedStatus(std::string_view status) {
  // Any other status, an empty one included, ranks as not failed.
  return status == "failed" || status == "crashed" || status == "cancelled";
}

// The order every listing of walks keeps first: stronger proof, then those
// that did not fail. Negative when a goes first, 0 when neither does.
int walkOrder(const Walk& a, const Walk& b) {
  // Proof decides before status: a failed walk with stronger proof still goes ahead of a
  // successful one with weaker proof.
  if (int ra = model::Rank(a.ProofLevel), rb = model::Rank(b.ProofLevel); ra != rb) {
    return ra > rb ? -1 : 1;
  }
  if (bool fa = failedStatus(a.Status), fb = failedStatus(b.Status); fa != fb) return fa ? 1 : -1;
  return 0;
}

void lowerProof(Walk& w, const std::shared_ptr<FrameView>& f) {
  // A walk starts with its run's level and can only go down, ending at the weakest frame it shows.
  // A missing frame changes nothing.
  if (f && model::Rank(f->ProofLevel) < model::Rank(w.ProofLevel)) w.ProofLevel = f->ProofLevel;
}

template <class T>
void appendOnce(std::vector<T>& list, const T& v) {
  // Keeps first-seen order with a linear search, so it suits short lists such as platforms,
  // locales and journeys.
  if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
}

// What the decoded sections give; the view is assembled from it.
struct loaded {
  // The assembler moves records out of these lists as it goes, so their contents are spent after
  // its run.
  std::vector<journeyRow> journeys;
  std::vector<runRow> runs;
  std::vector<viewStepRow> steps;
  std::vector<frameRow> frames;
  std::vector<model::Screen> screens;
  std::vector<CommentView> comments;
  // Number of attributions by step id; a step that is absent here keeps the view's default count.
  std::unordered_map<std::string, int64_t> attributions;
  const std::vector<WalkKey>* walks = nullptr;  // walks made first, in this order, steps or not
};

class assembler {
 public:
  // Holds references only: both objects have to outlive the assembler.
  assembler(ProjectView& v, loaded& in) : v_(v), in_(in) {}

  void run() {
    // The order matters. Frames copy proof and facets from the runs, and read step proofs before
    // gatherWalks moves the step rows away. Walks need the frames and the chain breaks. Journeys
    // take over walks_, and screens rely on stepJourney_ and borrowers_, both filled by
    // gatherWalks.
    runs();
    frameViews();
    chainBreaks();
    gatherWalks();
    journeyViews();
    screenViews();
  }

 private:
  const model::Run* runOf(const std::string& id, int64_t* no = nullptr) const {
    // The pointer goes into v_.Runs, so it is good only once runs() has finished filling that
    // list. no gets the run's place counted from 1 in stored order, so a larger number is a newer
    // run; it is left untouched when the run is unknown.
    auto it = runAt_.find(id);
    if (it == runAt_.end()) return nullptr;
    if (no) *no = static_cast<int64_t>(it->second) + 1;
    return &v_.Runs[it->second];
  }

  std::shared_ptr<FrameView> frame(const std::string& id) const {
    // Null for an empty or unknown id; otherwise the step shares the view's own frame object
    // instead of getting a copy.
    if (id.empty()) return nullptr;
    auto it = v_.Frames.find(id);
    return it == v_.Frames.end() ? nullptr : it->second;
  }

  void runs() {
    v_.Runs.reserve(in_.runs.size());
    runAt_.reserve(in_.runs.size());
    for (runRow& r : in_.runs) {
      // The id is read before record() moves the row's contents out, and the index is the place
      // the next push_back fills.
      runAt_.emplace(r.d.ID, v_.Runs.size());
      v_.Runs.push_back(std::move(r).record());
    }
  }

  void frameViews() {
    std::unordered_map<std::string, model::ProofLevel> step_proof;
    for (const viewStepRow& s : in_.steps) {
      // Only steps that state a level of their own are listed; for the rest FrameProof gets "" and
      // falls back to the run's level.
      if (!s.d.ProofLevel.empty()) step_proof.emplace(s.d.ID, s.d.ProofLevel);
    }
    order_.reserve(in_.frames.size());
    v_.Frames.reserve(in_.frames.size());
    for (frameRow& row : in_.frames) {
      auto fv = std::make_shared<FrameView>();
      static_cast<model::Frame&>(*fv) = std::move(row).record();
      // A frame whose run is not found is still kept, with its proof and facets left at their
      // defaults.
      if (const model::Run* r = runOf(fv->RunID)) {
        auto sp = step_proof.find(fv->StepID);
        fv->ProofLevel = FrameProof(r->ProofLevel, sp == step_proof.end() ? "" : sp->second,
                                    fv->Phase);
        fv->DataSource = r->DataSource;
        fv->Platform = r->Facets.Platform;
        fv->Locale = r->Facets.Locale;
        fv->Renderer = r->Facets.Renderer;
        fv->DeviceModel = r->Facets.DeviceModel;
        fv->WidthClass = r->Facets.WidthClass;
        fv->FoldState = r->Facets.FoldState;
      }
      // The frame map has no useful order, so screenViews walks this list to get each screen's
      // frames in stored order.
      order_.push_back(fv);
      v_.Frames.insert_or_assign(fv->ID, fv);
    }
  }

  void chainBreaks() {
    for (const Issue& i : v_.Issues) {
      // Copies the issue, since v_.Issues keeps the full list for the view. An issue that names no
      // step cannot be attached to one.
      if (i.Kind == kChainMismatch && !i.StepID.empty()) breaks_[i.StepID].push_back(i);
    }
  }

  StepView borrowed(const viewStepRow& src, const std::string& journey,
                    const std::shared_ptr<FrameView>& prev) const {
    StepView sv;
    // The copy keeps the source's own id, which ParentStepID repeats; journey, group and before
    // frame are then replaced by those of the walk that borrows it. The source row stays
    // unchanged, as several paths may name it.
    static_cast<model::Step&>(sv) = src.d;
    sv.JourneyID = journey;
    sv.ParentStepID = src.d.ID;
    sv.Group = kReplayGroup;
    sv.ReplayPath.clear();
    // The before frame is the last after frame seen along this replay path, not the one the source
    // recorded, so the borrowed steps read as one continuous chain. The first of them has no
    // before frame.
    sv.FrameBeforeID = prev ? prev->ID : "";
    sv.Before = prev;
    sv.Action = src.a;
    sv.After = frame(src.d.FrameAfterID);
    return sv;
  }

  void gatherWalks() {
    // Steps by id, only needed to look replay paths up.
    std::unordered_map<std::string, size_t> step_at;
    std::unordered_set<std::string> replayed;
    // Without a replay path the id index and the set of replayed ids would never be consulted, so
    // they are built only when one exists.
    const bool any_replay = std::any_of(in_.steps.begin(), in_.steps.end(),
                                        [](const viewStepRow& r) { return !r.d.ReplayPath.empty(); });
    if (any_replay) {
      step_at.reserve(in_.steps.size());
      for (size_t i = 0; i < in_.steps.size(); ++i) {
        step_at.emplace(in_.steps[i].d.ID, i);
        // These ids decide further down whether a step row may be moved from or has to be copied.
        for (const std::string& id : in_.steps[i].d.ReplayPath) replayed.insert(id);
      }
    }

    // Each kept row's walk, in walk-key order, with room for all its steps.
    constexpr size_t kNone = SIZE_MAX;
    // kNone stays on replay sources, which belong to no walk of their own.
    std::vector<size_t> walk_of(in_.steps.size(), kNone);
    std::vector<size_t> sizes;
    std::unordered_map<std::string, size_t> walk_at;
    auto walkFor = [&](const std::string& run, const std::string& journey) {
      std::string key = run;
      // The NUL keeps different pairs apart: run "ab" with journey "c" and run "a" with journey
      // "bc" would otherwise both give "abc".
      key += '\0';
      key += journey;
      // The index offered is the place a new walk will take. For a known key try_emplace leaves
      // the stored index alone, and that one is returned.
      auto [it, fresh] = walk_at.try_emplace(std::move(key), walks_.size());
      if (fresh) {
        Walk w;
        w.RunID = run;
        w.JourneyID = journey;
        // Also sets the walk's run number, which later puts newer runs first. A walk of an unknown
        // run keeps the defaults.
        if (const model::Run* r = runOf(w.RunID, &w.no)) {
          w.Status = r->Status;
          w.ProofLevel = r->ProofLevel;
          w.DataSource = r->DataSource;
          w.Facets = r->Facets;
        }
        walks_.push_back(std::move(w));
        sizes.push_back(0);
      }
      return it->second;
    };
    if (in_.walks) {
      // Makes a walk for every listed key before looking at any step. A load narrowed to some runs
      // thus still has the walks of the others, with status and facets but no steps.
      for (const WalkKey& k : *in_.walks) walkFor(k.RunID, k.JourneyID);
    }
    stepJourney_.reserve(in_.steps.size());
    for (size_t i = 0; i < in_.steps.size(); ++i) {
      const viewStepRow& row = in_.steps[i];
      // A replay source is shown only through the paths that name it; counted here too, it would
      // appear twice.
      if (row.r == 1) continue;
      stepJourney_.emplace(row.d.ID, row.d.JourneyID);
      walk_of[i] = walkFor(row.d.RunID, row.d.JourneyID);
      // Room for the step and everything its path could add: a path of 3 ids reserves 4 places.
      // Ids that turn out to be unusable just leave room over.
      sizes[walk_of[i]] += 1 + row.d.ReplayPath.size();
    }
    for (size_t w = 0; w < walks_.size(); ++w) {
      // Needed for correctness, not only speed: each record holds a pointer to its StepView, and a
      // reallocation while steps are appended would leave those pointers dangling.
      walks_[w].Steps.reserve(sizes[w]);
      walks_[w].Records.Steps.reserve(sizes[w]);
    }
    // The records' texts are views into this arena, so the view owns it along with them.
    if (!v_.RecordTexts) v_.RecordTexts = std::make_shared<TextArena>();

    for (size_t i = 0; i < in_.steps.size(); ++i) {
      if (walk_of[i] == kNone) continue;
      viewStepRow& row = in_.steps[i];
      Walk& w = walks_[walk_of[i]];

      std::shared_ptr<FrameView> prev;
      for (const std::string& id : row.d.ReplayPath) {
        auto src = step_at.find(id);
        // A path may name a step that was not loaded; it is passed over and the chain goes on with
        // the next.
        if (src == step_at.end()) continue;
        const viewStepRow& s = in_.steps[src->second];
        // Only steps of the same run are borrowed, and not ones that are themselves marked as
        // replays.
        if (s.d.RunID != row.d.RunID || s.d.Group == kReplayGroup) continue;
        StepView bv = borrowed(s, row.d.JourneyID, prev);
        // Borrowed frames count against the walk's proof like its own do, since the walk shows
        // them.
        lowerProof(w, bv.Before);
        lowerProof(w, bv.After);
        if (bv.After) {
          // The entry is created even when the borrowing step has no journey. screenViews treats
          // such an empty list as not borrowed.
          auto& journeys = borrowers_[bv.After->ID];
          if (!row.d.JourneyID.empty()) appendOnce(journeys, row.d.JourneyID);
          // Moves on only when there is an after frame, so a step without one passes the earlier
          // frame on to its successor.
          prev = bv.After;
        }
        w.Steps.push_back(std::move(bv));
        record(w);
      }

      // Rows a replay path names are read again by later steps; the rest move.
      StepView& sv = w.Steps.emplace_back();
      // The frame ids, the count and the breaks are looked up first, because the step row may be
      // moved from just below.
      sv.Before = frame(row.d.FrameBeforeID);
      sv.After = frame(row.d.FrameAfterID);
      if (auto n = in_.attributions.find(row.d.ID); n != in_.attributions.end()) {
        sv.Attributions = n->second;
      }
      if (auto b = breaks_.find(row.d.ID); b != breaks_.end()) sv.ChainBreaks = b->second;
      // A later path may still read this row out of in_.steps; moving it would hand that path an
      // emptied step.
      if (replayed.contains(row.d.ID)) {
        static_cast<model::Step&>(sv) = row.d;
        sv.Action = row.a;
        sv.Counters = row.c;
      } else {
        static_cast<model::Step&>(sv) = std::move(row.d);
        sv.Action = std::move(row.a);
        sv.Counters = std::move(row.c);
      }
      lowerProof(w, sv.Before);
      lowerProof(w, sv.After);
      // Has to come last, when the step is complete: RecordOf copies texts and flags out of it as
      // they are now.
      record(w);
    }
  }

  // The record of the walk's last step, made while the step is at hand; the
  // steps were reserved whole, so the records' pointers hold.
  void record(Walk& w) {
    const StepView& s = w.Steps.back();
    // The after frame is the view's frame of its id: it was looked up there.
    w.Records.Steps.push_back(RecordOf(s, *v_.RecordTexts, true, s.After.get()));
    // Running totals of the steps that have an after frame and of those that name a place;
    // RecordSteps counts the same way.
    if (s.After) ++w.Records.Afters;
    if (!s.NavAfter.empty()) ++w.Records.Places;
  }

  void journeyViews() {
    std::unordered_map<std::string, size_t> journey_at;
    v_.Journeys.reserve(in_.journeys.size());
    journey_at.reserve(in_.journeys.size());
    for (journeyRow& j : in_.journeys) {
      JourneyView jv;
      // The row is spent by this; the index is filed under the id of the finished view instead.
      static_cast<model::Journey&>(jv) = std::move(j).record();
      journey_at.emplace(jv.ID, v_.Journeys.size());
      v_.Journeys.push_back(std::move(jv));
    }
    for (Walk& w : walks_) {
      // Walks without a journey, or with one the project does not list, go to Unassigned rather
      // than being lost. Moving a vector keeps its buffer, so the record pointers into a walk's
      // steps survive the move.
      auto it = w.JourneyID.empty() ? journey_at.end() : journey_at.find(w.JourneyID);
      if (it == journey_at.end()) {
        v_.Unassigned.push_back(std::move(w));
      } else {
        v_.Journeys[it->second].Walks.push_back(std::move(w));
      }
    }
    for (JourneyView& j : v_.Journeys) {
      // The walk to show first ends up in front, where Primary() takes it. Unassigned walks are
      // not sorted and stay in walk-key order.
      std::stable_sort(j.Walks.begin(), j.Walks.end(), [](const Walk& a, const Walk& b) {
        if (int order = walkOrder(a, b)) return order < 0;
        return a.no > b.no;  // the newer run
      });
    }
  }

  void screenViews() {
    std::unordered_map<std::string, size_t> screen_at;
    v_.Screens.reserve(in_.screens.size());
    screen_at.reserve(in_.screens.size());
    for (model::Screen& s : in_.screens) {
      ScreenView sv;
      static_cast<model::Screen&>(sv) = std::move(s);
      screen_at.emplace(sv.ID, v_.Screens.size());
      v_.Screens.push_back(std::move(sv));
    }
    for (const std::shared_ptr<FrameView>& f : order_) {
      auto at = screen_at.find(f->ScreenID);
      // Frames with no derived screen are left out of the screen lists but remain in v_.Frames.
      if (at == screen_at.end()) continue;
      auto journey = stepJourney_.find(f->StepID);
      auto borrowers = borrowers_.find(f->ID);
      const bool borrowed = borrowers != borrowers_.end() && !borrowers->second.empty();
      // A frame counts for its screen only if a walk shows it, through its own step or a borrowing
      // one. Pictures of a replay source that nobody borrows do not keep a screen alive.
      if (journey == stepJourney_.end() && !borrowed) continue;

      ScreenView& sv = v_.Screens[at->second];
      sv.FrameIDs.push_back(f->ID);
      if (!f->Platform.empty()) appendOnce(sv.Platforms, f->Platform);
      if (!f->Locale.empty()) appendOnce(sv.Locales, f->Locale);
      if (journey != stepJourney_.end() && !journey->second.empty()) {
        appendOnce(sv.Journeys, journey->second);
      }
      if (borrowed) {
        // A borrowed frame belongs to each journey that borrowed it, besides the journey of its
        // own step.
        for (const std::string& j : borrowers->second) appendOnce(sv.Journeys, j);
      }
      // A screen takes the strongest level among its frames, where a walk takes the weakest.
      if (model::Rank(f->ProofLevel) > model::Rank(sv.BestProof)) sv.BestProof = f->ProofLevel;
    }
    // Screens without frames are dropped; the overlays among those kept are
    // noted as they move up.
    ScreenOverlays& over = v_.Overlays;
    over = ScreenOverlays();
    size_t kept = 0;
    for (size_t i = 0; i < v_.Screens.size(); ++i) {
      ScreenView& sv = v_.Screens[i];
      if (sv.FrameIDs.empty()) continue;
      // Notes the place after compaction, not i. Of screens A, B and C where A has no frames, B
      // moves to 0 and C to 1, and an overlay C is noted as 1. The test comes before the move
      // because it reads sv.
      if (LiesOver(sv)) over.At.push_back(static_cast<uint32_t>(kept));
      // Skips the move of a screen onto itself, which could empty its strings and lists.
      if (kept != i) v_.Screens[kept] = std::move(sv);
      ++kept;
    }
    v_.Screens.erase(v_.Screens.begin() + static_cast<std::ptrdiff_t>(kept), v_.Screens.end());
    // Address and size are taken once the list is final, as they identify the list these places
    // belong to.
    over.data = v_.Screens.data();
    over.size = v_.Screens.size();
    over.made = true;
  }

  ProjectView& v_;
  loaded& in_;
  // Run id to its index in v_.Runs; on a repeated id the first one stays.
  std::unordered_map<std::string, size_t> runAt_;
  std::vector<std::shared_ptr<FrameView>> order_;  // frames in frame order
  // Step id to the chain mismatches reported for it.
  std::unordered_map<std::string, std::vector<Issue>> breaks_;
  std::unordered_map<std::string, std::string> stepJourney_;  // own steps' journeys
  std::unordered_map<std::string, std::vector<std::string>> borrowers_;  // frame → journeys
  std::vector<Walk> walks_;  // in walk-key order
};

base::Result<ProjectView> decodeProject(const std::vector<Value>& values,
                                        const std::vector<WalkKey>* walks = nullptr) {
  const Row<load> row(values);
  ProjectView v;
  loaded in;
  in.walks = walks;
  // A store without a project row gives an empty text here, and the view keeps a default project.
  if (std::string_view project = row.View(load::kProject); !project.empty()) {
    TRY_STATUS(base::FromJson(project, v.Project));
  }
  std::vector<combinedRow> comments;
  TRY_STATUS(section(0, row.View(load::kJourneys), in.journeys));
  TRY_STATUS(section(1, row.View(load::kRuns), in.runs));
  // The two big sections decode side by side; the first error in order wins.
  base::Status frames_read;
  {
    const std::string_view frames_text = row.View(load::kFrames);
    // frames_read and the text outlive the thread: it joins at the closing brace, also when the
    // steps fail and TRY_STATUS returns early from inside the block.
    std::jthread frames([&] { frames_read = bigSection(3, frames_text, in.frames); });
    TRY_STATUS(bigSection(2, row.View(load::kSteps), in.steps));
  }
  // Readable only now, after the join. An error in the steps has already returned, which is how it
  // takes precedence.
  TRY_STATUS(frames_read);
  TRY_STATUS(section(4, row.View(load::kScreens), in.screens));
  TRY_STATUS(section(5, row.View(load::kEdges), v.Edges));
  TRY_STATUS(section(6, row.View(load::kComments), comments));
  // Decoded before the assembler runs, because chainBreaks reads v.Issues.
  TRY_STATUS(section(7, row.View(load::kIssues), v.Issues));
  v.Routes = TRY(decodeRouteStatuses(row.View(load::kRoutes), row.View(load::kShownFrames),
                                     row.View(load::kVerdicts)));
  for (const RouteStatus& r : v.Routes) {
    // One route may be declared more than once; the list names it once.
    if (!r.Reached) appendOnce(v.Unreached, r.Route);
  }
  TRY_STATUS(jsonUnmarshalString(row.View(load::kAttributions), in.attributions));

  // Empties most of in. The comments are converted separately below, as no walk or screen depends
  // on them.
  assembler(v, in).run();

  v.Comments.reserve(comments.size());
  for (combinedRow& c : comments) {
    CommentView cv;
    static_cast<model::Comment&>(cv) = std::move(detail::withColumns(c));
    cv.Number = c.n;
    cv.AnchorStates = std::move(c.a);
    // One stale or orphaned anchor is enough to flag the comment; a comment without anchors is not
    // flagged.
    cv.StaleAnchors = std::any_of(cv.AnchorStates.begin(), cv.AnchorStates.end(),
                                  [](const std::string& s) {
                                    return s == model::kAnchorStale || s == model::kAnchorOrphaned;
                                  });
    v.Comments.push_back(std::move(cv));
  }
  return v;
}

// JSON of the views: an embedded record's fields, then the view's own.
template <class E, class F>
void writeEmbedded(base::JsonWriter& w, const E& embedded, F&& own) {
  // Works on text: the record is written whole, its closing brace is cut off, the view's fields
  // are appended and the object is closed again. {"id":"f1"} becomes {"id":"f1", and then takes
  // "proofLevel" and the rest.
  std::string text;
  base::JsonWriter inner(text);
  WriteJson(inner, embedded);
  // An error of a local writer is passed to the outer one, which would otherwise know nothing of
  // it.
  if (!inner.Finish()) return w.Fail(inner.Finish().error());
  text.pop_back();  // its closing brace
  // A size of 1 means just the opening brace: the record wrote no fields, and a comma after it
  // would be invalid.
  if (text.size() > 1) text += ',';
  base::JsonWriter more(text);
  own(more);
  if (!more.Finish()) return w.Fail(more.Finish().error());
  // When own() adds nothing, the comma placed above is still at the end and has to go.
  if (text.back() == ',') text.pop_back();
  text += '}';
  w.Raw(text);
}

template <class T>
void field(base::JsonWriter& w, std::string_view key, const T& v, bool empty_as_array = false) {
  w.Key(key);
  // The setting is put back afterwards, so it does not leak into the next field. Nested field()
  // calls set their own value, so true here is not inherited by the fields inside v.
  bool saved = w.EmptyAsArray();
  w.SetEmptyAsArray(empty_as_array);
  WriteJson(w, v);
  w.SetEmptyAsArray(saved);
}

void frameRef(base::JsonWriter& w, std::string_view key, const std::shared_ptr<FrameView>& f) {
  // Leaves the key out entirely instead of writing null. A frame that is present is written in
  // full each time, though steps share the object in memory.
  if (!f) return;
  w.Key(key);
  WriteJson(w, *f);
}

void textIfAny(base::JsonWriter& w, std::string_view key, const std::string& v) {
  if (!v.empty()) field(w, key, v);
}

template <class T>
void listIfAny(base::JsonWriter& w, std::string_view key, const std::vector<T>& v) {
  if (!v.empty()) field(w, key, v);
}

}  // namespace

void WriteJson(base::JsonWriter& w, const FrameView& v) {
  writeEmbedded(w, static_cast<const model::Frame&>(v), [&](base::JsonWriter& o) {
    // Proof level and data source are written even when empty; the facets appear only when known.
    field(o, "proofLevel", v.ProofLevel);
    field(o, "dataSource", v.DataSource);
    textIfAny(o, "platform", v.Platform);
    textIfAny(o, "locale", v.Locale);
    textIfAny(o, "renderer", v.Renderer);
    textIfAny(o, "deviceModel", v.DeviceModel);
    textIfAny(o, "widthClass", v.WidthClass);
    textIfAny(o, "foldState", v.FoldState);
  });
}

void WriteJson(base::JsonWriter& w, const StepView& v) {
  writeEmbedded(w, static_cast<const model::Step&>(v), [&](base::JsonWriter& o) {
    if (v.Action) field(o, "action", *v.Action);
    if (!v.Counters.empty()) field(o, "counters", v.Counters);
    frameRef(o, "before", v.Before);
    frameRef(o, "after", v.After);
    // Always present, so a count of zero can be told from a missing field.
    field(o, "attributions", v.Attributions);
    listIfAny(o, "chainBreaks", v.ChainBreaks);
  });
}

void WriteJson(base::JsonWriter& w, const Walk& v) {
  // A walk embeds no stored record, so it is written field by field. Its step records and run
  // number are working data and are not part of the JSON.
  w.BeginObject();
  field(w, "runId", v.RunID);
  textIfAny(w, "journeyId", v.JourneyID);
  field(w, "status", v.Status);
  field(w, "proofLevel", v.ProofLevel);
  field(w, "dataSource", v.DataSource);
  field(w, "facets", v.Facets);
  field(w, "steps", v.Steps, true);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const JourneyView& v) {
  writeEmbedded(w, static_cast<const model::Journey&>(v),
                [&](base::JsonWriter& o) { field(o, "walks", v.Walks, true); });
}

void WriteJson(base::JsonWriter& w, const ScreenView& v) {
  writeEmbedded(w, static_cast<const model::Screen&>(v), [&](base::JsonWriter& o) {
    field(o, "frameIds", v.FrameIDs, true);
    listIfAny(o, "platforms", v.Platforms);
    listIfAny(o, "locales", v.Locales);
    textIfAny(o, "bestProof", v.BestProof);
    listIfAny(o, "journeys", v.Journeys);
  });
}

void WriteJson(base::JsonWriter& w, const CommentView& v) {
  writeEmbedded(w, static_cast<const model::Comment&>(v), [&](base::JsonWriter& o) {
    field(o, "number", v.Number);
    listIfAny(o, "anchorStates", v.AnchorStates);
    // Present only when true; a reader has to take its absence as false.
    if (v.StaleAnchors) field(o, "staleAnchors", true);
  });
}

void WriteJson(base::JsonWriter& w, const ProjectView& v) {
  w.BeginObject();
  field(w, "project", v.Project);
  field(w, "journeys", v.Journeys, true);
  listIfAny(w, "unassigned", v.Unassigned);
  field(w, "screens", v.Screens, true);
  w.Key("frames");
  if (v.Frames.empty()) {
    w.BeginObject();
    w.EndObject();
  } else {
    // Sorted by id so that the same project gives the same text, whatever order the map iterates
    // in. Pointers are sorted to spare copies of the ids; they hold because the map does not
    // change meanwhile.
    std::vector<const std::string*> ids;
    ids.reserve(v.Frames.size());
    for (const auto& [id, f] : v.Frames) ids.push_back(&id);
    std::sort(ids.begin(), ids.end(), [](auto* a, auto* b) { return *a < *b; });
    w.BeginObject();
    for (const std::string* id : ids) {
      w.Key(*id);
      WriteJson(w, *v.Frames.at(*id));
    }
    w.EndObject();
  }
  field(w, "edges", v.Edges, true);
  field(w, "runs", v.Runs, true);
  field(w, "comments", v.Comments, true);
  field(w, "routes", v.Routes);
  field(w, "unreached", v.Unreached, true);
  field(w, "issues", v.Issues, true);
  w.EndObject();
}

char* TextArena::room(size_t n) {
  // A request that does not fit opens a new chunk and leaves the rest of the old one unused: with
  // 10 bytes left, asking for 30 wastes those 10.
  if (n > static_cast<size_t>(end_ - next_)) {
    // A text longer than the usual chunk size gets a chunk of exactly its own length.
    const size_t size = std::max(n, grow_);
    // Chunk sizes double up to 65,536 bytes.
    grow_ = std::min<size_t>(grow_ * 2, size_t{1} << 16);
    // Growing chunks_ moves only the owning pointers, not the characters, so views handed out
    // earlier stay valid as long as the arena lives.
    chunks_.push_back(std::make_unique<char[]>(size));
    next_ = chunks_.back().get();
    end_ = next_ + size;
  }
  char* at = next_;
  next_ += n;
  return at;
}

std::string_view TextArena::copy(std::string_view s) {
  // Takes no room; the view returned has a null data pointer.
  if (s.empty()) return {};
  char* at = room(s.size());
  std::memcpy(at, s.data(), s.size());
  return {at, s.size()};
}

std::string_view TextArena::nulJoined(std::string_view a, std::string_view b) {
  // Gives one text with a NUL between the parts: "ab" and "c" take 4 bytes.
  char* at = room(a.size() + 1 + b.size());
  // An empty view may have a null pointer, which memcpy must not be given even for zero bytes.
  if (!a.empty()) std::memcpy(at, a.data(), a.size());
  at[a.size()] = '\0';
  if (!b.empty()) std::memcpy(at + a.size() + 1, b.data(), b.size());
  return {at, a.size() + 1 + b.size()};
}

StepRecord RecordOf(const StepView& s, TextArena& texts, bool viewed, const FrameView* stored) {
  StepRecord r;
  // Keeps the address of s, so the step must stay where it is for as long as the record is used.
  // The texts are copied into the arena and do not depend on the step.
  r.step = &s;
  r.viewed = viewed;
  r.stored = stored;
  r.depth = s.Depth;
  const std::string_view group = s.Group;  // compared by size first
  r.stay = group == "stay";
  r.replay = group == kReplayGroup;
  if (s.Action) {
    const model::Action& a = *s.Action;
    r.action = true;
    r.kind = texts.copy(a.Kind);
    if (a.Target) r.target = texts.copy(a.Target->Label);
    r.typed = texts.copy(a.Semantic.TypedAction);
  }
  r.nav = texts.copy(s.NavAfter);
  // Without an after frame the screen, key, hash and size fields keep their defaults; r.after
  // tells the two cases apart.
  if (!s.After) return r;
  const FrameView& f = *s.After;
  r.after = true;
  r.frame = texts.copy(f.ID);
  r.screen = texts.copy(f.ScreenID);
  // Steps that land on one screen share a key. A frame with no screen gets a key from its own id,
  // so two such frames are not taken for the same place.
  r.key = f.ScreenID.empty() ? texts.nulAnd(f.ID) : r.screen;
  // Computed once here, from the key's text, so equal keys have equal hashes.
  r.hash = std::hash<std::string_view>{}(r.key);
  if (f.Image) {
    r.w = f.Image->W;
    r.h = f.Image->H;
  }
  return r;
}

bool LiesOver(const model::Screen& s) {
  // Sheets and covers are the surfaces that lie over another screen; any other value is a screen
  // in its own right.
  return s.Surface == model::kSurfaceSheet || s.Surface == model::kSurfaceCover;
}

ScreenOverlays OverlaysOf(const std::vector<ScreenView>& screens) {
  ScreenOverlays over;
  // Gives the same result as the last loop of screenViews, for a list that is already complete.
  for (size_t i = 0; i < screens.size(); ++i) {
    if (LiesOver(screens[i])) over.At.push_back(static_cast<uint32_t>(i));
  }
  over.data = screens.data();
  over.size = screens.size();
  over.made = true;
  return over;
}

void RecordSteps(ProjectView& v) {
  if (!v.RecordTexts) v.RecordTexts = std::make_shared<TextArena>();
  // Overlays made for another list, or before the screens changed place, are made again.
  if (!v.Overlays.Of(v.Screens)) v.Overlays = OverlaysOf(v.Screens);
  auto one = [&](Walk& w) {
    // A walk whose records already belong to it is skipped, so repeated calls cost little and add
    // no texts to the arena.
    if (w.Records.Of(w)) return;
    w.Records = {};
    w.Records.Steps.reserve(w.Steps.size());
    for (const StepView& s : w.Steps) {
      const FrameView* stored = nullptr;
      if (s.After) {
        // Looked up by id, because a step's after frame need not be the object the view holds
        // under that id. It is null when the view has no such frame.
        auto it = v.Frames.find(s.After->ID);
        stored = it == v.Frames.end() ? nullptr : it->second.get();
      }
      w.Records.Steps.push_back(RecordOf(s, *v.RecordTexts, true, stored));
      if (s.After) ++w.Records.Afters;
      if (!s.NavAfter.empty()) ++w.Records.Places;
    }
  };
  for (JourneyView& j : v.Journeys) {
    for (Walk& w : j.Walks) one(w);
  }
  for (Walk& w : v.Unassigned) one(w);
}

base::Result<ProjectView> LoadProject(const base::Context& ctx, Store& store) {
  // Deriving first brings screens, edges and the high-water mark up to date. Frames stored after
  // that lie above the mark, and the statement leaves them and their steps out.
  TRY_STATUS(Derive(ctx, store));
  // One statement means one SQLite snapshot: the sections cannot disagree because of a write that
  // falls between them.
  auto rows = dbOf(store).query(ctx, detail::loadProjectSQL());
  if (!rows) return base::Fail(base::Errorf("store: load project: %w", rows.error()));
  if (rows->Values.empty()) {
    return base::Fail(base::Errorf("store: load project: %w", base::Error("no row")));
  }
  return decodeProject(rows->Values[0]);
}

base::Result<WalkKeys> ListWalks(const base::Context& ctx, Store& store) {
  TRY_STATUS(Derive(ctx, store));
  // The walks of the rows the load keeps, each where its first step lies in
  // the load's order; a replay source belongs to no walk.
  static const std::string sql =
      "SELECT s.run_id, coalesce(s.journey_id, ''), max(instr(s.doc, '\"proofLevel\"') > 0), count(*)"
      " FROM steps s"
      " WHERE s.id NOT IN (SELECT step_id FROM replay_sources)"
      " AND coalesce(s.frame_before_id, '') NOT IN"
      " (SELECT id FROM frames WHERE no > (SELECT high_water FROM derive_state))"
      " AND coalesce(s.frame_after_id, '') NOT IN"
      " (SELECT id FROM frames WHERE no > (SELECT high_water FROM derive_state))"
      " GROUP BY s.run_id, coalesce(s.journey_id, '')"
      " ORDER BY s.run_id, min(s.seq), min(s.no)";
  // The conditions in the SQL mirror those of the kSteps column and have to change along with it;
  // otherwise the keys would name walks the load does not have, or miss some.
  WalkKeys out;
  auto st = dbOf(store).each(ctx, sql, {}, [&](const RowView& r) -> base::Status {
    out.Walks.push_back(WalkKey{std::string(r.Text(0)), std::string(r.Text(1)), r.Int(3)});
    // The column is a plain text search of the step docs for the quoted key, so it tells that the
    // key occurs, not what its value is. One walk with a hit sets the flag for the whole list.
    if (r.Int(2) != 0) out.StepProofs = true;
    return base::Ok();
  });
  if (!st) return base::Fail(base::Errorf("store: list walks: %w", st.error()));
  return out;
}

base::Result<ProjectView> LoadProjectRuns(const base::Context& ctx, Store& store,
                                          const std::vector<std::string>& runs, const WalkKeys& keys) {
  TRY_STATUS(Derive(ctx, store));
  // Only steps and frames are narrowed; runs, screens and the rest are read whole, so run numbers
  // match those of a full load. Frames of other runs come along when a chosen step names them. ?1
  // appears several times but is bound once.
  static const std::string sql =
      "SELECT " + shapeOf(" AND s.run_id IN (SELECT value FROM json_each(?1))",
                          " AND (f.run_id IN (SELECT value FROM json_each(?1)) OR f.id IN"
                          " (SELECT frame_before_id FROM steps WHERE run_id IN (SELECT value FROM json_each(?1)))"
                          " OR f.id IN"
                          " (SELECT frame_after_id FROM steps WHERE run_id IN (SELECT value FROM json_each(?1))))")
                      .Select();
  // The run ids travel as one JSON array that json_each unpacks, so the statement text stays
  // constant however many there are.
  std::string list;
  base::JsonWriter w(list);
  base::WriteJson(w, runs);
  TRY_STATUS(w.Finish());
  auto rows = dbOf(store).query(ctx, sql, {Arg(list)});
  if (!rows) return base::Fail(base::Errorf("store: load project: %w", rows.error()));
  if (rows->Values.empty()) {
    return base::Fail(base::Errorf("store: load project: %w", base::Error("no row")));
  }
  // The keys are used only during decoding, and the view keeps no pointer to them. Screens that
  // none of the loaded walks show are dropped.
  return decodeProject(rows->Values[0], &keys.Walks);
}

model::ProofLevel FrameProof(std::string_view run_proof, std::string_view step_proof,
                             std::string_view phase) {
  // Rank 0 means the step states no level. A weaker step lowers all its frames, while a stronger
  // one raises only those taken after the action or once settled. With the run at rank 2, a step
  // at 1 gives 1 in every phase; a step at 3 gives 3 for an after frame and 2 for a before frame.
  const int s = model::Rank(step_proof);
  if (s == 0) return std::string(run_proof);
  if (s < model::Rank(run_proof) || phase == model::kPhaseAfter || phase == model::kPhaseSettled) {
    return std::string(step_proof);
  }
  return std::string(run_proof);
}

std::pair<devices::Device, bool> FrameView::Device() const {
  return devices::Of(DeviceModel, FoldState);
}

std::pair<devices::Device, bool> Walk::Device() const {
  return devices::Of(Facets.DeviceModel, Facets.FoldState);
}

bool Walk::onDevice(std::string_view device_id) const {
  auto [d, found] = Device();
  // An unrecognised device matches nothing, whatever id is asked for.
  return found && d.ID == device_id;
}

// Points into Walks, so sorting the list, as Prefer does, can put another walk behind the same
// pointer.
const Walk* JourneyView::Primary() const { return Walks.empty() ? nullptr : &Walks.front(); }

const Walk* JourneyView::WalkOn(std::string_view device_id) const {
  // The list is sorted best first, so the first match is also the best walk on that device.
  for (const Walk& w : Walks) {
    if (w.onDevice(device_id)) return &w;
  }
  return nullptr;
}

void ProjectView::Prefer(std::string_view device_id) {
  if (device_id.empty()) return;
  for (JourneyView& j : Journeys) {
    std::stable_sort(j.Walks.begin(), j.Walks.end(), [&](const Walk& a, const Walk& b) {
      // The device only breaks ties: a walk with weaker proof or a failed one does not overtake
      // because it ran on the preferred device. The stable sort keeps newer runs first among the
      // walks still equal.
      if (int order = walkOrder(a, b)) return order < 0;
      return a.onDevice(device_id) && !b.onDevice(device_id);
    });
  }
}

}  // namespace tandrel::store
