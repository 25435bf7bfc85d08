// The node walk over the runtime's subtrees. A node the cursor visits is a
// child that is visible, or aliased when not an extra; a hidden child with
// visible children is stepped through at its parent's depth, and one without
// is skipped, as the cursor's first-child and next-sibling moves do.
#include "node_walk.h"

#include "alloc.h"
#include "array.h"
#include "language.h"
#include "length.h"
#include "subtree.h"
#include "tree.h"

typedef struct {
  const Subtree* parent;
  Length position;  // where the next child starts
  uint32_t child_index, structural_child_index;
  const TSSymbol* alias_sequence;
  uint32_t depth;  // the depth of the visible nodes among the children
} Entry;

struct TandrelNodeWalk {
  const TSTree* tree;
  TSNode root;
  bool root_done;
  Array(Entry) stack;
};

static void push(TandrelNodeWalk* w, const Subtree* parent, Length position, uint32_t depth) {
  if (ts_subtree_child_count(*parent) == 0) return;
  Entry e = {parent, position, 0, 0,
             ts_language_alias_sequence(w->tree->language, parent->ptr->production_id), depth};
  array_push(&w->stack, e);
}

TandrelNodeWalk* tandrel_node_walk_new(TSNode root) {
  TandrelNodeWalk* w = ts_malloc(sizeof(TandrelNodeWalk));
  w->tree = root.tree;
  w->root = root;
  w->root_done = false;
  array_init(&w->stack);
  if (!ts_node_is_null(root)) {
    const Length at = {ts_node_start_byte(root), ts_node_start_point(root)};
    push(w, (const Subtree*)root.id, at, 2);
  }
  return w;
}

bool tandrel_node_walk_next(TandrelNodeWalk* w, TSNode* node, uint32_t* depth,
                            TandrelNodeInfo* info) {
  if (!w->root_done) {
    w->root_done = true;
    if (ts_node_is_null(w->root)) return false;
    *node = w->root;
    *depth = 1;
    info->symbol = ts_node_symbol(w->root);
    info->missing = ts_node_is_missing(w->root);
    return true;
  }
  while (w->stack.size > 0) {
    Entry* e = array_back(&w->stack);
    const uint32_t count = e->parent->ptr->child_count;
    if (e->child_index == count) {
      array_pop(&w->stack);
      continue;
    }
    const Subtree* children = ts_subtree_children(*e->parent);
    const Subtree* child = &children[e->child_index];
    const Length at = e->position;
    TSSymbol alias = 0;
    if (!ts_subtree_extra(*child)) {
      if (e->alias_sequence) alias = e->alias_sequence[e->structural_child_index];
      e->structural_child_index++;
    }
    e->position = length_add(e->position, ts_subtree_size(*child));
    e->child_index++;
    if (e->child_index < count) e->position = length_add(e->position, ts_subtree_padding(children[e->child_index]));
    const uint32_t d = e->depth;
    const bool visible = ts_subtree_visible(*child) || alias != 0;
    if (visible) {
      push(w, child, at, d + 1);
      *node = ts_node_new(w->tree, child, at, alias);
      *depth = d;
      const TSSymbol symbol = alias ? alias : ts_subtree_symbol(*child);
      info->symbol = ts_language_public_symbol(w->tree->language, symbol);
      info->missing = ts_subtree_missing(*child);
      return true;
    }
    if (ts_subtree_visible_child_count(*child) > 0) push(w, child, at, d);
  }
  return false;
}

void tandrel_node_walk_delete(TandrelNodeWalk* w) {
  if (w == NULL) return;
  array_delete(&w->stack);
  ts_free(w);
}
