/*
 * Exercises the ordered set on stack-allocated integers that compare by value, so a test can tell
 * an equal element from the same object. It covers insertion order and duplicates, membership,
 * copying, removal, and the ordering of whole sets. Contents are read back by walking a set into a
 * vector, while pointer checks through next show which object a set holds.
 */
#include "logic/Set.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Num final : Element {
  int v;
  explicit Num(int x) : v(x) {}
  // The cast is unchecked, so a set compared through this must hold Num elements only.
  int compare(const Element* o) const override {
    int w = static_cast<const Num*>(o)->v;
    return v < w ? -1 : v > w ? 1 : 0;
  }
};

std::vector<int> values(const Set* s) {
  std::vector<int> r;
  for (Num* n : items<Num>(s)) r.push_back(n->v);
  return r;
}

TEST(Set, InsertKeepsOrderAndRefusesDuplicates) {
  Num a(3), b(1), c(2), again(2);
  Set* s = Set::empty();
  EXPECT_EQ(s->insert(&a)->insert(&b)->insert(&c), s);
  EXPECT_EQ(values(s), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(s->count, 3);
  EXPECT_EQ(s->insert(&again), s);
  EXPECT_EQ(values(s), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(s->count, 3);
  // The member that was there first stays.
  EXPECT_EQ(s->next->next->elem, &c);
}

TEST(Set, ContainsCopyAndRemove) {
  Num a(1), b(2), equalToB(2);
  Set* s = Set::empty();
  EXPECT_EQ(s->contains(&a), 0);
  s->insert(&a)->insert(&b);
  EXPECT_EQ(s->contains(&equalToB), 1);

  // Inserting 0 into the copy must leave s at {1, 2}: the chain is separate, the elements are
  // shared.
  Set* c = s->copy();
  Num z(0);
  c->insert(&z);
  EXPECT_EQ(values(s), (std::vector<int>{1, 2}));
  EXPECT_EQ(values(c), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(c->next->next->elem, &a);  // the same element objects

  s->remove(&equalToB);  // equal but not the same object: nothing
  EXPECT_EQ(s->count, 2);
  s->remove(&b);
  EXPECT_EQ(values(s), (std::vector<int>{1}));
  EXPECT_EQ(s->count, 1);
}

TEST(Set, CompareByCountThenElements) {
  Num n1(1), n2(2), n9(9);
  Set* small = Set::empty()->insert(&n9);
  Set* large = Set::empty()->insert(&n1)->insert(&n2);
  EXPECT_EQ(small->compare(large), -1);  // count decides, whatever the elements
  EXPECT_EQ(large->compare(small), 1);
  Set* other = Set::empty()->insert(&n1)->insert(&n9);
  // Counts tie at 2 and the first elements at 1, so 2 against 9 decides.
  EXPECT_LT(large->compare(other), 0);
  EXPECT_EQ(large->compare(large->copy()), 0);
  EXPECT_EQ(Set::empty()->compare(Set::empty()), 0);
}

}  // namespace
