// The selected screen: which map frame a canvas's selection makes the
// inspector's, the step code loaded for it (an answer for an older choice is
// dropped), the 400 ms hold and the facts record the inspector draws.
#include "ui/shell/map/inspector.h"

#include <algorithm>

#include "app/code/code_views.h"
#include "app/map/devices.h"
#include "app/map/map_ops.h"
#include "app/root/actions.h"
#include "app/root/project.h"
#include "app/root/proof_words.h"
#include "app/root/words.h"
#include "base/format.h"
#include "base/join.h"
#include "ui/inspector/inspector.h"
#include "ui/inspector/words.h"
#include "ui/shell/map/editor_links.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/capture_face.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/kit.h"

namespace tandrel::ui::shell {

// Decides which map frame the inspector describes and gathers the facts it draws. Selections end
// in showFrame, which sets the selected id and starts the step-code load; the load's callback
// fills the shared inspect state. On each build frameView asks shownFrame which frame to draw,
// lets factsWith combine it with the loaded code, and passes the record to the inspector's views.
// Screen panes run beside this: followScreenPane keeps a frame and its step code in the pane's own
// view, so they do not follow the selection. The free functions work from their arguments alone.
dataWords dataSourceWords(std::string_view source) {
  if (source.empty()) return {"Unknown", "Data source wasn't recorded."};
  if (source == "fixture") return {"Fixture data", "Local test data from project fixtures. No server."};
  if (source == "staging") return {"Staging server", "Shared staging server."};
  if (source == "local-core") return {"Local server", "Temporary local server running on this computer."};
  return {std::string(source), ""};
}

drawnWords drawnBy(std::string_view platform, std::string_view renderer) {
  drawnWords d;
  // These two cases take their device words from PlatformWords; the others go by the kind of
  // renderer, and an unknown kind leaves the device empty.
  if (platform == "ios-presentation" || renderer.find("android-renderer") != std::string_view::npos) {
    d.device = app::PlatformWords(platform, renderer).second;
  } else {
    switch (app::renderOf(renderer)) {
      case 1: d.device = "Test on this computer"; break;
      case 2: d.device = "iOS simulator"; break;
      case 3: d.device = "Emulator"; break;
      case 4: d.device = "Headless browser"; break;
      default: break;
    }
  }
  d.id = app::RendererID(renderer);
  d.renderer = std::string(renderer);
  return d;
}

// Seed “42” and step “st_7” are joined as “seed 42, step 7” before the capital is set. An empty
// part is left out together with its comma.
std::string pairingHelp(std::string_view seed, std::string_view step) {
  std::vector<std::string> parts;
  if (!seed.empty()) parts.push_back("seed " + std::string(seed));
  if (step.starts_with("st_")) step.remove_prefix(3);
  if (!step.empty()) parts.push_back("step " + std::string(step));
  return app::Capitalized(base::Join(parts, ", "));
}

std::string coreWords(std::string_view name) {
  std::string lower(name);
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // The comparison ignores case but the name is returned as written: “BillingCore” stays,
  // “Billing” becomes “Billing core”.
  if (lower.ends_with("core")) return std::string(name);
  return std::string(name) + " core";
}

void requestFacts(inspector::Facts& f, const app::StepCode& code) {
  for (const auto& r : code.Requests) {
    if (r.Static()) {
      // Static requests are added up by count and not listed: two entries with counts 3 and 2 add
      // 5 to Assets.
      f.Assets += int(r.Count);
      continue;
    }
    inspector::Request q;
    q.Method = r.Method;
    q.Where = r.Where();
    q.Carried = base::Join(r.Operations, ", ");
    q.Ended = r.Ended();
    q.Times = int(r.Count);
    q.Bad = r.Bad();
    f.Requests.push_back(std::move(q));
  }
}

std::vector<inspector::Repeat> repeatFacts(const app::Snapshot& snap, const app::StepCode& code,
                                           const app::MapFrame& frame) {
  std::vector<inspector::Repeat> out;
  if (!snap.View) return out;
  std::string platform;
  if (auto it = snap.View->Frames.find(frame.FrameID); it != snap.View->Frames.end() && it->second)
    platform = it->second->Platform;
  for (const store::Walk* w : app::RunsAt(snap, frame.Journey, code.Commit)) {
    // Runs on another platform are left out. When the stored frame or its platform is unknown,
    // runs of all platforms count.
    if (!platform.empty() && w->Facets.Platform != platform) continue;
    for (const auto& s : w->Steps) {
      // Steps of different runs are matched by their sequence number.
      if (s.Seq != code.Step.Seq) continue;
      auto count = [&](const char* key) {
        auto it = s.Counters.find(key);
        // A counter the step does not have reads as 0.
        return it == s.Counters.end() ? int64_t(0) : it->second;
      };
      out.push_back({w->RunID, count("traceEvents"), count("pngBytes")});
    }
  }
  return out;
}

inspectorTitled titleOf(const app::Map* m, const app::MapFrame* shown, const canvas::Step* step) {
  if (!shown) return {"Inspector", "", "sidebar.right"};
  std::string detail;
  // The row's place and count, as the step chip and the row's line give
  // them: a screen that stands in several rows is numbered in the one its
  // chip stands in when it is the current step, else in its own journey.
  auto number = [&](const app::MapJourney& j, size_t at) {
    // The index starts at 0, so index 2 of 5 frames in “Sign in” reads “Sign in · 3 of 5”. A
    // journey with a single frame shows its title without numbers.
    detail = j.Frames.size() >= 2 ? base::Sprintf("%s · %d of %d", j.Title, int64_t(at) + 1, int64_t(j.Frames.size()))
                                  : j.Title;
  };
  bool numbered = false;
  if (m && step && step->Frame == shown->ID && step->Index >= 0) {
    // The index is checked against this map's journey, because the canvas may have made its step
    // from other rows. If it does not fit, the frame's own journey is used below.
    if (auto [j, ok] = m->Journey(step->Journey);
        ok && size_t(step->Index) < j.Frames.size() && j.Frames[step->Index] == shown->ID) {
      number(j, size_t(step->Index));
      numbered = true;
    }
  }
  if (m && !numbered) {
    if (auto [j, ok] = m->Journey(shown->Journey); ok) {
      auto at = std::find(j.Frames.begin(), j.Frames.end(), shown->ID);
      if (at != j.Frames.end()) number(j, size_t(at - j.Frames.begin()));
      else detail = j.Title;
    }
  }
  if (shown->Card) return {"Server call", detail, "server.rack"};
  return {shown->Title.empty() ? "Screen" : shown->Title, detail, "iphone"};
}

// One id shows that frame, none clears the selection, and several leave the inspector as it was.
void ScreenInspector::onSelect(const std::vector<std::string>& ids) {
  auto p = ws.project();
  if (ids.size() == 1) {
    if (p) {
      auto [f, ok] = ws.mapPanes().player.frameOf(ids.front());
      if (ok && f.Card) {
        const std::string& k = f.Card->Kind;
        // Cards of these three kinds leave the inspector on the frame it had.
        if (k != "note" && k != "gone" && k != "draft") selectFrame(ids.front());
        return;
      }
    }
    // Visibility is read before showFrame changes the selection and is then written back, so
    // picking a frame on a canvas does not open a closed inspector.
    bool shown = inspectorShown();
    if (showFrame(ids.front())) ws.inspectorOpen = shown;
    return;
  }
  if (ids.empty()) {
    ws.selected.clear();
    // The project's chosen step is cleared along with the selection.
    if (p) p->code().ChooseStep("", "");
  }
}

void ScreenInspector::selectFrame(const std::string& id) {
  // An id the map does not know leaves the inspector closed, or open on its former frame.
  if (!showFrame(id)) return;
  ws.inspectorOpen = true;
  ws.ensureInspector();
}

void ScreenInspector::goToFrame(const std::string& id) {
  // The canvas selection comes first because FitSelection moves the view to whatever is selected.
  if (ws.canvas && ws.canvas->cv) ws.canvas->cv->Select({id});
  selectFrame(id);
  if (ws.canvas && ws.canvas->cv) ws.canvas->cv->FitSelection(true);
}

bool ScreenInspector::showFrame(const std::string& id) {
  auto p = ws.project();
  if (!p || id.empty()) return false;
  auto [f, ok] = ws.mapPanes().player.frameOf(id);
  if (!ok) return false;
  // The former stored frame is kept before it is overwritten, as the check for an unchanged choice
  // needs it.
  std::string before = inspect.stepStored;
  inspect.stepStored = f.FrameID;
  // Has to be read before ws.selected changes: it says whether the user was already looking at a
  // frame's facts.
  bool wasShown = !ws.selected.empty() && ws.visible("inspector");
  if (id != inspect.detailsFor) inspect.detailsFor.clear();
  ws.selected = id;
  if (!f.Card && !f.Journey.empty()) ws.lastJourney = f.Journey;
  p->code().ChooseStep(f.StepID, f.FrameID);
  // The same step and stored frame under another map id need no new load. The loaded code is just
  // tied to the new id, so that shownFrame does not take it for the former frame's.
  if (inspect.stepID == f.StepID && before == f.FrameID) {
    if (inspect.step && inspect.step->Step.ID == f.StepID) inspect.stepFrame = id;
    return true;
  }
  inspect.stepID = f.StepID;
  inspect.stepErr.clear();
  inspect.stepAsked = ws.a.clock().Now();
  // With the inspector in view the old code is kept, which lets shownFrame hold the former facts
  // while the load runs. Without it, or without a step to load, there is nothing to hold.
  if (f.StepID.empty() || !wasShown) {
    inspect.step.reset();
    inspect.stepFrame = id;
  }
  if (!f.StepID.empty()) {
    ++inspect.loads;
    std::weak_ptr<app::Project> weak = p;
    p->code().LoadStepCode(f.StepID, [this, weak, id, step = f.StepID](app::StepCode code, base::Status st) {
      // The answer belongs to the project it was asked of and to the latest choice.
      if (ws.project() != weak.lock() || inspect.stepID != step) return;
      if (!st) {
        // The error text also ends the hold in shownFrame, and the former step's code goes with
        // it.
        inspect.stepErr = st.error().Message();
        inspect.step.reset();
      } else {
        inspect.step = std::make_shared<const app::StepCode>(std::move(code));
      }
      inspect.stepFrame = id;
    });
  }
  return true;
}

ScreenInspector::shownAt ScreenInspector::shownFrame(app::Project&) {
  auto [f, ok] = ws.mapPanes().player.frameOf(ws.selected);
  // True while the loaded code still belongs to the former choice and no error has come. The
  // former frame is then shown for up to 400 ms, which spares a quick load the flash of
  // “Loading…”.
  if (ok && !f.StepID.empty() && inspect.step && inspect.step->Step.ID != f.StepID && inspect.stepErr.empty() &&
      inspect.stepFrame != ws.selected) {
    auto since = std::chrono::duration_cast<std::chrono::milliseconds>(ws.a.clock().Now() - inspect.stepAsked);
    if (since < kFactsHold) {
      auto [prev, had] = ws.mapPanes().player.frameOf(inspect.stepFrame);
      // The former frame must still be on the map with the same step. Asked 150 ms ago, it is
      // returned with 250 ms left to wait.
      if (had && prev.StepID == inspect.step->Step.ID) return {prev, true, kFactsHold - since};
    }
  }
  return {f, ok, std::chrono::milliseconds(0)};
}

inspectorTitled ScreenInspector::inspectorTitle(app::Project& p) {
  auto shown = shownFrame(p);
  if (!shown.found) return titleOf(nullptr, nullptr);
  // The frame is numbered in the map of the canvas that shows it: a journey
  // pane's map holds its journey alone. Made once per map and frame.
  const app::MapFrame& f = shown.frame;
  ScreenPlayer& player = ws.mapPanes().player;
  std::shared_ptr<const app::Map> m = player.mapHolding(p, player.selectionCanvas(), f.ID);
  std::optional<canvas::Step> step;
  if (canvas::Canvas* cv = frameCanvas()) step = cv->CurrentStep();
  const app::MapFrame& was = titled.frame;
  // The words are made again just when the map, the current step or one of the frame's fields used
  // here has changed.
  if (titled.map != m || titled.step != step || was.ID != f.ID || was.Title != f.Title || was.Journey != f.Journey ||
      was.StepID != f.StepID || was.Card != f.Card) {
    titled.map = m;
    titled.frame = f;
    titled.step = step;
    titled.words = titleOf(m.get(), &f, step ? &*step : nullptr);
  }
  return titled.words;
}

// Looks for a canvas that has the selected frame in its selection: the target first, then the map,
// then the other panes. If none has it, the window's current canvas is returned, which may be
// null.
canvas::Canvas* ScreenInspector::frameCanvas() {
  auto holds = [this](const std::shared_ptr<paneCanvas>& pc) {
    if (!pc || !pc->cv) return false;
    auto sel = pc->cv->Selected();
    return std::find(sel.begin(), sel.end(), ws.selected) != sel.end();
  };
  if (!ws.selected.empty()) {
    if (auto t = ws.target(); holds(t)) return t->cv.get();
    if (holds(ws.mapCanvas)) return ws.mapCanvas->cv.get();
    for (const auto& [id, st] : ws.panes)
      if (holds(st.canvas)) return st.canvas->cv.get();
  }
  return ws.canvas ? ws.canvas->cv.get() : nullptr;
}

bool ScreenInspector::inspectorShown() const { return ws.tiles.has("inspector") && ws.visible("inspector"); }

void ScreenInspector::inspectorView(fw::Ui& ui, app::Project& p) {
  // Escape from anywhere inside closes it, as its close button says: a
  // click on its text or ground gives it the keys.
  ui.Parent().focusable = true;
  ui.Parent().on_key = [this](const fw::KeyEvent& e) {
    // Just the press of a plain Escape is taken; key releases and combinations are reported as not
    // handled.
    if (!e.down || e.key != "Escape" || e.mods != 0) return false;
    closeInspector();
    return true;
  };
  if (ws.selected.empty()) {
    theme::Empty(ui, "No screen selected", "");
    return;
  }
  // The live screen's page, or a failed start's.
  if (ws.capture().liveInspectorShown(p)) {
    ws.capture().liveInspector(ui, p);
    return;
  }
  frameView(ui, p);
}

void ScreenInspector::frameView(fw::Ui& ui, app::Project& p) {
  auto shown = shownFrame(p);
  // Asks for another build when the hold runs out; otherwise the former frame could stay if no
  // answer came to cause one.
  if (shown.wait.count() > 0) ui.RebuildAfter(double(shown.wait.count()));
  if (!shown.found) {
    theme::Empty(ui, "No screen selected", "");
    return;
  }
  inspector::State st{ws.inspDetails};
  if (shown.frame.Card) {
    inspector::CallView(ui, st, ws.mapPanes().merged.cardFactsOf(p, shown.frame));
    // The view may fold or unfold the details, so the state is copied back for the next build.
    ws.inspDetails = st.Details;
    return;
  }
  auto facts = factsWith(p, inspect.step.get(), shown.frame);
  inspector::View(ui, st, facts);
  ws.inspDetails = st.Details;
  // During the hold the facts belong to the former frame, while the picked element belongs to the
  // selected one. Stopping here keeps the two from being mixed.
  if (shown.frame.ID != ws.selected) return;
  if (auto [ef, ok] = elementFacts(); ok) {
    inspector::ElementView(ui, ef);
    if (auto [tf, has] = treeFacts(); has && inspect.treeOpen) inspector::TreeView(ui, &inspect.tree, tf);
  }
}

namespace {

// The map frame of a stored frame id: the map's own, else one made from the
// stored frame when the map does not draw it.
std::pair<app::MapFrame, bool> storedFrame(const app::Snapshot& snap, const std::string& id) {
  if (snap.Map)
    if (auto [f, ok] = snap.Map->FrameFor(id); ok) return {f, true};
  // Covers a pane opened on a stored frame that the current map leaves out.
  return snap.StoredFrame(id);
}

}  // namespace

void ScreenInspector::followScreenPane(app::Project& p, const std::string& id) {
  auto [s, ok] = ws.tiles.spec(id);
  if (!ok || s.Kind != "screen" || id == "inspector") return;
  paneState& st = ws.panes[id];
  if (!st.scr) {
    st.scr = std::make_shared<screenView>();
    // A new pane starts with the inspector's fold state and keeps its own from then on.
    st.scr->details = ws.inspDetails;
  }
  std::shared_ptr<screenView> view = st.scr;
  // When the frame cannot be found, the pane keeps the last one it had.
  if (auto [f, found] = storedFrame(p.Snapshot(), s.Subject); found) view->mf = std::move(f);
  // The frame is refreshed on each build, but the code is loaded again just when its step changes.
  if (view->mf.StepID == view->stepID) return;
  view->stepID = view->mf.StepID;
  view->step.reset();
  if (view->stepID.empty()) return;
  // The callback needs nothing but the view, so it holds that weakly and lets a closed pane go.
  std::weak_ptr<screenView> weak = view;
  p.code().LoadStepCode(view->stepID, [weak, step = view->stepID](app::StepCode code, base::Status err) {
    auto v = weak.lock();
    // A pane that went, or one that moved on to another step, takes nothing.
    if (!v || v->stepID != step) return;
    // A base::Status is true on success, so despite the parameter's name this stores the code of a
    // load that worked. After a failure the step stays null.
    if (err) v->step = std::make_shared<const app::StepCode>(std::move(code));
  });
}

void ScreenInspector::screenPaneView(fw::Ui& ui, app::Project& p, const std::string& id) {
  // Runs first because it creates the view that the next lines look for.
  followScreenPane(p, id);
  auto it = ws.panes.find(id);
  if (it == ws.panes.end() || !it->second.scr || it->second.scr->mf.FrameID.empty()) {
    theme::Empty(ui, "No screen selected", "");
    return;
  }
  std::shared_ptr<screenView> view = it->second.scr;
  fw::Style body;
  body.grow = 1;
  body.basis = 0;
  body.min_height = 0;
  body.clip = true;
  ui.Column("screen-pane", body, [&] {
    inspector::State st{view->details};
    inspector::View(ui, st, factsWith(p, view->step.get(), view->mf));
    view->details = st.Details;
  });
}

inspector::Facts ScreenInspector::factsWith(app::Project& p, const app::StepCode* code, const app::MapFrame& f) {
  inspector::Facts out;
  auto snap = p.Snapshot();
  out.Screen = f.Title;
  out.Proof = f.Proof;
  out.ProofWords = app::FrameWords(snap, f);
  out.ProofHelp = app::FrameMeaning(snap, f);
  auto d = dataSourceWords(f.Data);
  out.Data = d.name;
  out.DataHelp = d.help;
  if (f.Reference && snap.Map)
    if (auto [first, ok] = snap.Map->Frame(f.RefOf); ok) {
      out.Reference = true;
      out.OnFirst = [this, id = first.ID] { goToFrame(id); };
    }
  platformFacts(p, f, out);
  // Code for another step, or none yet, must not be mixed with this frame, so the action reads
  // “Loading…” until the right code is there.
  if (code && code->Step.ID == f.StepID) {
    stepFacts(*code, out);
    requestFacts(out, *code);
    if (const model::Run* run = snap.Run(code->Step.RunID)) {
      out.Input = app::InputWords(run->Facets.Input);
      for (auto& r : app::RunFacetRows(*run)) out.Run.push_back({r.Label, r.Value});
    }
    // Repeats are looked up by journey, so a frame outside any journey has none.
    if (!f.Journey.empty()) out.Repeats = repeatFacts(snap, *code, f);
  } else {
    out.Action = "Loading…";
  }
  return out;
}

void ScreenInspector::platformFacts(app::Project& p, const app::MapFrame& f, inspector::Facts& out) {
  auto snap = p.Snapshot();
  if (!snap.View) return;
  auto it = snap.View->Frames.find(f.FrameID);
  if (it == snap.View->Frames.end() || !it->second) return;
  const store::FrameView& sf = *it->second;
  out.Platform = {app::PlatformMark(sf.Platform), app::PlatformHelp(sf.Platform, sf.Renderer),
                  sf.Platform == "ios-presentation"};
  auto drawn = drawnBy(sf.Platform, sf.Renderer);
  out.Renderer = drawn.device;
  out.RendererID = drawn.id;
  out.RendererText = drawn.renderer;
  if (const model::Run* run = snap.Run(sf.RunID))
    if (p.Core && p.Core->Manifest && run->Core.ID == p.Core->Manifest->ID && !p.Core->Manifest->Name.empty())
      out.Core = coreWords(p.Core->Manifest->Name);
  // In a paired map the platform count, name and match come from the pair, and the return below
  // skips the search through the stored screens.
  if (snap.Map && snap.Map->Pair) {
    const app::ScreenPair& pair = *snap.Map->Pair;
    out.Paired = true;
    out.Platforms = int(pair.Sides.size());
    if (!pair.Name.empty()) out.Screen = pair.Name;
    for (const auto& side : pair.Sides)
      if (side.Frame == f.ID) {
        out.Matched = side.Pairing();
        out.MatchedHelp = pairingHelp(side.Seed, side.Step);
      }
    return;
  }
  for (const auto& s : snap.View->Screens) {
    if (s.ID != sf.ScreenID) continue;
    // For a frame marked Other the stored screen's name replaces the title set by factsWith.
    if (f.Other && !s.Name.empty()) out.Screen = s.Name;
    out.Platforms = int(s.Platforms.size());
    // Comparing needs at least two platforms. The link holds the project weakly and a copy of the
    // screen's key, as the snapshot it came from may be gone by the press.
    if (out.Platforms > 1) {
      std::weak_ptr<app::Project> weak = p.weak_from_this();
      out.OnCompare = [weak, key = s.Identity.Key] {
        if (auto pp = weak.lock()) pp->map().ShowScreen(key);
      };
    }
    break;
  }
}

void ScreenInspector::stepFacts(const app::StepCode& code, inspector::Facts& out) {
  out.Action = app::ActionSentence(code.Action);
  if (code.Action) out.StoreAction = code.Action->Semantic.TypedAction;
  out.From = code.Step.NavBefore;
  out.To = code.Step.NavAfter;
  out.Status = code.Step.Status;
  out.Error = code.Step.Error;
  std::vector<inspector::Attribution> attrs;
  attrs.reserve(code.Attributions.size());
  for (const auto& at : code.Attributions) attrs.push_back({at.Repo, at.File, at.Symbol});
  // A step without counters is treated as one with an empty set of them.
  out.Ran = inspector::RanOf(code.Counters.value_or(std::map<std::string, int64_t>{}), attrs,
                             [](const std::string& repo) { return app::ServerName(repo); });
  auto places = stepPlaces(code);
  // Without a place to open, no editor is offered. Otherwise each known editor gets a link with
  // its own copy of the places.
  if (places.empty()) return;
  for (const auto& e : ws.a.editors)
    out.OpenIn.push_back({editorName(e), [this, e, places] { openInEditor(e, places); }});
}

}  // namespace tandrel::ui::shell
