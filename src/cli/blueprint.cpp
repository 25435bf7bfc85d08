// The blueprint commands over the blueprint library and the store's
// attachment row. Text from a blueprint is escaped before it is printed.
#include "cli/blueprint.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "base/format.h"
#include "base/join.h"
#include "base/json_codec.h"
#include "base/scope_exit.h"
#include "blueprint/library.h"
#include "cli/command.h"
#include "cli/flags.h"
#include "cli/inspect_project.h"
#include "cli/output.h"
#include "cli/writable_project.h"
#include "coreproc/display.h"
#include "store/collab/blueprint.h"
#include "store/store.h"

namespace tandrel::cli {

// The JSON replies, members in the order they are written.
struct blueprintCatalogJSON {
  // blueprintList fills this struct by position, so the schema has to stay ahead of the entries.
  std::string Schema;
  std::vector<blueprint::Entry> Blueprints;
};
// An empty library is written as an empty array rather than null, so a reader can loop over
// blueprints without a check.
TANDREL_JSON_DEFINE(blueprintCatalogJSON, (Schema, "schema"), (Blueprints, "blueprints", kEmptyAsArray))

struct blueprintRemovedJSON {
  std::string Removed;
  // The version as asked for: empty when --version was omitted and all versions were removed.
  std::string Version;
};
TANDREL_JSON_DEFINE(blueprintRemovedJSON, (Removed, "removed"), (Version, "version"))

struct blueprintNotAttachedJSON {
  // Stays false in use. The reply is the same whether no project exists or the project has no
  // attachment.
  bool Attached = false;
};
TANDREL_JSON_DEFINE(blueprintNotAttachedJSON, (Attached, "attached"))

struct blueprintShownJSON {
  // blueprintShow fills these members by position. BlueprintDir, Name and Repository are all
  // strings, so swapping two of them would still compile and put values under the wrong keys.
  bool Attached = true;
  store::ProjectBlueprint Blueprint;
  std::string BlueprintDir;
  std::vector<blueprint::Gate> Gates;  // null when none
  std::string Name;
  std::vector<blueprint::Pass> Passes;
  std::string Repository;
};
TANDREL_JSON_DEFINE(blueprintShownJSON, (Attached, "attached"), (Blueprint, "blueprint"),
                    (BlueprintDir, "blueprintDir"), (Gates, "gates"), (Name, "name"),
                    (Passes, "passes"), (Repository, "repository"))

struct blueprintUnavailableJSON {
  // Still true although the library could not load the blueprint: the project's row exists, and
  // only the blueprint's content is unavailable.
  bool Attached = true;
  store::ProjectBlueprint Blueprint;
  // The library's message as it came; the text form of show passes it through DisplayLine instead.
  std::string LoadError;
  std::string Repository;
};
TANDREL_JSON_DEFINE(blueprintUnavailableJSON, (Attached, "attached"), (Blueprint, "blueprint"),
                    (LoadError, "loadError"), (Repository, "repository"))

struct blueprintDetachedJSON {
  // Also the default for a project that was not found: detaching nothing is reported as done.
  bool Detached = true;
  std::string Repository;
};
// An empty repository drops the key, which is how the reply looks when no project was opened.
TANDREL_JSON_DEFINE(blueprintDetachedJSON, (Detached, "detached"), (Repository, "repository", kOmitEmpty))

namespace {

using coreproc::DisplayLine;
using coreproc::DisplayText;

// The usage texts are kept by hand. parseMixed prints them and not the descriptions given to the
// flags, so a new flag has to be added in both places.
constexpr std::string_view kImportUsage =
    "usage: tandrel blueprint import <path-or-archive> [--json]\n"
    "\n"
    "Imports a blueprint directory, .zip or .tar.gz archive into Tandrel's blueprint library,\n"
    "validates blueprint.json and every referenced path, and records its tree SHA-256.\n"
    "\n"
    "  --json   print the imported blueprint entry as JSON\n"
    "\n"
    "Exit status: 0 on success, 1 on error, 2 on a usage mistake.\n";

constexpr std::string_view kListUsage =
    "usage: tandrel blueprint list [--json]\n"
    "\n"
    "Lists every blueprint currently imported into Tandrel's blueprint library.\n"
    "\n"
    "  --json   print the catalog as JSON\n"
    "\n"
    "Exit status: 0 on success, 1 on error, 2 on a usage mistake.\n";

constexpr std::string_view kRemoveUsage =
    "usage: tandrel blueprint remove <id> [--version VER] [--json]\n"
    "\n"
    "Removes an imported blueprint version (or all versions of id when --version is omitted) from\n"
    "Tandrel's blueprint library.\n"
    "\n"
    "  --version VER   blueprint version to remove (default all versions)\n"
    "  --json          print the result as JSON\n"
    "\n"
    "Exit status: 0 on success, 1 on error, 2 on a usage mistake.\n";

constexpr std::string_view kAttachUsage =
    "usage: tandrel blueprint attach <id> [--project DIR] [--version VER] [--stack LIST] [--module "
    "LIST] [--json]\n"
    "\n"
    "Attaches an imported blueprint to a project repository. When --stack is omitted, stacks are\n"
    "auto-detected from the repository's files.\n"
    "\n"
    "  --project DIR   repository path (default \".\")\n"
    "  --version VER   blueprint version (default latest imported version)\n"
    "  --stack LIST    comma-separated stack ids (auto-detected when omitted)\n"
    "  --module LIST   comma-separated optional module ids to enable\n"
    "  --json          print the attached blueprint record as JSON\n"
    "\n"
    "Exit status: 0 on success, 1 on error, 2 on a usage mistake.\n";

constexpr std::string_view kShowUsage =
    "usage: tandrel blueprint show [--project DIR] [--json]\n"
    "\n"
    "Shows the blueprint attached to a project repository, with its active stacks, modules and "
    "gates.\n"
    "\n"
    "  --project DIR   repository path (default \".\")\n"
    "  --json          print the result as JSON\n"
    "\n"
    "Exit status: 0 on success, 1 on error, 2 on a usage mistake.\n";

constexpr std::string_view kDetachUsage =
    "usage: tandrel blueprint detach [--project DIR] [--json]\n"
    "\n"
    "Detaches any blueprint currently attached to a project repository.\n"
    "\n"
    "  --project DIR   repository path (default \".\")\n"
    "  --json          print the result as JSON\n"
    "\n"
    "Exit status: 0 on success, 1 on error, 2 on a usage mistake.\n";

// Bounds the commands that open a project: attach, show and detach. Import, list and remove work
// on the library alone and take no limit.
constexpr auto kProjectLimit = std::chrono::seconds(60);
// For show and detach when no project was opened, so there is no repository path to name.
constexpr std::string_view kNothingAttached = "No blueprint is attached to this project.\n";

// Parses options mixed with positionals, the parser's own output dropped:
// -1 to go on, else the exit status (help printed, or the flag error).
int parseMixed(FlagSet& flags, const std::vector<std::string>& args, std::string_view usage,
               std::vector<std::string>& positionals, stickyWriter& out, stickyWriter& err) {
  // The parser must stay silent, since the error and the usage are printed once, below.
  flags.SetOutput(nullptr);
  flags.Usage = [] {};
  auto parsed = parseFolderFlags(flags, args, positionals);
  if (parsed) return -1;
  if (base::Is(parsed.error(), ErrHelp)) {
    out.Print(usage);
    return kExitOK;
  }
  // flags.Name() holds the full command words, such as "blueprint import", so the message starts
  // with what the user typed.
  err.Printf("tandrel %s: %v\n\n%s", flags.Name(), parsed.error(), usage);
  return kExitUsage;
}

// Each value is escaped before joining, so a line break inside an id cannot split the list over
// two lines.
std::string displayList(const std::vector<std::string>& values) {
  std::vector<std::string> shown;
  for (const std::string& v : values) shown.push_back(DisplayLine(v));
  return base::Join(shown, ", ");
}

// The limit on a project command's work once its arguments are read.
std::pair<base::Context, base::CancelFunc> limited() {
  return base::WithTimeout(base::Background(), kProjectLimit);
}

}  // namespace

// Gives the actor recorded with an attach or detach: the kind is "person" throughout, and the name
// is the first one found of the account's full name, its login name and "You".
std::pair<std::string, std::string> cliPersonActor() {
  // getpwuid_r puts the strings that pw points to into this buffer, so it has to live until they
  // are copied. If it were too small the call would fail and the name would fall back to "You".
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
    const std::string gecos = pw.pw_gecos ? pw.pw_gecos : "";
    // The field may hold more parts after commas: "Full Name,Room 4" gives "Full Name". Without a
    // comma, find returns npos and substr keeps the whole text.
    const std::string full = gecos.substr(0, gecos.find(','));
    if (!full.empty()) return {"person", full};
    if (pw.pw_name && *pw.pw_name) return {"person", pw.pw_name};
  }
  return {"person", "You"};
}

// Splits a flag's list at commas, trims each piece, and drops empty pieces and repeats while
// keeping the first order: "web, api,,web" gives web and api. An empty or blank text gives an
// empty list, which resolveCLIStacks takes as no choice made.
std::vector<std::string> splitCSV(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    // start is at most text.size(), even after a trailing comma, so substr stays in range and the
    // last piece is simply empty.
    std::string_view piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    const size_t b = piece.find_first_not_of(" \t\n\r\f\v");
    // No character other than white space means an empty piece, which is skipped. Otherwise
    // find_last_not_of below is sure to find one too, so the length cannot wrap.
    if (b != std::string_view::npos) {
      piece = piece.substr(b, piece.find_last_not_of(" \t\n\r\f\v") - b + 1);
      if (std::find(out.begin(), out.end(), piece) == out.end()) out.emplace_back(piece);
    }
    // Checked after the piece is handled, so the text behind the last comma is not lost.
    if (comma == std::string_view::npos) return out;
    start = comma + 1;
  }
}

// Chooses the stacks to attach, in three steps: those requested, else those the manifest detects
// in the repository, else all that the manifest has. Requested ids must exist in the manifest, and
// the first unknown one fails the whole call. Repeats are not removed here; splitCSV has done
// that.
base::Result<std::vector<std::string>> resolveCLIStacks(std::string_view repository,
                                                        const std::vector<std::string>& requested,
                                                        const blueprint::Manifest& manifest) {
  std::vector<std::string> out;
  if (!requested.empty()) {
    for (const std::string& id : requested) {
      if (!manifest.Stacks.contains(id)) return base::Fail(base::Errorf("blueprint has no stack %s", id));
      out.push_back(id);
    }
    // Sorted so that the stored row does not depend on the order typed: "web,api" and "api,web"
    // give the same list.
    std::sort(out.begin(), out.end());
    return out;
  }
  out = manifest.DetectStacks(repository);
  // Nothing detected is no error: each stack of the manifest is taken instead.
  if (out.empty()) {
    for (const auto& [id, _] : manifest.Stacks) out.push_back(id);
  }
  return out;
}

// Unlike stacks, modules are optional: an empty request gives an empty list, with no detection and
// no fallback to all of them.
base::Result<std::vector<std::string>> resolveCLIModules(const std::vector<std::string>& requested,
                                                         const blueprint::Manifest& manifest) {
  std::vector<std::string> out;
  for (const std::string& id : requested) {
    if (!manifest.Modules.contains(id)) return base::Fail(base::Errorf("blueprint has no module %s", id));
    out.push_back(id);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Hands the path to blueprint::Import, which reports the entry it made; this function checks the
// argument count and prints.
int blueprintImport(const std::vector<std::string>& args, stickyWriter& out, stickyWriter& err) {
  FlagSet flags("blueprint import");
  bool as_json = false;
  flags.BoolVar(&as_json, "json", false, "print the imported blueprint entry as JSON");
  std::vector<std::string> positionals;
  // Zero or more is a final exit status, and 0 is among them: help was printed and the command
  // must stop, not run.
  if (int s = parseMixed(flags, args, kImportUsage, positionals, out, err); s >= 0) return s;
  if (positionals.size() != 1) {
    err.Printf("tandrel blueprint import: pass one blueprint folder or archive\n\n%s", kImportUsage);
    return kExitUsage;
  }
  auto entry = blueprint::Import(positionals[0]);
  if (!entry) {
    // The library's message can quote text from the blueprint, so it is escaped like the
    // blueprint's own fields.
    err.Printf("tandrel blueprint import: %s\n", DisplayText(entry.error().Message()));
    return kExitError;
  }
  if (as_json) {
    if (auto w = writeJSON(out, *entry); !w) {
      err.Printf("tandrel blueprint import: %v\n", w.error());
      return kExitError;
    }
    return kExitOK;
  }
  // Twelve characters of the hash are enough for the eye; the JSON form above writes the entry
  // itself.
  out.Printf("Imported %s (%s v%s)  sha256=%s\n", DisplayLine(entry->Name), DisplayLine(entry->ID),
             DisplayLine(entry->Version), entry->SHA256.substr(0, 12));
  if (!entry->Stacks.empty()) out.Printf("  stacks:  %s\n", displayList(entry->Stacks));
  if (!entry->Modules.empty()) out.Printf("  modules: %s\n", displayList(entry->Modules));
  return kExitOK;
}

int blueprintList(const std::vector<std::string>& args, stickyWriter& out, stickyWriter& err) {
  FlagSet flags("blueprint list");
  bool as_json = false;
  flags.BoolVar(&as_json, "json", false, "print the catalog as JSON");
  // Allows no positionals and follows the same convention as parseMixed: a negative result means
  // go on.
  if (int s = checkPositionals(flags, args, 0, "takes no arguments", kListUsage, out, err); s >= 0) {
    return s;
  }
  auto entries = blueprint::List();
  if (!entries) {
    err.Printf("tandrel blueprint list: %s\n", DisplayText(entries.error().Message()));
    return kExitError;
  }
  if (as_json) {
    if (auto w = writeJSON(out, blueprintCatalogJSON{std::string(blueprint::kLibrarySchema), *entries}); !w) {
      err.Printf("tandrel blueprint list: %v\n", w.error());
      return kExitError;
    }
    return kExitOK;
  }
  // Reached in text form only. With --json an empty library has already been answered with an
  // empty array, not with this hint.
  if (entries->empty()) {
    out.Print("No blueprints imported. Run 'tandrel blueprint import <path>' to import one.\n");
    return kExitOK;
  }
  for (const blueprint::Entry& e : *entries) {
    // The ids and versions are escaped before they are padded, so the columns are measured on the
    // text that is really shown.
    out.Printf("%-24s  v%-10s  %s  [%s]\n", DisplayLine(e.ID), DisplayLine(e.Version), DisplayLine(e.Name),
               displayList(e.Stacks));
  }
  return kExitOK;
}

// An empty version is passed on to the library as it is and means all versions of the id.
int blueprintRemove(const std::vector<std::string>& args, stickyWriter& out, stickyWriter& err) {
  FlagSet flags("blueprint remove");
  bool as_json = false;
  std::string version;
  flags.StringVar(&version, "version", "", "blueprint version to remove (default all versions)");
  flags.BoolVar(&as_json, "json", false, "print the result as JSON");
  std::vector<std::string> positionals;
  if (int s = parseMixed(flags, args, kRemoveUsage, positionals, out, err); s >= 0) return s;
  if (positionals.size() != 1) {
    err.Printf("tandrel blueprint remove: name one blueprint id\n\n%s", kRemoveUsage);
    return kExitUsage;
  }
  if (auto removed = blueprint::Remove(positionals[0], version); !removed) {
    err.Printf("tandrel blueprint remove: %s\n", DisplayText(removed.error().Message()));
    return kExitError;
  }
  if (as_json) {
    if (auto w = writeJSON(out, blueprintRemovedJSON{positionals[0], version}); !w) return kExitError;
    return kExitOK;
  }
  // Names the id alone, also when a single version was removed; the JSON reply carries the
  // version.
  out.Printf("Removed blueprint %s.\n", DisplayLine(positionals[0]));
  return kExitOK;
}

// Attaches in a fixed order: load the blueprint, open or create the project's store, check stacks
// and modules against the manifest, write the row, and read it back for the report. The row is
// written only once all choices have been accepted.
int blueprintAttach(const std::vector<std::string>& args, stickyWriter& out, stickyWriter& err) {
  FlagSet flags("blueprint attach");
  std::string project = ".", version, stacks, modules;
  bool as_json = false;
  flags.StringVar(&project, "project", ".", "repository path");
  flags.StringVar(&version, "version", "", "blueprint version");
  flags.StringVar(&stacks, "stack", "", "comma-separated stack ids");
  flags.StringVar(&modules, "module", "", "comma-separated optional module ids to enable");
  flags.BoolVar(&as_json, "json", false, "print the attached blueprint record as JSON");
  std::vector<std::string> positionals;
  if (int s = parseMixed(flags, args, kAttachUsage, positionals, out, err); s >= 0) return s;
  if (positionals.size() != 1) {
    err.Printf("tandrel blueprint attach: name one blueprint id\n\n%s", kAttachUsage);
    return kExitUsage;
  }
  // Comes before the store is opened, so an unknown id or version ends the command without
  // creating a project store. An empty version leaves the choice to the library.
  auto loaded = blueprint::Load(positionals[0], version);
  if (!loaded) {
    err.Printf("tandrel blueprint attach: %s\n", DisplayText(loaded.error().Message()));
    return kExitError;
  }
  auto [ctx, cancel] = limited();
  auto opened = openOrCreateProjectStore(ctx, project);
  if (!opened) {
    err.Printf("tandrel blueprint attach: %v\n", opened.error());
    return kExitError;
  }
  std::shared_ptr<store::Store> st = opened->Store;
  // From here each return closes the store, including the refusals of stacks and modules.
  base::ScopeExit close_store([&] { (void)st->Close(); });
  const std::string& repo = opened->Project.Repo;
  // The repository path is needed for detection, which is why the stacks are resolved only after
  // the project is open. An unknown id counts as a usage mistake and gives status 2.
  auto chosen = resolveCLIStacks(repo, splitCSV(stacks), loaded->Manifest);
  if (!chosen) {
    err.Printf("tandrel blueprint attach: %v\n", chosen.error());
    return kExitUsage;
  }
  auto enabled = resolveCLIModules(splitCSV(modules), loaded->Manifest);
  if (!enabled) {
    err.Printf("tandrel blueprint attach: %v\n", enabled.error());
    return kExitUsage;
  }
  store::ProjectBlueprint row;
  // Id, version and hash come from the loaded entry and not from the arguments, so an omitted
  // --version is stored as the version actually found.
  row.BlueprintID = loaded->Entry.ID;
  row.Version = loaded->Entry.Version;
  row.SHA256 = loaded->Entry.SHA256;
  row.Stacks = *chosen;
  row.Modules = *enabled;
  const auto [kind, name] = cliPersonActor();
  if (auto attached = store::AttachBlueprint(ctx, *st, kind, name, row); !attached) {
    err.Printf("tandrel blueprint attach: %v\n", attached.error());
    return kExitError;
  }
  // The report is made from what the store returns and not from the row built above. A read that
  // succeeds but finds no row is an error as well.
  auto stored = store::ReadBlueprint(ctx, *st);
  if (!stored || !stored->has_value()) {
    err.Printf("tandrel blueprint attach: %v\n",
               stored ? base::Errorf("the attachment was not written") : stored.error());
    return kExitError;
  }
  // Refers into stored, which therefore has to outlive the printing below.
  const store::ProjectBlueprint& got = **stored;
  if (as_json) {
    if (auto w = writeJSON(out, got); !w) {
      err.Printf("tandrel blueprint attach: %v\n", w.error());
      return kExitError;
    }
    return kExitOK;
  }
  out.Printf("Attached %s (%s v%s) to %s\n", DisplayLine(loaded->Manifest.Name), DisplayLine(got.BlueprintID),
             DisplayLine(got.Version), DisplayLine(repo));
  out.Printf("  stacks:  %s\n", displayList(got.Stacks));
  if (!got.Modules.empty()) out.Printf("  modules: %s\n", displayList(got.Modules));
  return kExitOK;
}

// Joins two sources: the project's row says what is attached, and the library supplies the name,
// folder, gates and passes. The row alone is enough for a successful answer, so a blueprint since
// removed from the library still shows with status 0.
int blueprintShow(const std::vector<std::string>& args, stickyWriter& out, stickyWriter& err) {
  FlagSet flags("blueprint show");
  std::string project = ".";
  bool as_json = false;
  flags.StringVar(&project, "project", ".", "repository path");
  flags.BoolVar(&as_json, "json", false, "print the result as JSON");
  if (int s = checkPositionals(flags, args, 0, "unexpected argument", kShowUsage, out, err); s >= 0) {
    return s;
  }
  // The shared answer for nothing attached. An empty repo means that no project was found, so the
  // text cannot name one; the JSON is the same in both cases.
  auto nothing = [&](const std::string& repo) {
    if (as_json) return writeJSON(out, blueprintNotAttachedJSON{}) ? kExitOK : kExitError;
    if (repo.empty()) {
      out.Print(kNothingAttached);
    } else {
      out.Printf("No blueprint is attached to %s.\n", DisplayLine(repo));
    }
    return kExitOK;
  };
  auto [ctx, cancel] = limited();
  auto opened = openInspectProject(ctx, project);
  if (!opened) {
    // A folder without a project is a normal answer with status 0; other failures to open are
    // errors.
    if (base::Is(opened.error(), project::ErrNoProject)) return nothing("");
    err.Printf("tandrel blueprint show: %v\n", opened.error());
    return kExitError;
  }
  std::shared_ptr<store::Store> st = opened->Store;
  // The store is needed for this one read and is closed before the result is examined, so the
  // failing path closes it too.
  auto row = store::ReadBlueprint(ctx, *st);
  (void)st->Close();
  if (!row) {
    err.Printf("tandrel blueprint show: %v\n", row.error());
    return kExitError;
  }
  const std::string& repo = opened->Project.Repo;
  // The read worked but the project has no row, which differs from the failed read above.
  if (!row->has_value()) return nothing(repo);
  const store::ProjectBlueprint& b = **row;
  // Asks for the exact version in the row and not the latest, so a newer import does not change
  // what is shown. A failure is kept in loaded and reported as unavailable below.
  auto loaded = blueprint::Load(b.BlueprintID, b.Version);
  if (as_json) {
    base::Status w = base::Ok();
    if (loaded) {
      // Gates and passes are narrowed to the attached stacks, not listed for the whole manifest.
      w = writeJSON(out, blueprintShownJSON{true, b, loaded->Dir, loaded->Manifest.GatesFor(b.Stacks),
                                   loaded->Manifest.Name, loaded->Manifest.PassesFor(b.Stacks), repo});
    } else {
      w = writeJSON(out, blueprintUnavailableJSON{true, b, loaded.error().Message(), repo});
    }
    if (!w) {
      err.Printf("tandrel blueprint show: %v\n", w.error());
      return kExitError;
    }
    return kExitOK;
  }
  // These lines come from the row alone, so they are printed before it matters whether the library
  // has the blueprint.
  out.Printf("%s v%s  sha256=%s\n", DisplayLine(b.BlueprintID), DisplayLine(b.Version), b.SHA256.substr(0, 12));
  out.Printf("  stacks:  %s\n", displayList(b.Stacks));
  if (!b.Modules.empty()) out.Printf("  modules: %s\n", displayList(b.Modules));
  if (!loaded) {
    out.Printf("  status:  unavailable (%s)\n", DisplayLine(loaded.error().Message()));
    return kExitOK;
  }
  out.Printf("  name:    %s\n", DisplayLine(loaded->Manifest.Name));
  out.Printf("  dir:     %s\n", DisplayLine(loaded->Dir));
  // No heading is printed when the attached stacks have no gates.
  const std::vector<blueprint::Gate> gates = loaded->Manifest.GatesFor(b.Stacks);
  if (!gates.empty()) {
    out.Print("  gates:\n");
    for (const blueprint::Gate& g : gates) {
      // The command's words are joined with spaces for reading only; a word that itself contains a
      // space can no longer be told apart.
      out.Printf("    %-14s %s\n", DisplayLine(g.ID), DisplayLine(base::Join(g.Command, " ")));
    }
  }
  return kExitOK;
}

// Can be repeated: a project that is not there is answered as a success, with the JSON reply still
// saying detached.
int blueprintDetach(const std::vector<std::string>& args, stickyWriter& out, stickyWriter& err) {
  FlagSet flags("blueprint detach");
  std::string project = ".";
  bool as_json = false;
  flags.StringVar(&project, "project", ".", "repository path");
  flags.BoolVar(&as_json, "json", false, "print the result as JSON");
  if (int s = checkPositionals(flags, args, 0, "unexpected argument", kDetachUsage, out, err); s >= 0) {
    return s;
  }
  auto [ctx, cancel] = limited();
  auto opened = openInspectProject(ctx, project);
  if (!opened) {
    // Wider than in show: an error of the not-exist kind also counts as nothing attached here,
    // while show reports it as a failure.
    if (base::Is(opened.error(), project::ErrNoProject) || base::Is(opened.error(), base::ErrNotExist)) {
      if (as_json) return writeJSON(out, blueprintDetachedJSON{}) ? kExitOK : kExitError;
      out.Print(kNothingAttached);
      return kExitOK;
    }
    err.Printf("tandrel blueprint detach: %v\n", opened.error());
    return kExitError;
  }
  std::shared_ptr<store::Store> st = opened->Store;
  const auto [kind, name] = cliPersonActor();
  auto detached = store::DetachBlueprint(ctx, *st, kind, name);
  (void)st->Close();
  // The store has been closed by now whether the detach worked or not.
  if (!detached) {
    err.Printf("tandrel blueprint detach: %v\n", detached.error());
    return kExitError;
  }
  const std::string& repo = opened->Project.Repo;
  if (as_json) return writeJSON(out, blueprintDetachedJSON{true, repo}) ? kExitOK : kExitError;
  out.Printf("Detached blueprint from %s.\n", DisplayLine(repo));
  return kExitOK;
}

namespace {

using body = int (*)(const std::vector<std::string>&, stickyWriter&, stickyWriter&);
// Supplies the two writers, so the commands above share one signature and leave the choice of
// streams to withWriters.
int run(body command, const std::vector<std::string>& args) {
  return withWriters([&](stickyWriter& out, stickyWriter& err) { return command(args, out, err); });
}

}  // namespace

// The entry points take only the arguments after the command words and return the exit status; the
// work is in the functions of the same name without the prefix.
int runBlueprintImport(const std::vector<std::string>& args) { return run(blueprintImport, args); }
int runBlueprintList(const std::vector<std::string>& args) { return run(blueprintList, args); }
int runBlueprintRemove(const std::vector<std::string>& args) { return run(blueprintRemove, args); }
int runBlueprintAttach(const std::vector<std::string>& args) { return run(blueprintAttach, args); }
int runBlueprintShow(const std::vector<std::string>& args) { return run(blueprintShow, args); }
int runBlueprintDetach(const std::vector<std::string>& args) { return run(blueprintDetach, args); }

}  // namespace tandrel::cli
