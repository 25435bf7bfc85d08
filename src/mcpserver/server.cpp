// The server's frame: defaults, identity, the call frame with its crash guard
// and error wording, the reply cap and the behavioural index cache.
#include "mcpserver/server.h"

#include <execinfo.h>
#include <re2/re2.h>

#include <exception>

#include "base/duration.h"
#include "base/format.h"
#include "base/scope_exit.h"
#include "behavior/activity.h"
#include "behavior/bindings.h"
#include "behavior/index.h"
#include "behavior/profile.h"
#include "components/kept/kept.h"
#include "components/kept/read.h"
#include "mcpserver/instructions.h"
#include "mcpserver/kept_frame.h"
#include "mcpserver/plain_error.h"
#include "mcpserver/tools.h"
#include "store/actors.h"
#include "store/capture/runs.h"
#include "store/engine/errors.h"
#include "store/store.h"

namespace tandrel::mcpserver {

namespace {

// Fallbacks the constructor puts in for options that are zero or negative, so a caller can leave
// an option unset but can't switch a limit off with 0. The byte limit is measured on the encoded
// result, not on the tool's text.
constexpr std::chrono::nanoseconds kCallTimeout = std::chrono::seconds(20);
constexpr std::chrono::nanoseconds kOpenTimeout = std::chrono::seconds(10);
constexpr int64_t kMaxReplyBytes = 2097152;

// Lists at most 64 frames, one per line. backtrace_symbols returns a single malloc'd block holding
// both the array and its strings, so only the array is freed. It may also return null, in which
// case the loop is skipped and the text is empty.
std::string stackText() {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  char** names = ::backtrace_symbols(frames, n);
  std::string out;
  for (int i = 0; i < n && names != nullptr; ++i) {
    if (i > 0) out += '\n';
    out += names[i];
  }
  ::free(names);
  return out;
}

// A deadline git ran into: some error of the chain is a git command's
// ("git ARGS: …") that itself wraps the deadline.
bool gitDeadline(const base::Error& err) {
  // Both tests must hold for the same error. A store deadline joined with a git command that
  // merely exited badly is not a git deadline, while a git error wrapping the deadline counts
  // however deep in the causes it sits.
  if (err.Message().starts_with("git ") && base::Is(err, base::ErrDeadlineExceeded)) return true;
  for (const base::Error& c : err.Causes()) {
    if (gitDeadline(c)) return true;
  }
  return false;
}

}  // namespace

// Accepts 1 to 64 ASCII characters, the first a letter or digit: "ci-1" passes, "-x", "my bot" and
// the empty name fail. The pattern is compiled once, on first use.
bool ValidAgentName(std::string_view name) {
  static const RE2 re("^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$");
  return RE2::FullMatch(re2::StringPiece(name.data(), name.size()), re);
}

// The parameter is moved from at once, so the body reads only opts_. The defaults have to be
// filled in before stores_ is built, because it takes OpenTimeout at construction.
Server::Server(Options opts) : opts_(std::move(opts)) {
  if (opts_.CallTimeout <= std::chrono::nanoseconds::zero()) opts_.CallTimeout = kCallTimeout;
  if (opts_.OpenTimeout <= std::chrono::nanoseconds::zero()) opts_.OpenTimeout = kOpenTimeout;
  if (opts_.MaxReplyBytes <= 0) opts_.MaxReplyBytes = kMaxReplyBytes;
  if (opts_.Version.empty()) opts_.Version = "0.1.0";
  stores_ = std::make_unique<project::Stores>(
      opts_.Project, std::chrono::duration_cast<base::Clock::duration>(opts_.OpenTimeout),
      opts_.Open, opts_.Record);
  instructions_ = Instructions(opts_.Record);
}

// A server closed without Close still ends its recording sessions, so their
// runs land and their browsers stop.
Server::~Server() { (void)closeRecordSessions(); }

// Tools are added after construction because RegisteredTools takes the server itself. A server
// made here has not had owned_ set, so its Close leaves the stores open; New sets the flag.
std::unique_ptr<Server> Server::newServer(Options opts) {
  std::unique_ptr<Server> s(new Server(std::move(opts)));
  s->addTools();
  return s;
}

std::unique_ptr<Server> Server::New(Options opts) {
  auto s = newServer(std::move(opts));
  s->owned_ = true;
  return s;
}

void Server::addTools() {
  for (Tool& t : RegisteredTools(*this, opts_.Record)) tools_.push_back(std::move(t));
}

// A tool with a known name replaces the old one in its place, so the list keeps its order.
// Appending a duplicate instead would have no effect on calls, since callTool stops at the first
// match.
void Server::addTool(Tool tool) {
  for (Tool& t : tools_) {
    if (t.name == tool.name) {
      t = std::move(tool);
      return;
    }
  }
  tools_.push_back(std::move(tool));
}

// Settled on the first call and then fixed for the server's life; the lock lets concurrent first
// calls agree. With Agent "my bot" the space fails the check and the name becomes "agent", while
// "ci-1" is kept as given.
Identity Server::identity() {
  std::lock_guard lock(meMu_);
  if (!me_) {
    std::string name = ValidAgentName(opts_.Agent) ? opts_.Agent : "agent";
    me_ = Identity{"agent", name, name};
  }
  return *me_;
}

// One deadline covers both opening the store and running the body, since both get cctx: a slow
// open leaves the body less time. Errors from either go through explain, and exceptions become a
// failed Status instead of leaving this frame.
base::Status Server::call(const base::Context& ctx, std::string_view tool, const Body& body) {
  auto [cctx, cancel] = base::WithTimeout(
      ctx, std::chrono::duration_cast<base::Clock::duration>(opts_.CallTimeout));
  base::ScopeExit release(cancel);
  // The exception's text and the stack go only to the log; the caller gets a general message. It
  // says "possibly part way through" because the body may have saved something before it threw.
  auto crashed = [&](std::string what) -> base::Status {
    opts_.Logger.Error("tool panicked",
                       {{"tool", std::string(tool)}, {"panic", std::move(what)}, {"stack", stackText()}});
    return base::Fail(base::Errorf(
        "%s failed inside the helper, possibly part way through; get_comment shows what was "
        "saved. This is a bug in Tandrel",
        tool));
  };
  try {
    auto st = stores_->Get(cctx);
    if (!st) return base::Fail(explain(st.error(), tool));
    if (auto s = body(cctx, **st); !s) return base::Fail(explain(s.error(), tool));
    return base::Ok();
  } catch (const std::exception& e) {
    return crashed(e.what());
  } catch (...) {
    return crashed("unknown exception");
  }
}

base::Error Server::explain(const base::Error& err, std::string_view tool) {
  // Must come first: these errors already carry their final wording, and a busy error that wraps a
  // deadline would otherwise be worded again below.
  if (isPlain(err) || base::Is(err, project::ErrNoProject) ||
      base::Is(err, project::ErrStoreBusy)) {
    return err;
  }
  const std::string timeout = base::FormatDuration(opts_.CallTimeout);
  if (base::Is(err, base::ErrDeadlineExceeded)) {
    // git, not the store, ran out of time: blaming a locked store would mislead.
    if (!tool.empty() && gitDeadline(err)) {
      return plainErrorf("%s did not finish within %s; narrow it or try again", tool, timeout);
    }
    // ErrStoreBusy is kept as a cause, so base::Is still finds it and a second pass through
    // explain returns this error unchanged.
    return base::WithPayload(
        base::Sprintf("%s: it did not answer within %s. The Tandrel app or an import may be "
                      "holding it; try again in a moment",
                      project::ErrStoreBusy.Message(), timeout),
        PlainMark{}, {project::ErrStoreBusy});
  }
  if (base::Is(err, base::ErrCanceled)) return plainError("the call was canceled");
  if (base::Is(err, store::ErrPersonOnly)) return plainError("only a person can do that in Tandrel");
  if (base::Is(err, store::ErrWriterRace)) {
    return plainError(
        "another process kept changing this comment at the same moment; read it again and retry");
  }
  if (base::Is(err, store::ErrClosed)) return plainError("the helper is shutting down");
  return err;
}

// An empty optional means that no tool has this name. A tool that ran and failed comes back as a
// ToolResult instead, so the two cases stay distinct.
std::optional<ToolResult> Server::callTool(const base::Context& ctx, std::string_view name,
                                           const base::JsonValue& arguments) {
  for (const Tool& t : tools_) {
    if (t.name == name) return capReply(name, t.handler(ctx, arguments));
  }
  return std::nullopt;
}

// Measures the JSON as encoded, which can be much longer than the text: 1,100,000 double quotes
// escape to 2,200,000 bytes and exceed the default 2097152. A reply of exactly the limit passes.
// The tool has already run by now, so its changes stand even though the reply is replaced, and the
// message says so.
ToolResult Server::capReply(std::string_view tool, ToolResult result) {
  const int64_t bytes = static_cast<int64_t>(EncodeToolResult(result).size());
  if (bytes <= opts_.MaxReplyBytes) return result;
  opts_.Logger.Error("tool reply over the limit", {{"tool", std::string(tool)},
                                                   {"bytes", std::to_string(bytes)},
                                                   {"limit", std::to_string(opts_.MaxReplyBytes)}});
  ToolResult r;
  r.isError = true;
  r.text = base::Sprintf(
      "%s ran, but its reply came to %d bytes, over the helper's limit of %d, so the reply was "
      "not sent. This is a bug in Tandrel. Narrow the request if the tool takes a filter or "
      "limit; get_comment shows what a change did.",
      tool, bytes, opts_.MaxReplyBytes);
  return r;
}

// The destructor runs closeRecordSessions again after this, so that method has to tolerate a
// second call.
base::Status Server::Close() {
  // The sessions' runs land in the store before it closes.
  base::Status recorded = closeRecordSessions();
  if (!owned_) return recorded;
  base::Status closed = stores_->Close();
  // When both steps fail the errors are joined, so neither hides the other; when only the
  // recording step fails, its status is returned alone.
  if (!recorded) return closed ? recorded : base::Fail(base::Join({recorded.error(), closed.error()}));
  return closed;
}

namespace {
// The key of a call's pinned data version: the store and the version read.
const int kPinnedVersion = 0;
using pinnedVersion = std::pair<const store::Store*, int64_t>;
}  // namespace

// Every dataVersion call made with the returned context gets the same number, so the cached
// lookups of one call agree even if the store is written to meanwhile. If the version can't be
// read, the context comes back unpinned and each lookup asks for itself.
base::Context Server::pinVersion(const base::Context& ctx, store::Store& st) {
  auto v = st.DataVersion(ctx);
  if (!v) return ctx;
  return base::WithValue(ctx, &kPinnedVersion, pinnedVersion{&st, *v});
}

base::Result<int64_t> Server::dataVersion(const base::Context& ctx, store::Store& st) {
  if (const std::any* pinned = ctx.Value(&kPinnedVersion)) {
    // A pin made for another store is ignored, as version numbers of different stores can't be
    // compared.
    if (const auto* p = std::any_cast<pinnedVersion>(pinned); p && p->first == &st) return p->second;
  }
  return st.DataVersion(ctx);
}

// The pattern the version-bound caches below share: read the version, look under the lock, load
// without it, then file under the lock. Reading the version before loading matters. If a write
// lands in between, newer data is filed under the older number and the next call at the new
// version drops it; the other order could file old data as current. Two calls may both load, and
// here the later one is kept.
base::Result<std::shared_ptr<const behavior::Index>> Server::behaviorIndex(
    const base::Context& ctx, store::Store& st) {
  const int64_t v = TRY(dataVersion(ctx, st));
  {
    std::lock_guard lock(behMu_);
    if (behIdx_ && v == behVersion_) return behIdx_;
  }
  auto idx = std::make_shared<const behavior::Index>(TRY(behavior::LoadIndex(ctx, st)));
  std::lock_guard lock(behMu_);
  // Has to precede the assignment, since a version change clears every cached value, including one
  // just filed.
  resetFor(v);
  behIdx_ = idx;
  return idx;
}

// Cached by version alone: on a hit the index argument is not looked at, so callers must pass the
// index belonging to this store and version.
base::Result<std::shared_ptr<const behavior::Baseline>> Server::behaviorBaseline(
    const base::Context& ctx, store::Store& st, const behavior::Index& index) {
  const int64_t v = TRY(dataVersion(ctx, st));
  {
    std::lock_guard lock(behMu_);
    if (behBaseline_ && v == behVersion_) return behBaseline_;
  }
  auto base = std::make_shared<const behavior::Baseline>(
      TRY(behavior::LoadBaseline(ctx, st, index, 12)));
  std::lock_guard lock(behMu_);
  resetFor(v);
  behBaseline_ = base;
  return base;
}

// One entry can sit in keptCache_ under several keys. Sharing it by pointer means bindings or
// frames filed through one key are seen through the others.
struct Server::keptCacheEntry {
  std::shared_ptr<const components::kept::Loaded> loaded;
  std::shared_ptr<const behavior::ComponentBindings> bindings;  // null until first asked
  std::map<std::string, std::shared_ptr<const KeptFrame>> frames;  // by frame id, as asked
};

// Call with behMu_ held and the cache already at the version loaded was read for. If a look is
// asked for as ("ios", "") and resolves to ("ios", "phone"), both keys end up on one entry. An
// entry already holding a look keeps it, so callers must go on with the returned entry's loaded,
// not their own.
std::shared_ptr<Server::keptCacheEntry> Server::fileKept(
    const lookKey& asked, const std::shared_ptr<const components::kept::Loaded>& loaded) {
  const lookKey real{loaded->Look.Platform, loaded->Look.Device};
  std::shared_ptr<keptCacheEntry>& slot = keptCache_[real];
  if (!slot || !slot->loaded) slot = std::make_shared<keptCacheEntry>(keptCacheEntry{loaded, nullptr});
  std::shared_ptr<keptCacheEntry> entry = slot;
  keptCache_[asked] = entry;
  return entry;
}

base::Result<std::shared_ptr<const components::kept::Loaded>> Server::keptLoaded(
    const base::Context& ctx, store::Store& st, std::string_view platform, std::string_view device) {
  const int64_t v = TRY(dataVersion(ctx, st));
  const lookKey asked{std::string(platform), std::string(device)};
  {
    std::lock_guard lock(behMu_);
    if (v == behVersion_) {
      // Searches by the names as asked, because what they resolve to is known only after loading.
      // fileKept files that key too, so repeating the same request hits.
      if (auto it = keptCache_.find(asked); it != keptCache_.end() && it->second->loaded) {
        return it->second->loaded;
      }
    }
  }
  auto loaded = std::make_shared<const components::kept::Loaded>(TRY(components::kept::LoadAt(
      ctx, st, platform, device, components::kept::Stored(st), "")));
  std::lock_guard lock(behMu_);
  resetFor(v);
  // A look another call loaded meanwhile wins, so every caller shares one.
  return fileKept(asked, loaded)->loaded;
}

// Finds the look by a frame in it, so any cached look that contains the frame will do, whatever
// names it was asked for under.
base::Result<std::shared_ptr<const components::kept::Loaded>> Server::keptOf(
    const base::Context& ctx, store::Store& st, std::string_view frame_id) {
  const int64_t v = TRY(dataVersion(ctx, st));
  {
    std::lock_guard lock(behMu_);
    if (v == behVersion_) {
      for (const auto& [look, entry] : keptCache_) {
        if (entry->loaded && entry->loaded->Frames.count(std::string(frame_id))) return entry->loaded;
      }
    }
  }
  auto of = TRY(components::kept::LoadOf(ctx, st, frame_id, components::kept::Stored(st)));
  // An unknown frame is a success holding a null pointer, which callers must check for. It isn't
  // cached, so asking again loads again.
  if (!of) return std::shared_ptr<const components::kept::Loaded>();
  auto loaded = std::make_shared<const components::kept::Loaded>(std::move(*of));
  std::lock_guard lock(behMu_);
  resetFor(v);
  return fileKept({loaded->Look.Platform, loaded->Look.Device}, loaded)->loaded;
}

// The test is on the pointer, not on the list, so a store without runs is cached as an empty list
// too.
base::Result<std::shared_ptr<const std::vector<model::Run>>> Server::storeRuns(
    const base::Context& ctx, store::Store& st) {
  const int64_t v = TRY(dataVersion(ctx, st));
  {
    std::lock_guard lock(behMu_);
    if (v == behVersion_ && runs_) return runs_;
  }
  auto runs = std::make_shared<const std::vector<model::Run>>(
      TRY(store::ListRuns(ctx, st, store::RunFilter{})));
  std::lock_guard lock(behMu_);
  resetFor(v);
  runs_ = runs;
  return runs;
}

// keptLeft_ is an optional so that a count of 0 is also a cached answer.
base::Result<int64_t> Server::keptLeft(const base::Context& ctx, store::Store& st) {
  const int64_t v = TRY(dataVersion(ctx, st));
  {
    std::lock_guard lock(behMu_);
    if (v == behVersion_ && keptLeft_) return *keptLeft_;
  }
  const int64_t left = TRY(components::kept::Left(ctx, st));
  std::lock_guard lock(behMu_);
  resetFor(v);
  keptLeft_ = left;
  return left;
}

// Returns bindings, never an error: if the version can't be read, they are joined afresh and
// simply not cached. The lookup uses the look's resolved platform and device, so requests that
// reach it by different names share one join.
std::shared_ptr<const behavior::ComponentBindings> Server::keptBindings(
    const base::Context& ctx, store::Store& st, std::string_view platform, std::string_view device,
    const std::shared_ptr<const components::kept::Loaded>& loaded, const behavior::Index& index) {
  const lookKey real{loaded->Look.Platform, loaded->Look.Device};
  auto v = dataVersion(ctx, st);
  if (v) {
    std::lock_guard lock(behMu_);
    if (*v == behVersion_) {
      if (auto it = keptCache_.find(real); it != keptCache_.end() && it->second->bindings) {
        return it->second->bindings;
      }
    }
  }
  auto joined = std::make_shared<const behavior::ComponentBindings>(
      behavior::JoinComponentBindings(&index, &loaded->Index, loaded->Shown, loaded->Frames));
  if (!v) return joined;
  std::lock_guard lock(behMu_);
  // A version that moved on keeps nothing and resets nothing.
  if (*v == behVersion_) {
    fileKept({std::string(platform), std::string(device)}, loaded)->bindings = joined;
  }
  return joined;
}

// make runs without behMu_ held and only on a miss. A hit needs the entry to hold the same loaded
// object, compared by pointer, because a frame derived from another load must not be mixed with
// this one.
std::shared_ptr<const KeptFrame> Server::keptFrame(
    const base::Context& ctx, store::Store& st,
    const std::shared_ptr<const components::kept::Loaded>& loaded, const std::string& frame_id,
    const std::function<KeptFrame()>& make) {
  const lookKey real{loaded->Look.Platform, loaded->Look.Device};
  auto v = dataVersion(ctx, st);
  if (v) {
    std::lock_guard lock(behMu_);
    if (auto it = keptCache_.find(real);
        *v == behVersion_ && it != keptCache_.end() && it->second->loaded == loaded) {
      if (auto f = it->second->frames.find(frame_id); f != it->second->frames.end()) return f->second;
    }
  }
  auto made = std::make_shared<const KeptFrame>(make());
  // A frame without Triggers is handed back but not filed, so the next request makes it again.
  if (!v || !made->Triggers) return made;
  std::lock_guard lock(behMu_);
  // Filed only with the very look it was derived from, while its version holds.
  if (auto it = keptCache_.find(real);
      *v == behVersion_ && it != keptCache_.end() && it->second->loaded == loaded) {
    it->second->frames[frame_id] = made;
  }
  return made;
}

std::shared_ptr<const behavior::CaptureFreshness> Server::freshness(
    const base::Context& ctx, const std::vector<model::Run>& runs) {
  std::string key;
  // The separators keep neighbouring fields apart: status "ab" with commit "c" must not give the
  // same key as "a" with "bc". The order of the runs counts as well.
  for (const model::Run& r : runs) key += r.Status + '\0' + r.Commit + '\n';
  const std::string& repo = opts_.Project.Repo;
  bool look = false;
  {
    std::lock_guard lock(freshMu_);
    // The flag is set in the same locked step as the test, so one call at most searches for the
    // ref places, and a failed search is not repeated. Until headWatch_ exists there is no stamp,
    // and results are worked out each time without being cached.
    look = !refPlacesLooked_ && !repo.empty();
    refPlacesLooked_ = true;
  }
  if (look) {
    auto places = gitx::FindRefPlaces(ctx, repo);
    std::lock_guard lock(freshMu_);
    if (places) headWatch_.emplace(std::move(*places));
  }
  std::optional<std::string> stamp;
  {
    std::lock_guard lock(freshMu_);
    // The stamp is taken before the inspection below. If the refs move while that runs, the result
    // is filed under the old stamp and the next call works it out again.
    if (headWatch_) stamp = headWatch_->Stamp();
    if (stamp && fresh_ && *stamp == freshStamp_ && key == freshKey_) return fresh_;
  }
  auto f = behavior::InspectFreshnessRuns(ctx, repo, runs);
  // A failed inspection gives a null pointer, which is returned but never cached.
  auto out = f ? std::make_shared<const behavior::CaptureFreshness>(std::move(*f)) : nullptr;
  // A git run cut short by the call's deadline leaves fields unknown: not kept.
  if (stamp && out && ctx.Err() && !out->HeadCommit.empty()) {
    std::lock_guard lock(freshMu_);
    freshKey_ = std::move(key);
    freshStamp_ = *stamp;
    fresh_ = out;
  }
  return out;
}

// Call with behMu_ held. All these caches share one version number, so they are dropped together:
// going from 7 to 8 for a new index also clears runs and looks. Versions are compared only for
// equality. Callers still holding a shared_ptr keep their data. The freshness cache is left alone,
// as it follows the git stamp and the run list instead.
void Server::resetFor(int64_t version) {
  if (version == behVersion_) return;
  behVersion_ = version;
  behIdx_.reset();
  behBaseline_.reset();
  keptCache_.clear();
  keptLeft_.reset();
  runs_.reset();
}

std::string EncodeToolResult(const ToolResult& r) {
  std::string out;
  base::JsonWriter w(out);
  w.BeginObject();
  w.Key("content");
  w.BeginArray();
  w.BeginObject();
  w.Key("type");
  w.String("text");
  w.Key("text");
  w.String(r.text);
  w.EndObject();
  w.EndArray();
  if (!r.structured.empty()) {
    // Written as it stands, so structured must already be valid JSON or the whole reply is broken.
    w.Key("structuredContent");
    w.Raw(r.structured);
  }
  // The key is written only for errors; its absence means success.
  if (r.isError) {
    w.Key("isError");
    w.Bool(true);
  }
  w.EndObject();
  return out;
}

}  // namespace tandrel::mcpserver
