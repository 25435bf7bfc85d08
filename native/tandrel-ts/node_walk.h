// A pre-order walk over a tree's nodes, the ones a tree cursor visits, in
// the cursor's order, without the cursor's searches for siblings and parents.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "tree_sitter/api.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TandrelNodeWalk TandrelNodeWalk;

// A walk from `root`, which it yields first, at depth 1. Its memory comes
// from the runtime's allocator, as a cursor's does.
TandrelNodeWalk* tandrel_node_walk_new(TSNode root);
// What the walk reads of a node while it steps to it, which the node's own
// calls would read again.
typedef struct {
  TSSymbol symbol;  // ts_node_symbol's: the alias when there is one
  bool missing;     // ts_node_is_missing's
} TandrelNodeInfo;

// The next node and its depth below the root (root 1); false at the end.
bool tandrel_node_walk_next(TandrelNodeWalk* walk, TSNode* node, uint32_t* depth,
                            TandrelNodeInfo* info);
void tandrel_node_walk_delete(TandrelNodeWalk* walk);

#ifdef __cplusplus
}
#endif
