// Statements written as one transaction, each with a handle that finds its own
// result again, so adding a statement to a list cannot shift what another
// caller reads from the results.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "store/engine/sqlite.h"

namespace tandrel::store {

class StatementList {
 public:
  class Handle {
   public:
    // This statement's result among the results of the list's write.
    const Result& In(const std::vector<Result>& results) const { return results.at(index_); }

   private:
    friend class StatementList;
    explicit Handle(size_t index) : index_(index) {}
    size_t index_;
  };

  Handle Add(Statement stmt) {
    stmts_.push_back(std::move(stmt));
    return Handle(stmts_.size() - 1);
  }
  Handle Add(std::string sql, std::vector<Arg> args = {}) {
    return Add(Statement{std::move(sql), std::move(args)});
  }

  // The statements in the order they were added, for one write.
  std::vector<Statement> Take() && { return std::move(stmts_); }

 private:
  std::vector<Statement> stmts_;
};

}  // namespace tandrel::store
