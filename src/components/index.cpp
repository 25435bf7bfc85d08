/*
 * Turns captured frames into an index of components: what each element is, where code draws it,
 * the looks it takes, and findings such as look-alikes. Build drives a builder in a fixed order:
 * read names elements and joins them to components, quiet settles those left without a kind,
 * numberLooks groups close traits, count adds the frames, and finish sorts and hands over the
 * Index. Documents are read once even when frames share them. A component's number is its position
 * in comps_ and stays the same in Components, by_ and the finds.
 */
#include "components/index.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_map>

#include "components/scale.h"
#include "text/unicode.h"

namespace tandrel::components {
namespace {

// What a pressable component's label was first spelt as, and where.
struct saying {
  std::string as;
  Shot at;
};

// One drawing that has a look, held until numberLooks can compare all drawings of the kind. The
// pointer is also the key into seen_.
struct lookAt {
  Seen* doc = nullptr;
  size_t el = 0;
  Trait trait;
};

// Screens are counted by their number within one build.
struct compAcc {
  Component c;
  std::set<int64_t> screens;
  // Lets a frame that draws the component several times insert its screen once.
  int64_t lastFrame = -1;
  std::map<std::string, int64_t> wrappers;
  // Counts elements with and without a look; wrappers() compares it with the tally in wraps.
  int64_t drawn = 0;
  std::map<std::string, int64_t> wraps;
  std::map<std::string, saying> words;  // by lower-case label
  std::vector<lookAt> els;
};

// One look of one component. The frame, bounds, screen, look and trait all come from the first
// element met and are not replaced, so they describe the same picture.
struct stateAcc {
  std::set<int64_t> screens;
  std::set<std::string> frames;
  int64_t lastFrame = -1;  // the frames are counted in turn: each is taken once
  std::map<std::string, int64_t> words;
  std::string frame;
  model::Rect bounds;
  std::string screen;
  components::Look look;
  Trait trait;
};

// The component and look number of each element of a document.
struct seenAs {
  // An index into comps_, or -1 for an element that belongs to no component.
  int64_t comp = -1;
  int64_t look = -1;
};

int64_t findRank(std::string_view what) {
  if (what == kFindAlike) return 0;
  if (what == kFindWrapper) return 1;
  if (what == kFindNoComponent) return 2;
  return 3;
}

// Once finish has sorted the states, the first is the one seen on the most screens. A component
// without states gives an empty shot.
Shot firstStateShot(const Component& c) {
  if (c.States.empty()) return {};
  return Shot{c.States[0].FrameID, c.States[0].Bounds};
}

// Renames an element whose kind a name of its chain told after the innermost
// call of that name.
void renameAfter(Element& e, const std::string& told, const std::string& namedBy) {
  if (told != kToldName || namedBy.empty() || namedBy == e.Name) return;
  for (size_t i = e.Calls.size(); i-- > 0;) {
    if (e.Calls[i].Name == namedBy) {
      e.NameAt(i);
      return;
    }
  }
}

// The kind of an element named under the own-code test, with the hand-given
// kinds applied: a library call without a role gets none.
std::pair<Kind, std::string> kindUnder(Element& e, const OwnTest& own,
                                       const std::map<std::string, Kind>& byHand) {
  auto [kind, told] = KindOf(e);
  // The kind is told before the renaming and not asked again; the tests below then see the new
  // name. NamedKind is asked only when there are calls.
  if (!e.Calls.empty()) renameAfter(e, told, NamedKind(e).second);
  if (own && !own(e.Name) && e.Role.empty()) return {};
  // A hand-given kind replaces one already told; it does not give a kind to an element that has
  // none.
  if (auto it = byHand.find(e.Name); it != byHand.end() && !kind.empty()) {
    return {it->second, std::string(kToldHand)};
  }
  return {kind, told};
}

}  // namespace

class builder {
 public:
  builder(OwnTest own, std::map<std::string, Kind> byHand) {
    idx_.own_ = std::move(own);
    idx_.byHand_ = std::move(byHand);
  }

  void read(Seen& doc) {
    // Keyed by address, so the documents must stay alive and in place for the whole build.
    std::vector<seenAs>& as = seen_[&doc];
    as.assign(doc.Elements.size(), seenAs{});
    for (size_t i = 0; i < doc.Elements.size(); ++i) {
      Element& e = doc.Elements[i];
      // Names are written into the document itself, and the later passes rely on them.
      e.NameBy(idx_.own_);
      const bool pressed = PressedRole(e.Role);
      // Tallies each call of the chain, not just the one naming the element; finish weighs the two
      // counts to decide Bare.
      for (const Call& c : e.Calls) {
        auto& [occurs, press] = calls_[c.Name];
        ++occurs;
        if (pressed) ++press;
      }
      auto [kind, told] = kindUnder(e, idx_.own_, idx_.byHand_);
      names_.insert(e.Name);
      if (!kind.empty()) {
        as[i].comp = join(doc, i, kind, told);
        ++kindTally_[e.Name][kind];
      } else if (idx_.own_ && idx_.own_(e.Name)) {
        // Put off until all documents are read, because another drawing of the same name may still
        // tell the kind.
        unkinded_.emplace_back(&doc, i);
      }
    }
  }

  // Gives an own component's kindless drawings the kind its other drawings had most often. Must
  // run after the last read, when the tallies are complete, and before numberLooks, which needs
  // these elements joined.
  void quiet() {
    for (auto [doc, i] : unkinded_) {
      const std::string& name = doc->Elements[i].Name;
      auto q = idx_.quiet_.find(name);
      if (q == idx_.quiet_.end()) {
        Kind best;
        int64_t most = 0;
        const auto& tally = kindTally_[name];
        for (std::string_view k : KindOrder) {
          auto it = tally.find(std::string(k));
          // Strictly greater, so a tie of 3 against 3 goes to the kind that stands earlier in
          // KindOrder.
          if (it != tally.end() && it->second > most) {
            most = it->second;
            best = std::string(k);
          }
        }
        // An empty answer is kept too, so the tally is searched once per name. The map stays in
        // the Index, where Of uses it for the same purpose.
        q = idx_.quiet_.emplace(name, best).first;
      }
      if (!q->second.empty()) seen_[doc][i].comp = join(*doc, i, q->second, "");
    }
  }

  // Gives drawings of one kind the same look number when their traits are close. Numbers run on
  // from kind to kind through offset, so a number shared by two components also means they share a
  // kind.
  void numberLooks() {
    int64_t offset = 0;
    for (std::string_view kind : KindOrder) {
      std::vector<lookAt*> looks;
      for (compAcc& c : comps_) {
        if (c.c.Kind != kind) continue;
        for (lookAt& l : c.els) looks.push_back(&l);
      }
      std::map<Trait, std::pair<int64_t, int64_t>> tally;  // count, first met
      std::vector<Trait> order;
      for (lookAt* l : looks) {
        auto [it, fresh] = tally.try_emplace(l->trait, 0, static_cast<int64_t>(order.size()));
        if (fresh) order.push_back(l->trait);
        ++it->second.first;
      }
      // Commonest first, because the first trait of a group becomes its measure. Same does not
      // chain: with heights 40, 42 and 44, starting at 40 takes in 42 but leaves 44 a group of its
      // own, while starting at 42 takes in both.
      std::stable_sort(order.begin(), order.end(),
                       [&](const Trait& a, const Trait& b) { return tally[a].first > tally[b].first; });
      std::vector<Trait> reps;
      std::map<Trait, int64_t> number;
      for (const Trait& t : order) {
        size_t r = 0;
        while (r < reps.size() && !Same(reps[r], t)) ++r;
        if (r == reps.size()) reps.push_back(t);
        number[t] = offset + static_cast<int64_t>(r);
      }
      for (lookAt* l : looks) seen_[l->doc][l->el].look = number[l->trait];
      offset += static_cast<int64_t>(reps.size());
    }
  }

  // One element's accumulators, looked up at the first frame of its
  // document; the frames that share the document only count into them.
  struct counted {
    compAcc* comp = nullptr;
    std::set<int64_t>* place = nullptr;
    stateAcc* state = nullptr;
    int64_t* word = nullptr;
  };

  // What the first frame of a document starts: the accumulators of its
  // elements, the first frame of each new state and the first saying of
  // each word (later frames of the document would find them all there).
  std::vector<counted> firstCount(const Shown& f) {
    // The pointers stored here go into comps_ and into maps. comps_ must not grow any more, so
    // join may not be called once counting has begun; map entries stay put when others are added.
    std::vector<counted> out;
    const std::vector<seenAs>& as = seen_[f.Seen.get()];
    for (size_t i = 0; i < f.Seen->Elements.size(); ++i) {
      if (as[i].comp < 0) continue;
      const Element& e = f.Seen->Elements[i];
      counted k;
      k.comp = &comps_[as[i].comp];
      k.place = &places_[{as[i].comp, e.File, e.Line}];
      // An element without a look still counts for its component and place, but belongs to no
      // state.
      if (as[i].look >= 0 && e.Look) {
        auto [it, fresh] = states_.try_emplace({as[i].comp, as[i].look});
        stateAcc& s = it->second;
        if (fresh) {
          s.frame = f.FrameID;
          s.bounds = e.Bounds;
          s.screen = f.ScreenName;
          s.look = *e.Look;
          s.trait = TraitOf(k.comp->c.Kind, e);
        }
        k.state = &s;
        if (!e.Label.empty()) k.word = &s.words[e.Label];
      }
      const std::string trimmed(text::TrimSpace(e.Label));
      if (!trimmed.empty() && Pressable(k.comp->c.Kind)) {
        // The first spelling wins: "Save" followed by " SAVE " leaves one entry under "save",
        // shown as "Save" with the first one's shot.
        k.comp->words.try_emplace(Lower(trimmed), saying{trimmed, Shot{f.FrameID, e.Bounds}});
      }
      out.push_back(k);
    }
    return out;
  }

  void count(const Shown& f) {
    // A new screen gets the next number, and the same name gets the same number again. The sets
    // then hold small integers instead of strings.
    const int64_t screen = screenNo_.try_emplace(f.Screen(), static_cast<int64_t>(screenNo_.size())).first->second;
    ++frameNo_;
    auto [at, first] = counted_.try_emplace(f.Seen.get());
    if (first) at->second = firstCount(f);
    for (const counted& k : at->second) {
      // Screens are counted once a frame but words once an element: two "OK" buttons of one look
      // in a frame add one screen and two to the word.
      if (k.comp->lastFrame != frameNo_) k.comp->screens.insert(screen);
      k.comp->lastFrame = frameNo_;
      k.place->insert(screen);
      if (!k.state) continue;
      if (k.state->lastFrame != frameNo_) {
        k.state->screens.insert(screen);
        k.state->frames.insert(f.FrameID);
      }
      k.state->lastFrame = frameNo_;
      if (k.word) ++*k.word;
    }
    measure(f, screen);
  }

  // Attributes the document's measured values, computed once a build, to
  // the code places that draw them.
  void measure(const Shown& f, int64_t screen) {
    auto [it, fresh] = values_.try_emplace(f.Seen.get());
    if (fresh) {
      const std::vector<seenAs>& as = seen_[f.Seen.get()];
      // The callback answers an empty kind for elements without a component, so ValuesOf can tell
      // them apart.
      const std::vector<ValueAt> values =
          ValuesOf(*f.Seen, [&](size_t i) -> Kind { return as[i].comp < 0 ? Kind() : comps_[as[i].comp].c.Kind; });
      for (const ValueAt& v : values) {
        const Element& e = f.Seen->Elements[v.Element];
        // Equal values of one measure drawn from the same code line share an accumulator, even
        // across documents. The first one met supplies the frame and bounds.
        auto [acc, made] = measured_.try_emplace(ValueKey{v.Measure, e.File, e.Line, v.Value});
        if (made) {
          acc->second.frame = f.FrameID;
          acc->second.bounds = e.Bounds;
        }
        it->second.push_back(&acc->second);
      }
    }
    for (ValueAcc* acc : it->second) acc->screens.insert(screen);
  }

  // Turns the accumulators into the Index and moves it out, so it can be called once. The order
  // matters: names() reads Kinds, and finds() reads the sorted places and states.
  Index finish() {
    Index& x = idx_;
    std::set<std::string> compNames;
    for (size_t n = 0; n < comps_.size(); ++n) {
      compAcc& a = comps_[n];
      Component& c = a.c;
      compNames.insert(c.Name);
      c.Screens = static_cast<int64_t>(a.screens.size());
      if (auto it = calls_.find(c.Name); Pressable(c.Kind) && x.own_ && !x.own_(c.Name) && it != calls_.end()) {
        // Bare means that fewer than half of the calls' occurrences were pressed. Halves are kept
        // by using doubles: with 3 occurrences and 1 pressed, 1.5 > 1 holds, where whole-number
        // division would compare 1 with 1.
        c.Bare = static_cast<double>(it->second.first) / 2 > static_cast<double>(it->second.second);
      }
      c.Wrappers = Commonest(a.wrappers, 4);
    }
    for (const auto& [key, screens] : places_) {
      const auto& [comp, file, line] = key;
      comps_[comp].c.Places.push_back(Place{file, line, static_cast<int64_t>(screens.size())});
    }
    for (auto& [key, s] : states_) {
      State st;
      st.Look = s.look;
      st.Screens = static_cast<int64_t>(s.screens.size());
      st.Words = Commonest(s.words, 4);
      st.FrameID = s.frame;
      st.Bounds = s.bounds;
      st.ScreenName = s.screen;
      st.Frames.assign(s.frames.begin(), s.frames.end());
      st.look = key.second;
      st.trait = s.trait;
      comps_[key.first].c.States.push_back(std::move(st));
    }
    for (compAcc& a : comps_) {
      std::stable_sort(a.c.Places.begin(), a.c.Places.end(), [](const Place& p, const Place& q) {
        // Screens are swapped between the two sides, so more screens come first while file and
        // line still ascend.
        return std::tie(q.Screens, p.File, p.Line) < std::tie(p.Screens, q.File, q.Line);
      });
      std::stable_sort(a.c.States.begin(), a.c.States.end(), [](const State& p, const State& q) {
        return p.Screens != q.Screens ? p.Screens > q.Screens : p.look < q.look;
      });
      // Components are added in comps_ order, which keeps the numbers already stored in by_ valid.
      // Only the lists that refer to them are sorted by rank.
      x.Components.push_back(a.c);
    }
    for (std::string_view kind : KindOrder) {
      Group g{std::string(kind), {}};
      for (size_t n = 0; n < x.Components.size(); ++n) {
        if (x.Components[n].Kind == kind) g.Components.push_back(static_cast<int64_t>(n));
      }
      if (g.Components.empty()) continue;
      std::stable_sort(g.Components.begin(), g.Components.end(), [&](int64_t a, int64_t b) {
        const Component &p = x.Components[a], &q = x.Components[b];
        if (p.Places.size() != q.Places.size()) return p.Places.size() > q.Places.size();
        if (p.Screens != q.Screens) return p.Screens > q.Screens;
        return p.Name < q.Name;
      });
      x.Kinds.push_back(std::move(g));
    }
    x.Names = names();
    x.Finds = finds();
    std::tie(x.Scale, x.kept_) = ScaleOf(measured_);
    // Counts names met on elements that became a component under no kind at all.
    for (const std::string& n : names_) {
      if (!compNames.contains(n)) ++x.Unkind;
    }
    return std::move(idx_);
  }

 private:
  // Finds or creates the component for this kind and name, and returns its number. One name under
  // two kinds makes two components. The first element sets Told and Own; Height grows to the
  // tallest drawing.
  int64_t join(Seen& doc, size_t i, const Kind& kind, const std::string& told) {
    const Element& e = doc.Elements[i];
    auto [it, fresh] = idx_.by_.try_emplace({kind, e.Name}, static_cast<int64_t>(comps_.size()));
    if (fresh) {
      compAcc a;
      a.c.Name = e.Name;
      a.c.Kind = kind;
      a.c.Told = told;
      a.c.Own = !idx_.own_ || idx_.own_(e.Name);
      comps_.push_back(std::move(a));
    }
    // Taken after the push_back, which may move the vector's contents and void an earlier
    // reference.
    compAcc& a = comps_[it->second];
    a.c.Height = std::max(a.c.Height, e.Height);
    for (const std::string& w : e.Wrappers) ++a.wrappers[w];
    if (e.Look) a.els.push_back(lookAt{&doc, i, TraitOf(kind, e)});
    ++a.drawn;
    if (std::string w = wrapsOf(doc, i); !w.empty()) ++a.wraps[w];
    return it->second;
  }

  // The own component an element merely wraps; empty without an own-code test.
  std::string wrapsOf(const Seen& doc, size_t i) const {
    const OwnTest& own = idx_.own_;
    if (!own) return {};
    const Element& e = doc.Elements[i];
    size_t from = 0;
    for (size_t k = 0; k < e.Calls.size(); ++k) {
      const Call& c = e.Calls[k];
      // Finds the element's own call, so that the search below looks only at calls further in.
      // When none matches, it starts from the first call.
      if (c.Name == e.Name && c.File == e.File && c.Line == e.Line) {
        from = k + 1;
        break;
      }
    }
    for (size_t k = from; k < e.Calls.size(); ++k) {
      if (e.Calls[k].Name != e.Name && own(e.Calls[k].Name)) return e.Calls[k].Name;
    }
    // With no inner own call, an element of one part that draws neither fill nor outline may still
    // be a wrapper. Only its first direct child is considered.
    if (e.Parts == 1 && (!e.Look || (!e.Look->Filled && !e.Look->Outlined))) {
      for (size_t k = i + 1; k < doc.Elements.size(); ++k) {
        if (doc.Elements[k].Up != static_cast<int64_t>(i)) continue;
        // A copy is named because read goes through the elements in order and has not reached the
        // child yet; its entry in the document must not change here.
        Element child = doc.Elements[k];
        child.NameBy(own);
        if (child.Name != e.Name && own(child.Name)) return child.Name;
        break;
      }
    }
    return {};
  }

  // Gathers components of one name across kinds. Places and screens are merged as sets, so a line
  // or screen shared by two kinds counts once, which adding up the components' own counts would
  // not give.
  std::vector<Named> names() const {
    const Index& x = idx_;
    std::vector<Named> out;
    std::map<std::string, size_t> at;
    std::vector<std::set<std::pair<std::string, int64_t>>> places;
    std::vector<std::set<int64_t>> screens;
    for (const Group& g : x.Kinds) {
      for (int64_t n : g.Components) {
        const Component& c = x.Components[n];
        auto [it, fresh] = at.try_emplace(c.Name, out.size());
        if (fresh) {
          out.push_back(Named{c.Name, {}, 0, 0});
          places.emplace_back();
          screens.emplace_back();
        }
        out[it->second].Components.push_back(n);
        for (const Place& p : c.Places) places[it->second].emplace(p.File, p.Line);
        screens[it->second].insert(comps_[n].screens.begin(), comps_[n].screens.end());
      }
    }
    for (size_t k = 0; k < out.size(); ++k) {
      out[k].Places = static_cast<int64_t>(places[k].size());
      out[k].Screens = static_cast<int64_t>(screens[k].size());
    }
    std::stable_sort(out.begin(), out.end(), [](const Named& a, const Named& b) {
      if (a.Places != b.Places) return a.Places > b.Places;
      if (a.Screens != b.Screens) return a.Screens > b.Screens;
      return a.Name < b.Name;
    });
    return out;
  }

  // Finds groups of components that share a look or a label. Both kinds of evidence are filed
  // under the same sorted list of components, so a pair sharing one look and two labels gives one
  // find with Looks 1 and two Words.
  std::vector<Find> alike() const {
    const Index& x = idx_;
    std::map<int64_t, std::vector<int64_t>> byLook;
    std::map<std::pair<std::string, std::string>, std::vector<int64_t>> byWord;
    for (size_t n = 0; n < x.Components.size(); ++n) {
      const Component& c = x.Components[n];
      if (!Pressable(c.Kind) && c.Kind != "text") continue;
      for (const State& s : c.States) {
        // A box with neither fill nor outline has too little to compare, so its look is no
        // evidence of likeness.
        if (!s.trait.box || s.Look.Filled || s.Look.Outlined) byLook[s.look].push_back(static_cast<int64_t>(n));
      }
      for (const auto& [word, _] : comps_[n].words) byWord[{c.Kind, word}].push_back(static_cast<int64_t>(n));
    }
    struct alikeSet {
      std::vector<std::string> words;
      std::vector<int64_t> looks;
    };
    std::map<std::vector<int64_t>, alikeSet> sets;
    auto key = [](std::vector<int64_t> comps) {
      std::sort(comps.begin(), comps.end());
      return comps;
    };
    for (const auto& [look, comps] : byLook) {
      if (comps.size() > 1) sets[key(comps)].looks.push_back(look);
    }
    for (const auto& [kw, comps] : byWord) {
      if (comps.size() > 1) sets[key(comps)].words.push_back(kw.second);
    }
    std::vector<Find> out;
    for (auto& [comps, set] : sets) {
      std::sort(set.words.begin(), set.words.end());
      std::sort(set.looks.begin(), set.looks.end());
      Find f;
      f.What = std::string(kFindAlike);
      f.Components = comps;
      f.Looks = static_cast<int64_t>(set.looks.size());
      // The words are held in lower case; the first component's own spelling is shown.
      for (const std::string& w : set.words) f.Words.push_back(comps_[comps[0]].words.at(w).as);
      for (int64_t n : comps) {
        Shot shot;
        // Shots show the evidence: where the first shared word was met or, without shared words,
        // the first shared look.
        if (!set.words.empty()) {
          shot = comps_[n].words.at(set.words[0]).at;
        } else {
          for (const State& s : x.Components[n].States) {
            if (s.look == set.looks[0]) {
              shot = Shot{s.FrameID, s.Bounds};
              break;
            }
          }
        }
        f.Shots.push_back(shot);
      }
      out.push_back(std::move(f));
    }
    return out;
  }

  std::vector<Find> wrappers() const {
    const Index& x = idx_;
    std::vector<Find> out;
    for (size_t n = 0; n < x.Components.size(); ++n) {
      const Component& c = x.Components[n];
      const compAcc& a = comps_[n];
      // Every drawing must wrap the same single component: 5 drawings of which 4 wrap it are not
      // enough.
      if (!c.Own || a.wraps.size() != 1 || a.wraps.begin()->second != a.drawn) continue;
      const std::string& name = a.wraps.begin()->first;
      int64_t wrapped = -1;
      if (auto it = x.by_.find({c.Kind, name}); it != x.by_.end()) {
        wrapped = it->second;
      } else {
        // The wrapped component may have another kind, so the first one bearing the name is taken.
        wrapped = x.Called(name, "", 0);
      }
      if (wrapped < 0 || wrapped == static_cast<int64_t>(n)) continue;
      out.push_back(Find{std::string(kFindWrapper), {}, 0, {static_cast<int64_t>(n), wrapped},
                         {firstStateShot(c), firstStateShot(x.Components[wrapped])}, ""});
    }
    return out;
  }

  std::vector<Find> finds() const {
    const Index& x = idx_;
    std::vector<Find> out = alike();
    for (Find& f : wrappers()) out.push_back(std::move(f));
    Find bare{std::string(kFindNoComponent), {}, 0, {}, {}, ""};
    Find one{std::string(kFindOnePlace), {}, 0, {}, {}, ""};
    for (size_t n = 0; n < x.Components.size(); ++n) {
      const Component& c = x.Components[n];
      // Bare is tested first, so a component enters at most one of these two finds.
      Find* into = c.Bare ? &bare : (Pressable(c.Kind) && !c.Own && c.Places.size() == 1) ? &one : nullptr;
      if (into == nullptr) continue;
      into->Components.push_back(static_cast<int64_t>(n));
      into->Shots.push_back(firstStateShot(c));
    }
    if (!bare.Components.empty()) out.push_back(std::move(bare));
    if (!one.Components.empty()) out.push_back(std::move(one));
    std::stable_sort(out.begin(), out.end(), [](const Find& a, const Find& b) {
      if (findRank(a.What) != findRank(b.What)) return findRank(a.What) < findRank(b.What);
      if (a.Components.size() != b.Components.size()) return a.Components.size() > b.Components.size();
      const size_t wa = a.Words.size() + a.Looks, wb = b.Words.size() + b.Looks;
      if (wa != wb) return wa > wb;
      // Component lists settle what is still equal, so the order does not depend on how the finds
      // were gathered.
      return a.Components < b.Components;
    });
    return out;
  }

  Index idx_;
  // A component's number is its position here; entries are appended and not reordered.
  std::vector<compAcc> comps_;
  std::unordered_map<const Seen*, std::vector<seenAs>> seen_;
  std::set<std::string> names_;
  std::map<std::string, std::map<Kind, int64_t>> kindTally_;
  std::map<std::string, std::pair<int64_t, int64_t>> calls_;  // occurrences, pressed
  std::vector<std::pair<Seen*, size_t>> unkinded_;
  std::map<std::tuple<int64_t, std::string, int64_t>, std::set<int64_t>> places_;
  std::unordered_map<std::string, int64_t> screenNo_;
  int64_t frameNo_ = 0;
  std::map<std::pair<int64_t, int64_t>, stateAcc> states_;
  std::unordered_map<const Seen*, std::vector<ValueAcc*>> values_;  // the document's measured values
  std::unordered_map<const Seen*, std::vector<counted>> counted_;
  std::map<ValueKey, ValueAcc> measured_;
};

Index Build(const std::vector<Shown>& frames, OwnTest own, std::map<std::string, Kind> byHand) {
  builder b(std::move(own), std::move(byHand));
  // Keeps a document shared by several frames from being read twice, which would double its
  // tallies. Frames without a document are skipped in both loops.
  std::set<const Seen*> read;
  for (const Shown& f : frames) {
    if (f.Seen && read.insert(f.Seen.get()).second) b.read(*f.Seen);
  }
  b.quiet();
  b.numberLooks();
  for (const Shown& f : frames) {
    if (f.Seen) b.count(f);
  }
  return b.finish();
}

// Places an element as the build did, with the same naming, hand-given kinds and quiet kinds.
// Works on a copy, so the caller's element keeps its name. Answers -1 for a kind and name the
// build did not meet.
int64_t Index::Of(const Element& original) const {
  Element e = original;
  if (!e.Calls.empty()) e.NameBy(own_);
  auto [kind, told] = kindUnder(e, own_, byHand_);
  if (kind.empty()) {
    if (auto it = quiet_.find(e.Name); it != quiet_.end()) kind = it->second;
  }
  auto it = by_.find({kind, e.Name});
  return it == by_.end() ? -1 : it->second;
}

std::vector<int64_t> Index::OfEach(const Seen& doc) const {
  std::vector<int64_t> out;
  out.reserve(doc.Elements.size());
  for (const Element& e : doc.Elements) out.push_back(Of(e));
  return out;
}

int64_t Index::Number(std::string_view kind, std::string_view name) const {
  auto it = by_.find({std::string(kind), std::string(name)});
  return it == by_.end() ? -1 : it->second;
}

// A matching code place wins over a matching name, and the lowest component number wins within
// each. An empty file or name skips its search.
int64_t Index::Called(std::string_view name, std::string_view file, int64_t line) const {
  if (!file.empty()) {
    for (size_t n = 0; n < Components.size(); ++n) {
      for (const Place& p : Components[n].Places) {
        if (p.File == file && p.Line == line) return static_cast<int64_t>(n);
      }
    }
  }
  if (!name.empty()) {
    for (size_t n = 0; n < Components.size(); ++n) {
      if (Components[n].Name == name) return static_cast<int64_t>(n);
    }
  }
  return -1;
}

// Built from kinds and names, sorted, instead of numbers, so a note still finds its place after a
// build that numbers components differently. Text components Title and Body end the key with
// "text/Body, text/Title" in either order. Numbers out of range are left out.
std::string Index::FindKey(const Find& f) const {
  std::vector<std::string> parts;
  for (int64_t n : f.Components) {
    if (n >= 0 && n < static_cast<int64_t>(Components.size())) {
      parts.push_back(Components[n].Kind + "/" + Components[n].Name);
    }
  }
  std::sort(parts.begin(), parts.end());
  std::string key = f.What + ": ";
  for (size_t i = 0; i < parts.size(); ++i) key += (i ? ", " : "") + parts[i];
  return key;
}

void Index::Intend(const std::map<std::string, std::string>& notes) {
  for (Find& f : Finds) {
    auto it = notes.find(FindKey(f));
    // A find without a note is cleared, so calling this again with other notes leaves nothing from
    // before.
    f.Intended = it == notes.end() ? "" : it->second;
  }
}

std::vector<Kind> Index::KindsOf(std::string_view name) const {
  std::vector<Kind> out;
  for (const components::Named& n : Names) {
    if (n.Name != name) continue;
    for (int64_t c : n.Components) out.push_back(Components[c].Kind);
    break;
  }
  return out;
}

// Height and width are left out, so the same text style matches whatever its length; the line
// height stands for its size.
Trait TextTrait(const Look& l) {
  Trait t;
  t.picture = l.Picture;
  t.filled = l.Filled;
  t.line = l.Line();
  if (l.Filled) {
    t.fill = l.Fill;
    // A corner cannot be rounder than half the height: at height 41, a radius of 100 counts as 21,
    // the same as any other full rounding.
    t.radius = std::min(l.Radius, (l.H + 1) / 2);
  }
  if (!l.Picture) {
    t.ink = l.Ink;
    t.hasInk = true;
  }
  return t;
}

Trait TraitOf(std::string_view kind, const Element& e) {
  if (!e.Look) return {};
  const Look& l = *e.Look;
  if (kind == "text" && e.Parts == 0) return TextTrait(l);
  Trait t;
  // A box is compared by fill, edge and corners alone, since its size and ink depend on what it
  // holds.
  t.box = kind == "text" ? e.Parts > 0 : (BoxKind(kind) || e.Parts > 3 || l.H > 120);
  t.picture = l.Picture;
  t.filled = l.Filled;
  t.outlined = l.Outlined;
  if (l.Filled) t.fill = l.Fill;
  if (l.Outlined) t.edge = l.Edge;
  if (l.Filled || l.Outlined) t.radius = std::min(l.Radius, (l.H + 1) / 2);
  auto ink = [&] {
    if (l.Picture) return;
    t.ink = l.Ink;
    t.hasInk = true;
  };
  if (kind == "picture") {
    t.h = l.H;
    t.w = l.W;
    ink();
  } else if (!t.box) {
    t.h = l.H;
    // Width counts only up to one and a half times the height. At height 48 a width of 72 is kept
    // (144 >= 144) but 200 is not, so a longer label does not make a new look.
    if (3 * l.H >= 2 * l.W) t.w = l.W;
    ink();
  }
  return t;
}

// Tells whether two traits pass for one look. The flags must agree exactly, which is why testing
// a's flags alone is enough for the colours and corners below.
bool Same(const Trait& a, const Trait& b) {
  if (a.box != b.box || a.picture != b.picture || a.filled != b.filled || a.outlined != b.outlined ||
      a.hasInk != b.hasInk) {
    return false;
  }
  auto near = [](int64_t p, int64_t q, int64_t within) {
    // Zero stands for a measure that was not taken and matches only zero: 0 and 2 differ, though
    // 40 and 42 pass within 2.
    return (p == 0) == (q == 0) && std::abs(p - q) <= within;
  };
  if (!near(a.h, b.h, 2) || !near(a.w, b.w, 2)) return false;
  // Allows a tenth of the larger line, and at least 2: 40 and 44 pass (44 / 10 is 4), 40 and 45 do
  // not.
  if (!near(a.line, b.line, std::max<int64_t>(2, std::max(a.line, b.line) / 10))) return false;
  if (a.filled && Distance(a.fill, b.fill) > 24) return false;
  if (a.outlined && Distance(a.edge, b.edge) > 30) return false;
  if (a.hasInk && Distance(a.ink, b.ink) > 36) return false;
  if ((a.filled || a.outlined) && std::abs(a.radius - b.radius) > 3) return false;
  return true;
}

std::vector<std::string> Commonest(const std::map<std::string, int64_t>& tally, size_t n) {
  std::vector<std::pair<std::string, int64_t>> all(tally.begin(), tally.end());
  // The map hands the words over in alphabetical order and the sort is stable, so equal counts
  // stay alphabetical and the cut at n gives the same words each time.
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> out;
  for (size_t i = 0; i < all.size() && i < n; ++i) out.push_back(all[i].first);
  return out;
}

}  // namespace tandrel::components
