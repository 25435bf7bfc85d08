// The files a step leaves in its run folder: the screenshot (with the previous
// one named as "before"), the UI tree and the events file.
#include <tuple>

#include "base/format.h"
#include "base/json_codec.h"
#include "paths/paths.h"
#include "recorder/page_text.h"
#include "recorder/run_folder.h"
#include "recorder/session.h"

namespace tandrel::recorder {

// Outside the unnamed namespace, so the codec's unused reader is no warning.
namespace detail {
// The events file: each list null when empty.
struct EventsFile {
  std::vector<ConsoleEvent> Console;
  std::vector<NetworkEvent> Network;
  std::vector<std::string> Refused;
};
TANDREL_JSON_DECLARE(EventsFile);
TANDREL_JSON_DEFINE(EventsFile, (Console, "console"), (Network, "network"), (Refused, "refused"))
}  // namespace detail

namespace {

constexpr std::string_view kRulesVersion = "web-recorder-1";

model::Redaction applied() {
  model::Redaction r;
  r.Applied = true;
  r.RulesVersion = kRulesVersion;
  r.RawRetained = false;
  return r;
}

}  // namespace

Session::Artifacts Session::captureStepArtifacts(const base::Context& ctx, int64_t seq, const DriverEvents& events) {
  Artifacts out;
  if (last_shot_) {
    trace::Artifact before = *last_shot_;
    before.Phase = model::kPhaseBefore;
    out.list.push_back(std::move(before));
  }
  // Writes the file and gives its "after" artifact; none when the write failed.
  auto save = [&](std::string_view kind, const std::string& rel, std::string_view bytes,
                  std::string_view format) -> std::optional<trace::Artifact> {
    auto sum = writeArtifactAtomic(paths::Join(run_dir_, rel), bytes);
    if (!sum) return std::nullopt;
    trace::Artifact a;
    a.Kind = std::string(kind);
    a.Phase = model::kPhaseAfter;
    a.Path = rel;
    a.SHA256 = *sum;
    a.Format = std::string(format);
    return a;
  };
  if (auto png = driver_->Screenshot(ctx); png && !png->empty()) {
    std::string rel = base::Sprintf("artifacts/%04d.png", seq);
    std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
    if (auto a = save("screenshot", rel, bytes, "png")) {
      std::tie(a->W, a->H) = pngSize(*png);
      if (redacts_shot_) a->Redaction = applied();
      last_shot_ = *a;
      ++frames_;
      out.list.push_back(std::move(*a));
      out.shot_path = paths::Join(run_dir_, rel);
    }
  }
  if (auto tree = driver_->ExtractTree(ctx); tree && tree->has_value()) {
    NormalizeTree(&**tree, cfg_.RepoRoot, secrets_);
    std::string rel = base::Sprintf("artifacts/%04d.tree.json", seq);
    if (auto doc = base::ToJson(**tree)) {
      if (auto a = save("tree", rel, *doc, model::kTreeSchema)) {
        a->Redaction = applied();
        out.list.push_back(std::move(*a));
        out.tree_path = paths::Join(run_dir_, rel);
      }
    }
  }
  if (!events.Network.empty() || !events.Console.empty() || !events.Refused.empty()) {
    detail::EventsFile file{events.Console, events.Network, events.Refused};
    if (auto doc = base::ToJson(file)) {
      if (auto a = save("web-events", base::Sprintf("artifacts/%04d.events.json", seq), *doc, "json")) {
        out.list.push_back(std::move(*a));
      }
    }
  }
  return out;
}

}  // namespace tandrel::recorder
