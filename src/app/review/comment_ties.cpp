// Tying a saved comment to code at its capture's commit, the count of its
// areas' code sites, and its anchors.
#include "app/review/comment_ties.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>

#include "app/review/comments.h"
#include "app/review/comments_ops.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "base/format.h"
#include "base/random.h"
#include "store/capture/attributions.h"
#include "store/capture/frame_scenes.h"
#include "store/capture/runs.h"
#include "store/collab/anchors.h"
#include "store/collab/comments.h"

namespace tandrel::app {

using namespace std::chrono_literals;

// Ties a saved comment to code at its run's commit, and reports its anchors and how many code
// sites its areas mark. areaSites chooses the UI tree to search and areaSitesIn does the scaling;
// anchorComment and areaLinks both go through them and cut with the same kAreaLinks, so the counts
// shown match the links attempted. AreaLinks and Anchors are called on the UI thread, do their
// reading on a map worker under a 30 second limit, and post the result back.
std::string newAnchorID() { return "a_" + base::RandomHex(8); }

std::optional<model::LineRange> attributionRange(const model::Attribution& a) {
  if (!a.Lines.empty()) {
    int64_t lo = a.Lines[0].Line, hi = a.Lines[0].Line;
    for (const model::LineHit& l : a.Lines) {
      lo = std::min(lo, l.Line);
      hi = std::max(hi, l.Line);
    }
    // A Line of 0 means none is known; without this test it would pull the start of the range down
    // to 0.
    if (a.Line > 0) {
      lo = std::min(lo, a.Line);
      hi = std::max(hi, a.Line);
    }
    return model::LineRange{lo, hi};
  }
  if (a.Line > 0) return model::LineRange{a.Line, a.Line};
  return std::nullopt;
}

std::vector<areas::Site> areaSitesIn(const model::UITree* tree, const std::vector<model::Rect>& in,
                                     const model::Frame& frame) {
  if (!tree) return {};
  // With neither a tree size nor a picture, both stay 0 and the areas shrink to empty rectangles
  // at the origin.
  double w = 0, h = 0;
  if (tree->Width > 0 && tree->Height > 0) {
    w = static_cast<double>(tree->Width);
    h = static_cast<double>(tree->Height);
  } else if (frame.Image) {
    w = static_cast<double>(frame.Image->W);
    h = static_cast<double>(frame.Image->H);
  }
  std::vector<model::Rect> rects;
  rects.reserve(in.size());
  // On a tree of 400 by 800, the area at 0.5, 0.25 sized 0.2 by 0.1 becomes 200, 200 sized 80 by
  // 80.
  for (const model::Rect& a : in) rects.push_back({a.X * w, a.Y * h, a.W * w, a.H * h});
  std::vector<areas::Site> sites = areas::Sites(tree, rects);
  // areaSites passes a tree that is local to it, so a Node kept in the result would dangle once it
  // returns.
  for (areas::Site& s : sites) s.Node = nullptr;
  return sites;
}

base::Result<std::vector<areas::Site>> Comments::areaSites(const base::Context& ctx,
                                                          const std::map<std::string, model::Point>& scroll,
                                                          const std::vector<model::Rect>& marked,
                                                          const model::Frame& frame) {
  if (marked.empty()) return std::vector<areas::Site>{};
  // A scrolled comment was drawn over moved content, so its tree is built from the scene at the
  // saved offsets. A missing scene is an error here, while a frame without a stored tree below
  // just yields no sites.
  if (!scroll.empty()) {
    auto scene = TRY(store::GetFrameScene(ctx, *p_.st_, frame.ID));
    if (!scene) return base::Fail(base::Error(std::string(kNoScene)));
    model::UITree tree = scene->Scene.Tree(uiscene::State(scroll.begin(), scroll.end()));
    return areaSitesIn(&tree, marked, frame);
  }
  if (!frame.Tree || frame.Tree->Blob.empty()) return std::vector<areas::Site>{};
  model::UITree tree = TRY(frameTree(ctx, *p_.st_, frame));
  return areaSitesIn(&tree, marked, frame);
}

base::Status Comments::anchorComment(const base::Context& ctx, const model::Comment& c, const model::Frame& frame,
                                    const SourceHit& hit) {
  // 1, 2. The run's commit and the engine.
  model::Run run = TRY(store::GetRun(ctx, *p_.st_, frame.RunID));
  // Anchors are made at the run's commit, so without one nothing can be tied and the whole step
  // fails at once.
  if (run.Commit.empty()) return base::Fail(base::Error("the run names no commit"));
  engineUse use = TRY(anchorEngine());
  std::vector<base::Error> errs;
  // Creates one anchor and stores it. Either half can fail; the error is noted with role, file and
  // line, and the remaining ties are still tried.
  auto tie = [&](std::string_view role, const std::string& file, int64_t start, int64_t end) {
    anchors::Request req{newAnchorID(), c.ID, std::string(role), std::string(model::kGranularityLines),
                         run.Commit, file, {start, end}};
    auto made = use.eng->Create(ctx, req);
    if (made) {
      auto stored = store::AddAnchor(ctx, *p_.st_, std::move(*made));
      if (!stored) errs.push_back(base::Errorf("%s %s:%d: %w", role, file, start, stored.error()));
    } else {
      errs.push_back(base::Errorf("%s %s:%d: %w", role, file, start, made.error()));
    }
  };
  // 3. Code that renders what the areas mark, else what the pin lies on.
  if (!c.Areas.empty()) {
    auto sites = areaSites(ctx, c.Scroll, c.Areas, frame);
    if (!sites) {
      errs.push_back(base::Errorf("what the areas mark: %w", sites.error()));
    } else {
      // first holds the sites that get a link; second, which areaLinks reads, is the number left
      // out.
      for (const areas::Site& s : areas::Linked(std::move(*sites), kAreaLinks).first) {
        tie(model::kAnchorRenders, s.File, s.Line, s.Line);
      }
    }
  } else if (hit.Found()) {
    // Reached only for a comment without areas. Areas that mark no code, or whose lookup failed,
    // do not fall back to the pin.
    tie(model::kAnchorRenders, hit.File, hit.Line, hit.Line);
  }
  // 4. The step's handler code, six distinct (file, symbol) pairs at most.
  if (!frame.StepID.empty()) {
    store::AttributionFilter f;
    f.Tiers = {"handler"};
    f.ExcludeFlags = {std::string(store::kFlagAccessor)};
    auto got = store::StepAttributions(ctx, *p_.st_, frame.StepID, f);
    if (!got) {
      errs.push_back(got.error());
    } else {
      std::set<std::pair<std::string, std::string>> seen;
      for (const model::Attribution& a : *got) {
        if (a.Tier != "handler" || a.HasFlag(store::kFlagAccessor)) continue;
        // Only the first attribution of a file and symbol counts; later ones are dropped even if
        // their lines differ.
        if (!seen.insert({a.File, a.Symbol}).second) continue;
        // The pair is already in the set, so the seventh distinct one makes the size 7 and ends
        // the loop. A pair without any line uses up one of the six places too, though it ties
        // nothing.
        if (static_cast<int64_t>(seen.size()) > kHandlerLinks) break;
        if (auto r = attributionRange(a)) tie(kRoleHandles, a.File, r->Start, r->End);
      }
    }
  }
  // 5. Every failure, joined in the order they arose.
  if (errs.empty()) return base::Ok();
  return base::Fail(base::Join(std::move(errs)));
}

base::Result<app::AreaLinks> Comments::areaLinks(const base::Context& ctx, std::string_view comment_id) {
  auto c = store::GetComment(ctx, *p_.st_, comment_id);
  if (!c) return base::Fail(c.error());
  if (c->Areas.empty()) return app::AreaLinks{};
  model::Frame frame = TRY(store::GetFrame(ctx, *p_.st_, c->FrameID));
  std::vector<areas::Site> sites = TRY(areaSites(ctx, c->Scroll, c->Areas, frame));
  app::AreaLinks out;
  // Counted before the next line moves the sites away.
  out.Found = static_cast<int64_t>(sites.size());
  out.Cut = areas::Linked(std::move(sites), kAreaLinks).second;
  return out;
}

void Comments::AreaLinks(std::string_view comment_id, std::function<void(app::AreaLinks, base::Status)> done) {
  p_.app_->assertUI();
  base::Context ctx = p_.ctx_;
  p_.startMapWorker([this, ctx, id = std::string(comment_id), done = std::move(done)] {
    auto [limited, cancel] = base::WithTimeout(ctx, 30s);
    auto got = areaLinks(limited, id);
    cancel();
    // On failure done gets zero counts, so the status has to be read to tell that from a comment
    // that marks no code.
    app::AreaLinks links = got ? *got : app::AreaLinks{};
    base::Status err = got ? base::Ok() : base::Status(base::Fail(got.error()));
    p_.post([done, links, err] {
      if (done) done(links, err);
    });
  });
}

void Comments::Anchors(std::string_view comment_id, std::function<void(std::vector<model::Anchor>, base::Status)> done) {
  p_.app_->assertUI();
  // The worker holds its own reference, so the store stays alive until the read is over.
  std::shared_ptr<store::Store> st = p_.st_;
  base::Context ctx = p_.ctx_;
  p_.startMapWorker([this, st, ctx, id = std::string(comment_id), done = std::move(done)] {
    auto [limited, cancel] = base::WithTimeout(ctx, 30s);
    auto got = store::ListAnchors(limited, *st, id);
    cancel();
    auto list = std::make_shared<std::vector<model::Anchor>>(got ? std::move(*got) : std::vector<model::Anchor>{});
    base::Status err = got ? base::Ok() : base::Status(base::Fail(got.error()));
    p_.post([done, list, err] {
      // The list is moved out to spare a copy, so this callback can deliver it only once.
      if (done) done(std::move(*list), err);
    });
  });
}

}  // namespace tandrel::app
