// The desktop application's outline client: one `index --serve` child per
// project asked for one file's outline at a time, with one retry after a
// crash; its adapter to the anchor engine; and a whole index run as a child.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "anchors/outline.h"
#include "base/context.h"
#include "base/result.h"
#include "symbols/helper.h"
#include "symbols/outline.h"
#include "symbols/report.h"

namespace tandrel::symbols {

inline constexpr auto kDefaultRequestTimeout = std::chrono::seconds(30);

// An outline source: a file's symbols.
using Outliner =
    std::function<base::Result<std::vector<Symbol>>(std::string_view path, std::string_view src)>;

struct IndexOptions {
  std::string DB;
  bool Rebuild = false;
  int Jobs = 0;
};

class Client {
 public:
  std::string Helper;
  std::vector<std::string> Env;
  std::chrono::nanoseconds RequestTimeout{0};

  Client() = default;
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  base::Result<std::string> Parser();
  pid_t PID();
  void Close();
  // The outline; on an error, what the server sent with it, if anything.
  std::pair<FileOutline, base::Status> OutlineFile(std::string_view path, std::string_view src);
  base::Result<std::vector<Symbol>> Outline(std::string_view path, std::string_view src);
  // Runs `index DIR --json` to the end; what of the report was decoded,
  // with the failure.
  std::pair<IndexReport, base::Status> Index(const base::Context& ctx, std::string_view dir,
                                             const IndexOptions& opts);

 private:
  base::Status startLocked(const std::string& op);
  std::pair<FileOutline, base::Status> askOnce(std::string_view path, std::string_view src);
  std::chrono::nanoseconds timeout() const;

  std::mutex mu_;
  std::unique_ptr<HelperProcess> proc_;
};

// The anchor engine's outline source over an outline function.
anchors::Outliner AnchorOutliner(Outliner outline);
// The anchor name and kind of a symbol.
std::string anchorName(const Symbol& s);
std::string anchorKind(std::string_view kind);

}  // namespace tandrel::symbols
