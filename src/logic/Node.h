// The tableau graph: the on-the-fly expansion of a formula in negation normal
// form into a generalised Büchi automaton. Each node's oldSet holds in its
// state and its nextSet must hold in the successor; edges run from every
// member of a node's `incoming` set to the node. The init node (no formulas)
// precedes the initial states and has the smallest id.
//
// Node ids come from one process-wide counter in creation order, merged and
// discarded nodes included; the order of branches and merges below fixes the
// ids and shapes of the graph, which the printed results depend on.
#pragma once

#include "logic/Formula.h"
#include "logic/Set.h"

struct Node final : Element {
  int id;
  Set* incoming;  // of Node: predecessors
  Set* newSet;    // of Formula: still to be processed (empty once closed)
  Set* oldSet;    // of Formula: hold in this node's state
  Set* nextSet;   // of Formula: every successor must satisfy them
  Inequality** atoms = nullptr;  // atoms of oldSet's KIND_ATOM formulas, in oldSet order
  int atomCount = 0;
  Node** succ = nullptr;  // successors, ascending id
  int succCount = 0;
  int* accepting = nullptr;  // one flag per acceptance set; null for unreached nodes
  int* onPath = nullptr;     // cycle-search flags, one per acceptance set
  Set* visited;              // of Set of Inequality: the node's loop constraint sets

  Node(int id, Set* incoming, Set* newSet, Set* oldSet, Set* nextSet)
      : id(id), incoming(incoming), newSet(newSet), oldSet(oldSet), nextSet(nextSet), visited(Set::empty()) {}

  // Expands this node (and every node split off from it) to completion and
  // returns nodes grown by the nodes that closed without merging.
  Set* expand(Set* nodes);

  int compare(const Element* other) const override {
    int o = static_cast<const Node*>(other)->id;
    return id > o ? 1 : id < o ? -1 : 0;
  }
};

extern int nextNodeId;

// Fills succ and succCount of every node of the graph from the incoming sets.
void linkSuccessors(Set* graph);

// The tableau graph of f (in negation normal form), ordered by id, init first.
Set* buildGraph(Formula* f);
