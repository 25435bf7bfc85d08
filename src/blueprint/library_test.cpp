// The blueprint library: importing folders and archives, what a failed import
// leaves, listing, loading against the recorded hash, and removing.
#include "blueprint/library.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/format.h"
#include "base/testing/temp_dir.h"
#include "paths/testing/env_var.h"

namespace tandrel::blueprint {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders and replaces a file that already exists, which the tests use to
// alter installed files and the library file.
void put(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// A file that cannot be opened reads as an empty string, so comparing two results says something
// only if the file existed for the first.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Lists web before ios so that a test can see the stacks come out sorted. The folders web and
// modules/auth named here must exist beside the manifest for the import to pass, and fixture
// supplies both.
std::string manifestJSON(const std::string& id = "fx", const std::string& version = "1.0.0") {
  return R"({"schema":"tandrel.blueprint/1","id":")" + id + R"(","name":"Fixture","version":")" + version +
         R"(","description":"d","stacks":{"web":{"name":"Web","templates":"web"},"ios":{"name":"iOS"}},)"
         R"("modules":{"auth":{"name":"Auth","path":"modules/auth"}}})";
}

// A blueprint folder's files, by slash path.
using Files = std::vector<std::pair<std::string, std::string>>;
// The two files besides the manifest hold 9 and 4 bytes. The size limit case below counts on these
// numbers, so changing the contents means changing its sum.
Files fixture(const std::string& id = "fx", const std::string& version = "1.0.0") {
  return {{"blueprint.json", manifestJSON(id, version)},
          {"web/index.html", "<p>hi</p>"},
          {"modules/auth/README.md", "auth"}};
}

// Adds to the folder and overwrites files of the same name, but does not delete others left from
// an earlier call.
void writeFolder(const fs::path& dir, const Files& files) {
  for (const auto& [name, content] : files) put(dir / name, content);
}

// One archive entry: a file, or another kind given by its libarchive type.
struct ArchiveEntry {
  std::string name{};
  std::string content{};
  // The value 0 is this helper's own mark for a hard link, because libarchive describes one as a
  // regular file with a link name set.
  unsigned type = AE_IFREG;
  std::string link{};  // a symbolic link's target or a hard link's name
  // -1 means that content is written. Zero or more replaces content with that many zero bytes, so
  // a huge entry need not be held in memory.
  int64_t size = -1;  // a file of this many zero bytes instead of content
};

// Writes a zip or a gzip-compressed tar. The ASSERT is fatal only to this function: it returns at
// once and the calling test carries on with the failure recorded.
void writeArchive(const fs::path& path, const std::vector<ArchiveEntry>& entries, bool zip) {
  archive* a = archive_write_new();
  if (zip) {
    archive_write_set_format_zip(a);
  } else {
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
  }
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK) << archive_error_string(a);
  // One block of 1 MiB is written again and again to fill large entries.
  const std::string zeros(1 << 20, '\0');
  for (const ArchiveEntry& e : entries) {
    archive_entry* ae = archive_entry_new();
    archive_entry_set_pathname(ae, e.name.c_str());
    archive_entry_set_perm(ae, e.type == AE_IFDIR ? 0755 : 0644);
    if (e.type == 0) {  // a hard link
      archive_entry_set_filetype(ae, AE_IFREG);
      archive_entry_set_hardlink(ae, e.link.c_str());
    } else {
      archive_entry_set_filetype(ae, e.type);
    }
    if (e.type == AE_IFLNK) archive_entry_set_symlink(ae, e.link.c_str());
    if (e.type == AE_IFCHR) archive_entry_set_rdev(ae, makedev(1, 3));
    // Directories, links and devices carry no data, so their size is 0. A regular file takes the
    // explicit size if it has one, else the length of its content.
    const int64_t size = e.type == AE_IFREG ? (e.size >= 0 ? e.size : int64_t(e.content.size())) : 0;
    archive_entry_set_size(ae, size);
    archive_write_header(a, ae);
    if (e.size >= 0) {
      for (int64_t left = e.size; left > 0;) {
        // The last block may be shorter. The entry that fills the archive to 64 MiB takes 63 full
        // blocks and one partial block.
        const size_t n = size_t(std::min<int64_t>(left, zeros.size()));
        archive_write_data(a, zeros.data(), n);
        left -= int64_t(n);
      }
    } else if (size > 0) {
      archive_write_data(a, e.content.data(), e.content.size());
    }
    archive_entry_free(ae);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// The prefix is put before every name as it stands, so "fx-main/" wraps the files in one folder
// and "./" gives names in the style of tar.
std::vector<ArchiveEntry> entriesOf(const Files& files, const std::string& prefix = "") {
  std::vector<ArchiveEntry> out;
  for (const auto& [name, content] : files) out.push_back({prefix + name, content});
  return out;
}

// A data folder of the test's own.
struct Library {
  // Order matters here: data and sources are built from dir.Path(), so dir must be declared first.
  // It is also destroyed last, after the environment variable holder.
  base::testing::TempDir dir;
  paths::testing::EnvVar data{"TANDREL_DATA_DIR", dir.Path() + "/data"};
  fs::path sources = fs::path(dir.Path()) / "sources";

  fs::path folder(const std::string& name, const Files& files) {
    writeFolder(sources / name, files);
    return sources / name;
  }
  fs::path archive(const std::string& name, const std::vector<ArchiveEntry>& entries) {
    fs::create_directories(sources);
    // Picks the format from the lowered name, so FX.ZIP is a real zip. Other names get a gzip tar,
    // even fx.7z, which is enough because Import refuses that source by its name.
    const std::string lower = [&] {
      std::string l = name;
      for (char& c : l) c = char(std::tolower(static_cast<unsigned char>(c)));
      return l;
    }();
    writeArchive(sources / name, entries, lower.ends_with(".zip"));
    return sources / name;
  }
  bool noStaging() const {
    // Before the first import the library folder may not exist, and directory_iterator would throw
    // on it.
    if (!fs::exists(Dir())) return true;
    for (const auto& e : fs::directory_iterator(Dir())) {
      if (e.path().filename().string().starts_with(".import-")) return false;
    }
    return true;
  }
};

// An empty string means that the import succeeded, so tests can compare one value for both
// outcomes.
std::string importError(const fs::path& source) {
  auto got = Import(source.string());
  return got ? "" : got.error().Message();
}

TEST(Library, ImportsFoldersZipsAndTarballsToTheSameHash) {
  Library lib;
  // The spaces and the trailing slash check that the source is trimmed and cleaned: the recorded
  // Source below has neither.
  auto a = Import("  " + lib.folder("fx", fixture()).string() + "/ ");
  ASSERT_TRUE(a.has_value()) << a.error().Message();
  EXPECT_EQ(a->ID, "fx");
  EXPECT_EQ(a->Stacks, (std::vector<std::string>{"ios", "web"}));
  EXPECT_EQ(a->Modules, std::vector<std::string>{"auth"});
  EXPECT_EQ(a->Source, (lib.sources / "fx").string());
  EXPECT_EQ(a->SHA256.size(), 64u);

  // These extra files are left out of a blueprint, so the zip must give the same hash as the plain
  // folder, even though it also has a wrapping folder and an upper-case extension.
  Files extra = fixture();
  extra.push_back({".git/HEAD", "ref"});
  extra.push_back({"web/.DS_Store", "x"});
  extra.push_back({"node_modules/x/i.js", "x"});
  auto zip = Import(lib.archive("FX.ZIP", entriesOf(extra, "fx-main/")).string());
  ASSERT_TRUE(zip.has_value()) << zip.error().Message();
  EXPECT_EQ(zip->SHA256, a->SHA256);
  EXPECT_FALSE(fs::exists(Folder("fx", "1.0.0") + "/.git")) << "an unhashed entry was installed";
  EXPECT_FALSE(fs::exists(Folder("fx", "1.0.0") + "/web/.DS_Store"));
  std::vector<ArchiveEntry> tar = entriesOf(fixture(), "./");
  // Archives made from "." start with an entry for the folder itself, which must not count as a
  // bad path.
  tar.insert(tar.begin(), {"./", "", AE_IFDIR});
  auto tgz = Import(lib.archive("fx.TGZ", tar).string());
  ASSERT_TRUE(tgz.has_value()) << tgz.error().Message();
  EXPECT_EQ(tgz->SHA256, a->SHA256);

  auto listed = List();
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u) << "the same id and version is one entry";
  // Three imports of the same id and version replaced one another, so the entry names the last
  // source, with the case of its name kept.
  EXPECT_EQ(listed->front().Source, (lib.sources / "fx.TGZ").string());
  auto loaded = Load("fx", "");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Message();
  EXPECT_EQ(loaded->Dir, Folder("fx", "1.0.0"));
  EXPECT_EQ(loaded->Manifest.Stacks.size(), 2u);
  EXPECT_TRUE(lib.noStaging());
  EXPECT_EQ((fs::status(LibraryPath()).permissions() & fs::perms::all), fs::perms(0644));
  // Pins the layout of the file: the schema comes first, with two spaces of indent.
  EXPECT_TRUE(slurp(LibraryPath()).starts_with("{\n  \"schema\": \"tandrel.blueprints/1\",\n  \"blueprints\": [\n"));
}

TEST(Library, RefusedSourcesLeaveNothingBehind) {
  Library lib;
  // One good import first, so that the comparison in the loop is against a library file with real
  // content.
  ASSERT_TRUE(Import(lib.folder("fx", fixture()).string()).has_value());
  const std::string before = slurp(LibraryPath());
  Files deep;
  // Two folders deep, one more than the search for the manifest goes.
  for (const auto& [n, c] : fixture()) deep.push_back({"a/b/" + n, c});
  Files linked = fixture();
  const fs::path linkedDir = lib.folder("linked", linked);
  fs::create_symlink("web/index.html", linkedDir / "alias.html");
  const fs::path gitLink = lib.folder("gitlink", fixture("gl"));
  put(gitLink / ".git" / "HEAD", "ref");
  // This link lies inside .git, which is skipped as a whole, so the import at the end of the test
  // must succeed where the one with alias.html fails.
  fs::create_symlink("HEAD", gitLink / ".git" / "ORIG");

  std::vector<ArchiveEntry> many = entriesOf(fixture());
  // Three fixture files and 1998 fillers, f0 to f1997, make 2001 entries, one over the limit.
  for (int i = 0; many.size() < 2001; ++i) many.push_back({"web/f" + std::to_string(i), "x"});
  std::vector<ArchiveEntry> exact = entriesOf(fixture("big"));
  // 64 << 20 is 67,108,864. Taking off the 9 and 4 bytes of the fixture files and the length of
  // the manifest leaves a zero-filled file that brings the total to exactly the limit.
  exact.push_back({"web/zeros", "", AE_IFREG, "", (int64_t(64) << 20) - 9 - 4 - int64_t(manifestJSON("big").size())});
  std::vector<ArchiveEntry> over = exact;
  // A single byte more must be refused, which pins the limit from the other side.
  over.back().size += 1;
  struct Case {
    fs::path source;
    std::string want;
  };
  // The archives and folders are built while this table is initialised, before the loop starts.
  // Each want is only the start of the message, as some messages end in text from the system.
  const Case cases[] = {
      {"   ", "choose a blueprint folder or archive to import"},
      {lib.sources / "missing", "read blueprint source: "},
      {lib.archive("fx.tar", entriesOf(fixture())), R"(unsupported blueprint source "fx.tar": pass a folder, .zip or .tar.gz)"},
      {lib.archive("fx.7z", entriesOf(fixture())), R"(unsupported blueprint source "fx.7z": pass a folder, .zip or .tar.gz)"},
      {lib.archive("deep.zip", entriesOf(deep)), "blueprint has no blueprint.json at its root: "},
      {lib.archive("two.zip", [] {
         // The second folder makes the choice ambiguous, so one/blueprint.json is not used
         // although it is there.
         auto e = entriesOf(fixture(), "one/");
         e.push_back({"two/x", "x"});
         return e;
       }()),
       "blueprint has no blueprint.json at its root: "},
      {lib.archive("climb.zip", {{"blueprint.json", manifestJSON()}, {"../x", "x"}}),
       R"(unpack blueprint zip: archive entry ("../x") must stay inside the blueprint folder)"},
      {lib.archive("link.zip", {{"blueprint.json", manifestJSON()}, {"l", "", AE_IFLNK, "/etc/passwd"}}),
       R"(unpack blueprint zip: archive contains symlink "l")"},
      {lib.archive("link.tgz", {{"blueprint.json", manifestJSON()}, {"l", "", AE_IFLNK, "/etc/passwd"}}),
       R"(unpack blueprint archive: unsupported tar entry "l" (type '2'))"},
      {lib.archive("hard.tgz", {{"blueprint.json", manifestJSON()}, {"h", "", 0, "blueprint.json"}}),
       R"(unpack blueprint archive: unsupported tar entry "h" (type '1'))"},
      {lib.archive("dev.tgz", {{"blueprint.json", manifestJSON()}, {"null", "", AE_IFCHR}}),
       R"(unpack blueprint archive: unsupported tar entry "null" (type '3'))"},
      {lib.archive("many.zip", many), "unpack blueprint zip: archive has over 2000 files"},
      {lib.archive("over.tgz", over), "unpack blueprint archive: archive exceeds 67108864 bytes"},
      {linkedDir, R"(copy blueprint folder: symlink "alias.html" is not allowed in a blueprint)"},
      {lib.folder("bad", {{"blueprint.json", manifestJSON("Bad")}}), "blueprint id \"Bad\" must match"},
      // Named by the manifest's own path, never the staging copy that is gone.
      {lib.folder("nofile", {{"blueprint.json", manifestJSON("nf")}}),
       "blueprint stacks.web.templates (web): No such file or directory"},
  };
  for (const Case& c : cases) {
    const std::string got = importError(c.source);
    EXPECT_TRUE(got.starts_with(c.want)) << c.source << ": " << got;
    // The staging folder is deleted by the time the caller reads the message, so its path must not
    // appear in it.
    EXPECT_EQ(got.find(".import-"), std::string::npos) << got;
    EXPECT_TRUE(lib.noStaging()) << c.source;
    EXPECT_EQ(slurp(LibraryPath()), before) << c.source;
  }
  // Dropping one filler leaves 2000 entries, the largest number allowed.
  many.pop_back();
  EXPECT_EQ(importError(lib.archive("2000.zip", many)), "");
  EXPECT_EQ(importError(lib.archive("exact.zip", exact)), "");
  EXPECT_EQ(importError(gitLink), "") << "a link inside .git is left out, not refused";
  // The extra folder sits beside a manifest at the top, so it must neither change which folder is
  // chosen nor be installed.
  auto macos = entriesOf(fixture("mac"));
  macos.push_back({"__MACOSX/._blueprint.json", "junk"});
  EXPECT_EQ(importError(lib.archive("mac.zip", macos)), "");
  EXPECT_FALSE(fs::exists(Folder("mac", "1.0.0") + "/__MACOSX"));
}

TEST(Library, ListOrderLoadChecksAndRemove) {
  Library lib;
  // Imported in an order that is neither ascending nor descending, so the order expected below can
  // only come from sorting.
  for (const char* v : {"1.9", "2.0", "1.10"}) {
    ASSERT_EQ(importError(lib.folder(std::string("fx-") + v, fixture("fx", v))), "") << v;
  }
  ASSERT_EQ(importError(lib.folder("aa", fixture("aa"))), "");
  std::vector<std::string> order;
  const std::vector<Entry> listed = List().value();
  for (const Entry& e : listed) order.push_back(e.ID + "@" + e.Version);
  // Ids ascend and versions descend by bytes, which puts 1.9 before 1.10.
  EXPECT_EQ(order, (std::vector<std::string>{"aa@1.0.0", "fx@2.0", "fx@1.9", "fx@1.10"}));
  EXPECT_EQ(Load("fx", "").value().Entry.Version, "2.0");
  EXPECT_EQ(Load("nope", "").error().Message(), R"(blueprint "nope" is not imported in Tandrel)");

  const std::string recorded = Load("fx", "1.9").value().Entry.SHA256;
  // Swaps one letter for its capital, so the file keeps its length and only its content can give
  // the change away.
  put(fs::path(Folder("fx", "1.9")) / "web" / "index.html", "<p>hI</p>");
  auto changed = Load("fx", "1.9");
  ASSERT_FALSE(changed.has_value());
  const std::string msg = changed.error().Message();
  EXPECT_TRUE(msg.starts_with("blueprint fx@1.9 changed on disk (expected sha256 " + recorded.substr(0, 12) +
                              ", got "))
      << msg;
  // The 24 extra characters are two hash prefixes of 12 each.
  EXPECT_EQ(msg.size(), std::string("blueprint fx@1.9 changed on disk (expected sha256 , got )").size() + 24);
  // A link in an installed folder makes the hashing itself fail, which gives the "verify" message
  // and not the one about a changed hash.
  fs::create_symlink("index.html", fs::path(Folder("fx", "1.10")) / "web" / "alias");
  EXPECT_TRUE(Load("fx", "1.10").error().Message().starts_with("verify blueprint fx: "));

  const std::string before = slurp(LibraryPath());
  EXPECT_EQ(Remove("nope", "").error().Message(), R"(blueprint "nope" is not imported in Tandrel)");
  // A refused removal must not rewrite the file.
  EXPECT_EQ(slurp(LibraryPath()), before);
  ASSERT_TRUE(Remove("fx", "1.9").has_value());
  EXPECT_FALSE(fs::exists(Folder("fx", "1.9")));
  EXPECT_TRUE(fs::exists(Folder("fx", "2.0")));
  ASSERT_TRUE(Remove("fx", "").has_value());
  // With its last version gone, the folder of the id is empty and is removed too.
  EXPECT_FALSE(fs::exists(fs::path(Dir()) / "fx"));
  EXPECT_EQ(List().value().size(), 1u);
}

TEST(Library, TheLibraryFileAsFound) {
  Library lib;
  struct Case {
    std::string content;
    std::string want;  // List's error, "" for an empty library
  };
  // An empty file, a null list and a missing schema all read as an empty library. An unknown
  // schema and broken JSON are errors.
  const Case cases[] = {
      {"", ""},
      {R"({"schema":"tandrel.blueprints/1","blueprints":null})", ""},
      {R"({"blueprints":[]})", ""},
      {R"({"schema":"ostmere.blueprints/1","blueprints":[]})", R"(blueprints catalog schema "ostmere.blueprints/1" is unknown)"},
      {"{", "parse blueprints catalog: "},
  };
  for (const Case& c : cases) {
    put(LibraryPath(), c.content);
    auto got = List();
    if (c.want.empty()) {
      ASSERT_TRUE(got.has_value()) << c.content << ": " << got.error().Message();
      EXPECT_TRUE(got->empty());
    } else {
      ASSERT_FALSE(got.has_value()) << c.content;
      EXPECT_TRUE(got.error().Message().starts_with(c.want)) << got.error().Message();
    }
  }
  // The entry has no schema around it, which is accepted, and an id that would lead out of the
  // library folder. Load has to refuse it before it looks for files.
  put(LibraryPath(), R"({"blueprints":[{"id":"../x","version":"1","sha256":"0"}]})");
  EXPECT_EQ(Load("../x", "").error().Message(), "stored blueprint entry has an invalid id or version");
  ASSERT_TRUE(Remove("../x", "").has_value());  // the entry goes, no path is built from it

  fs::remove(LibraryPath());
  // A folder in place of the file gives a read error other than "not found", so it must not be
  // taken for an empty library.
  fs::create_directories(LibraryPath());
  EXPECT_TRUE(List().error().Message().starts_with("read blueprints catalog: "));
  EXPECT_TRUE(importError(lib.folder("fx", fixture())).starts_with("read blueprints catalog: "));
  EXPECT_TRUE(fs::is_directory(LibraryPath())) << "never overwritten";
  // install reads the library before it moves any folder, so the failed import leaves no version
  // folder.
  EXPECT_FALSE(fs::exists(Folder("fx", "1.0.0")));
  EXPECT_TRUE(lib.noStaging());
}

TEST(Library, TheCapAndAFailedRecordingKeepWhatWasInstalled) {
  Library lib;
  // Versions 1.0 to 1.63 fill the library to its limit of 64, and the next new version, 1.64, is
  // refused.
  for (int i = 0; i < kMaxBlueprints; ++i) {
    ASSERT_EQ(importError(lib.folder("v" + std::to_string(i), fixture("fx", "1." + std::to_string(i)))), "") << i;
  }
  EXPECT_EQ(importError(lib.folder("v64", fixture("fx", "1.64"))), "Tandrel keeps at most 64 blueprints");
  EXPECT_FALSE(fs::exists(Folder("fx", "1.64")));
  EXPECT_EQ(importError(lib.sources / "v3"), "") << "re-importing one of the 64";

  const std::string before = slurp(LibraryPath());
  Files changed = fixture("fx", "1.3");
  // The added file tells the new tree from the old one, so the check below can see which of them
  // ended up installed.
  changed.push_back({"web/new.html", "new"});
  writeFolder(lib.sources / "v3b", changed);
  ImportHooks hooks;
  // Fails after the new folder is in place and before the library file is written, the point where
  // install must undo its renames.
  hooks.BeforeRecord = [] { return base::Status(base::Fail(base::Errorf("disk full"))); };
  auto failed = Import((lib.sources / "v3b").string(), hooks);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Message(), "disk full");
  EXPECT_EQ(slurp(LibraryPath()), before);
  // Load compares the hash of the whole folder, so success shows that the earlier files are all
  // back unchanged.
  EXPECT_TRUE(Load("fx", "1.3").has_value()) << "the earlier import of that version broke";
  EXPECT_FALSE(fs::exists(Folder("fx", "1.3") + "/web/new.html"));
  EXPECT_TRUE(lib.noStaging());
}

}  // namespace
}  // namespace tandrel::blueprint
