// The own agents file: its places, entry rules, the agents it adds to the
// catalog, and the locked changes that record and remove agents.
#include "agentcatalog/own.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <limits>
#include <mutex>

#include "agentcatalog/registry.h"
#include "base/format.h"
#include "base/json_codec.h"
#include "base/scope_exit.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "platform/confined/remove_tree.h"

namespace tandrel::agentcatalog {

// Reads and changes agents.json and turns its entries into catalog agents. On the reading side,
// ownAgents parses the bytes, checks each entry, and adds what ownAgent makes of it or notes a
// refusal. On the changing side, record and Remove pass a small edit to changeManifest, which
// holds one lock from the read to the write. Remove then deletes the agent's folder, after the
// lock is released. Both sides parse with readManifest, so a file in an unknown format is neither
// used nor overwritten. Fields marked kOmitEmpty are left out of the file when empty.
TANDREL_JSON_DEFINE(Entry, (ID, "id"), (Name, "name"), (Version, "version", kOmitEmpty),
                    (Kind, "kind"), (Package, "package", kOmitEmpty),
                    (Command, "command", kOmitEmpty), (URL, "url", kOmitEmpty),
                    (SHA256, "sha256", kOmitEmpty),
                    (ExecutableSHA256, "executableSha256", kOmitEmpty), (Cmd, "cmd", kOmitEmpty),
                    (Args, "args", kOmitEmpty), (Env, "env", kOmitEmpty))
TANDREL_JSON_DEFINE(manifest, (Schema, "schema"), (Agents, "agents"))

namespace {

// A local static is built on first use, and C++ makes that first use thread-safe.
std::mutex& manifestMutex() {
  static std::mutex mu;
  return mu;
}

}  // namespace

std::string AgentsDir() { return paths::Join(paths::DataDir(), "agents"); }
std::string ManifestPath() { return paths::Join(AgentsDir(), "agents.json"); }
// Gives agents/<id>/<version> below the data folder. The parts are not checked here, so callers
// check id and version before they use the path.
std::string Folder(std::string_view id, std::string_view version) {
  return paths::Join(AgentsDir(), id, version);
}

// Lets the path rules see every step: "..\x" becomes "../x", which is then refused as not local.
std::string slashPath(std::string_view cmd) {
  std::string s(cmd);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

// The messages have no subject because each caller puts its own in front, as in "The agents file
// is in a format ...". A file without a schema is accepted.
base::Result<manifest> readManifest(std::string_view bytes) {
  manifest m;
  if (bytes.empty()) return m;
  if (auto st = base::FromJson(bytes, m); !st) {
    return base::Fail(base::Errorf("can't be read: %w", st.error()));
  }
  if (!m.Schema.empty() && m.Schema != kAgentsSchema) {
    return base::Fail(base::Errorf("is in a format %q this Tandrel doesn't know", clean(m.Schema)));
  }
  return m;
}

// Holds the rules shared by planned, recorded and hand-written entries. It doesn't ask for
// ExecutableSHA256, since a freshly planned download has none and removeFolder must still accept
// an entry without it; ownAgents adds that rule.
base::Status check(const Entry& e) {
  if (!IsPlainID(e.ID)) return base::Fail(base::Errorf("its id isn't a plain id (%s)", kPlainIDWords));
  TRY(checkLaunch({e.Name, e.Version, e.Package, e.Command, e.URL, e.SHA256, e.ExecutableSHA256, e.Cmd},
                  e.Args, e.Env));
  if (e.Kind == kNpx || e.Kind == kUvx) {
    // The package goes onto the runner's command line, where a leading "-", as in "-e", would be
    // read as an option.
    if (e.Package.empty() || e.Package.front() == '-') {
      return base::Fail(base::Errorf("its package %q isn't a package", clean(e.Package)));
    }
  } else if (e.Kind == kBinary) {
    if (!IsPlainName(e.Version)) return base::Fail(base::Error("its version isn't a plain name"));
    if (!paths::IsLocal(slashPath(e.Cmd))) {
      return base::Fail(base::Error("its program isn't inside its folder"));
    }
  } else if (e.Kind == kCustom) {
    if (e.Command.empty()) return base::Fail(base::Error("it has no command"));
  } else {
    return base::Fail(base::Errorf("its kind %q is unknown", clean(e.Kind)));
  }
  return base::Ok();
}

void builder::ownAgents(std::string_view bytes) {
  auto m = readManifest(bytes);
  if (!m) return refuse("Tandrel's agents", m.error().Message());
  std::vector<std::string_view> seen;
  const size_t n = std::min(m->Agents.size(), kMaxEntries);
  for (size_t i = 0; i < n; ++i) {
    const Entry& e = m->Agents[i];
    if (std::find(seen.begin(), seen.end(), e.ID) != seen.end()) continue;
    // Noted before the check, so a refused entry still claims its id and a later one with the same
    // id is skipped without a message.
    seen.push_back(e.ID);
    base::Status st = check(e);
    if (st && e.Kind == kBinary && e.ExecutableSHA256.empty()) {
      st = base::Fail(base::Error("it has no hash of its program"));
    }
    if (!st) {
      // An entry with no id is reported by its name, so the person can find it in the file.
      refuse(clean(e.ID.empty() ? e.Name : e.ID), st.error().Message());
      continue;
    }
    replace(ownAgent(e));
  }
}

// Expects an entry that has passed check, because any kind other than npx, uvx and binary is
// treated as a custom command. A missing runner or program sets Reason and leaves Argv empty; a
// custom command gets its Argv in either case.
Agent builder::ownAgent(const Entry& e) const {
  Agent a;
  a.Source = kOwnSource;
  a.ID = e.ID;
  a.Name = e.Name.empty() ? e.ID : e.Name;
  a.Version = e.Version;
  a.Env = e.Env;
  if (e.Kind == kNpx || e.Kind == kUvx) {
    auto found = findProgram(finder, e.Kind);
    if (!found) {
      a.Reason = "Needs " + e.Kind;
    } else {
      a.Argv = launchLine(*found, e.Kind, e.Package, e.Args);
    }
  } else if (e.Kind == kBinary) {
    const std::string program = paths::Join(e.folder(), slashPath(e.Cmd));
    // Filled in before the file is looked for, so it is present even when the program is gone. Cmd
    // stays as recorded, backslashes included, while Argv gets the path with slashes.
    a.Executable = agentcatalog::Executable{e.folder(), e.Cmd, e.ExecutableSHA256};
    struct stat st {};
    if (::stat(program.c_str(), &st) != 0) {
      a.Reason = "Its files are missing";
    } else {
      a.Argv.push_back(program);
      a.Argv.insert(a.Argv.end(), e.Args.begin(), e.Args.end());
    }
  } else {
    a.Argv.push_back(e.Command);
    a.Argv.insert(a.Argv.end(), e.Args.begin(), e.Args.end());
    a.Reason = commandReason(e.Command);
  }
  // The registry table may be null, and then no update is suggested. An offered version comes from
  // the feed, so its text is checked before it is passed on.
  if (registry && e.Kind != kCustom) {
    if (auto it = registry->find(e.ID); it != registry->end()) {
      const std::string& offered = it->second.Version;
      if (newer(offered, e.Version) && checkTexts({offered})) a.Update = offered;
    }
  }
  return a;
}

// Splits at ".", "-" and "+", skips empty fields and stops at the first one that isn't wholly a
// number or doesn't fit in 64 bits. "v1.2.3-beta.4" gives 1, 2, 3: "beta" ends it before the 4.
std::vector<int64_t> versionNumbers(std::string_view v) {
  if (!v.empty() && v.front() == 'v') v.remove_prefix(1);
  std::vector<int64_t> out;
  size_t i = 0;
  // i may equal the size after a trailing separator; the field is then empty and the loop ends at
  // the break.
  while (i <= v.size()) {
    const size_t j = v.find_first_of(".-+", i);
    const std::string_view field = v.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    if (!field.empty()) {
      int64_t n = 0;
      const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), n);
      if (ec != std::errc() || end != field.data() + field.size()) break;
      out.push_back(n);
    }
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  return out;
}

bool newer(std::string_view offered, std::string_view installed) {
  if (offered.empty() || offered == installed) return false;
  const auto a = versionNumbers(offered);
  const auto b = versionNumbers(installed);
  // Without numbers there is no order to go by, so any different version counts as newer: "latest"
  // over "1.0", or "1.0" over an empty one.
  if (a.empty() || b.empty()) return true;
  // Compares number by number, so 1.10 beats 1.9. When one list starts the other, the longer is
  // newer: 1.2.0 over 1.2.
  return std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end());
}

// The lock is held while change runs and isn't recursive, so change must not call changeManifest,
// record or Remove.
base::Status changeManifest(const std::function<base::Status(manifest&)>& change) {
  std::lock_guard guard(manifestMutex());
  std::string bytes;
  if (auto got = paths::ReadRegularFile(ManifestPath(), std::numeric_limits<int64_t>::max()); got) {
    bytes = std::move(*got);
  } else if (!base::Is(got.error(), base::ErrNotExist)) {
    return base::Fail(base::Errorf("read the agents file: %w", got.error()));
  }
  auto m = readManifest(bytes);
  if (!m) return base::Fail(base::Errorf("The agents file %w", m.error()));
  TRY_STATUS(change(*m));
  // Set after the change, so a file that had no schema gains one on its first write.
  m->Schema = std::string(kAgentsSchema);
  auto text = base::ToJsonIndent(*m, "", "  ");
  if (!text) return base::Fail(base::Errorf("write the agents file: %w", text.error()));
  // 0600, not 0644: the env tables may carry keys.
  if (auto st = paths::WriteFileAtomic(ManifestPath(), *text + "\n", 0600); !st) {
    return base::Fail(base::Errorf("write the agents file: %w", st.error()));
  }
  return base::Ok();
}

base::Result<std::optional<Entry>> record(const Entry& e) {
  std::optional<Entry> replaced;
  TRY_STATUS(changeManifest([&](manifest& m) -> base::Status {
    for (auto& old : m.Agents) {
      // An entry with the same id is replaced in its place, before the limit is looked at, so a
      // full file still takes updates.
      if (old.ID == e.ID) {
        replaced = old;
        old = e;
        return base::Ok();
      }
    }
    if (m.Agents.size() >= kMaxEntries) {
      return base::Fail(base::Errorf("Tandrel keeps at most %d agents.", kMaxEntries));
    }
    m.Agents.push_back(e);
    return base::Ok();
  }));
  return replaced;
}

base::Status Remove(std::string_view id) {
  Entry removed;
  TRY_STATUS(changeManifest([&](manifest& m) -> base::Status {
    for (auto it = m.Agents.begin(); it != m.Agents.end(); ++it) {
      if (it->ID == id) {
        // Copied before the erase, as the folder's path is worked out from the entry afterwards.
        removed = *it;
        m.Agents.erase(it);
        return base::Ok();
      }
    }
    return base::Fail(base::Error("Tandrel didn't install that agent."));
  }));
  return removeFolder(removed);
}

base::Status removeFolder(const Entry& e) {
  // The paths to delete are built from the id and version, so an entry that breaks the rules
  // deletes nothing. The other kinds have no folder here.
  if (e.Kind != kBinary || !check(e)) return base::Ok();
  const std::string id_dir = paths::Join(AgentsDir(), e.ID);
  // The list is complete and the directory closed before the first deletion, so nothing is removed
  // while it is being read. Folders of other versions aren't listed, and they keep the id folder
  // in place.
  std::vector<std::string> doomed{e.folder()};
  if (DIR* d = ::opendir(id_dir.c_str())) {
    base::ScopeExit closer([&] { ::closedir(d); });
    while (const dirent* ent = ::readdir(d)) {
      const std::string_view name = ent->d_name;
      if (name.starts_with(".install-")) doomed.push_back(paths::Join(id_dir, name));
    }
  }
  for (const auto& path : doomed) {
    if (auto st = platform::RemoveTree(base::Background(), path); !st) {
      return base::Fail(base::Errorf("delete the agent's files: %w", st.error()));
    }
  }
  ::rmdir(id_dir.c_str());  // only when empty; any failure is fine
  return base::Ok();
}

}  // namespace tandrel::agentcatalog
