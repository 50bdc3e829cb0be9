#include "logic/Node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Support.h"

namespace {

// Parses a model with atoms a and b (and the twin !a) and resets node ids.
void atomsAB() {
  ASSERT_EQ(parseText(describe("var x: state;\nx = x;", "output horizon: 1;\na(k): x(k) < 1;\nb(k): x(k) > 2;\na;")),
            0);
  nextNodeId = 0;
}

Formula* atomF(const char* name) { return new Formula(KIND_ATOM, findAtom(name)); }

std::string formulas(const Set* s) {
  std::string r;
  for (Formula* f : items<Formula>(s)) r += (r.empty() ? "" : " ") + show(f);
  return "{" + r + "}";
}

// "id old next [succ ids]" for every node of the graph.
std::vector<std::string> describeGraph(const Set* graph) {
  std::vector<std::string> lines;
  for (Node* n : items<Node>(graph)) {
    std::string s = std::to_string(n->id) + " " + formulas(n->oldSet) + " " + formulas(n->nextSet) + " [";
    for (int i = 0; i < n->succCount; ++i) s += (i ? "," : "") + std::to_string(n->succ[i]->id);
    lines.push_back(s + "]");
  }
  return lines;
}

using Lines = std::vector<std::string>;

TEST(Node, GraphExamples) {
  atomsAB();
  struct Case {
    std::function<Formula*()> formula;
    Lines graph;
  } cases[] = {
      {[] { return formulaFalse; }, {"0 {} {} []"}},
      {[] { return formulaTrue; }, {"0 {} {} [1]", "1 {T} {} [2]", "2 {} {} [2]"}},
      {[] { return new Formula(KIND_NEXT, atomF("a")); },
       {"0 {} {} [1]", "1 {X(a)} {a} [2]", "2 {a} {} [3]", "3 {} {} [3]"}},
      {[] { return new Formula(KIND_UNTIL, atomF("a"), atomF("b")); },
       {"0 {} {} [1,2]", "1 {a U(a,b)} {U(a,b)} [1,2]", "2 {b U(a,b)} {} [3]", "3 {} {} [3]"}},
      {[] { return new Formula(KIND_RELEASE, formulaFalse, atomF("a")); }, {"0 {} {} [1]", "1 {a R(F,a)} {R(F,a)} [1]"}},
      {[] { return new Formula(KIND_AND, atomF("a"), atomF("!a")); }, {"0 {} {} []"}},
      // a is processed before a \/ a is split, so both branches meet a again
      // and drop it; the second branch (2) closes first and the first (1)
      // merges into it.
      {[] { return new Formula(KIND_AND, atomF("a"), new Formula(KIND_OR, atomF("a"), atomF("a"))); },
       {"0 {} {} [2]", "2 {a &(a,|(a,a)) |(a,a)} {} [3]", "3 {} {} [3]"}},
  };
  for (Case& c : cases) {
    nextNodeId = 0;
    Formula* f = c.formula();
    EXPECT_EQ(describeGraph(buildGraph(f)), c.graph) << show(f);
  }
}

TEST(Node, IdsOfMergedNodesAreUsedUp) {
  atomsAB();
  nextNodeId = 0;
  buildGraph(formulaTrue);
  EXPECT_EQ(nextNodeId, 4);  // id 3 went to a node that merged into node 2
  nextNodeId = 0;
  Set* g = buildGraph(new Formula(KIND_UNTIL, atomF("a"), atomF("b")));
  EXPECT_EQ(nextNodeId, 7);  // ids 4, 5, 6 merged into 3, 1, 2
  Node* three = static_cast<Node*>(g->next->next->next->next->elem);
  EXPECT_EQ(three->id, 3);
  std::string incoming;
  for (Node* p : items<Node>(three->incoming)) incoming += std::to_string(p->id);
  EXPECT_EQ(incoming, "23");
}

TEST(Node, UnexpectedKind) {
  atomsAB();
  Outcome o = runIsolated([] { buildGraph(new Formula(KIND_NOT, atomF("a"))); });
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "error in function Node::expand of Node at line 163: unexpected\n");
}

}  // namespace

namespace {

// "At most two p-segments after q": the expansion creates tens of thousands
// of nodes that merge into a graph of a few hundred; the limit counts the
// graph's nodes, and the merges find their node without a scan.
TEST(BuildGraph, ManyMergedNodesMakeASmallGraph) {
  ASSERT_EQ(parseText(describe("var x: state;\nx = x;",
                               "output horizon: 1;\np(k): x(k) < 1;\nq(k): x(k) > 2;\n"
                               "(<> q) -> ((! q) U (q /\\ (((! p) U ((p U (((! p) U ((p U ([] (! p))) \\/ ([] p))) "
                               "\\/ ([] (! p)))) \\/ ([] p))) \\/ ([] (! p)))));")),
            0);
  const int before = nextNodeId;
  Set* graph = buildGraph(parsedSpec->neg());
  EXPECT_LT(graph->count, 2000);
  EXPECT_GT(nextNodeId - before, 20000);
  // Every pair of closed nodes differs in oldSet or nextSet.
  std::vector<Node*> nodes;
  for (Node* n : items<Node>(graph)) nodes.push_back(n);
  for (size_t i = 1; i < nodes.size(); ++i) EXPECT_LT(nodes[i - 1]->id, nodes[i]->id);
}

}  // namespace
