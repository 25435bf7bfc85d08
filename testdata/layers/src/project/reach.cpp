// Another package's internals.
#include "store/store.h"
#include "store/internal/raw.h"
int x = tandrel::store::detail::hidden();  // store::detail in a comment is fine
