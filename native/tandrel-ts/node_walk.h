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
// The next node and its depth below the root (root 1); false at the end.
bool tandrel_node_walk_next(TandrelNodeWalk* walk, TSNode* node, uint32_t* depth);
void tandrel_node_walk_delete(TandrelNodeWalk* walk);

#ifdef __cplusplus
}
#endif
