/* Forced into tree-sitter-swift's scanner.c: its create() asks calloc for
 * zero elements and then uses four bytes, which glibc tolerates and
 * AddressSanitizer rightly reports. Every calloc there gets at least one. */
#pragma once

#include <stdlib.h>

static inline void* tandrel_ts_calloc_at_least_one(size_t count, size_t size) {
  return calloc(count == 0 ? 1 : count, size);
}
#define calloc(count, size) tandrel_ts_calloc_at_least_one((count), (size))
