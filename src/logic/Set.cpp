/*
 * Keeps the cells in ascending compare order behind a header, so that walks over equal sets meet
 * equal elements in step.
 */
#include "logic/Set.h"

Set* Set::insert(Element* e) {
  Set* at = this;
  while (at->next) {
    int c = e->compare(at->next->elem);
    if (c == 0) return this;
    // Stopping before the first larger element keeps the order; no equal one can follow.
    if (c < 0) break;
    at = at->next;
  }
  Set* cell = new Set();
  cell->elem = e;
  cell->next = at->next;
  at->next = cell;
  ++count;
  return this;
}

int Set::contains(const Element* e) const {
  for (const Set* cell = next; cell; cell = cell->next)
    if (e->compare(cell->elem) == 0) return 1;
  return 0;
}

Set* Set::copy() const {
  Set* header = new Set();
  Set* tail = header;
  for (const Set* cell = next; cell; cell = cell->next) {
    Set* c = new Set();
    c->elem = cell->elem;
    tail->next = c;
    tail = c;
  }
  header->count = count;
  return header;
}

void Set::remove(const Element* e) {
  for (Set* at = this; at->next; at = at->next) {
    // An equal but distinct object is left in place, so callers pass the stored pointer, as
    // first() returns it.
    if (at->next->elem == e) {
      Set* gone = at->next;
      at->next = gone->next;
      delete gone;
      --count;
      return;
    }
  }
}

void Set::clear() {
  Set* cell = next;
  while (cell) {
    Set* following = cell->next;
    delete cell;
    cell = following;
  }
  next = nullptr;
  count = 0;
}

void Set::destroy() {
  clear();
  delete this;
}

int Set::compare(const Element* other) const {
  const Set* b = static_cast<const Set*>(other);
  // Size decides before content; past these tests both lists have the same length and end
  // together.
  if (count < b->count) return -1;
  if (count > b->count) return 1;
  for (const Set *x = next, *y = b->next; x && y; x = x->next, y = y->next) {
    int c = x->elem->compare(y->elem);
    if (c != 0) return c;
  }
  return 0;
}
