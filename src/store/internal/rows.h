// Rows read by the names of their columns. A row shape lists each column once,
// as its name (an enumerator) and its SELECT expression; the SELECT list is made
// from that list and a row reads its values by the same names, so the two
// cannot drift apart. A shape whose names are not in enumerator order stops
// the program at its first use, which every test of its query reaches.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/engine/sqlite.h"
#include "store/engine/tx.h"

namespace tandrel::store {

template <class Name>
class RowShape {
 public:
  RowShape(std::initializer_list<std::pair<Name, std::string>> columns) {
    size_t i = 0;
    for (const auto& [name, sql] : columns) {
      if (static_cast<size_t>(name) != i++) {
        std::fprintf(stderr, "store: row shape column %zu is out of order: %s\n", i - 1,
                     sql.c_str());
        std::abort();
      }
      if (!select_.empty()) select_ += ", ";
      select_ += sql;
    }
    size_ = i;
  }

  // The columns as one SELECT list, in their order.
  const std::string& Select() const { return select_; }
  size_t size() const { return size_; }

 private:
  std::string select_;
  size_t size_ = 0;
};

// One row of a query made from a RowShape<Name>.
template <class Name>
class Row {
 public:
  explicit Row(const std::vector<Value>& values) : values_(values) {}

  const Value& operator[](Name c) const { return values_.at(static_cast<size_t>(c)); }
  // Text or a BLOB's bytes where they lie, "" otherwise: for large values
  // read without a copy while the row lives.
  std::string_view View(Name c) const {
    const Value& v = (*this)[c];
    if (const auto* t = std::get_if<std::string>(&v)) return *t;
    if (const auto* b = std::get_if<Bytes>(&v)) {
      return {reinterpret_cast<const char*>(b->data()), b->size()};
    }
    return {};
  }
  // Text (a BLOB read as its bytes), "" for NULL.
  std::string Text(Name c) const { return str((*this)[c]); }
  int64_t Int(Name c) const { return num((*this)[c]); }
  double Real(Name c) const { return real((*this)[c]); }

 private:
  const std::vector<Value>& values_;
};

// The row a streamed query of a RowShape<Name> stands on, read where SQLite
// holds it, as Row reads a built one.
template <class Name>
class ViewRow {
 public:
  explicit ViewRow(const RowView& row) : row_(row) {}

  std::string_view View(Name c) const { return row_.Text(static_cast<int>(c)); }
  std::string Text(Name c) const { return std::string(View(c)); }
  int64_t Int(Name c) const { return row_.Int(static_cast<int>(c)); }
  double Real(Name c) const { return row_.Real(static_cast<int>(c)); }

 private:
  const RowView& row_;
};

}  // namespace tandrel::store
