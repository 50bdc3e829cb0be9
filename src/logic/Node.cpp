#include "logic/Node.h"

#include "driver/Fatal.h"
#include "driver/Limits.h"
#include "driver/ReportLines.h"

int nextNodeId = 0;

namespace {
int firstIdOfGraph = 0;  // where the graph being built began counting
}

namespace {

// Equal when a simultaneous walk pairs equal elements and both walks end
// together; a's element is compared with b's.
bool sameFormulas(const Set* a, const Set* b) {
  const Set *x = a->next, *y = b->next;
  for (; x && y; x = x->next, y = y->next)
    if (x->elem->compare(y->elem) != 0) return false;
  return !x && !y;
}

}  // namespace

namespace {

int newNodeId() {
  if (nextNodeId - firstIdOfGraph >= kMaxTableauNodes)
    fatal("Error: the tableau of the specification has more than %d nodes.\n", kMaxTableauNodes);
  return nextNodeId++;
}

}  // namespace

Set* Node::expand(Set* nodes) {
  Node* node = this;
  for (;;) {
    if (node->newSet->count == 0) {
      // A closed node merges into the earliest-closed node with equal sets.
      for (Node* nd : items<Node>(nodes)) {
        if (sameFormulas(node->oldSet, nd->oldSet) && sameFormulas(node->nextSet, nd->nextSet)) {
          for (Node* p : items<Node>(node->incoming)) nd->incoming->insert(p);
          node->incoming->destroy();
          delete node;
          return nodes;
        }
      }
      Node* successor = new Node(newNodeId(), Set::empty()->insert(node), node->nextSet->copy(), Set::empty(), Set::empty());
      nodes->insert(node);
      node = successor;
      continue;
    }

    Formula* eta = static_cast<Formula*>(node->newSet->first());
    node->newSet->remove(eta);
    if (node->oldSet->contains(eta)) continue;

    switch (eta->kind) {
      case KIND_ATOM:
        if (node->oldSet->contains(eta->neg())) return nodes;  // contradiction: discarded
        node->oldSet->insert(eta);
        break;
      case KIND_TRUE:
        node->oldSet->insert(eta);
        break;
      case KIND_FALSE:
        return nodes;  // discarded
      case KIND_AND:
        node->newSet->insert(eta->leftFormula())->insert(eta->right);
        node->oldSet->insert(eta);
        break;
      case KIND_NEXT:
        node->oldSet->insert(eta);
        node->nextSet->insert(eta->leftFormula());
        break;
      case KIND_OR:
      case KIND_UNTIL:
      case KIND_RELEASE: {
        // The second branch is split off and expanded to completion before
        // the first branch (this node) goes on.
        Node* branch = new Node(newNodeId(), node->incoming->copy(), node->newSet->copy(), node->oldSet->copy(),
                                node->nextSet->copy());
        branch->oldSet->insert(eta);
        if (eta->kind == KIND_OR) {
          branch->newSet->insert(eta->right);
          node->newSet->insert(eta->leftFormula());
        } else if (eta->kind == KIND_UNTIL) {
          branch->newSet->insert(eta->right);
          node->newSet->insert(eta->leftFormula());
          node->nextSet->insert(eta);
        } else {
          branch->newSet->insert(eta->leftFormula())->insert(eta->right);
          node->newSet->insert(eta->right);
          node->nextSet->insert(eta);
        }
        node->oldSet->insert(eta);
        nodes = branch->expand(nodes);
        break;
      }
      default:
        fatalAt("Node::expand", "Node", reportLine::kNodeExpand, "unexpected");
    }
  }
}

void linkSuccessors(Set* graph) {
  for (Node* nd : items<Node>(graph))
    for (Node* p : items<Node>(nd->incoming)) ++p->succCount;
  for (Node* nd : items<Node>(graph)) {
    nd->succ = new Node*[nd->succCount];
    nd->succCount = 0;
  }
  for (Node* nd : items<Node>(graph))
    for (Node* p : items<Node>(nd->incoming)) p->succ[p->succCount++] = nd;
}

Set* buildGraph(Formula* f) {
  firstIdOfGraph = nextNodeId;
  Node* init = new Node(newNodeId(), Set::empty(), Set::empty(), Set::empty(), Set::empty());
  Node* root = new Node(newNodeId(), Set::empty()->insert(init), Set::empty()->insert(f), Set::empty(), Set::empty());
  Set* graph = root->expand(Set::empty());
  graph->insert(init);
  linkSuccessors(graph);
  return graph;
}
