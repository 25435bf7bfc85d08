// What the ingest tests share: run folders written line by line with real
// PNG pictures and UI trees, a real store file in a temporary folder, row
// counts, and the peer program that ingests or writes a trace in a process
// of its own.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/format.h"
#include "base/json.h"
#include "base/testing/background.h"
#include "base/testing/child.h"
#include "ingest/digest.h"
#include "ingest/testing/png.h"
#include "store/store.h"
#include "store/testing/raw_access.h"
#include "trace/records.h"
#include "trace/testing/support.h"

extern char** environ;

namespace tandrel::ingest::ingesttest {

using base::testing::kBg;

using tracetest::ReadFile;
using tracetest::TempDir;
using tracetest::WriteFile;

inline std::string sha256(std::string_view bytes) {
  base::Sha256 h;
  h.Update(bytes);
  return h.HexSum();
}

// A real PNG: 8-bit RGB, each row a gradient shifted by seed; `noise` adds
// pseudo-random bytes so the picture does not compress to nothing.
inline std::string PNG(uint32_t w, uint32_t h, uint32_t seed, bool noise = false) {
  std::string raw;
  uint32_t x = seed * 2654435761u + 1;
  for (uint32_t y = 0; y < h; ++y) {
    raw += '\0';
    for (uint32_t i = 0; i < w * 3; ++i) {
      x = x * 1103515245u + 12345u;
      raw += static_cast<char>(noise ? (x >> 16) : (i + y + seed));
    }
  }
  return EncodePNG(w, h, raw);
}

// A "tandrel.tree/1" document: a screen with one button per label.
inline std::string Tree(const std::vector<std::string>& labels, int w = 390, int h = 844) {
  std::string kids;
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) kids += ",";
    kids += base::Sprintf(
        R"({"role":"button","label":%q,"bounds":{"x":20,"y":%d,"w":200,"h":40}})", labels[i],
        100 + 60 * static_cast<int>(i));
  }
  return base::Sprintf(
      R"({"schema":"tandrel.tree/1","width":%d,"height":%d,"root":{"role":"screen","bounds":{"x":0,"y":0,"w":%d,"h":%d},"children":[%s]}})",
      w, h, w, h, kids);
}

inline trace::Meta Meta(std::string run) {
  trace::Meta m;
  m.Schema = "tandrel.trace/1";
  m.Run = std::move(run);
  m.Commit = "c0ffee";
  m.Source = "agent";
  m.DataSource = "fixture";
  m.ProofLevel = "native-tap";
  m.Core.ID = "test-core";
  m.Facets.Platform = "web";
  m.Facets.Locale = "en-GB";
  m.Clock.WallStart = "2025-01-02T03:04:05Z";
  return m;
}

inline trace::Artifact Art(std::string kind, std::string phase, std::string path,
                           std::string sha = {}) {
  trace::Artifact a;
  a.Kind = std::move(kind);
  a.Phase = std::move(phase);
  a.Path = std::move(path);
  a.SHA256 = std::move(sha);
  return a;
}

inline trace::Step Step(std::string id, int64_t seq, std::string journey = "j1",
                        std::vector<trace::Artifact> artifacts = {}) {
  trace::Step s;
  s.ID = std::move(id);
  s.Seq = seq;
  s.Journey = std::move(journey);
  s.T = seq * 1000;
  s.Dur = 400;
  s.Status = "passed";
  s.Action.Kind = "tap";
  s.Artifacts = std::move(artifacts);
  return s;
}

// A run folder, its trace written line by line.
class Folder {
 public:
  explicit Folder(std::string dir) : dir_(std::move(dir)) {}
  const std::string& dir() const { return dir_; }
  std::string path(std::string_view rel) const { return dir_ + "/" + std::string(rel); }

  // An artifact file; its SHA-256 returned.
  std::string file(std::string_view rel, std::string_view bytes) const {
    WriteFile(path(rel), bytes);
    return sha256(bytes);
  }
  // A screenshot of that phase with a picture of its own, declared digest.
  trace::Artifact shot(std::string rel, uint32_t seed, std::string phase = "after") const {
    std::string sha = file(rel, PNG(64, 48, seed));
    return Art("screenshot", std::move(phase), std::move(rel), sha);
  }
  trace::Artifact tree(std::string rel, const std::vector<std::string>& labels,
                       std::string phase = "after") const {
    std::string sha = file(rel, Tree(labels));
    return Art("tree", std::move(phase), std::move(rel), sha);
  }

  template <class T>
  Folder& add(T rec, std::string_view type) {
    rec.Type = std::string(type);
    lines_ += *base::ToJson(rec) + "\n";
    return *this;
  }
  Folder& meta(trace::Meta m) { return add(std::move(m), "meta"); }
  Folder& journey(std::string id, std::string name = "Sign in") {
    trace::Journey j;
    j.ID = std::move(id);
    j.Name = std::move(name);
    return add(std::move(j), "journey");
  }
  Folder& step(trace::Step s) { return add(std::move(s), "step"); }
  Folder& attribution(std::string step, std::string file = "src/app.ts",
                      std::string lines = "10F,11P") {
    trace::Attribution a;
    a.Step = std::move(step);
    a.File = std::move(file);
    a.Lines = std::move(lines);
    a.Tier = "handler";
    return add(std::move(a), "attribution");
  }
  Folder& end(std::string status = "passed", std::string error = {}) {
    trace::End e;
    e.Status = std::move(status);
    e.Error = std::move(error);
    return add(std::move(e), "end");
  }
  Folder& raw(std::string_view line) {
    lines_ += line;
    return *this;
  }
  // Writes the trace (again, whole).
  void write() const { WriteFile(path("trace.ndjson"), lines_); }
  const std::string& lines() const { return lines_; }

 private:
  std::string dir_;
  std::string lines_;
};

// A store file in a temporary folder, and the rows it holds.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = store::Store::OpenAt(kBg, tmp_ / "project.db", tmp_ / "blobs");
    ASSERT_TRUE(s) << s.error().Message();
    st_ = *s;
  }
  void TearDown() override {
    if (st_) (void)st_->Close();
  }
  int64_t count(const std::string& sql) {
    auto n = store::storetest::QueryInt(*st_, sql);
    EXPECT_TRUE(n) << sql << ": " << n.error().Message();
    return n ? *n : -1;
  }
  int64_t rows(std::string_view table) { return count("SELECT count(*) FROM " + std::string(table)); }
  std::string db() const { return tmp_ / "project.db"; }
  std::string blobs() const { return tmp_ / "blobs"; }
  std::string runDir(std::string_view name) const { return tmp_ / std::string(name); }

  TempDir tmp_;
  std::shared_ptr<store::Store> st_;
};

using Child = base::testing::Child;

}  // namespace tandrel::ingest::ingesttest
