// A local project's writes: checked against the store file's place first,
// their failures on a damaged or moved store worded for the person.
#include "app/root/local_writes.h"

#include "app/root/problem.h"
#include "base/format.h"
#include "store/engine/errors.h"

namespace tandrel::app {

std::string MovedWords(std::string_view name) {
  return base::Sprintf(
      "Tandrel's data for %s was moved or deleted while the project was open, so nothing more can be saved "
      "in the project. Put project.db back, then open %s again.",
      name, name);
}

// Opening again is the way out because a failed open offers the move aside, through damagedStore;
// the Problem made from these words leaves Aside empty.
std::string DamagedOpenWords(std::string_view name) {
  return base::Sprintf(
      "Tandrel's data for %s is damaged and can't be written. Open %s again to move the damaged file aside "
      "and start afresh.",
      name, name);
}

std::optional<base::Error> storeTrouble(const store::Store& st, std::string_view name, const base::Error& err) {
  // Asked first, so an error that fits both is worded as a moved store.
  if (base::Is(err, store::ErrMoved)) return Problem{MovedWords(name), "", err.Message()}.Err();
  if (store::Damaged(err, st.DBPath())) return Problem{DamagedOpenWords(name), "", err.Message()}.Err();
  return std::nullopt;
}

base::Status LocalWrites::inPlace() const {
  if (auto s = st_->InPlace(); !s) return base::Fail(plain(s.error()));
  return base::Ok();
}

// An error that storeTrouble does not know is returned unchanged, so callers can still match it by
// kind.
base::Error LocalWrites::plain(base::Error err) const {
  if (auto said = storeTrouble(*st_, name_, err)) return *said;
  return err;
}

// Defines one method for each operation in write_ops.def, the same list that declares them in the
// header, so the two stay in step. The place is checked before the store is touched. A failure of
// the write itself goes through plain as well, so a store found moved or damaged only then gets
// the same words.
#define TANDREL_WRITE_OP(name, result, params, args)                                  \
  result LocalWrites::name(const base::Context& ctx, TANDREL_WRITE_OP_LIST params) {  \
    TRY_STATUS(inPlace());                                                            \
    auto got = writes_.name(ctx, TANDREL_WRITE_OP_LIST args);                         \
    if (!got) return base::Fail(plain(got.error()));                                  \
    return got;                                                                       \
  }
#include "project/write_ops.def"
#undef TANDREL_WRITE_OP

}  // namespace tandrel::app
