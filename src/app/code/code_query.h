// Code queries: one line of text naming a file, lines and a symbol of the
// app's own code ("ran:app/models/user.rb:10-20#save"), read and written
// back. The asking is the map's (MapOps::askRan, in map_view.cpp); the
// nearby queries offered when nothing ran the code are the code views'
// (CodeViews::nearQueries, in code_query.cpp); the answer, Ran, is the
// map's (map.h).
#pragma once

#include <string>
#include <string_view>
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

}  // namespace tandrel::app
