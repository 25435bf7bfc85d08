// The write interface of a project opened here: the store's own operations,
// refused in plain words once the store file is no longer where the project
// keeps it, and a damaged store's failure said as such.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "project/write_interface.h"
#include "store/store.h"

namespace tandrel::app {

// The words for a store of the project named name that was moved or
// deleted while it was open, and for one that is damaged while open.
std::string MovedWords(std::string_view name);
std::string DamagedOpenWords(std::string_view name);

// err as a Problem when it says the open store st is moved away or damaged
// (the store's own error kept as its detail); nothing for any other error.
std::optional<base::Error> storeTrouble(const store::Store& st, std::string_view name, const base::Error& err);

class LocalWrites final : public project::WriteInterface {
 public:
  LocalWrites(std::shared_ptr<store::Store> st, std::string name)
      : st_(st), name_(std::move(name)), writes_(std::move(st)) {}

#define TANDREL_WRITE_OP(name, result, params, args) \
  result name(const base::Context& ctx, TANDREL_WRITE_OP_LIST params) override;
#include "project/write_ops.def"
#undef TANDREL_WRITE_OP

 private:
  // A write into a file the project no longer keeps would be said as saved.
  base::Status inPlace() const;
  base::Error plain(base::Error err) const;

  std::shared_ptr<store::Store> st_;
  std::string name_;
  project::StoreWrites writes_;
};

}  // namespace tandrel::app
