#include "logic/Node.h"

#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <string_view>
#include <unordered_map>

#include "base/Fatal.h"
#include "base/Limits.h"
#include "base/ReportLines.h"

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

// Structural hashes: formulas that compare equal hash equally (atoms by
// name), whichever objects they are. Remembered per formula object.
std::unordered_map<const Formula*, uint64_t> formulaHashes;

uint64_t mix(uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001b3ull + (h >> 29); }

uint64_t formulaHash(const Formula* f) {
  auto known = formulaHashes.find(f);
  if (known != formulaHashes.end()) return known->second;
  uint64_t h = mix(0xcbf29ce484222325ull, static_cast<uint64_t>(f->kind));
  if (f->kind == KIND_ATOM) {
    h = mix(h, std::hash<std::string_view>()(f->atomOf()->name));
  } else {
    if (f->left) h = mix(h, formulaHash(f->leftFormula()));
    if (f->right) h = mix(h, formulaHash(f->right));
  }
  formulaHashes.emplace(f, h);
  return h;
}

uint64_t setHash(const Set* s) {
  uint64_t h = 0x84222325cbf29ce4ull;
  for (Formula* f : items<Formula>(s)) h = mix(h, formulaHash(f));
  return h;
}

// The closed nodes of the node set being grown, by the hash of their oldSet
// and nextSet, so that a closing node finds its equal without a scan. Every
// closed node has distinct sets, so the one match is the earliest-closed.
struct ClosedNodes {
  const Set* owner = nullptr;
  std::unordered_multimap<uint64_t, Node*> byHash;
  std::map<int, Set*> cellById;  // the cells of owner, by node id

  static uint64_t key(const Node* n) { return mix(setHash(n->oldSet), setHash(n->nextSet)); }

  Node* find(const Set* nodes, const Node* node) {
    if (owner != nodes) {
      // Another node set than last time: index what it holds.
      owner = nodes;
      byHash.clear();
      cellById.clear();
      for (Set* cell = nodes->next; cell; cell = cell->next) {
        Node* nd = static_cast<Node*>(cell->elem);
        byHash.emplace(key(nd), nd);
        cellById.emplace(nd->id, cell);
      }
    }
    auto [first, last] = byHash.equal_range(key(node));
    for (auto at = first; at != last; ++at)
      if (sameFormulas(node->oldSet, at->second->oldSet) && sameFormulas(node->nextSet, at->second->nextSet))
        return at->second;
    return nullptr;
  }
  // Inserts node into nodes (the set find last saw) in id order, found
  // through the index rather than by walking the list.
  void add(Set* nodes, Node* node) {
    byHash.emplace(key(node), node);
    auto after = cellById.lower_bound(node->id);
    Set* before = after == cellById.begin() ? nodes : std::prev(after)->second;
    Set* cell = Set::empty();
    cell->elem = node;
    cell->next = before->next;
    before->next = cell;
    ++nodes->count;
    cellById.emplace(node->id, cell);
  }
} closedNodes;

}  // namespace

namespace {

void tableauTooLarge() { fatal("Error: the tableau of the specification has more than %d nodes.\n", kMaxTableauNodes); }

// Nodes that merge or are discarded cost work but stay out of the graph;
// they are bounded far above the graph's own nodes.
constexpr long kCreatedNodesPerGraphNode = 50;

int newNodeId() {
  if (nextNodeId - firstIdOfGraph >= kCreatedNodesPerGraphNode * kMaxTableauNodes) tableauTooLarge();
  return nextNodeId++;
}

}  // namespace

Set* Node::expand(Set* nodes) {
  Node* node = this;
  for (;;) {
    if (node->newSet->count == 0) {
      // A closed node merges into the earliest-closed node with equal sets.
      if (Node* nd = closedNodes.find(nodes, node)) {
        for (Node* p : items<Node>(node->incoming)) nd->incoming->insert(p);
        node->incoming->destroy();
        delete node;
        return nodes;
      }
      Node* successor = new Node(newNodeId(), Set::empty()->insert(node), node->nextSet->copy(), Set::empty(), Set::empty());
      closedNodes.add(nodes, node);
      if (nodes->count > kMaxTableauNodes) tableauTooLarge();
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
  closedNodes = ClosedNodes();
  formulaHashes.clear();
  Node* init = new Node(newNodeId(), Set::empty(), Set::empty(), Set::empty(), Set::empty());
  Node* root = new Node(newNodeId(), Set::empty()->insert(init), Set::empty()->insert(f), Set::empty(), Set::empty());
  Set* graph = root->expand(Set::empty());
  graph->insert(init);
  linkSuccessors(graph);
  return graph;
}
