/*
 * Turns looks and the gaps between elements into short text values, works out which values are in
 * common use, and tells which ones depart from them. ValuesOf reads the values of one document;
 * ScaleOf takes values gathered by place and splits each measure into kept values and odd places.
 * Index::Leaves then checks a value against that result, and Departures and Off apply it to a
 * document or a single look. Colours that are nearly alike are folded together first, so small
 * differences don't split a popular colour.
 */
#include "components/scale.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "base/json_codec.h"

namespace tandrel::components {

TANDREL_JSON_DEFINE(KeptValue, (Value, "Value"), (Share, "Share"))
TANDREL_JSON_DEFINE(OddPlace, (File, "File"), (Line, "Line"), (Value, "Value"), (Screens, "Screens"),
                    (FrameID, "FrameID"), (Bounds, "Bounds"))
TANDREL_JSON_DEFINE(Measure, (Name, "Name"), (Unit, "Unit"), (Kept, "Kept"), (Odd, "Odd"))

namespace {

// Gaps wider than this are layout, not spacing.
constexpr int64_t kMostGap = 64;
// A value used by at least this share of a measure's places is kept.
constexpr double kKeptShare = 0.02;

// Accepts only text that is a number from end to end: "12" and "-3" pass, while "", "12px", "pill"
// and a number too large for 64 bits give nothing.
std::optional<int64_t> whole(std::string_view s) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

}  // namespace

std::string_view UnitOf(std::string_view measure) {
  for (const ScaleMeasure& m : ScaleMeasures) {
    if (m.Name == measure) return m.Unit;
  }
  return {};
}

std::string ColourText(Rgba c) {
  // Holds exactly the "#", six digits and the closing zero. Alpha is dropped.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.R, c.G, c.B);
  return buf;
}

std::string CornerOf(const Look& l) {
  // The 3 allows for a radius measured slightly short: in a box 40 points high, 19 gives 41 and is
  // a pill, while 18 gives 39 and is written "18". The test for a radius above 0 keeps a square
  // box of 3 points or less from counting as a pill.
  if (l.Radius > 0 && 2 * l.Radius + 3 >= std::min(l.W, l.H)) return "pill";
  return std::to_string(l.Radius);
}

// The measures a look has values for depend on what is visible: a corner needs a fill or an
// outline, and ink and text size need the kind "text". A missing look, an empty kind or a picture
// gives none.
std::vector<Value> LookValues(std::string_view kind, const std::optional<Look>& look) {
  std::vector<Value> out;
  if (!look || kind.empty() || look->Picture) return out;
  const Look& l = *look;
  if (l.Filled || l.Outlined) out.push_back({"corner", CornerOf(l)});
  if (l.Filled) out.push_back({"fill", ColourText(l.Fill)});
  if (kind == "text") {
    out.push_back({"ink", ColourText(l.Ink)});
    if (l.Lines == 0) {
      // With no lines counted, the box's height stands in for the line height, but only up to 28
      // points; a taller box gives no text value.
      if (l.H <= 28) out.push_back({"text", std::to_string(l.H)});
    } else {
      out.push_back({"text", std::to_string(l.Line())});
    }
  }
  return out;
}

// Lists the gaps first, then each element's look values in element order. A gap is measured
// between vertical neighbours under the same parent and belongs to the lower one; elements with a
// negative Up have no parent and take no part.
std::vector<ValueAt> ValuesOf(const Seen& doc, const std::function<Kind(size_t)>& kindOf) {
  std::vector<ValueAt> out;
  std::map<int64_t, std::vector<size_t>> children;
  for (size_t i = 0; i < doc.Elements.size(); ++i) {
    if (doc.Elements[i].Up >= 0) children[doc.Elements[i].Up].push_back(i);
  }
  const double scale = doc.Scale > 0 ? doc.Scale : 1;
  for (auto& [up, kids] : children) {
    // Neighbours in the sorted list are the pairs compared below, so the order must be from top to
    // bottom; equal tops keep their document order.
    std::stable_sort(kids.begin(), kids.end(),
                     [&](size_t a, size_t b) { return doc.Elements[a].Bounds.Y < doc.Elements[b].Bounds.Y; });
    for (size_t k = 1; k < kids.size(); ++k) {
      const model::Rect &p = doc.Elements[kids[k - 1]].Bounds, &c = doc.Elements[kids[k]].Bounds;
      const double gap = c.Y - (p.Y + p.H);
      const double overlap = std::min(p.X + p.W, c.X + c.W) - std::max(p.X, c.X);
      // Siblings that overlap vertically or share no width have no gap between them. Written as
      // negations, the tests also turn away NaN.
      if (!(gap >= 0) || !(overlap > 0)) continue;
      // Bounds are in picture pixels: at scale 2, a box ending at 30 and the next starting at 46
      // are 16 pixels apart, a gap of "8".
      const int64_t pt = Round(gap / scale);
      if (pt <= kMostGap) out.push_back(ValueAt{kids[k], "gap", std::to_string(pt)});
    }
  }
  for (size_t i = 0; i < doc.Elements.size(); ++i) {
    for (Value& v : LookValues(kindOf(i), doc.Elements[i].Look)) {
      out.push_back(ValueAt{i, std::move(v.Measure), std::move(v.Value)});
    }
  }
  return out;
}

base::Result<Rgba> Colour(std::string_view text) {
  if (text.starts_with('#')) text.remove_prefix(1);
  return Unhex(text);
}

// Each channel may differ by up to 10. Text that isn't a colour matches only itself.
bool Shades(std::string_view a, std::string_view b) {
  auto ca = Colour(a), cb = Colour(b);
  if (!ca || !cb) return a == b;
  return std::abs(int(ca->R) - int(cb->R)) <= 10 && std::abs(int(ca->G) - int(cb->G)) <= 10 &&
         std::abs(int(ca->B) - int(cb->B)) <= 10;
}

// Two whole numbers compare as numbers, so "8" comes before "12"; otherwise the order is that of
// the text, which puts "pill" after digits.
int ByValue(std::string_view a, std::string_view b) {
  auto na = whole(a), nb = whole(b);
  if (na && nb) return *na < *nb ? -1 : *na > *nb ? 1 : 0;
  return a < b ? -1 : a > b ? 1 : 0;
}

// Maps each value to the one that stands for it. The most used values come first, and a colour
// joins the first leader it is a shade of. It is compared with leaders only, so folding doesn't
// chain: with #000000 used most, then #0a0a0a, then #141414, the second joins the first, but the
// third is 20 away from it and leads itself.
std::map<std::string, std::string> Leaders(const std::map<std::string, int64_t>& places, std::string_view unit) {
  std::vector<std::pair<std::string, int64_t>> order(places.begin(), places.end());
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return ByValue(a.first, b.first) < 0;
  });
  std::vector<std::string> leaders;
  std::map<std::string, std::string> out;
  for (const auto& [v, _] : order) {
    std::string to;
    if (unit == "colour") {
      for (const std::string& l : leaders) {
        if (Shades(v, l)) {
          to = l;
          break;
        }
      }
    }
    if (to.empty()) {
      leaders.push_back(v);
      to = v;
    }
    out[v] = to;
  }
  return out;
}

namespace {

// Builds one measure and, beside it, whether each value as originally written is kept. The keys
// must not be empty, since shares are divided by the number of places.
std::pair<Measure, std::map<std::string, bool>> measured(std::string_view name, std::string_view unit,
                                                         std::vector<std::pair<const ValueKey*, const ValueAcc*>> keys) {
  std::map<std::string, int64_t> tally;
  for (auto [k, _] : keys) ++tally[k->value];
  const std::map<std::string, std::string> fold = Leaders(tally, unit);
  // The first key of a place supplies its frame and bounds, so sorting by file, line and value
  // settles which one that is.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    if (a.first->file != b.first->file) return a.first->file < b.first->file;
    if (a.first->line != b.first->line) return a.first->line < b.first->line;
    return ByValue(a.first->value, b.first->value) < 0;
  });
  struct place {
    std::string file;
    int64_t line;
    std::string value;
    std::set<int64_t> screens;
    std::string frame;
    model::Rect bounds;
  };
  std::vector<place> places;
  std::map<std::tuple<std::string, int64_t, std::string>, size_t> at;
  std::map<std::string, int64_t> perValue;
  for (auto [k, acc] : keys) {
    const std::string& v = fold.at(k->value);
    // Shades with the same leader on one line become one place with their screens joined, counted
    // once. The stored index is the size before the push, which is where the new place lands.
    auto [it, fresh] = at.try_emplace({k->file, k->line, v}, places.size());
    if (fresh) {
      places.push_back(place{k->file, k->line, v, {}, acc->frame, acc->bounds});
      ++perValue[v];
    }
    places[it->second].screens.insert(acc->screens.begin(), acc->screens.end());
  }
  Measure m;
  m.Name = std::string(name);
  m.Unit = std::string(unit);
  const double total = static_cast<double>(places.size());
  std::map<std::string, bool> keptValue;
  for (const auto& [v, n] : perValue) {
    const double share = static_cast<double>(n) / total;
    // One place in 50 is a share of 0.02 and just enough, so a measure with 50 places or fewer
    // keeps all its values.
    keptValue[v] = share >= kKeptShare;
    if (keptValue[v]) m.Kept.push_back(KeptValue{v, share});
  }
  std::stable_sort(m.Kept.begin(), m.Kept.end(), [](const KeptValue& a, const KeptValue& b) {
    if (a.Share != b.Share) return a.Share > b.Share;
    return ByValue(a.Value, b.Value) < 0;
  });
  for (place& p : places) {
    if (keptValue[p.value]) continue;
    m.Odd.push_back(OddPlace{p.file, p.line, p.value, static_cast<int64_t>(p.screens.size()), p.frame, p.bounds});
  }
  // Places seen on the most screens come first; the stable sort leaves equal ones in file and line
  // order.
  std::stable_sort(m.Odd.begin(), m.Odd.end(), [](const OddPlace& a, const OddPlace& b) { return a.Screens > b.Screens; });
  std::map<std::string, bool> kept;
  // A folded shade takes its leader's verdict, so a rare shade of a popular colour is kept.
  for (const auto& [v, to] : fold) kept[v] = keptValue[to];
  return {std::move(m), std::move(kept)};
}

}  // namespace

// Measures come out in the order of ScaleMeasures, and those without values are left out. The keys
// gathered here point into the caller's map and are used only during the call.
std::pair<std::vector<Measure>, KeptMap> ScaleOf(const std::map<ValueKey, ValueAcc>& values) {
  std::vector<Measure> scale;
  KeptMap kept;
  for (const ScaleMeasure& sm : ScaleMeasures) {
    std::vector<std::pair<const ValueKey*, const ValueAcc*>> keys;
    for (const auto& [k, acc] : values) {
      if (k.measure == sm.Name) keys.emplace_back(&k, &acc);
    }
    if (keys.empty()) continue;
    auto [m, part] = measured(sm.Name, sm.Unit, std::move(keys));
    scale.push_back(std::move(m));
    kept[std::string(sm.Name)] = std::move(part);
  }
  return {std::move(scale), std::move(kept)};
}

// A measure without a scale has nothing to depart from, so the answer is false. A value seen when
// the scale was made has its verdict on record; an unseen colour still passes as a shade of a kept
// one, and other unseen values leave.
bool Index::Leaves(std::string_view measure, std::string_view value) const {
  auto m = kept_.find(std::string(measure));
  if (m == kept_.end()) return false;
  if (auto v = m->second.find(std::string(value)); v != m->second.end()) return !v->second;
  if (UnitOf(measure) == "colour") {
    for (const components::Measure& s : Scale) {
      if (s.Name != measure) continue;
      for (const KeptValue& k : s.Kept) {
        if (Shades(value, k.Value)) return false;
      }
    }
  }
  return true;
}

std::vector<Departure> Index::Departures(const Seen& doc) const { return Departures(doc, OfEach(doc)); }

// Needs one entry in of for each element: an index into Components, or a negative number for none.
// An element without a component has an empty kind and so no look values, but its gap is still
// judged.
std::vector<Departure> Index::Departures(const Seen& doc, const std::vector<int64_t>& of) const {
  std::vector<Departure> out;
  auto kindOf = [&](size_t i) -> Kind {
    const int64_t c = of[i];
    return c < 0 ? Kind() : Components[c].Kind;
  };
  for (ValueAt& v : ValuesOf(doc, kindOf)) {
    if (Leaves(v.Measure, v.Value)) out.push_back(Departure{v.Element, std::move(v.Measure), std::move(v.Value)});
  }
  return out;
}

// A single look has no neighbours, so gaps are not covered here.
std::vector<Value> Index::Off(std::string_view kind, const Look& look) const {
  std::vector<Value> out;
  for (Value& v : LookValues(kind, look)) {
    if (Leaves(v.Measure, v.Value)) out.push_back(std::move(v));
  }
  return out;
}

// Returns a copy, or an empty measure and false when the scale lacks the name. The type is written
// in full because inside the class this method hides it.
std::pair<components::Measure, bool> Index::Measure(std::string_view name) const {
  for (const components::Measure& m : Scale) {
    if (m.Name == name) return {m, true};
  }
  return {components::Measure{}, false};
}

}  // namespace tandrel::components
