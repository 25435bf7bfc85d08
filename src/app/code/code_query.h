// Code queries: one line of text naming a file, lines and a symbol of the
// app's own code ("ran:app/models/user.rb:10-20#save"), read and written
// back. The asking is the map's (MapOps::askRan, in map_view.cpp); the
// nearby queries offered when nothing ran the code are the code views'
// (CodeViews::nearQueries, in code_query.cpp); the answer is Ran, below.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/capture.h"
#include "store/capture/impact.h"

namespace tandrel::app {

// The query and whether the text is one. Repo stays empty, Accessors false.
std::pair<store::CodeQuery, bool> ParseCodeQuery(std::string_view text);
// The text form ParseCodeQuery reads back; Repo and Accessors are not written.
std::string CodeQueryText(const store::CodeQuery& q);

// Up to three query texts near the asked one among the rows (the store's
// attribution rows in the order it added them): files near the asked file,
// carrying the asked symbol, or for a symbol-only query symbols near it,
// each with the file of the row that first brought it. Rows of other
// repositories and rows without the name are skipped.
std::vector<std::string> nearQueriesAmong(const std::vector<model::Attribution>& rows,
                                          const store::CodeQuery& q);

// A code query's answer: what ran the queried code. Made on the asking
// worker and never changed once posted.
struct Ran {
  store::CodeQuery Query;
  store::Impact Impact;
  std::string Err;                 // empty when the store answered
  std::vector<std::string> Near;   // query texts, only when nothing ran it

  // Whether the step is among the answer's steps, or its screen among the
  // screens that ran more steps than the answer lists.
  bool StepRan(std::string_view step_id, std::string_view screen_id) const;
  int64_t Screens() const { return static_cast<int64_t>(Impact.Screens.size()); }
  int64_t Journeys() const { return static_cast<int64_t>(Impact.Journeys.size()); }
  // Fills the three sets from Impact, once, before the answer is posted.
  void fill();

  std::unordered_set<std::string> journeys, steps, wholeScreens;
};

}  // namespace tandrel::app
