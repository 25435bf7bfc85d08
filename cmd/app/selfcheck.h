// Self-check mode: an installed copy checks, without showing anything, that
// its helper runs, its capture guide and parsing library are in place (the
// library loads with every export) and its SQLite engine has
// every feature the store needs, and writes a JSON report.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "store/engine/smoke.h"

namespace tandrel::cmd_app {

struct ProgramCheck {
  std::string Path, Output;
  int Exit = 0;
  std::string Error;
};
TANDREL_JSON_DECLARE(ProgramCheck);

struct FileCheck {
  std::string Path, Error;
};
TANDREL_JSON_DECLARE(FileCheck);

// The parsing library that code links and symbols are read with.
struct LibraryCheck {
  std::string Path, Version, Error;
};
TANDREL_JSON_DECLARE(LibraryCheck);

struct SelfCheck {
  int PID = 0;
  std::string Executable;
  bool Packaged = false;
  std::string Resources, DataDir, CacheDir, LaunchPATH;
  ProgramCheck Helper;
  FileCheck Guide;
  LibraryCheck Parser;
  store::SmokeReport SQLite;
  std::string SQLiteErr;
  bool OK = false;
  int64_t TookMs = 0;
};
TANDREL_JSON_DECLARE(SelfCheck);

// What the host tells the checks.
struct SelfCheckFacts {
  base::Result<std::string> exe = std::string();
  base::Result<std::string> resources = std::string();
  bool packaged = false;
  std::string data_dir, cache_dir;
};

// Runs the helper once, without arguments, under ctx; finding is where
// looking for it ended.
ProgramCheck checkProgram(const base::Context& ctx, const base::Result<std::string>& finding);
// Every check under one context of `limit`.
SelfCheck runSelfCheck(const SelfCheckFacts& facts, std::chrono::milliseconds limit = std::chrono::seconds(30));
// Runs the checks and writes the report to path (indented, a final line
// break, mode 0644). An error when the report could not be written.
base::Status writeSelfCheck(const std::string& path, const SelfCheckFacts& facts,
                            std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace tandrel::cmd_app
