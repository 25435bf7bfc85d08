// The kept component index: the stored seen documents of every frame of one
// look (platform and device) loaded into a component index, with the
// project's hand-given kinds, its meant finds and its own-code test.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "components/index.h"
#include "store/capture/frame_parts.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::components::kept {

// The look an index is built for; Device is a device preset id, empty when
// the frame's device size is unknown.
struct Look {
  std::string Platform;
  std::string Device;
  bool operator==(const Look&) const = default;
};
TANDREL_JSON_DECLARE(Look);

// The project's words about its components.
struct Word {
  std::map<std::string, Kind> Kinds;            // by hand, by component name
  std::map<std::string, std::string> Intended;  // meant finds, by FindKey
};

// Answers the own-code test for the call names met in the loaded documents;
// none when the project has not said.
using Provider = std::function<OwnTest(const base::Context&, const std::set<std::string>& names)>;

struct Loaded {
  kept::Look Look;
  components::Index Index;
  std::string Approximate;  // empty, or the sentence on Android's renderer
  std::vector<components::Shown> Shown;
  std::map<std::string, store::PartFrame> Frames;
  OwnTest declared;
  Word word;

  // An index over only the shown frames whose screen is in the set.
  components::Index On(const std::set<std::string>& screens) const;
};

Look LookOf(const store::PartFrame& f);
// The commonest look; the first met wins among equal counts.
Look Common(const std::vector<store::PartFrame>& frames);

// Loads the look's index from the whole store; a non-empty commit prefix
// keeps only the frames of runs at such a commit. Empty platform and device
// choose the commonest look.
base::Result<Loaded> LoadAt(const base::Context& ctx, store::Store& s, std::string_view platform,
                            std::string_view device, const Provider& provider, std::string_view commit);
// The index of one frame's own look; none when no part frame has that id.
base::Result<std::optional<Loaded>> LoadOf(const base::Context& ctx, store::Store& s, std::string_view frame,
                                           const Provider& provider);
// Builds from rows already read, with the look resolved.
Loaded Build(const base::Context& ctx, const std::vector<store::PartFrame>& frames,
             const std::vector<store::Parts>& parts, const Provider& provider, std::string_view platform,
             std::string_view device, const std::map<std::string, Kind>& kinds,
             const std::map<std::string, std::string>& intended);

base::Result<std::map<std::string, Kind>> HandKinds(const base::Context& ctx, store::Store& s);
base::Result<Word> WordOf(const base::Context& ctx, store::Store& s);
// The provider every caller uses: the store's own names, or no test when
// none are stored or they cannot be read.
Provider Stored(store::Store& s);

}  // namespace tandrel::components::kept
