// Screen identity speed over a generated fixture of 5,000 UI trees of the
// shapes apps show (bars, lists of like rows, forms, cards, tab bars; a few
// hundred nodes each): trees fingerprinted per second (elements extracted,
// then the three set hashes), and the deriver's frames per second over
// 10,000 frames. References from the same run: a bare walk of the same trees
// hashing every role and label ("vs_walk"), and making the frames' tokens
// alone, the deriver's least work per frame ("vs_tokens").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "identity/deriver.h"
#include "identity/elements.h"
#include "identity/tokens.h"
#include "model/uitree.h"

using namespace tandrel;

namespace {

constexpr int kTrees = 5000;
constexpr int kFrames = 10000;
constexpr double kWidth = 390, kHeight = 844;

// Role words as the recorders write them: web, iOS and Android spellings.
constexpr std::string_view kButtonRoles[] = {"button", "XCUIElementTypeButton",
                                             "android.widget.Button"};
constexpr std::string_view kTextRoles[] = {"text", "XCUIElementTypeStaticText",
                                           "android.widget.TextView"};
constexpr std::string_view kWords[] = {"Order",   "Total", "Delivery", "Settings", "Profile",
                                       "Account", "Cart",  "Search",   "Payment",  "Help",
                                       "Details", "Items", "Address",  "Recent",   "Saved"};

class TreeMaker {
 public:
  explicit TreeMaker(uint64_t seed) : rng_(seed) {}

  // One screen of a kind chosen by `kind`, its content varied by the rng.
  model::UITree Make(int kind) {
    const int platform = static_cast<int>(pick(3));
    model::UITree t;
    t.Schema = std::string(model::kTreeSchema);
    t.Width = static_cast<int64_t>(kWidth);
    t.Height = static_cast<int64_t>(kHeight);
    model::TreeNode root = box("group", "Screen", 0, 0, kWidth, kHeight);
    root.Children.push_back(navBar(platform, kind));
    model::TreeNode body = box("group", "Body", 0, 88, kWidth, kHeight - 88 - 83);
    switch (kind % 4) {
      case 0:
        body.Children.push_back(list(platform, 40 + static_cast<int>(pick(60)), kind));
        break;
      case 1:
        body.Children.push_back(form(platform, 6 + static_cast<int>(pick(10))));
        body.Children.push_back(list(platform, 20 + static_cast<int>(pick(30)), kind));
        break;
      case 2:
        for (int i = 0, n = 20 + static_cast<int>(pick(30)); i < n; ++i) {
          body.Children.push_back(card(platform, i));
        }
        break;
      default:
        body.Children.push_back(form(platform, 4 + static_cast<int>(pick(6))));
        for (int i = 0; i < 4; ++i) body.Children.push_back(card(platform, i));
        body.Children.push_back(list(platform, 20 + static_cast<int>(pick(40)), kind));
    }
    root.Children.push_back(std::move(body));
    root.Children.push_back(tabBar(platform));
    t.Root = std::move(root);
    return t;
  }

 private:
  uint64_t pick(uint64_t n) { return rng_() % n; }

  std::string word() { return std::string(kWords[pick(std::size(kWords))]); }

  model::TreeNode box(std::string role, std::string name, double x, double y, double w, double h) {
    model::TreeNode n;
    n.Role = std::move(role);
    n.Name = std::move(name);
    n.Bounds = model::Rect{x, y, w, h};
    return n;
  }

  model::TreeNode label(int platform, std::string text, double x, double y, double w, double h) {
    model::TreeNode n = box(std::string(kTextRoles[platform]), "Text", x, y, w, h);
    n.Label = std::move(text);
    n.File = "src/ui/Text.tsx";
    n.Line = 12;
    return n;
  }

  model::TreeNode button(int platform, std::string text, double x, double y, double w, double h) {
    model::TreeNode n = box(std::string(kButtonRoles[platform]), "Button", x, y, w, h);
    n.Label = std::move(text);
    n.ID = "btn-" + n.Label;
    n.File = "src/ui/Button.tsx";
    n.Line = 30;
    n.Children.push_back(label(platform, n.Label, x + 8, y + 4, w - 16, h - 8));
    return n;
  }

  model::TreeNode navBar(int platform, int kind) {
    model::TreeNode bar = box("toolbar", "NavBar", 0, 0, kWidth, 88);
    bar.Children.push_back(button(platform, "Back", 8, 44, 60, 36));
    bar.Children.push_back(label(
        platform, std::string(kWords[kind % std::size(kWords)]) + " " + std::to_string(kind / 4),
        100, 44, 190, 36));
    bar.Children.push_back(button(platform, "Edit", 320, 44, 60, 36));
    return bar;
  }

  // Like rows: the same shape with other texts and numbers.
  model::TreeNode list(int platform, int rows, int kind) {
    model::TreeNode l = box("list", "List", 0, 88, kWidth, rows * 64.0);
    for (int i = 0; i < rows; ++i) {
      const double y = 88 + i * 64.0;
      model::TreeNode row = box("listitem", "Row", 0, y, kWidth, 64);
      row.Children.push_back(box("image", "Avatar", 12, y + 12, 40, 40));
      row.Children.push_back(
          label(platform, word() + " #" + std::to_string(1000 + pick(9000)), 64, y + 8, 240, 24));
      row.Children.push_back(
          label(platform, "$" + std::to_string(pick(500)) + "." + std::to_string(10 + pick(90)), 64,
                y + 34, 240, 20));
      if (kind % 3 == 0) row.Children.push_back(button(platform, "More", 320, y + 14, 56, 36));
      l.Children.push_back(std::move(row));
    }
    return l;
  }

  model::TreeNode form(int platform, int fields) {
    model::TreeNode f = box("form", "Form", 0, 88, kWidth, fields * 72.0 + 60);
    for (int i = 0; i < fields; ++i) {
      const double y = 88 + i * 72.0;
      model::TreeNode group = box("group", "Field", 16, y, kWidth - 32, 68);
      group.Children.push_back(label(platform, word(), 16, y, 200, 20));
      model::TreeNode input = box("textbox", "Input", 16, y + 24, kWidth - 32, 40);
      input.Label = i % 2 ? "" : word() + " " + std::to_string(pick(100));
      group.Children.push_back(std::move(input));
      f.Children.push_back(std::move(group));
    }
    f.Children.push_back(button(platform, "Save", 16, 88 + fields * 72.0, kWidth - 32, 48));
    return f;
  }

  model::TreeNode card(int platform, int i) {
    const double y = 100 + i * 180.0;
    model::TreeNode c = box("article", "Card", 16, y, kWidth - 32, 168);
    c.Children.push_back(box("image", "Hero", 16, y, kWidth - 32, 96));
    c.Children.push_back(label(platform, word() + " " + word(), 28, y + 104, 300, 24));
    c.Children.push_back(label(platform, "Updated " + std::to_string(1 + pick(59)) + " min ago", 28,
                               y + 130, 300, 18));
    c.Children.push_back(button(platform, word(), 280, y + 124, 90, 36));
    return c;
  }

  model::TreeNode tabBar(int platform) {
    model::TreeNode bar = box("tablist", "TabBar", 0, kHeight - 83, kWidth, 83);
    const std::string_view tabs[] = {"Home", "Search", "Orders", "Profile"};
    for (int i = 0; i < 4; ++i) {
      model::TreeNode tab =
          button(platform, std::string(tabs[i]), i * kWidth / 4, kHeight - 83, kWidth / 4, 49);
      tab.Role = "tab";
      bar.Children.push_back(std::move(tab));
    }
    return bar;
  }

  std::mt19937_64 rng_;
};

struct Fixture {
  std::vector<model::UITree> trees;
  std::vector<std::vector<identity::Element>> elements;  // per tree
  std::vector<identity::Input> frames;
  int64_t nodes = 0;

  Fixture() {
    TreeMaker make(20240611);
    // 60 kinds of screen, each seen many times with other content.
    for (int i = 0; i < kTrees; ++i) trees.push_back(make.Make(i % 60));
    for (const model::UITree& t : trees) {
      nodes += model::Count(t.Root ? &*t.Root : nullptr);
      elements.push_back(identity::Elements(&t));
    }
    // A third of the frames claim their screen, a third name a place, a third
    // are known by their structure only.
    for (int i = 0; i < kFrames; ++i) {
      const int tree = i % kTrees;
      const int kind = tree % 60;
      identity::Input in;
      in.FrameID = "f" + std::to_string(i);
      in.Elements = elements[tree];
      in.LabelScope = "web";
      if (i % 3 == 0) {
        in.Claim = model::Identity{"typed", "route:/screen/" + std::to_string(kind), 1};
        in.Name = "Screen " + std::to_string(kind);
      }
      if (i % 3 != 2) in.Nav = "/screen/" + std::to_string(kind) + "/" + std::to_string(i % 7);
      frames.push_back(std::move(in));
    }
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

uint64_t fnv(uint64_t h, std::string_view s) {
  for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

uint64_t walk(const model::TreeNode& n, uint64_t h) {
  h = fnv(fnv(h, n.Role), n.Label);
  for (const model::TreeNode& c : n.Children) h = walk(c, h);
  return h;
}

// Seconds for one pass of `f`, the best of three.
template <class F>
double bestOf3(F f) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void walkAll() {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const model::UITree& t : fixture().trees) h = walk(*t.Root, h);
  benchmark::DoNotOptimize(h);
}

void fingerprintAll() {
  for (const model::UITree& t : fixture().trees) {
    benchmark::DoNotOptimize(identity::Fingerprints(identity::Elements(&t)));
  }
}

void tokensAll() {
  const identity::Tuning tuning = identity::DefaultTuning();
  for (const identity::Input& in : fixture().frames) {
    benchmark::DoNotOptimize(tuning.Tokens(in.Elements));
  }
}

// The references, measured once per process.
double walkSeconds() {
  static const double s = bestOf3(walkAll);
  return s;
}
double tokensSeconds() {
  static const double s = bestOf3(tokensAll);
  return s;
}

void BM_TreeWalk(benchmark::State& state) {
  fixture();  // built before the clock starts
  for (auto _ : state) walkAll();
  state.SetItemsProcessed(state.iterations() * kTrees);
  state.counters["nodes_per_tree"] = static_cast<double>(fixture().nodes) / kTrees;
}

// Trees to fingerprints: elements extracted, then the set hashes.
void BM_Fingerprints(benchmark::State& state) {
  fixture();  // built before the clock starts
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    fingerprintAll();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.SetItemsProcessed(state.iterations() * kTrees);
  state.counters["vs_walk"] = walkSeconds() * static_cast<double>(state.iterations()) / seconds;
}

// The set hashes alone, from elements extracted beforehand.
void BM_FingerprintsOfElements(benchmark::State& state) {
  fixture();  // built before the clock starts
  for (auto _ : state) {
    for (const auto& e : fixture().elements) benchmark::DoNotOptimize(identity::Fingerprints(e));
  }
  state.SetItemsProcessed(state.iterations() * kTrees);
}

void BM_Tokens(benchmark::State& state) {
  fixture();  // built before the clock starts
  for (auto _ : state) tokensAll();
  state.SetItemsProcessed(state.iterations() * kFrames);
}

// A fresh deriver fed all frames in order, then asked for its screens.
void BM_Deriver(benchmark::State& state) {
  fixture();  // built before the clock starts
  double seconds = 0;
  size_t screens = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    identity::Deriver d = identity::NewDeriver(identity::Rules{});
    for (const identity::Input& in : fixture().frames) benchmark::DoNotOptimize(d.Assign(in));
    screens = d.Screens().size();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.counters["screens"] = static_cast<double>(screens);
  state.counters["vs_tokens"] = tokensSeconds() * static_cast<double>(state.iterations()) / seconds;
}

BENCHMARK(BM_TreeWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fingerprints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FingerprintsOfElements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tokens)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deriver)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
